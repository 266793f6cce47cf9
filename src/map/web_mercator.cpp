/*
 * Converts between latitude and longitude and pixel positions in the spherical Web Mercator world
 * image of a zoom level, with helpers for tile keys and scale-bar steps.
 */
#include "map/web_mercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telsoren::map {
namespace {

constexpr double kEarthRadius = 6378137.0;

}  // namespace

// 256 at zoom 0, doubling each level: 1024 at zoom 2.
double WorldSize(int zoom) { return kTileSize * std::ldexp(1.0, zoom); }

WorldPoint ToWorld(LatLng position, int zoom)
{
    const double size = WorldSize(zoom);
    // Clamping keeps tan and 1/cos finite and y between 0 and size.
    const double lat = std::clamp(position.lat, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
    const double x = (position.lng + 180.0) / 360.0 * size;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

LatLng FromWorld(WorldPoint point, int zoom)
{
    const double size = WorldSize(zoom);
    const double y = std::clamp(point.y, 0.0, size);
    const double n = std::numbers::pi * (1.0 - 2.0 * y / size);
    // fmod keeps the sign of x, so negative values are lifted by 360: x of -size/4 gives -90, then
    // 270, then 90° E.
    double lng = std::fmod(point.x / size * 360.0, 360.0);
    if (lng < 0) {
        lng += 360.0;
    }
    return {std::atan(std::sinh(n)) * 180.0 / std::numbers::pi, lng - 180.0};
}

double MetresPerPixel(double lat, int zoom)
{
    return 2.0 * std::numbers::pi * kEarthRadius * std::cos(lat * std::numbers::pi / 180.0) / WorldSize(zoom);
}

bool NormaliseTile(TileKey& key)
{
    // At zoom 2 there are 4 columns, so x of -1 becomes 3 and x of 5 becomes 1.
    const int count = 1 << key.zoom;
    if (key.y < 0 || key.y >= count) {
        return false;
    }
    key.x = ((key.x % count) + count) % count;
    return true;
}

double NiceStepBelow(double limit)
{
    // For limit 730 power is 100, and 5·100 = 500 is the first that fits.
    const double power = std::pow(10.0, std::floor(std::log10(limit)));
    for (double factor : {5.0, 2.0, 1.0}) {
        if (factor * power <= limit) {
            return factor * power;
        }
    }
    return power;
}

}  // namespace telsoren::map

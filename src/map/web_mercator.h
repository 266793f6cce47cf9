#pragma once

#include <cstdint>

namespace telsoren::map {

struct LatLng {
    double lat = 0;  ///< degrees, north positive
    double lng = 0;  ///< degrees, east positive
};

// A point in the world image of a zoom level: 256 · 2^zoom pixels square, x east from 180° W, y south
// from the top latitude of the projection.
struct WorldPoint {
    double x = 0;
    double y = 0;
};

struct TileKey {
    int zoom = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const TileKey&, const TileKey&) = default;
};

inline constexpr int kTileSize = 256;
inline constexpr double kMaxLatitude = 85.0511287798066;  ///< where the square projection ends
inline constexpr int kMinZoom = 2;
inline constexpr int kMaxZoom = 19;

double WorldSize(int zoom);
WorldPoint ToWorld(LatLng position, int zoom);
// x is taken around the world, so panning past 180° comes back from the other side.
LatLng FromWorld(WorldPoint point, int zoom);
// Ground distance of one pixel at a latitude.
double MetresPerPixel(double lat, int zoom);
// Keeps x on the world (wrapping) and reports false for a row off the world's top or bottom.
bool NormaliseTile(TileKey& key);

// The largest 1-2-5 step not above limit (limit > 0).
double NiceStepBelow(double limit);

}  // namespace telsoren::map

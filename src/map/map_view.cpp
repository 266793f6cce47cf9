/*
 * Draws a Web-Mercator view and turns mouse input into map and marker signals. Every
 * screen/geographic conversion goes through world pixel coordinates relative to m_center at
 * m_zoom, so changing either moves every layer at once. paintEvent stacks background, grid, tiles,
 * route, markers, aircraft and scale in that order. Press, move and release form one gesture: a
 * press picks a marker or the map, movement beyond a small slop turns it into a drag, and release
 * either reports a click or, for a marker drag, its new position. Each tile the source delivers
 * repaints the widget.
 */
#include "map/map_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "map/tile_source.h"

namespace telsoren::map {
namespace {

// Until the pointer strays this far from the press point, the gesture still counts as a click and
// nothing pans or moves.
constexpr double kClickSlop = 4.0;      ///< a press that moves less than this is a click
constexpr double kMarkerReach = 14.0;   ///< how near the pointer must be to click a marker
constexpr double kGripRadius = 10.0;    ///< how near the star a press must be to drag the marker
constexpr double kGridSpacing = 160.0;  ///< at most this many pixels between grid lines
constexpr double kScaleLength = 120.0;  ///< the scale bar is at most this long
const QColor kStarFill(255, 230, 0);
const QColor kAircraftFill(230, 60, 20);
// Symbol-local points with the nose at (0, -14), pointing up the screen before rotation; the
// farthest corners are (±10, 11), about 14.9 px out.
const QPolygonF kAircraftArrow{QPointF(0, -14), QPointF(10, 11), QPointF(0, 4), QPointF(-10, 11)};
constexpr double kAircraftPen = 2;
const QColor kStarEdge(0, 60, 200);

// Ten vertices alternate between the outer radius and 0.45 of it, starting straight up and
// stepping 36°, which gives five points.
QPainterPath Star(QPointF centre, double outer)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : outer * 0.45;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF p = centre + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
        if (i == 0) {
            path.moveTo(p);
        } else {
            path.lineTo(p);
        }
    }
    path.closeSubpath();
    return path;
}

QString DegreesText(double value, double step)
{
    // Enough decimals to tell grid lines apart: a step of 0.01 gives 2, 0.05 gives ceil(1.30) = 2,
    // and 10 gives 0. Subtracting 1e-9 stops a log10 that lands a hair above a whole number from
    // adding a digit.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(value, 'f', decimals) + QChar(0x00B0);
}

}  // namespace

MapView::MapView(TileSource& tiles, QWidget* parent) : QWidget(parent), m_tiles(tiles)
{
    // Tracking reports moves with no button held, so pointerMoved keeps the readout current.
    setMouseTracking(true);
    setMinimumSize(120, 120);
    setCursor(Qt::OpenHandCursor);
    // qOverload selects the argument-less update(), which repaints the whole widget for each
    // arrived tile.
    connect(&m_tiles, &TileSource::tileArrived, this, qOverload<>(&QWidget::update));
}

void MapView::SetCenter(LatLng center)
{
    // Only latitude is clamped; longitude is never wrapped, so panning can carry it past ±180 and
    // PaintGrid folds it back for its labels.
    center.lat = std::clamp(center.lat, -kMaxLatitude, kMaxLatitude);
    m_center = center;
    update();
}

void MapView::SetZoom(int zoom)
{
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    update();
}

int MapView::AddMarker()
{
    m_markers.emplace_back();
    update();
    // The new marker is a default MapMarker, invisible and not draggable, so nothing appears until
    // SetMarker fills it in.
    return MarkerCount() - 1;
}

void MapView::SetMarker(int index, const MapMarker& marker)
{
    // Out-of-range indices are ignored without any report.
    if (index >= 0 && index < MarkerCount()) {
        m_markers[static_cast<size_t>(index)] = marker;
        update();
    }
}

void MapView::DeleteMarker(int index)
{
    if (index >= 0 && index < MarkerCount()) {
        // Every later marker moves down one index.
        m_markers.erase(m_markers.begin() + index);
        update();
    }
}

void MapView::SetAircraft(std::optional<AircraftPose> pose)
{
    if (pose != m_aircraft) {
        // The symbol turns and moves a few times a second: only where it was and where it is now change.
        const QRect before = AircraftBox(m_aircraft);
        m_aircraft = pose;
        // An absent pose gives an empty box, so showing or hiding the symbol repaints only the one
        // place it occupies.
        update(QRegion(before) + QRegion(AircraftBox(m_aircraft)));
    }
}

void MapView::SetRoute(std::vector<LatLng> path, bool visible)
{
    m_route = std::move(path);
    m_routeVisible = visible;
    update();
}

QPointF MapView::ScreenPointOf(LatLng position) const
{
    const WorldPoint p = ToWorld(position, m_zoom);
    const WorldPoint c = ToWorld(m_center, m_zoom);
    // The point's world offset from the centre, shifted by half the widget: in a 400 px wide view,
    // a point 50 world px east of the centre lands at x = 250.
    return {p.x - c.x + width() / 2.0, p.y - c.y + height() / 2.0};
}

LatLng MapView::PositionAt(QPointF screenPoint) const
{
    const WorldPoint c = ToWorld(m_center, m_zoom);
    // The inverse of ScreenPointOf.
    return FromWorld({c.x + screenPoint.x() - width() / 2.0, c.y + screenPoint.y() - height() / 2.0}, m_zoom);
}

MapView::TileRange MapView::VisibleTiles() const
{
    const WorldPoint c = ToWorld(m_center, m_zoom);
    const double left = c.x - width() / 2.0;
    const double top = c.y - height() / 2.0;
    // Rows are clamped to 0..2^zoom − 1 because the world has no tiles above or below it; columns
    // are left unclamped and can be negative or past the last.
    const int last = (1 << m_zoom) - 1;
    return {m_zoom, static_cast<int>(std::floor(left / kTileSize)),
            std::max(0, static_cast<int>(std::floor(top / kTileSize))),
            static_cast<int>(std::floor((left + width() - 1) / kTileSize)),
            std::min(last, static_cast<int>(std::floor((top + height() - 1) / kTileSize)))};
}

int MapView::VisibleTileCount() const
{
    const TileRange r = VisibleTiles();
    // max(0, …) counts an empty or inverted range as zero tiles.
    return std::max(0, r.right - r.left + 1) * std::max(0, r.bottom - r.top + 1);
}

int MapView::ShownTileCount() const
{
    int shown = 0;
    const TileRange r = VisibleTiles();
    for (int y = r.top; y <= r.bottom; ++y) {
        for (int x = r.left; x <= r.right; ++x) {
            // Tile is not const, so it is reached through const_cast from this const method.
            shown += const_cast<TileSource&>(m_tiles).Tile({r.zoom, x, y}) != nullptr ? 1 : 0;
        }
    }
    return shown;
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Tiles are drawn over the grid, so the grid shows only where a tile is missing; the
    // antialiased vector layers follow, the aircraft above the markers and the scale last.
    PaintGrid(painter);
    PaintTiles(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintRoute(painter);
    PaintMarkers(painter);
    PaintAircraft(painter);
    PaintScale(painter);
}

void MapView::PaintTiles(QPainter& painter) const
{
    // An unconfigured source leaves the grid as the only background.
    if (!m_tiles.Configured()) {
        return;
    }
    const WorldPoint c = ToWorld(m_center, m_zoom);
    const double originX = width() / 2.0 - c.x;
    const double originY = height() / 2.0 - c.y;
    const TileRange r = VisibleTiles();
    for (int y = r.top; y <= r.bottom; ++y) {
        for (int x = r.left; x <= r.right; ++x) {
            if (const QImage* tile = m_tiles.Tile({r.zoom, x, y})) {
                painter.drawImage(QRectF(originX + x * kTileSize, originY + y * kTileSize, kTileSize, kTileSize),
                                  *tile);
            }
        }
    }
}

void MapView::PaintGrid(QPainter& painter) const
{
    const LatLng topLeft = PositionAt(QPointF(0, 0));
    const LatLng bottomRight = PositionAt(QPointF(width(), height()));
    // One horizontal degree size serves both directions; the latitude lines are placed through
    // ScreenPointOf because Mercator spacing varies with latitude.
    const double degreesPerPixel = 360.0 / WorldSize(m_zoom);
    const double step = NiceStepBelow(kGridSpacing * degreesPerPixel);
    QColor line = palette().color(QPalette::Text);
    line.setAlpha(60);
    QColor text = palette().color(QPalette::Text);
    text.setAlpha(170);
    painter.setFont(QFont(font().family(), 8));

    const double westEdge = m_center.lng - width() / 2.0 * degreesPerPixel;
    for (double lng = std::ceil(westEdge / step) * step; lng <= westEdge + width() * degreesPerPixel; lng += step) {
        const double x = (lng - westEdge) / degreesPerPixel;
        painter.setPen(line);
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        painter.setPen(text);
        // Labels fold longitude into [-180, 180]: 190 becomes -170.
        double shown = std::remainder(lng, 360.0);
        painter.drawText(QPointF(x + 3, 12), DegreesText(shown, step));
    }
    // A step of at least 1e-9 keeps the latitude loop advancing.
    const double latStep = std::max(step, 1e-9);
    // From the southern edge, the bottom-right latitude, up to the northern edge.
    for (double lat = std::ceil(bottomRight.lat / latStep) * latStep; lat <= topLeft.lat; lat += latStep) {
        const double y = ScreenPointOf({lat, m_center.lng}).y();
        painter.setPen(line);
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
        painter.setPen(text);
        painter.drawText(QPointF(3, y - 3), DegreesText(lat, latStep));
    }
}

double MapView::ScaleMetres(double* pixels) const
{
    // Metres per pixel at the centre's latitude, so the bar is exact only around that latitude.
    const double perPixel = MetresPerPixel(m_center.lat, m_zoom);
    const double metres = NiceStepBelow(kScaleLength * perPixel);
    *pixels = metres / perPixel;
    return metres;
}

QString MapView::ScaleText() const
{
    double pixels = 0;
    const double metres = ScaleMetres(&pixels);
    // For example, 2000 m gives "2 km" and 500 gives "500 m".
    return metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000) : QStringLiteral("%1 m").arg(metres);
}

void MapView::PaintScale(QPainter& painter) const
{
    double pixels = 0;
    ScaleMetres(&pixels);
    const QPointF origin(12, height() - 14);
    QColor back = palette().color(QPalette::Base);
    back.setAlpha(200);
    // The extra 60 px of backing leaves room for the label beyond the bar.
    painter.fillRect(QRectF(origin.x() - 6, origin.y() - 20, pixels + 60, 28), back);
    painter.setPen(QPen(palette().color(QPalette::Text), 2));
    painter.drawLine(origin, origin + QPointF(pixels, 0));
    painter.drawLine(origin, origin - QPointF(0, 6));
    painter.drawLine(origin + QPointF(pixels, 0), origin + QPointF(pixels, -6));
    painter.setFont(QFont(font().family(), 9));
    painter.drawText(origin + QPointF(4, -6), ScaleText());
}

void MapView::PaintRoute(QPainter& painter) const
{
    // A route needs at least two points to be drawn.
    if (!m_routeVisible || m_route.size() < 2) {
        return;
    }
    QPolygonF line;
    for (const LatLng& p : m_route) {
        line << ScreenPointOf(p);
    }
    // A wide translucent white stroke under the red line keeps the route visible over dark tiles.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
    painter.setPen(QPen(QColor(230, 40, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
}

void MapView::PaintMarkers(QPainter& painter) const
{
    QFont labelFont(font().family(), 9);
    labelFont.setBold(true);
    painter.setFont(labelFont);
    const QFontMetricsF metrics(labelFont);
    for (const MapMarker& marker : m_markers) {
        if (!marker.visible) {
            continue;
        }
        const QPointF anchor = ScreenPointOf(marker.position);
        // A flag above the point, carrying the label, and a star at the point itself.
        const double textWidth = metrics.horizontalAdvance(marker.label);
        // The flag sits 34 px above the point, padded 5 px on each side of the label.
        const QRectF flag(anchor.x() - textWidth / 2 - 5, anchor.y() - 34, textWidth + 10, metrics.height() + 4);
        painter.setPen(QPen(kStarFill, 1.5));
        painter.drawLine(anchor, QPointF(anchor.x(), flag.bottom()));
        painter.setBrush(marker.fill);
        painter.drawRoundedRect(flag, 3, 3);
        painter.setPen(Qt::black);
        painter.drawText(flag, Qt::AlignCenter, marker.label);
        painter.setPen(QPen(kStarEdge, 1.2));
        painter.setBrush(kStarFill);
        painter.drawPath(Star(anchor, 8));
    }
    // Clears the brush so later layers do not fill with the star colour.
    painter.setBrush(Qt::NoBrush);
}

// An arrow head with a notched tail, nose along the heading; a white rim keeps it clear over any tile.
QRect MapView::AircraftBox(const std::optional<AircraftPose>& pose) const
{
    if (!pose) {
        return {};
    }
    // Any heading keeps the arrow inside the circle through its farthest corner.
    double reach = 0;
    for (const QPointF& corner : kAircraftArrow) {
        reach = std::max(reach, std::hypot(corner.x(), corner.y()));
    }
    // Pen width plus one pixel of antialiasing: about 14.9 + 2 + 1 ≈ 17.9 px, a box about 36 px
    // square.
    reach += kAircraftPen + 1;
    const QPointF at = ScreenPointOf(pose->position);
    // toAlignedRect rounds outward to whole pixels, so no edge pixel is left out of the repaint.
    return QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach).toAlignedRect();
}

void MapView::PaintAircraft(QPainter& painter) const
{
    if (!m_aircraft) {
        return;
    }
    const QPointF at = ScreenPointOf(m_aircraft->position);
    const QPolygonF& arrow = kAircraftArrow;
    painter.save();
    painter.translate(at);
    // With y pointing down, a positive rotate turns clockwise, so heading 90 points the nose east.
    painter.rotate(m_aircraft->heading);
    painter.setPen(QPen(Qt::white, kAircraftPen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kAircraftFill);
    painter.drawPolygon(arrow);
    painter.restore();
}

std::optional<int> MapView::MarkerAt(QPointF point) const
{
    // The last drawn is on top.
    for (int i = MarkerCount() - 1; i >= 0; --i) {
        const MapMarker& m = m_markers[static_cast<size_t>(i)];
        if (!m.visible) {
            continue;
        }
        const QPointF anchor = ScreenPointOf(m.position);
        // The hit box covers the flag, 36 px above the point, down to 14 px below it, and is 28 px
        // wide.
        const QRectF reach(anchor.x() - kMarkerReach, anchor.y() - 36, 2 * kMarkerReach, 36 + kMarkerReach);
        if (reach.contains(point)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<int> MapView::GripAt(QPointF point) const
{
    for (int i = MarkerCount() - 1; i >= 0; --i) {
        const MapMarker& m = m_markers[static_cast<size_t>(i)];
        // Only a 10 px circle around the star centre grips a marker, smaller than the click box.
        if (m.visible && QLineF(point, ScreenPointOf(m.position)).length() <= kGripRadius) {
            return i;
        }
    }
    return std::nullopt;
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // m_pressPoint anchors the slop test; m_lastPoint gives each pan step its delta.
    m_pressPoint = m_lastPoint = event->position();
    m_moved = false;
    // Only the star, the point the waypoint stands for, moves it; a drag from its flag or beside it pans
    // the map, as one started a little off a small target is meant to. A click on either selects it.
    const std::optional<int> grip = GripAt(event->position());
    m_drag = grip ? Drag::Marker : Drag::Map;
    m_dragMarker = grip.value_or(-1);
    // A click selects the gripped marker first, then one whose flag area holds the point; -1 makes
    // release a map click.
    m_clickMarker = grip ? *grip : MarkerAt(event->position()).value_or(-1);
    setCursor(Qt::ClosedHandCursor);
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    const LatLng at = PositionAt(point);
    emit pointerMoved(at.lat, at.lng);
    if (m_drag == Drag::None) {
        return;
    }
    // Once past the slop, m_moved stays set and later moves skip this test.
    if (!m_moved && QLineF(point, m_pressPoint).length() < kClickSlop) {
        return;
    }
    m_moved = true;
    if (m_drag == Drag::Map) {
        m_userMoved = true;
        const WorldPoint c = ToWorld(m_center, m_zoom);
        const QPointF delta = point - m_lastPoint;
        // The centre moves against the pointer's world delta, so the ground follows the pointer.
        SetCenter(FromWorld({c.x - delta.x(), c.y - delta.y()}, m_zoom));
    } else if (m_markers[static_cast<size_t>(m_dragMarker)].draggable) {
        // The marker follows the pointer without a signal; markerDragged is sent only on release.
        m_markers[static_cast<size_t>(m_dragMarker)].position = at;
        update();
    }
    m_lastPoint = point;
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None) {
        return;
    }
    // The gesture state is copied and reset first so the signals below see the view idle.
    const Drag drag = m_drag;
    const int marker = m_dragMarker;
    const int clicked = m_clickMarker;
    m_drag = Drag::None;
    m_dragMarker = -1;
    m_clickMarker = -1;
    setCursor(Qt::OpenHandCursor);
    const LatLng at = PositionAt(event->position());
    if (!m_moved) {
        if (clicked >= 0) {
            emit markerClicked(clicked);
        } else {
            emit mapClicked(at.lat, at.lng);
        }
    } else if (drag == Drag::Marker && marker < MarkerCount() && m_markers[static_cast<size_t>(marker)].draggable) {
        emit markerDragged(marker, at.lat, at.lng);
    }
}

void MapView::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 units; an event under 120 is dropped by the integer division.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        return;
    }
    // The place under the pointer stays under it.
    m_userMoved = true;
    const QPointF point = event->position();
    const LatLng under = PositionAt(point);
    SetZoom(m_zoom + steps);
    const WorldPoint p = ToWorld(under, m_zoom);
    // After zooming, the centre is placed so that `under` maps back to the pointer: the new world
    // point minus the pointer's offset from the widget centre.
    SetCenter(FromWorld({p.x - point.x() + width() / 2.0, p.y - point.y() + height() / 2.0}, m_zoom));
    const LatLng after = PositionAt(point);
    // The pointer did not move, but the place under it can change when the zoom or latitude clamp
    // kicks in, so the readout is refreshed.
    emit pointerMoved(after.lat, after.lng);
}

}  // namespace telsoren::map

#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "map/web_mercator.h"

namespace telsoren::map {

class TileSource;

struct MapMarker {
    LatLng position;
    bool visible = false;
    bool draggable = false;
    QString label;             ///< the text in the marker's flag
    QColor fill{0, 128, 255};  ///< the flag's colour
};

// Where the aircraft is and where its nose points.
struct AircraftPose {
    LatLng position;
    double heading = 0;  ///< degrees clockwise from north, [0, 360)
    friend bool operator==(const AircraftPose& a, const AircraftPose& b)
    {
        return a.position.lat == b.position.lat && a.position.lng == b.position.lng && a.heading == b.heading;
    }
};

// A Web-Mercator map of our own: raster tiles where the source has them, a latitude/longitude grid
// elsewhere, a scale, markers that can be clicked and dragged by their star, and a route. Drag the map to
// pan, turn the wheel to zoom about the pointer.
class MapView : public QWidget {
    Q_OBJECT

public:
    explicit MapView(TileSource& tiles, QWidget* parent = nullptr);

    LatLng Center() const { return m_center; }
    void SetCenter(LatLng center);
    int Zoom() const { return m_zoom; }
    void SetZoom(int zoom);
    void PanTo(LatLng position) { SetCenter(position); }

    int AddMarker();
    int MarkerCount() const { return static_cast<int>(m_markers.size()); }
    const MapMarker& Marker(int index) const { return m_markers.at(static_cast<size_t>(index)); }
    void SetMarker(int index, const MapMarker& marker);
    void DeleteMarker(int index);

    // The aircraft symbol, drawn above everything else; none hides it.
    void SetAircraft(std::optional<AircraftPose> pose);
    const std::optional<AircraftPose>& Aircraft() const { return m_aircraft; }
    // The user has dragged or zoomed the map since it was made.
    bool UserMoved() const { return m_userMoved; }

    void SetRoute(std::vector<LatLng> path, bool visible);
    const std::vector<LatLng>& Route() const { return m_route; }
    bool RouteVisible() const { return m_routeVisible; }

    QPointF ScreenPointOf(LatLng position) const;
    LatLng PositionAt(QPointF screenPoint) const;
    // Tiles of the current view that the source has in hand; the grid shows where the others would be.
    int VisibleTileCount() const;
    int ShownTileCount() const;
    // The scale bar's text, such as "200 m" or "5 km".
    QString ScaleText() const;

signals:
    void mapClicked(double lat, double lng);
    void pointerMoved(double lat, double lng);
    void markerClicked(int index);
    void markerDragged(int index, double lat, double lng);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct TileRange {
        int zoom, left, top, right, bottom;  ///< inclusive
    };
    TileRange VisibleTiles() const;
    std::optional<int> MarkerAt(QPointF point) const;
    // The marker whose star is under the point: the only place a marker can be dragged from.
    std::optional<int> GripAt(QPointF point) const;
    void PaintTiles(class QPainter& painter) const;
    void PaintGrid(QPainter& painter) const;
    void PaintScale(QPainter& painter) const;
    void PaintRoute(QPainter& painter) const;
    void PaintMarkers(QPainter& painter) const;
    void PaintAircraft(QPainter& painter) const;
    // Where the aircraft symbol can touch pixels, pen and antialiasing included; empty without one.
    QRect AircraftBox(const std::optional<AircraftPose>& pose) const;
    double ScaleMetres(double* pixels) const;

    TileSource& m_tiles;
    LatLng m_center;
    int m_zoom = 15;
    std::vector<MapMarker> m_markers;
    std::vector<LatLng> m_route;
    bool m_routeVisible = false;
    std::optional<AircraftPose> m_aircraft;
    bool m_userMoved = false;

    enum class Drag { None, Map, Marker };
    Drag m_drag = Drag::None;
    int m_dragMarker = -1;
    int m_clickMarker = -1;  ///< the marker a press without a move selects
    QPointF m_pressPoint;
    QPointF m_lastPoint;
    bool m_moved = false;
};

}  // namespace telsoren::map

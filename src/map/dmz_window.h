#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "map/map_view.h"
#include "map/tile_source.h"

namespace telsoren::link {
struct T_Gps_Data;
struct TelemetryState;
}  // namespace telsoren::link

namespace telsoren::widgets {
class NumericEntry;
}

namespace telsoren::map {

// One entry of the waypoint table.
struct Waypoint {
    double Lat = 0;  ///< degrees
    double Lng = 0;  ///< degrees
    double Alt = 0;  ///< altitude
    double Spd = 0;  ///< speed
    int Act = 0;     ///< index into the action list
};

// A GPS report the map can show: a fix status other than none, and a real place (a receiver without a
// fix may still send zeros).
bool HasFix(const link::T_Gps_Data& gps);

// What the next click on the map does.
enum class ClickMode { None = 0, SetHome = 1, AddWaypoint = 2 };

// The waypoint map: HOME and up to five waypoints over our own map view. Nothing here reaches the flight
// controller; the waypoints live in memory only. Marker 0 is HOME (hidden until it is set) and marker k
// is waypoint k, so the numbers on the map, in the list and in the table agree. While shown, the window
// reads the aircraft's GPS position and yaw from the telemetry record a few times a second.
// Names fixed by the system: TForm_dmz and every control named in the constructor.
class TForm_dmz : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWaypoints = 5;
    static constexpr int kTableSize = 10;
    static constexpr double kStartLat = 39.9096045604975;
    static constexpr double kStartLng = 116.397228240967;
    static constexpr int kStartZoom = 15;

    static constexpr int kAircraftRefreshMs = 200;

    // settingsFolder holds MAINSET.INI (the tile address) and the tile cache; log appends to the main log.
    TForm_dmz(const link::TelemetryState& telemetry, const QString& settingsFolder,
              std::function<void(const QString&)> log);

    ClickMode Mode() const { return m_mode; }
    const Waypoint& Record(int index) const { return m_records.at(static_cast<size_t>(index)); }
    int WaypointCount() const;
    MapView& View() { return *m_view; }
    TileSource& Tiles() { return m_tiles; }
    bool AircraftRefreshRunning() const { return m_aircraftTimer.isActive(); }

    // What the map reports; public so that a caller can drive the window the way the map does.
    void MapClicked(double lat, double lng);
    void MarkerClicked(int index);
    void MarkerDragged(int index, double lat, double lng);
    void PointerMoved(double lat, double lng);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildSettingsGroup();
    void RefreshAircraft();
    void CentreOnAircraft();
    QWidget* BuildWaypointTab();
    void LoadMap();
    void SetHomeClicked();
    void AddWaypointClicked();
    void GoHome();
    void SaveWaypoint();
    void DeleteWaypoint();
    void SelectWaypoint(int number);
    void ShowRecord(int number);
    void Rebuild(int select);
    bool HomeSet() const;

    const link::TelemetryState& m_telemetry;
    QString m_settingsFolder;
    std::function<void(const QString&)> m_log;
    TileSource m_tiles;
    MapView* m_view = nullptr;
    QLabel* m_mapHint = nullptr;
    QComboBox* m_numbers = nullptr;
    QComboBox* m_actions = nullptr;
    widgets::NumericEntry* m_lat = nullptr;
    widgets::NumericEntry* m_lng = nullptr;
    widgets::NumericEntry* m_alt = nullptr;
    widgets::NumericEntry* m_spd = nullptr;
    std::array<widgets::NumericEntry*, 4> m_home{};
    QTableWidget* m_list = nullptr;
    QLabel* m_latReadout = nullptr;
    QLabel* m_lngReadout = nullptr;
    QLabel* m_aircraftState = nullptr;
    QPushButton* m_centreAircraft = nullptr;
    QTimer m_aircraftTimer;
    bool m_centredOnFirstFix = false;
    bool m_userPlaced = false;  ///< the user chose where the view looks ("返回HOME", "飞机居中")

    std::array<Waypoint, kTableSize> m_records{};
    ClickMode m_mode = ClickMode::None;
    bool m_rebuilding = false;
};

// The tile address template under "地图" / "瓦片地址" in MAINSET.INI, empty when none is set.
QString ReadTileTemplate(const QString& settingsFolder);

}  // namespace telsoren::map

/*
 * Map window for a HOME position and a list of waypoints, with the aircraft drawn from telemetry.
 * Marker 0 of the map view is HOME, and markers 1 to N are the waypoints, labelled with their
 * numbers. m_records holds each waypoint's height, speed and action by the same number, with its
 * position copied from the marker. The set-HOME and add-waypoint buttons arm a mode that the next
 * map click uses up, and every change then goes through Rebuild, which refills the number list,
 * the table and the route from the markers. While the window is shown, a timer places the aircraft
 * from its GPS fix.
 */
#include "map/dmz_window.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "link/telemetry_state.h"
#include "platform/ini_file.h"
#include "widgets/numeric_entry.h"

namespace telsoren::map {
namespace {

// Fixed width of the settings panel beside the map.
constexpr int kGroupWidth = 392;
const QColor kHomeFill(60, 200, 90);
const QString kHomeLabel = QStringLiteral("HOME");

// Up to fifteen significant digits with no trailing zeros: 31.23 shows as "31.23", not padded to a
// fixed count of decimals.
QString Shortest(double value) { return QString::number(value, 'g', 15); }

widgets::NumericEntry* MakeField(const QString& name, double minimum, double maximum, int decimals, QWidget* parent)
{
    auto* field = new widgets::NumericEntry(parent);
    field->setObjectName(name);
    field->SetRange(minimum, maximum);
    field->SetPrecision(decimals);
    field->SetValue(0);
    return field;
}

QPushButton* MakeButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

bool HasFix(const link::T_Gps_Data& gps)
{
    // A fix needs a nonzero status, a position other than exactly 0,0 and both values within
    // range: latitude 91 or a zero status both mean no fix.
    return gps.Sta != 0 && !(gps.Latitude == 0 && gps.Longitude == 0) && std::abs(gps.Latitude) <= 90 &&
           std::abs(gps.Longitude) <= 180;
}

QString ReadTileTemplate(const QString& settingsFolder)
{
    // Read from MAINSET.INI in the settings folder, with an empty default.
    const platform::IniFile ini(QDir(settingsFolder).filePath(QStringLiteral("MAINSET.INI")));
    return ini.ReadString(QStringLiteral("地图"), QStringLiteral("瓦片地址"), QString());
}

TForm_dmz::TForm_dmz(const link::TelemetryState& telemetry, const QString& settingsFolder,
                     std::function<void(const QString&)> log)
    : QWidget(nullptr, Qt::Window),
      m_telemetry(telemetry),
      m_settingsFolder(settingsFolder),
      m_log(std::move(log)),
      m_tiles(QDir(settingsFolder).filePath(QStringLiteral("地图缓存")))
{
    setObjectName(QStringLiteral("TForm_dmz"));
    setWindowTitle(QStringLiteral("Telsoren地面站--地面站"));
    resize(1013, 534);

    auto* mapArea = new QWidget(this);
    auto* mapLayout = new QVBoxLayout(mapArea);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new MapView(m_tiles, mapArea);
    m_view->setObjectName(QStringLiteral("GMMap"));
    m_view->SetCenter({kStartLat, kStartLng});
    m_view->SetZoom(kStartZoom);
    // The map stays hidden behind the hint until "载入地图" is pressed.
    m_view->hide();
    m_mapHint = new QLabel(QStringLiteral("点击“载入地图”显示地图"), mapArea);
    m_mapHint->setAlignment(Qt::AlignCenter);
    mapLayout->addWidget(m_view);
    mapLayout->addWidget(m_mapHint);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mapArea, 1);
    layout->addWidget(BuildSettingsGroup());

    connect(m_view, &MapView::mapClicked, this, &TForm_dmz::MapClicked);
    connect(m_view, &MapView::markerClicked, this, &TForm_dmz::MarkerClicked);
    connect(m_view, &MapView::markerDragged, this, &TForm_dmz::MarkerDragged);
    connect(m_view, &MapView::pointerMoved, this, &TForm_dmz::PointerMoved);

    m_aircraftTimer.setInterval(kAircraftRefreshMs);
    connect(&m_aircraftTimer, &QTimer::timeout, this, &TForm_dmz::RefreshAircraft);
    // Sets the aircraft label and button before the window is first shown.
    RefreshAircraft();
}

void TForm_dmz::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refreshed at once on show, then on the timer until hidden.
    RefreshAircraft();
    m_aircraftTimer.start();
}

void TForm_dmz::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_aircraftTimer.stop();
}

QWidget* TForm_dmz::BuildSettingsGroup()
{
    auto* group = new QGroupBox(QStringLiteral("设置"), this);
    group->setFixedWidth(kGroupWidth);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 4, 4, 3);
    layout->setSpacing(2);

    auto* tabs = new QTabWidget(group);
    tabs->addTab(BuildWaypointTab(), QStringLiteral("航点"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("动作"));
    layout->addWidget(tabs, 1);

    auto* aircraft = new QHBoxLayout();
    m_aircraftState = new QLabel(group);
    m_aircraftState->setObjectName(QStringLiteral("lbl_planestate"));
    aircraft->addWidget(m_aircraftState, 1);
    m_centreAircraft = MakeButton("btn_goplane", QStringLiteral("飞机居中"), group);
    aircraft->addWidget(m_centreAircraft);
    layout->addLayout(aircraft);
    connect(m_centreAircraft, &QPushButton::clicked, this, &TForm_dmz::CentreOnAircraft);

    auto* bottom = new QHBoxLayout();
    m_latReadout = new QLabel(QStringLiteral("0"), group);
    m_latReadout->setObjectName(QStringLiteral("lbl_latnum"));
    m_lngReadout = new QLabel(QStringLiteral("0"), group);
    m_lngReadout->setObjectName(QStringLiteral("lbl_lngnum"));
    for (QLabel* readout : {m_latReadout, m_lngReadout}) {
        readout->setMinimumWidth(112);
        readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    bottom->addWidget(new QLabel(QStringLiteral("Lat:"), group));
    bottom->addWidget(m_latReadout);
    bottom->addWidget(new QLabel(QStringLiteral("Lng:"), group));
    bottom->addWidget(m_lngReadout);
    bottom->addStretch(1);
    auto* load = MakeButton("btn_map_load", QStringLiteral("载入地图"), group);
    bottom->addWidget(load);
    layout->addLayout(bottom);
    connect(load, &QPushButton::clicked, this, &TForm_dmz::LoadMap);
    return group;
}

QWidget* TForm_dmz::BuildWaypointTab()
{
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 2);

    auto* home = new QGroupBox(QStringLiteral("HOME"), tab);
    auto* homeGrid = new QGridLayout(home);
    const char* homeNames[] = {"iao_home_lat", "iao_home_lng", "iao_home_alt", "iao_home_spd"};
    const QString homeLabels[] = {QStringLiteral("Lat:"), QStringLiteral("Lng:"), QStringLiteral("返航高度:"),
                                  QStringLiteral("返航速度:")};
    // Each field's range is symmetric about zero: ±90 and ±180 for the positions, ±100000 for
    // height, ±1000 for speed; positions take twelve decimals, the others two.
    const double homeBounds[] = {90, 180, 100000, 1000};
    for (int i = 0; i < 4; ++i) {
        m_home[static_cast<size_t>(i)] =
            MakeField(QString::fromLatin1(homeNames[i]), -homeBounds[i], homeBounds[i], i < 2 ? 12 : 2, home);
        // The positions need their twelve decimals in full: a row each; height and speed share one.
        const int row = i < 2 ? i : 2;
        // Height goes in row 2, column 0, and speed in row 2, column 2, each field one column
        // wide; the position fields start in column 1 and span three columns.
        const int column = i < 3 ? 0 : 2;
        homeGrid->addWidget(new QLabel(homeLabels[i], home), row, column);
        homeGrid->addWidget(m_home[static_cast<size_t>(i)], row, column + 1, 1, i < 2 ? 3 : 1);
    }
    auto* setHome = MakeButton("btn_map_sethome", QStringLiteral("设置HOME"), home);
    auto* goHome = MakeButton("btn_gohome", QStringLiteral("返回HOME"), home);
    homeGrid->addWidget(setHome, 3, 1);
    homeGrid->addWidget(goHome, 3, 3);
    homeGrid->setColumnStretch(1, 1);
    homeGrid->setColumnStretch(3, 1);
    layout->addWidget(home);

    auto* fields = new QGridLayout();
    m_numbers = new QComboBox(tab);
    m_numbers->setObjectName(QStringLiteral("scb_flypoint_num"));
    m_actions = new QComboBox(tab);
    m_actions->setObjectName(QStringLiteral("scb_flypoint_act"));
    // The only action added here, at index 0.
    m_actions->addItem(QStringLiteral("NULL"));
    m_actions->setCurrentIndex(0);
    m_lat = MakeField(QStringLiteral("iao_flypoint_lat"), -90, 90, 12, tab);
    m_lng = MakeField(QStringLiteral("iao_flypoint_lng"), -180, 180, 12, tab);
    m_alt = MakeField(QStringLiteral("iao_flypoint_alt"), -100000, 100000, 2, tab);
    m_spd = MakeField(QStringLiteral("iao_flypoint_spd"), -1000, 1000, 2, tab);
    fields->addWidget(new QLabel(QStringLiteral("序号:"), tab), 0, 0);
    fields->addWidget(m_numbers, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("动作:"), tab), 0, 2);
    fields->addWidget(m_actions, 0, 3);
    fields->addWidget(new QLabel(QStringLiteral("Lat:"), tab), 1, 0);
    fields->addWidget(m_lat, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Lng:"), tab), 1, 2);
    fields->addWidget(m_lng, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("高度:"), tab), 2, 0);
    fields->addWidget(m_alt, 2, 1);
    fields->addWidget(new QLabel(QStringLiteral("速度:"), tab), 2, 2);
    fields->addWidget(m_spd, 2, 3);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout();
    auto* add = MakeButton("btn_map_addflypoints", QStringLiteral("增加航点"), tab);
    auto* del = MakeButton("btn_map_delflypoints", QStringLiteral("删除航点"), tab);
    auto* save = MakeButton("btn_flypoint_save", QStringLiteral("保存航点"), tab);
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    m_list = new QTableWidget(0, 6, tab);
    m_list->setObjectName(QStringLiteral("sListView_flypoints"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("NO"), QStringLiteral("LAT"), QStringLiteral("LNG"),
                                       QStringLiteral("ALT"), QStringLiteral("SPD"), QStringLiteral("ACT")});
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every column as wide as its longest text, so that a position shows all its fifteen digits; the
    // list scrolls sideways rather than cut one short. The last takes what is left.
    QHeaderView* header = m_list->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The number column alone is fixed, 25 pixels wide.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->setColumnWidth(0, 25);
    header->setStretchLastSection(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_list, 1);

    connect(setHome, &QPushButton::clicked, this, &TForm_dmz::SetHomeClicked);
    connect(goHome, &QPushButton::clicked, this, &TForm_dmz::GoHome);
    connect(add, &QPushButton::clicked, this, &TForm_dmz::AddWaypointClicked);
    connect(del, &QPushButton::clicked, this, &TForm_dmz::DeleteWaypoint);
    connect(save, &QPushButton::clicked, this, &TForm_dmz::SaveWaypoint);
    // The list index counts from 0 and waypoints from 1; m_rebuilding ignores the changes that
    // Rebuild and SelectWaypoint make themselves, which would otherwise call SelectWaypoint again
    // from within.
    connect(m_numbers, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_rebuilding && index >= 0) {
            SelectWaypoint(index + 1);
        }
    });
    connect(m_list, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!m_rebuilding && row >= 0) {
            SelectWaypoint(row + 1);
        }
    });
    return tab;
}

// Every marker but HOME; zero before the map has been loaded.
int TForm_dmz::WaypointCount() const { return std::max(0, m_view->MarkerCount() - 1); }

// HOME counts as set once marker 0 exists and is visible, as a HOME click makes it.
bool TForm_dmz::HomeSet() const { return m_view->MarkerCount() > 0 && m_view->Marker(0).visible; }

// "载入地图": the map is ours, so it is simply shown; the tile address is read afresh each time.
void TForm_dmz::LoadMap()
{
    const QString address = ReadTileTemplate(m_settingsFolder);
    // A refused address is only logged: the map is still shown below.
    if (!m_tiles.SetTemplate(address)) {
        m_log(QStringLiteral("已拒绝瓦片地址“%1”：只用http或https网址，地图只显示经纬线。").arg(address));
    }
    m_tiles.ForgetFailures();
    // HOME's marker is made once, on the first load; its presence is also how MapClicked tells
    // that a map has been loaded.
    if (m_view->MarkerCount() == 0) {
        MapMarker home;
        home.label = kHomeLabel;
        home.fill = kHomeFill;
        m_view->AddMarker();
        m_view->SetMarker(0, home);
    }
    m_mapHint->hide();
    m_view->show();
    m_view->update();
}

void TForm_dmz::SetHomeClicked()
{
    // The next map click sets HOME; the mode serves that click only.
    m_mode = ClickMode::SetHome;
    m_log(QStringLiteral("点击地图设置HOME位置..."));
}

void TForm_dmz::AddWaypointClicked()
{
    // With the list full, the button does nothing.
    if (WaypointCount() >= kMaxWaypoints) {
        return;
    }
    m_mode = ClickMode::AddWaypoint;
    m_log(QStringLiteral("点击地图添加航点..."));
}

void TForm_dmz::MapClicked(double lat, double lng)
{
    // The mode is cleared before anything else, so each press serves one click, even one that does
    // nothing.
    const ClickMode mode = m_mode;
    m_mode = ClickMode::None;
    if (m_view->MarkerCount() == 0) {
        return;  // no map loaded
    }
    if (mode == ClickMode::SetHome) {
        MapMarker home = m_view->Marker(0);
        home.position = {lat, lng};
        // Placing HOME makes its marker visible, after which HomeSet is true.
        home.visible = true;
        m_view->SetMarker(0, home);
        m_home[0]->SetValue(lat);
        m_home[1]->SetValue(lng);
        // Keeps the waypoint that was selected; with none, the index -1 gives 0, which Rebuild
        // clamps, or ignores when the list is empty.
        Rebuild(m_numbers->currentIndex() + 1);
    } else if (mode == ClickMode::AddWaypoint && WaypointCount() < kMaxWaypoints) {
        // The new marker's index is its waypoint number: with HOME and two waypoints it is 3,
        // labelled "3".
        const int index = m_view->AddMarker();
        MapMarker marker;
        marker.position = {lat, lng};
        marker.visible = true;
        marker.draggable = true;
        marker.label = QString::number(index);
        m_view->SetMarker(index, marker);
        Rebuild(index);
    }
}

void TForm_dmz::GoHome()
{
    if (HomeSet()) {
        // Counts as the user choosing where to look, so the first GPS fix will not move the map.
        m_userPlaced = true;
        m_view->PanTo(m_view->Marker(0).position);
    }
}

void TForm_dmz::CentreOnAircraft()
{
    if (const std::optional<AircraftPose>& pose = m_view->Aircraft()) {
        m_userPlaced = true;
        // Does nothing until a fix has placed the aircraft.
        m_view->PanTo(pose->position);
    }
}

void TForm_dmz::RefreshAircraft()
{
    const link::T_Gps_Data& gps = m_telemetry.Gps_Data;
    if (!HasFix(gps)) {
        m_view->SetAircraft(std::nullopt);
        m_centreAircraft->setEnabled(false);
        m_centreAircraft->setToolTip(QStringLiteral("没有GPS定位，飞机的位置未知"));
        m_aircraftState->setText(QStringLiteral("飞机：无GPS定位"));
        return;
    }
    // Brings the heading into 0 to 360: -90 gives -90, plus 360 is 270; 450 gives 90, plus 360 is
    // 450, then 90.
    const double heading = std::fmod(std::fmod(double{m_telemetry.ANGLE_Z}, 360.0) + 360.0, 360.0);
    m_view->SetAircraft(AircraftPose{{gps.Latitude, gps.Longitude}, heading});
    m_centreAircraft->setEnabled(true);
    m_centreAircraft->setToolTip(QStringLiteral("把地图中心移到飞机所在位置"));
    m_aircraftState->setText(QStringLiteral("飞机：%1颗星，航向%2°").arg(gps.Svn).arg(heading, 0, 'f', 0));
    // The first fix brings the map to the aircraft, unless the user has already chosen where to look.
    if (!m_centredOnFirstFix) {
        // Set even when no pan happens, so the check runs on the first fix only.
        m_centredOnFirstFix = true;
        if (!m_userPlaced && !m_view->UserMoved()) {
            m_view->PanTo({gps.Latitude, gps.Longitude});
        }
    }
}

void TForm_dmz::MarkerClicked(int index)
{
    // Clicks on the HOME marker select nothing.
    if (index >= 1 && index <= WaypointCount()) {
        SelectWaypoint(index);
    }
}

// The fields show the waypoint where it was dropped, so that a save right after keeps it there.
void TForm_dmz::MarkerDragged(int index, double lat, double lng)
{
    if (index < 0 || index >= m_view->MarkerCount()) {
        return;
    }
    MapMarker marker = m_view->Marker(index);
    marker.position = {lat, lng};
    m_view->SetMarker(index, marker);
    // Dragging HOME also moves its position fields.
    if (index == 0) {
        m_home[0]->SetValue(lat);
        m_home[1]->SetValue(lng);
    }
    // A HOME drag keeps whichever waypoint was selected.
    Rebuild(index >= 1 ? index : m_numbers->currentIndex() + 1);
}

void TForm_dmz::PointerMoved(double lat, double lng)
{
    m_latReadout->setText(Shortest(lat));
    m_lngReadout->setText(Shortest(lng));
}

void TForm_dmz::SaveWaypoint()
{
    const int number = m_numbers->currentIndex() + 1;
    // Nothing is saved when no waypoint is chosen or the list is empty.
    if (number < 1 || number > WaypointCount()) {
        return;
    }
    Waypoint& record = m_records[static_cast<size_t>(number - 1)];
    record.Lat = m_lat->Value();
    record.Lng = m_lng->Value();
    record.Alt = m_alt->Value();
    record.Spd = m_spd->Value();
    // -1 when nothing is chosen, stored as action 0.
    record.Act = std::max(0, m_actions->currentIndex());
    // The marker is moved first because Rebuild copies each marker's position back into its
    // record; otherwise the typed position would be overwritten by the old one.
    MapMarker marker = m_view->Marker(number);
    marker.position = {record.Lat, record.Lng};
    m_view->SetMarker(number, marker);
    Rebuild(number);
}

// Height, speed and action travel with their waypoint when one before it goes.
void TForm_dmz::DeleteWaypoint()
{
    // The number comes from the table's selected row here, not from the number list.
    const int number = m_list->currentRow() + 1;
    if (number < 1 || number > WaypointCount()) {
        return;
    }
    m_view->DeleteMarker(number);
    // Records after the deleted one move down a place and the last is cleared: deleting 2 of 4
    // puts 3 in slot 2 and 4 in slot 3.
    for (int i = number - 1; i + 1 < kTableSize; ++i) {
        m_records[static_cast<size_t>(i)] = m_records[static_cast<size_t>(i + 1)];
    }
    m_records.back() = Waypoint{};
    // Markers from the deleted number on are relabelled with their index, which is their new
    // number.
    for (int i = number; i < m_view->MarkerCount(); ++i) {
        MapMarker marker = m_view->Marker(i);
        marker.label = QString::number(i);
        m_view->SetMarker(i, marker);
    }
    // Selects the waypoint that took the deleted one's number, or the new last one; with none
    // left, nothing is selected.
    Rebuild(std::min(number, WaypointCount()));
}

void TForm_dmz::SelectWaypoint(int number)
{
    if (number < 1 || number > WaypointCount()) {
        return;
    }
    // Stops the two selection changes below from calling back into this method.
    m_rebuilding = true;
    m_numbers->setCurrentIndex(number - 1);
    m_list->selectRow(number - 1);
    m_rebuilding = false;
    ShowRecord(number);
}

void TForm_dmz::ShowRecord(int number)
{
    const Waypoint& record = m_records[static_cast<size_t>(number - 1)];
    m_lat->SetValue(record.Lat);
    m_lng->SetValue(record.Lng);
    m_alt->SetValue(record.Alt);
    m_spd->SetValue(record.Spd);
    // An action outside the list shows as the first one.
    m_actions->setCurrentIndex(record.Act >= 0 && record.Act < m_actions->count() ? record.Act : 0);
}

// Every change ends here: the number list, the table, the records' positions and the route follow the
// markers, and the waypoint just worked on stays selected with its fields shown.
void TForm_dmz::Rebuild(int select)
{
    // Clearing the list and the table emits changes that must not select anything.
    m_rebuilding = true;
    m_numbers->clear();
    m_list->setRowCount(0);
    std::vector<LatLng> route;
    const int count = WaypointCount();
    for (int k = 1; k <= count; ++k) {
        // Positions always come from the markers, so a drag or a click on the map reaches the
        // records here.
        const LatLng position = m_view->Marker(k).position;
        Waypoint& record = m_records[static_cast<size_t>(k - 1)];
        record.Lat = position.lat;
        record.Lng = position.lng;
        route.push_back(position);
        m_numbers->addItem(QString::number(k));
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        const QString action =
            record.Act >= 0 && record.Act < m_actions->count() ? m_actions->itemText(record.Act) : QString();
        const QString cells[] = {QString::number(k),   Shortest(record.Lat), Shortest(record.Lng),
                                 Shortest(record.Alt), Shortest(record.Spd), action};
        for (int column = 0; column < 6; ++column) {
            m_list->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
    m_view->SetRoute(std::move(route), true);
    m_rebuilding = false;
    if (count > 0) {
        // select is kept within 1 to count: 0 from an empty selection becomes 1.
        SelectWaypoint(std::clamp(select, 1, count));
    }
}

}  // namespace telsoren::map

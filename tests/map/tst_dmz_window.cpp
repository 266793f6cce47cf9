/*
 * Drives the map window TForm_dmz through real Qt input events and its public accessors, then
 * checks that the waypoint records, the list, the number combo box and the map markers agree.
 * init() builds a fresh window for every test over its own temporary directory, shows it and loads
 * the map. Telemetry is shared by reference: tests write into m_telemetry and poll with QTRY_*
 * until the window's own tick picks the values up, which moves the aircraft symbol, the centre
 * button and the state label. Every status line the window logs lands in m_log, so prompts can be
 * compared as lists. PaintRegions records repaint requests so the last test can check that an
 * aircraft update repaints a small area yet still gives the same picture as a full paint.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "../find_control.h"
#include "link/telemetry_state.h"
#include "map/dmz_window.h"
#include "widgets/numeric_entry.h"

using namespace telsoren;
using map::ClickMode;
using map::TForm_dmz;

namespace {

// Up to 15 significant digits with trailing zeros dropped, the form the tests expect in the list
// and the pointer labels; 39.91 prints as "39.91" and 30 as "30".
QString Shortest(double value) { return QString::number(value, 'g', 15); }

// The regions a widget is asked to repaint while armed; a grab or render sends paint events too.
class PaintRegions : public QObject {
public:
    // The filter is installed for the object's whole life; arming only decides whether paint
    // events are recorded.
    explicit PaintRegions(QWidget& widget) { widget.installEventFilter(this); }
    bool armed = false;
    QRegion region;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // While armed, repaint regions are united, so a rectangle repainted twice is counted once
        // in the area check.
        if (armed && event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        // Returning false lets the widget paint as usual; the filter only watches.
        return false;
    }
};

}  // namespace

// Each private slot is one test, and a slot with a _data partner runs once per row that partner
// adds.
class tst_DmzWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and leaves a shown window with the map loaded and an empty log.
    void init();
    // Destroys the window before the next init() resets the telemetry it holds a reference to.
    void cleanup();

    void mapClickInEachMode_data();
    void mapClickInEachMode();
    void atMostFiveWaypoints();
    void dragMovesTheWaypointAndRebuilds();
    void dragFromTheFlagPans();
    void positionsFitTheirColumns();
    void saveWaypoint_data();
    void saveWaypoint();
    void deleteKeepsNumbersAndValuesTogether();
    void selectingShowsTheRecord();
    void coordinatesUnderThePointer();
    void goHomePans();
    void wheelZoomsAboutThePointer();
    void nothingHappensBeforeTheMapIsLoaded();
    void aircraftFollowsTheTelemetry_data();
    void aircraftFollowsTheTelemetry();
    void aircraftSymbolPointsAlongTheHeading_data();
    void aircraftSymbolPointsAlongTheHeading();
    void firstFixCentresUnlessTheUserMoved_data();
    void firstFixCentresUnlessTheUserMoved();
    void centreButtonMovesTheView();
    void telemetryIsReadOnlyWhileShown();
    void aircraftRepaintsOnlyAroundItself_data();
    void aircraftRepaintsOnlyAroundItself();

private:
    // Buttons are found by object name, so a test reads as the sequence of buttons a person would
    // press.
    void Press(const char* button) { m_window->findChild<QPushButton*>(QLatin1String(button))->click(); }
    template <typename T>
    T* Control(const char* name)
    {
        return telsoren::testing::FindControl<T>(*m_window, QLatin1String(name));
    }
    map::MapView& View() { return m_window->View(); }
    // A real press and release on the map, as a person would click.
    void ClickAt(QPointF point);
    void DragFromTo(QPointF from, QPointF to);
    void AddWaypointAt(QPointF point);
    // Status 3 is one the window treats as a fix, and 12 satellites is the count the state label
    // is expected to show; ANGLE_Z is the yaw the symbol's heading follows.
    void SetFix(double lat, double lng, float yaw = 0)
    {
        m_telemetry.Gps_Data.Latitude = lat;
        m_telemetry.Gps_Data.Longitude = lng;
        m_telemetry.Gps_Data.Sta = 3;
        m_telemetry.Gps_Data.Svn = 12;
        m_telemetry.ANGLE_Z = yaw;
    }
    // Columns as the tests use them: 0 number, 1 latitude, 2 longitude, 3 altitude, 4 speed, 5 a
    // field a new waypoint shows as "NULL".
    QString Cell(int row, int column)
    {
        return Control<QTableWidget>("sListView_flypoints")->item(row, column)->text();
    }

    // Gives each test an empty directory; it is created before the window that is handed its path.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TForm_dmz> m_window;
    QStringList m_log;
    // Outlives the window, which reads it by reference on its tick.
    link::TelemetryState m_telemetry;
};

void tst_DmzWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_log.clear();
    // Clears any fix left by an earlier test, so each window starts with the aircraft hidden and
    // the centre button disabled.
    m_telemetry = {};
    m_window = std::make_unique<TForm_dmz>(m_telemetry, m_dir->path(), [this](const QString& line) { m_log << line; });
    // Shown before loading, since the view must be visible and the telemetry tick runs only while
    // the window is shown.
    m_window->show();
    // Until the map is loaded the window ignores map actions, as
    // nothingHappensBeforeTheMapIsLoaded checks.
    Press("btn_map_load");
    QVERIFY(View().isVisible());
}

void tst_DmzWindow::cleanup() { m_window.reset(); }

// Press and release land on the same point with no move between them, so the view sees a click
// rather than a drag.
void tst_DmzWindow::ClickAt(QPointF point)
{
    QMouseEvent press(QEvent::MouseButtonPress, point, View().mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&View(), &press);
    // After a release no button is held, hence NoButton as the buttons state.
    QMouseEvent release(QEvent::MouseButtonRelease, point, View().mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&View(), &release);
}

// Sends four evenly spaced moves with the left button held; from (300,300) to (200,200) they land
// at (275,275), (250,250), (225,225) and finally (200,200).
void tst_DmzWindow::DragFromTo(QPointF from, QPointF to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, View().mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&View(), &press);
    for (int step = 1; step <= 4; ++step) {
        const QPointF p = from + (to - from) * step / 4.0;
        QMouseEvent move(QEvent::MouseMove, p, View().mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&View(), &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, View().mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&View(), &release);
}

// Arms add-waypoint mode first, since a click with no mode adds nothing.
void tst_DmzWindow::AddWaypointAt(QPointF point)
{
    Press("btn_map_addflypoints");
    ClickAt(point);
}

// modeBeforeClick holds the mode as an int: 0 is none, 1 HOME, 2 add-waypoint. log holds the
// prompts each button press should write.
void tst_DmzWindow::mapClickInEachMode_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("modeBeforeClick");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("homeShown");
    QTest::addColumn<int>("waypoints");
    const QString home = QStringLiteral("点击地图设置HOME位置...");
    const QString add = QStringLiteral("点击地图添加航点...");
    QTest::addRow("no mode: a click is only a click") << QStringList{} << 0 << QStringList{} << false << 0;
    QTest::addRow("设置HOME: the click places HOME")
        << QStringList{"btn_map_sethome"} << 1 << QStringList{home} << true << 0;
    QTest::addRow("增加航点: the click adds waypoint 1")
        << QStringList{"btn_map_addflypoints"} << 2 << QStringList{add} << false << 1;
    QTest::addRow("the later request wins")
        << QStringList{"btn_map_sethome", "btn_map_addflypoints"} << 2 << QStringList{home, add} << false << 1;
    QTest::addRow("and the other way round")
        << QStringList{"btn_map_addflypoints", "btn_map_sethome"} << 1 << QStringList{add, home} << true << 0;
}

void tst_DmzWindow::mapClickInEachMode()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, modeBeforeClick);
    QFETCH(QStringList, log);
    QFETCH(bool, homeShown);
    QFETCH(int, waypoints);
    for (const QString& button : buttons) {
        Press(button.toLatin1().constData());
    }
    QCOMPARE(static_cast<int>(m_window->Mode()), modeBeforeClick);
    QCOMPARE(m_log, log);

    // Off the centre, so a HOME or waypoint position can't match the view centre by chance; the
    // position is read before the click because a click does not pan.
    const QPointF point(View().width() / 3.0, View().height() / 2.5);
    const map::LatLng at = View().PositionAt(point);
    ClickAt(point);
    QCOMPARE(m_window->Mode(), ClickMode::None);  // a click consumes the mode
    // Marker 0 is HOME; waypoint n is marker n, one above its record index.
    QCOMPARE(View().Marker(0).visible, homeShown);
    if (homeShown) {
        QCOMPARE(View().Marker(0).position.lat, at.lat);
        QCOMPARE(Control<widgets::NumericEntry>("iao_home_lat")->Value(), at.lat);
    }
    QCOMPARE(m_window->WaypointCount(), waypoints);
    QCOMPARE(Control<QTableWidget>("sListView_flypoints")->rowCount(), waypoints);
    QCOMPARE(Control<QComboBox>("scb_flypoint_num")->count(), waypoints);
    QCOMPARE(static_cast<int>(View().Route().size()), waypoints);
    if (waypoints == 1) {
        const map::MapMarker& marker = View().Marker(1);
        QVERIFY(marker.visible && marker.draggable);
        QCOMPARE(marker.label, QStringLiteral("1"));
        QCOMPARE(m_window->Record(0).Lat, at.lat);
        QCOMPARE(m_window->Record(0).Lng, at.lng);
        QCOMPARE(Cell(0, 0), QStringLiteral("1"));
        QCOMPARE(Cell(0, 1), Shortest(at.lat));
        QCOMPARE(Cell(0, 2), Shortest(at.lng));
        // A newly added waypoint shows "NULL" in the last column.
        QCOMPARE(Cell(0, 5), QStringLiteral("NULL"));
    }
}

// Five points stepped 60 px right and 20 px down keep each click clear of the markers already
// placed.
void tst_DmzWindow::atMostFiveWaypoints()
{
    for (int i = 0; i < TForm_dmz::kMaxWaypoints; ++i) {
        AddWaypointAt(QPointF(40 + 60 * i, 80 + 20 * i));
    }
    QCOMPARE(m_window->WaypointCount(), 5);
    m_log.clear();
    // A refused request neither logs a prompt nor arms the add mode.
    Press("btn_map_addflypoints");
    QVERIFY(m_log.isEmpty());
    QCOMPARE(m_window->Mode(), ClickMode::None);

    // A pending HOME request is not overwritten by a refused waypoint request.
    Press("btn_map_sethome");
    Press("btn_map_addflypoints");
    QCOMPARE(m_window->Mode(), ClickMode::SetHome);
    // This click sets HOME, so the route keeps its five points and no sixth waypoint appears.
    ClickAt(QPointF(30, 30));
    QCOMPARE(m_window->WaypointCount(), 5);
    QVERIFY(View().Marker(0).visible);
    QCOMPARE(static_cast<int>(View().Route().size()), 5);
}

void tst_DmzWindow::dragMovesTheWaypointAndRebuilds()
{
    AddWaypointAt(QPointF(100, 100));
    AddWaypointAt(QPointF(200, 150));
    AddWaypointAt(QPointF(300, 120));
    // Marker 2 is waypoint 2, stored as record 1.
    const QPointF from = View().ScreenPointOf(View().Marker(2).position);
    const QPointF to = from + QPointF(60, 80);
    // The drop position can be taken before the drag because dragging a marker leaves the view
    // where it is.
    const map::LatLng dropped = View().PositionAt(to);
    const map::LatLng centre = View().Center();

    DragFromTo(from, to);

    QCOMPARE(View().Center().lat, centre.lat);  // dragging a marker does not pan
    QCOMPARE(View().Marker(2).position.lat, dropped.lat);
    QCOMPARE(m_window->Record(1).Lat, dropped.lat);
    QCOMPARE(m_window->Record(1).Lng, dropped.lng);
    QCOMPARE(View().Route().at(1).lat, dropped.lat);
    QCOMPARE(Cell(1, 1), Shortest(dropped.lat));
    QCOMPARE(Control<QComboBox>("scb_flypoint_num")->currentText(), QStringLiteral("2"));
    // The fields show where it was dropped, so a save right now keeps it there.
    QCOMPARE(Control<widgets::NumericEntry>("iao_flypoint_lat")->text(), QString::number(dropped.lat, 'f', 12));
    Press("btn_flypoint_save");
    QVERIFY(std::abs(View().Marker(2).position.lat - dropped.lat) < 1e-12);

    // Dragging the empty map pans it and adds nothing.
    DragFromTo(QPointF(400, 300), QPointF(350, 260));
    QVERIFY(View().Center().lat != centre.lat);
    QCOMPARE(m_window->WaypointCount(), 3);
}

// A marker is dragged by its star only: a pan that starts on its flag, or just beside the star, pans.
// A click on the flag still selects the waypoint.
void tst_DmzWindow::dragFromTheFlagPans()
{
    AddWaypointAt(QPointF(100, 100));
    AddWaypointAt(QPointF(250, 200));
    const map::LatLng placed = View().Marker(2).position;
    // 26 px above the star is taken as the flag and 12 px right as just beside the star; both must
    // pan and leave marker 2 in place.
    for (const QPointF offset : {QPointF(0, -26), QPointF(12, 0)}) {
        const QPointF start = View().ScreenPointOf(placed) + offset;
        const map::LatLng centre = View().Center();
        DragFromTo(start, start + QPointF(60, 40));
        QVERIFY(View().Center().lat != centre.lat);
        QCOMPARE(View().Marker(2).position.lat, placed.lat);
        QCOMPARE(View().Marker(2).position.lng, placed.lng);
    }
    // Waypoint 2 was selected after the last add; a click on waypoint 1's flag must move the
    // selection to it.
    ClickAt(View().ScreenPointOf(View().Marker(1).position) + QPointF(0, -26));
    QCOMPARE(Control<QComboBox>("scb_flypoint_num")->currentText(), QStringLiteral("1"));
}

// The list shows a position with all its digits: its column is wide enough for the text and the margins.
void tst_DmzWindow::positionsFitTheirColumns()
{
    AddWaypointAt(QPointF(100, 100));
    // setText alone does not commit a value; editingFinished is what a person leaving the field
    // would emit.
    auto set = [this](const char* name, const QString& text) {
        auto* field = Control<widgets::NumericEntry>(name);
        field->setText(text);
        emit field->editingFinished();
    };
    set("iao_flypoint_lat", QStringLiteral("-39.9096045604975"));
    set("iao_flypoint_lng", QStringLiteral("-116.397228240967"));
    Press("btn_flypoint_save");
    auto* list = Control<QTableWidget>("sListView_flypoints");
    // A focus frame margin plus one pixel on each side of the text.
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (int column : {1, 2}) {
        const QString text = Cell(0, column);
        // 15 significant digits with the sign and the point: "-39.9096045604975" is 1 + 2 + 1 + 13
        // = 17 characters, "-116.397228240967" is 1 + 3 + 1 + 12.
        QCOMPARE(text.size(), 17);
        const int needed = list->fontMetrics().horizontalAdvance(text) + margins;
        // Polled, because the column width may only catch up after pending events run.
        QTRY_VERIFY2(
            list->columnWidth(column) >= needed,
            qPrintable(QStringLiteral("%1 wants %2 px, has %3").arg(text).arg(needed).arg(list->columnWidth(column))));
    }
}

void tst_DmzWindow::saveWaypoint_data()
{
    QTest::addColumn<int>("waypoints");
    QTest::addColumn<QString>("alt");
    QTest::addColumn<QString>("listedAlt");
    // With no waypoint there is nothing selected, so the save must change nothing; listedAlt is
    // then unused.
    QTest::addRow("nothing selected stores nothing") << 0 << "12.5" << QString();
    QTest::addRow("0.1 is listed as 0.1") << 2 << "0.1"
                                          << "0.1";
    QTest::addRow("a whole number has no decimals") << 2 << "30"
                                                    << "30";
}

void tst_DmzWindow::saveWaypoint()
{
    QFETCH(int, waypoints);
    QFETCH(QString, alt);
    QFETCH(QString, listedAlt);
    for (int i = 0; i < waypoints; ++i) {
        AddWaypointAt(QPointF(100 + 80 * i, 100));
    }
    auto set = [this](const char* name, const QString& text) {
        auto* field = Control<widgets::NumericEntry>(name);
        field->setText(text);
        emit field->editingFinished();
    };
    set("iao_flypoint_lat", QStringLiteral("39.91"));
    set("iao_flypoint_lng", QStringLiteral("116.4"));
    set("iao_flypoint_alt", alt);
    set("iao_flypoint_spd", QStringLiteral("2.5"));
    Press("btn_flypoint_save");

    // Every record stays zero and the map keeps only HOME, whose marker exists once the map is
    // loaded.
    if (waypoints == 0) {
        for (int i = 0; i < TForm_dmz::kTableSize; ++i) {
            QCOMPARE(m_window->Record(i).Lat, 0.0);
            QCOMPARE(m_window->Record(i).Alt, 0.0);
        }
        QCOMPARE(View().MarkerCount(), 1);  // HOME only
        return;
    }
    // Waypoint 2 was the last one added and is the one selected.
    QCOMPARE(Control<QComboBox>("scb_flypoint_num")->currentText(), QStringLiteral("2"));
    QCOMPARE(m_window->Record(1).Lat, 39.91);
    QCOMPARE(m_window->Record(1).Lng, 116.4);
    QCOMPARE(m_window->Record(1).Spd, 2.5);
    QCOMPARE(View().Marker(2).position.lat, 39.91);
    // An altitude of 0.1 must list as "0.1" and 30 as "30", in the Shortest form.
    QCOMPARE(Cell(1, 3), listedAlt);
    QCOMPARE(Cell(1, 4), QStringLiteral("2.5"));
    QCOMPARE(m_window->Record(0).Alt, 0.0);  // the other waypoint is untouched
    // The selection stays on waypoint 2: saving again does not write its values into waypoint 1.
    Press("btn_flypoint_save");
    QCOMPARE(m_window->Record(0).Lat, View().Marker(1).position.lat);
    QVERIFY(m_window->Record(0).Lat != 39.91);
}

void tst_DmzWindow::deleteKeepsNumbersAndValuesTogether()
{
    for (int i = 0; i < 3; ++i) {
        AddWaypointAt(QPointF(100 + 80 * i, 100 + 30 * i));
    }
    const map::LatLng third = View().Marker(3).position;
    // Index 2 selects waypoint 3, whose altitude is set to 33 and saved before waypoint 1 is
    // deleted.
    Control<QComboBox>("scb_flypoint_num")->setCurrentIndex(2);
    auto* alt = Control<widgets::NumericEntry>("iao_flypoint_alt");
    alt->setText(QStringLiteral("33"));
    emit alt->editingFinished();
    Press("btn_flypoint_save");

    Control<QTableWidget>("sListView_flypoints")->selectRow(0);
    Press("btn_map_delflypoints");
    // After the delete waypoint 3 becomes waypoint 2: its marker is relabelled, its latitude and
    // altitude move to record 1, and record 2 is cleared.
    QCOMPARE(m_window->WaypointCount(), 2);
    QCOMPARE(View().Marker(2).label, QStringLiteral("2"));
    QCOMPARE(m_window->Record(1).Lat, third.lat);
    QCOMPARE(m_window->Record(1).Alt, 33.0);
    QCOMPARE(m_window->Record(2).Alt, 0.0);
    QCOMPARE(Cell(1, 0), QStringLiteral("2"));
    QCOMPARE(Cell(1, 3), QStringLiteral("33"));
}

void tst_DmzWindow::selectingShowsTheRecord()
{
    AddWaypointAt(QPointF(120, 100));
    AddWaypointAt(QPointF(260, 200));
    const map::LatLng first = View().Marker(1).position;
    // A click on marker 1 selects waypoint 1 in both lists and shows its record.
    ClickAt(View().ScreenPointOf(first));
    QCOMPARE(m_window->WaypointCount(), 2);
    QCOMPARE(Control<QComboBox>("scb_flypoint_num")->currentIndex(), 0);
    QCOMPARE(Control<QTableWidget>("sListView_flypoints")->currentRow(), 0);
    QCOMPARE(Control<widgets::NumericEntry>("iao_flypoint_lat")->Value(), first.lat);

    // Selecting in the list drives the combo box and the fields the same way a marker click does.
    Control<QTableWidget>("sListView_flypoints")->selectRow(1);
    QCOMPARE(Control<QComboBox>("scb_flypoint_num")->currentIndex(), 1);
    QCOMPARE(Control<widgets::NumericEntry>("iao_flypoint_lng")->text(),
             QString::number(View().Marker(2).position.lng, 'f', 12));
}

void tst_DmzWindow::coordinatesUnderThePointer()
{
    const QPointF centre(View().width() / 2.0, View().height() / 2.0);
    // A plain move with no button only updates the coordinate labels; (10.5, 20.25) checks a point
    // between pixels.
    for (const QPointF point : {centre, QPointF(10.5, 20.25)}) {
        QMouseEvent move(QEvent::MouseMove, point, View().mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&View(), &move);
        const map::LatLng at = View().PositionAt(point);
        QCOMPARE(Control<QLabel>("lbl_latnum")->text(), Shortest(at.lat));
        QCOMPARE(Control<QLabel>("lbl_lngnum")->text(), Shortest(at.lng));
    }
    // The centre of the view is the start position.
    QVERIFY(std::abs(Control<QLabel>("lbl_latnum")->text().toDouble() - TForm_dmz::kStartLat) < 0.5);
    QMouseEvent move(QEvent::MouseMove, centre, View().mapToGlobal(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&View(), &move);
    QVERIFY(std::abs(Control<QLabel>("lbl_latnum")->text().toDouble() - TForm_dmz::kStartLat) < 1e-4);
    QVERIFY(std::abs(Control<QLabel>("lbl_lngnum")->text().toDouble() - TForm_dmz::kStartLng) < 1e-4);
}

void tst_DmzWindow::goHomePans()
{
    // With no HOME set, the button leaves the view on the start position.
    Press("btn_gohome");  // no HOME yet: nothing
    QCOMPARE(View().Center().lat, TForm_dmz::kStartLat);
    Press("btn_map_sethome");
    const QPointF point(50, 60);
    const map::LatLng home = View().PositionAt(point);
    ClickAt(point);
    // Setting HOME by a click does not pan, so the centre is still elsewhere until the button is
    // pressed.
    QVERIFY(View().Center().lat != home.lat);
    Press("btn_gohome");
    QCOMPARE(View().Center().lat, home.lat);
    QCOMPARE(View().Center().lng, home.lng);
}

void tst_DmzWindow::wheelZoomsAboutThePointer()
{
    const QPointF point(200, 150);
    // One notch is 120 units of angle delta; a positive turn zooms in by one level per notch.
    auto turn = [this, point](int notches) {
        QWheelEvent wheel(point, View().mapToGlobal(point), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&View(), &wheel);
    };
    const map::LatLng under = View().PositionAt(point);
    turn(1);
    QCOMPARE(View().Zoom(), TForm_dmz::kStartZoom + 1);
    // Zooming about the pointer keeps the position under it fixed, to within 1e-9 degrees.
    QVERIFY(std::abs(View().PositionAt(point).lat - under.lat) < 1e-9);
    QVERIFY(std::abs(View().PositionAt(point).lng - under.lng) < 1e-9);
    QCOMPARE(Control<QLabel>("lbl_latnum")->text(), Shortest(View().PositionAt(point).lat));
    // One notch in then three out leaves the zoom two below the start.
    turn(-3);
    QCOMPARE(View().Zoom(), TForm_dmz::kStartZoom - 2);
    QVERIFY(std::abs(View().PositionAt(point).lat - under.lat) < 1e-9);
    // Forty notches overshoot either end, so the zoom is clamped to map::kMinZoom and
    // map::kMaxZoom.
    turn(-40);
    QCOMPARE(View().Zoom(), map::kMinZoom);
    turn(40);
    QCOMPARE(View().Zoom(), map::kMaxZoom);
}

void tst_DmzWindow::nothingHappensBeforeTheMapIsLoaded()
{
    // Never shown and never loaded, unlike m_window; it shares the same telemetry and log.
    TForm_dmz fresh(m_telemetry, m_dir->path(), [this](const QString& line) { m_log << line; });
    QVERIFY(fresh.View().isHidden());
    fresh.findChild<QPushButton*>(QStringLiteral("btn_map_addflypoints"))->click();
    // Called directly, since the hidden view receives no input events.
    fresh.MapClicked(10, 20);
    QCOMPARE(fresh.WaypointCount(), 0);
    fresh.findChild<QPushButton*>(QStringLiteral("btn_flypoint_save"))->click();
    fresh.findChild<QPushButton*>(QStringLiteral("btn_map_delflypoints"))->click();
    fresh.findChild<QPushButton*>(QStringLiteral("btn_gohome"))->click();
    // No marker at all, not even HOME, before the map is loaded.
    QCOMPARE(fresh.View().MarkerCount(), 0);
    QCOMPARE(fresh.Record(0).Lat, 0.0);
}

constexpr double kFixLat = 31.2304;
constexpr double kFixLng = 121.4737;

void tst_DmzWindow::aircraftFollowsTheTelemetry_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<int>("status");
    QTest::addColumn<float>("yaw");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<double>("heading");
    // Headings are brought into 0 to 360: -30 gives 330 and 400 gives 40. Status 1 shows the
    // symbol as 3 does; status 0, all-zero coordinates, or a latitude off the world hide it.
    QTest::addRow("a fix: at its place, nose along the yaw") << 30.5 << 120.25 << 3 << 90.0f << true << 90.0;
    QTest::addRow("a negative yaw is a heading west of north") << 30.5 << 120.25 << 3 << -30.0f << true << 330.0;
    QTest::addRow("a yaw past a full turn") << 30.5 << 120.25 << 1 << 400.0f << true << 40.0;
    QTest::addRow("no fix: hidden") << 30.5 << 120.25 << 0 << 10.0f << false << 0.0;
    QTest::addRow("zeros of a receiver still searching") << 0.0 << 0.0 << 2 << 10.0f << false << 0.0;
    QTest::addRow("off the world: hidden") << 214.7483647 << 120.25 << 3 << 10.0f << false << 0.0;
}

// The symbol stands where the telemetry puts the aircraft; without a fix it is hidden, and the centre
// button is disabled with a tooltip and a label that say why.
void tst_DmzWindow::aircraftFollowsTheTelemetry()
{
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(int, status);
    QFETCH(float, yaw);
    QFETCH(bool, shown);
    QFETCH(double, heading);
    auto* centre = Control<QPushButton>("btn_goplane");
    auto* state = Control<QLabel>("lbl_planestate");
    // Straight after init the telemetry is default, so there is no symbol, the button is disabled
    // and the label reports no fix.
    QVERIFY(!View().Aircraft());
    QVERIFY(!centre->isEnabled());
    QVERIFY(state->text().contains(QStringLiteral("无GPS定位")));

    // A first fix shows the symbol, so the row's values are then seen changing a shown symbol,
    // including hiding it.
    SetFix(kFixLat, kFixLng, 5);
    QTRY_VERIFY(View().Aircraft().has_value());
    QVERIFY(centre->isEnabled());

    SetFix(lat, lng, yaw);
    // Overrides the status 3 that SetFix writes.
    m_telemetry.Gps_Data.Sta = status;
    if (shown) {
        QTRY_COMPARE(View().Aircraft()->position.lat, lat);
        QCOMPARE(View().Aircraft()->position.lng, lng);
        QVERIFY2(std::abs(View().Aircraft()->heading - heading) < 1e-4,
                 qPrintable(QString::number(View().Aircraft()->heading)));
        QVERIFY(centre->isEnabled());
        QVERIFY(state->text().contains(QStringLiteral("12颗星")));
    } else {
        QTRY_VERIFY(!View().Aircraft().has_value());
        QVERIFY(!centre->isEnabled());
        QVERIFY(!centre->toolTip().isEmpty());
        QVERIFY(state->text().contains(QStringLiteral("无GPS定位")));
    }
}

void tst_DmzWindow::aircraftSymbolPointsAlongTheHeading_data()
{
    QTest::addColumn<float>("yaw");
    QTest::addRow("north") << 0.0f;
    QTest::addRow("east") << 90.0f;
    QTest::addRow("south-west") << 225.0f;
}

// Drawn, the arrow's nose lies along the heading and its notched tail opposite.
void tst_DmzWindow::aircraftSymbolPointsAlongTheHeading()
{
    QFETCH(float, yaw);
    SetFix(kFixLat, kFixLng, yaw);
    QTRY_VERIFY(View().Aircraft().has_value());
    const QImage image = View().grab().toImage();
    const QPointF at = View().ScreenPointOf({kFixLat, kFixLng});
    // Screen y grows downward, so north is (0, -1); a yaw of 90 gives (1, 0), pointing east.
    const double radians = yaw * M_PI / 180;
    const QPointF nose(std::sin(radians), -std::cos(radians));
    auto isAircraft = [&image](QPointF p) {
        const QColor c = image.pixelColor(p.toPoint());
        // A strong red with little green or blue counts as the aircraft's colour.
        return c.red() > 200 && c.green() < 100 && c.blue() < 60;
    };
    // 7 px along the heading is still the nose, while 9 px behind the centre falls in the notch of
    // the tail.
    QVERIFY(isAircraft(at + 7 * nose));
    QVERIFY(isAircraft(at));
    QVERIFY(!isAircraft(at - 9 * nose));
}

void tst_DmzWindow::firstFixCentresUnlessTheUserMoved_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("centres");
    QTest::addRow("an untouched view goes to the aircraft") << "" << true;
    QTest::addRow("a panned view stays") << "pan" << false;
    QTest::addRow("a zoomed view stays") << "wheel" << false;
    QTest::addRow("a view sent HOME stays") << "home" << false;
}

void tst_DmzWindow::firstFixCentresUnlessTheUserMoved()
{
    QFETCH(QString, before);
    QFETCH(bool, centres);
    // Each branch moves the view by hand before the first fix: a drag pans, one notch zooms, and
    // going HOME pans to HOME.
    if (before == QLatin1String("pan")) {
        DragFromTo(QPointF(300, 300), QPointF(250, 260));
    } else if (before == QLatin1String("wheel")) {
        const QPointF point(200, 150);
        QWheelEvent wheel(point, View().mapToGlobal(point), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&View(), &wheel);
    } else if (before == QLatin1String("home")) {
        Press("btn_map_sethome");
        ClickAt(QPointF(50, 60));
        Press("btn_gohome");
    }
    const map::LatLng centre = View().Center();

    SetFix(kFixLat, kFixLng);
    QTRY_VERIFY(View().Aircraft().has_value());
    // Only an untouched view is centred on the first fix; any earlier pan, zoom or HOME jump keeps
    // the view where it was.
    QCOMPARE(View().Center().lat, centres ? kFixLat : centre.lat);
    QCOMPARE(View().Center().lng, centres ? kFixLng : centre.lng);

    // Only the first fix: later ones move the symbol, not the view.
    const map::LatLng after = View().Center();
    // A second fix 0.001 degrees north moves the symbol but must not move the view.
    SetFix(kFixLat + 0.001, kFixLng);
    QTRY_COMPARE(View().Aircraft()->position.lat, kFixLat + 0.001);
    QCOMPARE(View().Center().lat, after.lat);
}

void tst_DmzWindow::centreButtonMovesTheView()
{
    // The pan counts as a user move, so the fix below does not centre the view, leaving it more
    // than a degree away.
    DragFromTo(QPointF(300, 300), QPointF(200, 200));
    SetFix(kFixLat, kFixLng, 45);
    QTRY_VERIFY(View().Aircraft().has_value());
    QVERIFY(std::abs(View().Center().lat - kFixLat) > 1);
    Press("btn_goplane");
    QCOMPARE(View().Center().lat, kFixLat);
    QCOMPARE(View().Center().lng, kFixLng);
    // Centring puts the fix at the exact middle pixel of the view.
    QCOMPARE(View().ScreenPointOf({kFixLat, kFixLng}), QPointF(View().width() / 2.0, View().height() / 2.0));
}

// The record is read on the window's own tick, which runs only while the window is shown; showing it
// brings the symbol up to date at once.
void tst_DmzWindow::telemetryIsReadOnlyWhileShown()
{
    // Running since init() showed the window.
    QVERIFY(m_window->AircraftRefreshRunning());
    m_window->hide();
    QVERIFY(!m_window->AircraftRefreshRunning());
    SetFix(kFixLat, kFixLng, 180);
    m_window->show();
    QVERIFY(m_window->AircraftRefreshRunning());
    // Checked without polling: showing the window reads the telemetry at once, not on the next
    // tick.
    QVERIFY(View().Aircraft().has_value());
    QCOMPARE(View().Aircraft()->heading, 180.0);
}

void tst_DmzWindow::aircraftRepaintsOnlyAroundItself_data()
{
    // Screen pixels the aircraft moves from its first place; the two yaws near 42.3 and 132.3 are
    // the ones the row names tie to wing tips pointing straight down or straight left.
    QTest::addColumn<QPointF>("shift");  ///< screen pixels
    QTest::addColumn<float>("yaw");
    QTest::addColumn<bool>("lost");

    QTest::addRow("turns in place") << QPointF(0, 0) << 45.0f << false;
    QTest::addRow("turns by a degree") << QPointF(0, 0) << 1.0f << false;
    QTest::addRow("turns a wing tip straight down") << QPointF(0, 0) << 42.3f << false;
    QTest::addRow("turns a wing tip straight left") << QPointF(0, 0) << 132.3f << false;
    QTest::addRow("moves a few pixels") << QPointF(3.4, -2.2) << 10.0f << false;
    QTest::addRow("jumps across the map") << QPointF(160, 90) << 200.0f << false;
    QTest::addRow("loses its fix") << QPointF(0, 0) << 0.0f << true;
}

void tst_DmzWindow::aircraftRepaintsOnlyAroundItself()
{
    QFETCH(QPointF, shift);
    QFETCH(float, yaw);
    QFETCH(bool, lost);
    PaintRegions paints(View());
    paints.armed = true;
    // Establishes the symbol pointing north and lets its first paint happen before the baseline
    // image is taken.
    SetFix(kFixLat, kFixLng, 0);
    QTRY_VERIFY(View().Aircraft().has_value() && paints.paints > 0);
    paints.armed = false;
    const QImage before = View().grab().toImage();

    const QPointF at = View().ScreenPointOf({kFixLat, kFixLng});
    // The target is found through the view so that the symbol lands exactly shift pixels away.
    const map::LatLng to = View().PositionAt(at + shift);
    paints.region = {};
    paints.paints = 0;
    paints.armed = true;
    SetFix(to.lat, to.lng, yaw);
    if (lost) {
        m_telemetry.Gps_Data.Sta = 0;
    }
    // Waits until the symbol is shown or hidden as the row asks and at least one paint arrived.
    QTRY_VERIFY(View().Aircraft().has_value() != lost && paints.paints > 0);
    paints.armed = false;

    // What stays on the screen outside the repainted region, with the region painted anew, is a full paint.
    QImage shown = before;
    for (const QRect& r : paints.region) {
        View().render(&shown, r.topLeft(), QRegion(r));
    }
    const QImage full = View().grab().toImage();
    QCOMPARE(shown.size(), full.size());
    int differ = 0;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            differ += shown.pixel(x, y) != full.pixel(x, y) ? 1 : 0;
        }
    }
    // Any pixel left stale outside the repainted region would show up here as a difference.
    QCOMPARE(differ, 0);
    // The update must have repainted something visible.
    QVERIFY(shown != before);
    int area = 0;
    for (const QRect& r : paints.region) {
        area += r.width() * r.height();
    }
    // The rectangles of a QRegion don't overlap, so their sum is the exact area; 2 * 40 * 40
    // allows about one 40-pixel square each for the old and the new symbol.
    QVERIFY2(area <= 2 * 40 * 40, qPrintable(QStringLiteral("repainted %1 pixels").arg(area)));
}

// Creates the QApplication the widgets need and runs every slot above in order.
QTEST_MAIN(tst_DmzWindow)
#include "tst_dmz_window.moc"

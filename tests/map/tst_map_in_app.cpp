// The map inside the whole program against the simulated flight controller: the aircraft appears where
// the simulator flies it, pointing where it heads, and the map comes to it.
#include <QAbstractButton>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <thread>

#include "app/app.h"
#include "fcsim/sim_runner.h"
#include "fcsim/telemetry_model.h"
#include "map/dmz_window.h"

using namespace telsoren;

namespace {

// Rounded number of metres in one degree of latitude; the checks below also apply it to longitude
// differences.
constexpr double kMetresPerDegree = 111320.0;

// Folds any yaw into [0, 360): -90 gives fmod(-90, 360) = -90, then -90 + 360 = 270, and fmod(270,
// 360) = 270; 450 gives 90.
double HeadingOf(float yaw) { return std::fmod(std::fmod(double{yaw}, 360.0) + 360.0, 360.0); }

// Shortest angle between two headings in degrees, never above 180: 350 and 10 give |340| = 340,
// and min(340, 20) = 20.
double AngleBetween(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

}  // namespace

class tst_MapInApp : public QObject {
    Q_OBJECT
private slots:
    void aircraftAtTheSimulatorsPlaceAndHeading();
};

void tst_MapInApp::aircraftAtTheSimulatorsPlaceAndHeading()
{
    QTemporaryDir dir;
    fcsim::SimConfig config;
    config.rates = {20, 0, 0, 10, 0, 0, 1};
    config.userFrames.clear();
    fcsim::RunOptions run;
    run.drainMillis = 0;
    fcsim::SimRunner runner(config, run);
    std::string why;
    const std::string linkPath = dir.filePath("fc").toStdString();
    QVERIFY2(runner.Open(linkPath, &why), why.c_str());
    fcsim::RunControl control;
    // The simulator runs on its own thread until control.stop is set; its log lines are discarded.
    std::thread simulator([&] { runner.Run(control, [](const std::string&) {}); });
    // Stops and joins the simulator on every way out of the test, failed checks included; a
    // std::thread still joinable when destroyed calls std::terminate.
    auto stop = qScopeGuard([&] {
        control.stop = true;
        simulator.join();
    });

    app::StartOptions options;
    options.settingsDir = dir.path();
    options.edition = 1;
    options.portName = QString::fromStdString(linkPath);
    options.openPort = true;
    auto program = std::make_unique<app::App>(options);
    // A no-op message box, so no dialog can block the event loop while the test waits.
    program->MainWindow().SetMessageBox([](const QString&) {});
    program->Start();
    // Declared after program, so it runs before program is destroyed, and before the simulator
    // guard above stops the other end of the link.
    auto closePort = qScopeGuard([&] { program->Port().ClosePort(); });
    QTRY_VERIFY(program->Port().IsOpen());
    program->MainWindow().SetOn(app::FunctionSwitch::Rx2, true);

    program->MainWindow().findChild<QAbstractButton*>(QStringLiteral("btn_form_dmz"))->click();
    auto* dmz = qobject_cast<map::TForm_dmz*>(program->Windows().Set().dmz);
    QVERIFY(dmz != nullptr);
    QTRY_VERIFY(dmz->isVisible());
    dmz->findChild<QPushButton*>(QStringLiteral("btn_map_load"))->click();
    map::MapView& view = dmz->View();

    // A reference, so each retry of near() reads the telemetry as it stands at that moment.
    const link::TelemetryState& t = program->State().telemetry;
    auto near = [&] {
        const std::optional<map::AircraftPose>& pose = view.Aircraft();
        // Within 3 m on each axis and 5 degrees of the simulator's own heading; the yaw goes
        // through HeadingOf so that negative or over-360 values compare alike.
        return pose && std::abs(pose->position.lat - t.Gps_Data.Latitude) * kMetresPerDegree < 3 &&
               std::abs(pose->position.lng - t.Gps_Data.Longitude) * kMetresPerDegree < 3 &&
               AngleBetween(pose->heading, HeadingOf(t.ANGLE_Z)) < 5;
    };
    // Retries near() while the event loop runs, for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(near(), 10000);
    // The simulator circles 30 m around its home; the untouched map went there from its start city.
    const double fromHome = std::hypot(view.Center().lat - fcsim::TelemetryModel::kHomeLatitude,
                                       (view.Center().lng - fcsim::TelemetryModel::kHomeLongitude) *
                                           std::cos(fcsim::TelemetryModel::kHomeLatitude * M_PI / 180)) *
                            kMetresPerDegree;
    // The distance is an equirectangular approximation: the longitude difference is scaled by cos
    // of the home latitude before converting degrees to metres.
    QVERIFY2(fromHome < 40, qPrintable(QString::number(fromHome)));

    // The aircraft moves on; the view stays until the button brings it back.
    view.PanTo({map::TForm_dmz::kStartLat, map::TForm_dmz::kStartLng});
    auto* centre = dmz->findChild<QPushButton*>(QStringLiteral("btn_goplane"));
    QVERIFY(centre->isEnabled());
    centre->click();
    // Exact equality: the button must put the centre on the aircraft's own coordinates, not merely
    // near them.
    QCOMPARE(view.Center().lat, view.Aircraft()->position.lat);
    QCOMPARE(view.Center().lng, view.Aircraft()->position.lng);
}

QTEST_MAIN(tst_MapInApp)
#include "tst_map_in_app.moc"

// Grabs the attitude window in every motor layout while the telemetry moves, for a person to look at.
// Usage: attitude_preview <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QRadioButton>
#include <cmath>

#include "views/attitude_window.h"
#include "views/scene_view.h"

using telsoren::link::TelemetryState;
using telsoren::views::TForm_state;

namespace {

// Derives each field it sets from the time value s, so calls with a growing s move angles, sticks,
// motor outputs, altitudes and voltage smoothly, while gyro, magnetometer, acceleration Z and GPS
// stay fixed.
void Fill(TelemetryState& t, double s)
{
    t.ANGLE_X = static_cast<float>(25 * std::sin(s * 0.7));
    t.ANGLE_Y = static_cast<float>(15 * std::sin(s * 1.1 + 1));
    // Yaw turns 40 degrees per unit of s and wraps into [0, 360): s = 10 gives fmod(400, 360) =
    // 40.
    t.ANGLE_Z = static_cast<float>(std::fmod(s * 40, 360.0));
    // The armed flag flips every 2 units of s: it is true while s mod 4 lies above 2.
    t.FLY_ARMED = std::fmod(s, 4) > 2;
    t.ACC_X = static_cast<int32_t>(300 * std::sin(s));
    t.ACC_Y = static_cast<int32_t>(-200 * std::cos(s));
    t.ACC_Z = 4096;
    t.GYRO_X = -12;
    t.GYRO_Y = 34;
    t.GYRO_Z = 5;
    t.MAG_X = 210;
    t.MAG_Y = -77;
    t.MAG_Z = 380;
    t.ALT_PRS = static_cast<float>(12.3 + 3 * std::sin(s / 3));
    t.ALT_CSB = static_cast<float>(0.8 + 0.3 * std::sin(s));
    // Base values and pointers must stay in the same order and hold ten entries each; each channel
    // swings ±50 on a sine shifted by its index, so no two channels move in step.
    const int32_t sticks[] = {1500, 1100, 1950, 1000, 880, 2050, 1200, 1800, 1500, 2150};
    int32_t* rc[] = {&t.RC_THROT, &t.RC_YAW,  &t.RC_ROLL, &t.RC_PITCH, &t.RC_AUX1,
                     &t.RC_AUX2,  &t.RC_AUX3, &t.RC_AUX4, &t.RC_AUX5,  &t.RC_AUX6};
    for (int i = 0; i < 10; ++i) {
        *rc[i] = sticks[i] + static_cast<int32_t>(50 * std::sin(s + i));
    }
    int32_t* motors[] = {&t.MOTO_PWM_1, &t.MOTO_PWM_2, &t.MOTO_PWM_3, &t.MOTO_PWM_4,
                         &t.MOTO_PWM_5, &t.MOTO_PWM_6, &t.MOTO_PWM_7, &t.MOTO_PWM_8};
    // Motor i sits at 100 + 110 * i before its ±40 swing, so the eight outputs spread from about
    // 100 to about 870.
    for (int i = 0; i < 8; ++i) {
        *motors[i] = 100 + 110 * i + static_cast<int32_t>(40 * std::sin(s + i));
    }
    t.VOTAGE1 = static_cast<float>(11.1 + 0.4 * std::sin(s));
    t.Gps_Data.Longitude = 116.3974280;
    t.Gps_Data.Latitude = 39.9087230;
    t.Gps_Data.Spd = 3.25;
    t.Gps_Data.Alt = 52.125;
    t.Gps_Data.Hac = 1.5;
    t.Gps_Data.Vac = 2.25;
    t.Gps_Data.Svn = 11;
    t.Gps_Data.Sta = 3;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    TelemetryState telemetry;
    // Set once here, because Fill writes only the reading VOTAGE1 and never these bounds.
    telemetry.VOTAGE1_MIN = 10.0f;
    telemetry.VOTAGE1_MAX = 12.6f;
    int saves = 0;
    // The callback only counts its calls; the last log line reports that count.
    TForm_state window(telemetry, [&saves] { ++saves; });
    window.show();
    // The scene's animation time is fixed at 2.5, so the 3-D part of each grab does not depend on
    // how long the loop takes.
    window.findChild<telsoren::views::SceneView*>()->FixAnimationTime(2.5);

    double s = 0;
    for (int model : {4, 6, 8}) {
        window.findChild<QRadioButton*>(QStringLiteral("rdb_flymodel_%1").arg(model))->click();
        for (const char* box : {"ckb_x", "ckb_j"}) {
            auto* check = window.findChild<QCheckBox*>(QString::fromLatin1(box));
            // Clicks only when the box is unchecked, since clicking a checked box would uncheck
            // it.
            if (!check->isChecked()) {
                check->click();
            }
            // Five refreshes per picture with s rising 0.45 each, so over the six pictures s runs
            // from 0.45 to 13.5 and the telemetry differs between them.
            for (int step = 0; step < 5; ++step) {
                s += 0.45;
                Fill(telemetry, s);
                window.Refresh();
            }
            // E.g. layout 6 with ckb_j gives attitude_6_plus.png.
            const QString name = QStringLiteral("%1/attitude_%2_%3.png")
                                     .arg(folder)
                                     .arg(model)
                                     .arg(box == std::string("ckb_x") ? "x" : "plus");
            window.grab().save(name);
        }
    }
    // The 3-D view alone at twice the size, level and then banked right with the nose up and turned east.
    telsoren::views::SceneView scene;
    scene.resize(800, 700);
    // The standalone view uses time 0, unlike the 2.5 used for the window.
    scene.FixAnimationTime(0);
    scene.SetAttitude(0, 0, 0);
    scene.grab().save(folder + QStringLiteral("/scene_level.png"));
    scene.SetAttitude(30, 20, 90);
    scene.grab().save(folder + QStringLiteral("/scene_roll30_pitch20_yaw90.png"));
    qInfo("saves on show: %d", saves);
    return 0;
}

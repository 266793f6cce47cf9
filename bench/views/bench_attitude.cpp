// One 80 ms tick of the attitude window: refresh from the record, then repaint the whole window offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <cmath>

#include "views/attitude/attitude_window.h"
#include "views/attitude/scene_view.h"

namespace {

using telsoren::link::TelemetryState;
using telsoren::views::TForm_state;

// Counts paint events, to show that every pass really painted the view.
class PaintCounter : public QObject {
public:
    // Counts Paint events on every object the filter is installed on.
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // The base class returns false, so each event still reaches the watched object.
        return QObject::eventFilter(watched, event);
    }
};

// Derives every moved field from step alone. For example, step 130 gives a yaw of 30, and
// FLY_ARMED is true for steps 0 to 19 and 40 to 59, false for 20 to 39.
void Move(TelemetryState& t, int step)
{
    const double s = step * 0.08;
    t.ANGLE_X = static_cast<float>(30 * std::sin(s));
    t.ANGLE_Y = static_cast<float>(20 * std::cos(s * 1.3));
    t.ANGLE_Z = static_cast<float>(std::fmod(step * 3.0, 360.0));
    t.FLY_ARMED = (step / 20) % 2 == 0;
    t.ALT_PRS = static_cast<float>(10 + 5 * std::sin(s));
    t.ALT_CSB = static_cast<float>(1 + 0.5 * std::sin(s));
    t.ACC_X = step % 500;
    t.GYRO_Y = -(step % 300);
    t.MAG_Z = step % 700;
    t.RC_THROT = 1000 + step % 1000;
    t.RC_ROLL = 1500 + static_cast<int32_t>(400 * std::sin(s));
    t.RC_AUX1 = 900 + step % 1200;
    t.MOTO_PWM_1 = step % 1000;
    t.MOTO_PWM_3 = (step * 7) % 1000;
    t.VOTAGE1 = static_cast<float>(11 + std::sin(s));
    t.Gps_Data.Longitude = 116.39 + step * 1e-7;
    t.Gps_Data.Latitude = 39.90 + step * 1e-7;
    t.Gps_Data.Svn = step % 20;
}

void BM_AttitudeRefresh(benchmark::State& state)
{
    TelemetryState telemetry;
    telemetry.VOTAGE1_MIN = 10.0f;
    telemetry.VOTAGE1_MAX = 12.6f;
    TForm_state window(telemetry, [] {});
    window.show();
    // The first show and layout are done before timing starts.
    QApplication::processEvents();
    PaintCounter counter;
    // Installed on the scene only, so the counter reports scene paints. It requires the window to
    // contain a SceneView.
    window.findChild<telsoren::views::SceneView*>()->installEventFilter(&counter);

    int step = 0;
    for (auto _ : state) {
        Move(telemetry, ++step);
        window.Refresh();
        // repaint paints at once, unlike update, so each iteration includes the painting.
        window.repaint();
    }
    // Averaged over iterations: 1.0 means one scene paint per tick.
    state.counters["scene_paints_per_tick"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AttitudeRefresh)->Unit(benchmark::kMillisecond);

// The window at the design rate: a receive pass every 20 ms, each moving the record a little, the 80 ms
// tick after every fourth, and whatever they asked to repaint painted as the event loop paints it.
void BM_DesignRate(benchmark::State& state)
{
    TelemetryState telemetry;
    telemetry.VOTAGE1_MIN = 10.0f;
    telemetry.VOTAGE1_MAX = 12.6f;
    TForm_state window(telemetry, [] {});
    int64_t now = 0;
    // The window reads this clock, in milliseconds advanced 20 per pass, so its timing follows the
    // simulated passes rather than wall time.
    window.SetClock([&now] { return now; });
    window.show();
    QApplication::processEvents();
    PaintCounter counter;
    // Installed on the application, so paints of every widget are counted, not only the scene's.
    qApp->installEventFilter(&counter);
    int step = 0;
    for (auto _ : state) {
        ++step;
        now += 20;
        // s is simulated seconds; step 50 gives 1 s.
        const double s = step * 0.02;
        telemetry.ANGLE_X = static_cast<float>(20 * std::sin(s * 1.57));
        telemetry.ANGLE_Y = static_cast<float>(12 * std::sin(s * 1.05 + 1));
        telemetry.ANGLE_Z = static_cast<float>(150 * std::sin(s * 0.105));
        telemetry.ALT_PRS = static_cast<float>(120 + 5 * std::sin(s * 0.21));
        telemetry.ALT_CSB = static_cast<float>(1.5 + 0.3 * std::sin(s * 0.9));
        telemetry.ACC_X = step % 500;
        telemetry.GYRO_Y = -(step % 300);
        telemetry.RC_THROT = 1450 + step % 50;
        telemetry.VOTAGE1 = static_cast<float>(12 - step * 1e-4);
        window.ReceivePassed();
        // Every fourth 20 ms pass is the 80 ms tick.
        if (step % 4 == 0) {
            window.Refresh();
        }
        // Delivers the events the pass posted, so any repaint it requested is painted within this
        // iteration, as the event loop would paint it.
        QApplication::sendPostedEvents();
    }
    // Detached before counter goes out of scope.
    qApp->removeEventFilter(&counter);
    state.counters["paints_per_pass"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DesignRate)->Unit(benchmark::kMicrosecond);

// The 3-D view alone, the dearest part of the tick.
void BM_ScenePaint(benchmark::State& state)
{
    telsoren::views::SceneView scene;
    scene.resize(400, 350);
    scene.show();
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        ++step;
        // Roll runs from -30 to 29, pitch from -20 to 19 and yaw from 0 to 359; step 75 gives -15,
        // 15 and 75.
        scene.SetAttitude(static_cast<float>(step % 60 - 30), static_cast<float>(step % 40 - 20),
                          static_cast<float>(step % 360));
        scene.repaint();
    }
}
BENCHMARK(BM_ScenePaint)->Unit(benchmark::kMillisecond);

}  // namespace

// The X-Y plot at its default rate of 500, shown under the offscreen platform, with the telemetry moving
// as the receive pass would move it: how much of the user-interface thread it takes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "../thread_cpu.h"
#include "views/xy/xy_window.h"

namespace {

using telsoren::link::TelemetryState;
using telsoren::views::TForm_wave2;

void Move(TelemetryState& t, int step)
{
    // The simulator's slow oscillation of roll and pitch.
    const double s = step * 0.02;
    t.ANGLE_X = static_cast<float>(30 * std::sin(s));
    t.ANGLE_Y = static_cast<float>(20 * std::sin(2 * s + 0.5));
    t.ACC_X = static_cast<int32_t>(4096 * std::sin(s));
}

// Runs the event loop for the given seconds with the window shown; the 20 ms feed stands in for the
// receive pass (its own cost is a few arithmetic operations) and tells the window, as the main window does.
void BM_XyPlotShown(benchmark::State& state)
{
    const auto seconds = static_cast<int>(state.range(0));
    TelemetryState telemetry;
    TForm_wave2 window(telemetry);
    window.show();
    QApplication::processEvents();
    int step = 0;
    QTimer feed;
    feed.setInterval(20);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        Move(telemetry, ++step);
        window.ReceivePassed();
    });
    feed.start();

    double busy = 0;
    double wall = 0;
    const long long samplesBefore = window.Samples();
    const int repaintsBefore = window.Repaints();
    for (auto _ : state) {
        const double cpu0 = ThreadCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        busy += ThreadCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    state.counters["ui_busy_share_pct"] = 100.0 * busy / wall;
    state.counters["samples_per_s"] = static_cast<double>(window.Samples() - samplesBefore) / wall;
    state.counters["repaints_per_s"] = (window.Repaints() - repaintsBefore) / wall;
    state.counters["trail_pairs"] = static_cast<double>(window.Trail().Trail().size());
}
BENCHMARK(BM_XyPlotShown)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One repaint of a full trail (501 pairs), what the window does at most 60 times a second.
void BM_XyRepaint(benchmark::State& state)
{
    TelemetryState telemetry;
    TForm_wave2 window(telemetry);
    window.show();
    window.TogglePause();
    QApplication::processEvents();
    int step = 0;
    for (int k = 0; k < 600; ++k) {
        Move(telemetry, ++step);
        window.XyPlotTick();
    }
    for (auto _ : state) {
        Move(telemetry, ++step);
        window.XyPlotTick();
        window.Repaint();
        // The paint itself, which the repaint only asks for.
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_XyRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

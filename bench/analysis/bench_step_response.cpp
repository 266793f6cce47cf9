// The step response of a setpoint and a gyro at 250 samples a second: the estimate on one core (a worker's
// task), and what the window's user-interface thread does around it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <array>
#include <random>

#include "../thread_cpu.h"
#include "analysis/step_job.h"
#include "views/step/step_window.h"
#include "views/waveform/wave_series.h"

namespace {

using namespace telsoren;

constexpr double kRate = 250;

// Random stick steps through a damped second-order loop, as flight data would give them.
analysis::StepJob MakeJob(double seconds)
{
    analysis::StepJob job;
    std::mt19937 random(1);
    std::uniform_real_distribution<double> level(-200, 200);
    std::uniform_int_distribution<int> hold(25, 150);
    std::normal_distribution<double> noise(0, 5);
    const double w = 2 * 3.14159265 * 8;
    double pos = 0;
    double vel = 0;
    double target = 0;
    int left = 0;
    for (int32_t x = 0; x < static_cast<int32_t>(seconds * kRate); ++x) {
        if (--left <= 0) {
            target = level(random);
            left = hold(random);
        }
        for (int k = 0; k < 10; ++k) {
            vel += (w * w * (target - pos) - 2 * 0.4 * w * vel) / kRate / 10;
            pos += vel / kRate / 10;
        }
        job.input.x.push_back(x);
        job.input.y.push_back(target);
        job.output.x.push_back(x);
        job.output.y.push_back(pos + noise(random));
    }
    return job;
}

void BM_StepResponse(benchmark::State& state)
{
    analysis::StepJob job = MakeJob(static_cast<double>(state.range(0)));
    job.breaks = {{static_cast<size_t>(job.output.x.size() / 3), "a"}, {job.output.x.size() * 2 / 3, "b"}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::RunStepJob(job));
    }
    state.SetLabel(std::to_string(job.output.x.size()) + " points a channel, 3 spans");
}
BENCHMARK(BM_StepResponse)->Arg(60)->Unit(benchmark::kMillisecond);

// The window's calls on the user-interface thread while data arrives: each round three seconds of new points,
// then Refresh (copies what is new off the store, hands the estimate to a worker) and the event-loop passes
// until the result is drawn. Counted in this thread's CPU time: the longest single call, and the first
// Refresh (on showing), which copies the whole recording (up to TForm_step::kMaxPoints points a channel).
void BM_StepWindowUiCalls(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const analysis::StepJob job = MakeJob(seconds + 600);
    std::array<views::WaveSeries, 20> series;
    size_t fed = 0;
    auto feed = [&](size_t points) {
        for (const size_t end = std::min(job.output.x.size(), fed + points); fed < end; ++fed) {
            series[0].Append(job.input.x[fed], static_cast<float>(job.input.y[fed]));
            series[1].Append(job.output.x[fed], static_cast<float>(job.output.y[fed]));
        }
    };
    feed(static_cast<size_t>(seconds * kRate));
    views::TForm_step window({[&series](int c) { return &series[static_cast<size_t>(c - 1)]; },
                              [](int) { return QString(); },
                              QString(),
                              {}});
    window.MarkGainsWritten(QStringLiteral("ROLL 300/20/100"));
    // Showing the window starts its first estimate, which copies the whole recording.
    const double showStart = ThreadCpuSeconds();
    window.show();
    const double first = (ThreadCpuSeconds() - showStart) * 1000;
    double refresh = 0;
    double longest = 0;
    for (auto _ : state) {
        feed(static_cast<size_t>(3 * kRate));
        const int before = window.Estimates();
        const double start = ThreadCpuSeconds();
        window.Refresh();
        const double took = (ThreadCpuSeconds() - start) * 1000;
        refresh = std::max(refresh, took);
        while (window.Estimates() == before) {
            // Without waiting, so each pass's time is work done on this thread (delivering the result and
            // drawing it), not time spent blocked.
            const double passStart = ThreadCpuSeconds();
            QApplication::processEvents();
            longest = std::max(longest, (ThreadCpuSeconds() - passStart) * 1000);
        }
    }
    state.counters["first_refresh_ms"] = first;
    state.counters["refresh_ms"] = refresh;
    state.counters["longest_pass_ms"] = longest;
}
BENCHMARK(BM_StepWindowUiCalls)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

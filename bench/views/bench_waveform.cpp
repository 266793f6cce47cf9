// The waveform recorder under an hour of data: 20 channels at 1000 points a second (72 million points),
// then the redraws the 20 ms tick and "全显" cause. Runs on the offscreen platform.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "link/telemetry_state.h"
#include "views/waveform_window.h"

namespace {

constexpr int kChannels = 20;
constexpr int kSamplesPerSecond = 1000;
constexpr int kHourSamples = 3600 * kSamplesPerSecond;

struct Recorder {
    QTemporaryDir settings;
    telsoren::link::LinkState state;
    std::unique_ptr<telsoren::views::TForm_wave> wave;
    bool filled = false;

    Recorder()
    {
        wave = std::make_unique<telsoren::views::TForm_wave>(state, settings.path());
        for (int c = 1; c <= kChannels; ++c) {
            wave->SetChannelVisible(c, true);
        }
        wave->show();
        QCoreApplication::processEvents();
    }

    // One sample on every channel, as FlushWavePoints hands them over after each frame.
    void AppendSamples(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int x = ++state.WaveSampleIndex;
            const float t = static_cast<float>(x) * 0.001f;
            for (int c = 1; c <= kChannels; ++c) {
                wave->AppendWavePoint(c, x, 100.0f * std::sin(t * static_cast<float>(c)) + static_cast<float>(x % 17));
            }
        }
    }
};

// Owned by main, so the window goes before the application object does.
std::unique_ptr<Recorder> g_recorder;

Recorder& TheRecorder()
{
    if (!g_recorder) {
        g_recorder = std::make_unique<Recorder>();
    }
    return *g_recorder;
}

void FillHour(Recorder& r)
{
    if (!r.filled) {
        r.AppendSamples(kHourSamples);
        r.filled = true;
    }
}

void BM_WaveAppendHour(benchmark::State& state)
{
    Recorder& r = TheRecorder();
    for (auto _ : state) {
        if (r.filled) {
            state.SkipWithError("the hour is recorded once");
            break;
        }
        FillHour(r);
    }
    const double points = static_cast<double>(kHourSamples) * kChannels;
    state.counters["points"] = points;
    state.counters["bytes_per_point"] = static_cast<double>(r.wave->MemoryBytes()) / points;
    state.counters["points_per_second"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveAppendHour)->Iterations(1)->Unit(benchmark::kMillisecond);

// One 20 ms tick: 20 new samples on all 20 channels, then FollowNewestPage and the redraw it queues.
void BM_WaveNewestPage(benchmark::State& state)
{
    Recorder& r = TheRecorder();
    FillHour(r);
    if (r.wave->WaveShowAll()) {
        r.wave->ShowAllToggle();
    }
    r.wave->SetPageField(1500);
    r.wave->Pagenum_change();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        r.AppendSamples(20);
        state.ResumeTiming();
        r.wave->FollowNewestPage();
        QCoreApplication::processEvents();
    }
    state.counters["page"] = r.wave->WavePageSize();
    state.counters["chart_width_px"] = r.wave->Plot()->axisRect()->width();
}
BENCHMARK(BM_WaveNewestPage)->Unit(benchmark::kMillisecond);

// "全显" over the whole hour: both axes fit all 72 million points and the chart is drawn.
void BM_WaveShowAll(benchmark::State& state)
{
    Recorder& r = TheRecorder();
    FillHour(r);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        r.wave->ShowAllToggle();
        QCoreApplication::processEvents();
        state.PauseTiming();
        r.wave->ShowAllToggle();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["points"] = static_cast<double>(r.state.WaveSampleIndex) * kChannels;
}
BENCHMARK(BM_WaveShowAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_recorder.reset();
    return 0;
}

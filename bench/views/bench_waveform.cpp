// The waveform recorder under an hour of data: 20 channels at 1000 points a second (72 million points),
// then the redraws the 20 ms tick and "全显" cause, and the hour saved to a chart file and read back on the
// window's worker (longest_ui_stall_ms: the longest the event loop went without a pass meanwhile;
// longest_ui_call_cpu_ms: the most CPU time the user-interface thread spent between two passes). Runs on
// the offscreen platform.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "../thread_cpu.h"
#include "link/telemetry_state.h"
#include "views/waveform/waveform_window.h"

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

// One 20 ms tick: 20 new samples on all 20 channels, FollowNewestPage and a draw (the window paces its
// live draws to a smooth rate; here every tick draws, the dearest case).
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
        r.wave->Redraw();
        QCoreApplication::processEvents();
    }
    state.counters["page"] = r.wave->WavePageSize();
    state.counters["chart_width_px"] = r.wave->Plot()->axisRect()->width();
}
// A fixed count, so that "全显" below runs over the hour and a known few more points.
BENCHMARK(BM_WaveNewestPage)->Iterations(500)->Unit(benchmark::kMillisecond);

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

struct UiTimes {
    double stallMs = 0;     // longest time the event loop went without a pass
    double callCpuMs = 0;   // the user-interface thread's longest CPU time between two passes, which a
                            // loaded machine does not stretch
    double callUserMs = 0;  // the user-mode part of that stretch (sampled by the kernel's tick): what the
                            // program's own code spent, the rest being time in the kernel
};

double ThreadUserSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

// Runs one chart job of the window to its end while a zero timer measures the longest time the event loop
// went without a pass (the start call included), in wall time and in the thread's CPU time.
bool RunChartJob(telsoren::views::TForm_wave& wave, const std::function<bool()>& start, UiTimes& times)
{
    QEventLoop loop;
    bool ok = false;
    const auto connection = QObject::connect(&wave, &telsoren::views::TForm_wave::chartFinished, [&](bool result) {
        ok = result;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    double lastCpu = ThreadCpuSeconds();
    double lastUser = ThreadUserSeconds();
    double longestCpu = 0;
    double longestCpuUser = 0;
    auto pass = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        const double cpu = ThreadCpuSeconds();
        const double user = ThreadUserSeconds();
        if (cpu - lastCpu > longestCpu) {
            longestCpu = cpu - lastCpu;
            longestCpuUser = user - lastUser;
        }
        lastCpu = cpu;
        lastUser = user;
    };
    QTimer passes;
    QObject::connect(&passes, &QTimer::timeout, pass);
    passes.start(0);
    if (start()) {
        loop.exec();
    }
    pass();
    QObject::disconnect(connection);
    times.stallMs = static_cast<double>(longest) / 1e6;
    times.callCpuMs = longestCpu * 1e3;
    times.callUserMs = longestCpuUser * 1e3;
    return ok;
}

QString HourChartPath() { return TheRecorder().settings.filePath(QStringLiteral("hour.tee")); }

// The same counters beside a plain thread, not the window, that writes as many bytes as the save to a
// file and puts them on the disk as the save does (fsync); with no bytes it idles 10 s. This is the floor
// the machine sets: on a virtual machine that reports no stolen time, the work of flushing a large write
// is billed as CPU to whichever thread was running, and the event loop measured here always runs.
void BM_UiPassesBesideWrite(benchmark::State& state)
{
    Recorder& r = TheRecorder();
    const qint64 bytes = state.range(0) * qint64{1024 * 1024};
    const QString path = r.settings.filePath(QStringLiteral("plain.bin"));
    UiTimes ui;
    for (auto _ : state) {
        std::thread writer;
        RunChartJob(
            *r.wave,
            [&] {
                writer = std::thread([&] {
                    QFile file(path);
                    if (bytes == 0) {
                        std::this_thread::sleep_for(std::chrono::seconds(10));
                    } else if (file.open(QIODevice::WriteOnly)) {
                        const QByteArray block(1024 * 1024, 'x');
                        for (qint64 done = 0; done < bytes; done += block.size()) {
                            file.write(block);
                        }
                        file.flush();
                        ::fsync(file.handle());
                        file.close();
                    }
                    QMetaObject::invokeMethod(
                        r.wave.get(), [&r] { emit r.wave->chartFinished(true); }, Qt::QueuedConnection);
                });
                return true;
            },
            ui);
        writer.join();
    }
    QFile::remove(path);
    state.counters["longest_ui_stall_ms"] = ui.stallMs;
    state.counters["longest_ui_call_cpu_ms"] = ui.callCpuMs;
    state.counters["longest_ui_call_user_ms"] = ui.callUserMs;
}
BENCHMARK(BM_UiPassesBesideWrite)->Arg(0)->Arg(549)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// "保存" on the hour: 72 million points, about 576 MB, written by the window's worker.
void BM_ChartSaveHour(benchmark::State& state)
{
    Recorder& r = TheRecorder();
    FillHour(r);
    UiTimes ui;
    for (auto _ : state) {
        if (!RunChartJob(
                *r.wave, [&r] { return r.wave->SaveChart(HourChartPath(), true); }, ui)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    const double megabytes = static_cast<double>(QFileInfo(HourChartPath()).size()) / (1024.0 * 1024.0);
    state.counters["file_MB"] = megabytes;
    state.counters["MB_per_second"] = benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["longest_ui_stall_ms"] = ui.stallMs;
    state.counters["longest_ui_call_cpu_ms"] = ui.callCpuMs;
    state.counters["longest_ui_call_user_ms"] = ui.callUserMs;
}
BENCHMARK(BM_ChartSaveHour)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// "读取" of that file into a second window: checked whole on the worker, then taken over.
void BM_ChartReadHour(benchmark::State& state)
{
    Recorder& r = TheRecorder();
    if (!QFileInfo::exists(HourChartPath())) {
        state.SkipWithError("run BM_ChartSaveHour first");
        return;
    }
    telsoren::link::LinkState otherState;
    telsoren::views::TForm_wave reader(otherState, r.settings.path());
    UiTimes ui;
    for (auto _ : state) {
        if (!RunChartJob(
                reader, [&reader] { return reader.ReadChart(HourChartPath(), true); }, ui)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    const double megabytes = static_cast<double>(QFileInfo(HourChartPath()).size()) / (1024.0 * 1024.0);
    state.counters["points"] = static_cast<double>(otherState.WaveSampleIndex) * kChannels;
    state.counters["MB_per_second"] = benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["longest_ui_stall_ms"] = ui.stallMs;
    state.counters["longest_ui_call_cpu_ms"] = ui.callCpuMs;
    state.counters["longest_ui_call_user_ms"] = ui.callUserMs;
}
BENCHMARK(BM_ChartReadHour)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// "读取" of that file into the window that holds the hour: the chart it replaces is 72 million points too.
void BM_ChartReadOverHour(benchmark::State& state)
{
    Recorder& r = TheRecorder();
    if (!QFileInfo::exists(HourChartPath())) {
        state.SkipWithError("run BM_ChartSaveHour first");
        return;
    }
    FillHour(r);
    UiTimes ui;
    for (auto _ : state) {
        if (!RunChartJob(
                *r.wave, [&r] { return r.wave->ReadChart(HourChartPath(), true); }, ui)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.counters["longest_ui_stall_ms"] = ui.stallMs;
    state.counters["longest_ui_call_cpu_ms"] = ui.callCpuMs;
    state.counters["longest_ui_call_user_ms"] = ui.callUserMs;
}
BENCHMARK(BM_ChartReadOverHour)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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

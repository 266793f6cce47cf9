// The spectrum's computation at the window's fastest refresh: every 100 ms the newest 4096 samples of each
// channel go through Welch's method (1024-point segments, 7 averaged), plus a 10 s spectrogram of one
// channel at 250 Hz. Counter: busy_share_pct, the CPU time of one core it takes over the wall time, with
// the refreshes paced in real time as the window paces them; 6 and 20 channels. BM_SpectrumRequest is one
// refresh's cost. bench_spectrum_window measures the window itself, drawing included.
// Each paced case runs for --seconds=N of wall time (5 by default).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <random>
#include <string>
#include <thread>

#include "analysis/psd_worker.h"

namespace {

using telsoren::analysis::SpectrogramBuilder;
using telsoren::analysis::SpectrumRequest;
using telsoren::analysis::SpectrumResult;
using telsoren::analysis::SpectrumWorker;
using telsoren::analysis::WelchPsd;

double g_seconds = 5;
constexpr int kRefreshMs = 100;
constexpr double kRate = 250;

SpectrumRequest MakeRequest(int channels, bool spectrogram)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.1f);
    SpectrumRequest request;
    request.segmentLength = 1024;
    for (int c = 1; c <= channels; ++c) {
        SpectrumRequest::Trace t;
        t.channel = c;
        t.sampleRate = kRate;
        for (int i = 0; i < 4096; ++i) {
            t.samples.push_back(static_cast<float>(std::sin(2 * std::numbers::pi * (20 + c) * i / kRate)) +
                                noise(random));
        }
        request.traces.push_back(std::move(t));
    }
    if (spectrogram) {
        SpectrumRequest::Trace t = request.traces.front();
        t.samples.resize(2500);
        request.spectrogram = std::move(t);
        request.spectrogramSegment = 256;
        request.spectrogramColumns = 300;
    }
    return request;
}

void BM_SpectrumRequest(benchmark::State& state)
{
    const SpectrumRequest request = MakeRequest(static_cast<int>(state.range(0)), true);
    WelchPsd psd;
    SpectrogramBuilder map;
    SpectrumResult result;
    for (auto _ : state) {
        SpectrumWorker::Compute(request, psd, map, result);
        benchmark::DoNotOptimize(result.curves.data());
    }
}
BENCHMARK(BM_SpectrumRequest)->Arg(6)->Arg(20)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Ten refreshes a second for the wall time, each a fresh copy of the request (as the window sends it), on
// the worker thread; the share is the whole process's CPU time (the copies and the worker) over the wall
// time.
void BM_SpectrumTenPerSecond(benchmark::State& state)
{
    const SpectrumRequest request = MakeRequest(static_cast<int>(state.range(0)), true);
    std::atomic<int> done{0};
    double share = 0;
    int dropped = 0;
    for (auto _ : state) {
        SpectrumWorker worker([&done](std::shared_ptr<SpectrumResult>) { ++done; });
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = ProcessCpuSeconds();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(g_seconds)) {
            if (!worker.Submit(std::make_unique<SpectrumRequest>(request))) {
                ++dropped;
            }
            next += std::chrono::milliseconds(kRefreshMs);
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = 100 * (ProcessCpuSeconds() - cpu0) / wall;
    }
    state.counters["busy_share_pct"] = share;
    state.counters["refreshes"] = done.load();
    state.counters["dropped"] = dropped;
}
BENCHMARK(BM_SpectrumTenPerSecond)->Arg(6)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            g_seconds = std::stod(argv[i] + 10);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

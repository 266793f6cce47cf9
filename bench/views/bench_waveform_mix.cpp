// The waveform store under an hour of the design mix (sensors and attitude at 250 messages a second,
// motors at 100, GPS at 10: 3920 points in 610 frames a second), handed over as the receive pass does
// after each frame, in 20 ms passes, with the armed flag changing every 30 s and, where the recorder has
// them, a marker every 20 s. Counters: bytes_per_point (everything the recorder holds for the hour, per
// point), pass_us (CPU time of the recorder's part of one receive pass) and ns_per_point.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <memory>

#include "../thread_cpu.h"
#include "link/telemetry_state.h"
#include "views/waveform/waveform_window.h"

#if __has_include("views/waveform/wave_markers.h")
#define TELSOREN_WAVE_MARKERS 1
#endif

namespace {

constexpr int kPassMs = 20;
constexpr int kHourPasses = 3600 * 1000 / kPassMs;
constexpr int kArmedPasses = 30 * 1000 / kPassMs;
constexpr int kMarkerPasses = 20 * 1000 / kPassMs;

struct Kind {
    double perSecond;
    int firstChannel;
    int channels;
    double due = 0;
};

void BM_WaveDesignMixHour(benchmark::State& state)
{
    QTemporaryDir settings;
    telsoren::link::LinkState link;
    telsoren::views::TForm_wave wave(link, settings.path());
    std::array<Kind, 4> kinds{{{250, 1, 9}, {250, 10, 5}, {10, 15, 2}, {100, 17, 4}}};
    double points = 0;
    double cpu = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < kHourPasses; ++pass) {
            const double start = ThreadCpuSeconds();
            link.telemetry.FLY_ARMED = (pass / kArmedPasses) % 2 == 1;
#ifdef TELSOREN_WAVE_MARKERS
            if (pass % kMarkerPasses == 0) {
                wave.AddMarker(telsoren::views::WaveMarkerKind::User, QStringLiteral("标记"));
            }
#endif
            for (Kind& kind : kinds) {
                kind.due += kind.perSecond * kPassMs / 1000.0;
                for (; kind.due >= 1; kind.due -= 1) {
                    const int x = link.WaveSampleIndex++;
                    for (int c = kind.firstChannel; c < kind.firstChannel + kind.channels; ++c) {
                        wave.AppendWavePoint(c, x, static_cast<float>(100 * std::sin(x * 0.01 + c) + c * 10));
                        ++points;
                    }
                }
            }
            cpu += ThreadCpuSeconds() - start;
        }
    }
    state.counters["points"] = points;
    state.counters["bytes_per_point"] = static_cast<double>(wave.MemoryBytes()) / points;
#ifdef TELSOREN_WAVE_MARKERS
    state.counters["arrival_bytes_per_point"] = static_cast<double>(wave.Arrivals().MemoryBytes()) / points;
#endif
    state.counters["pass_us"] = 1e6 * cpu / kHourPasses;
    state.counters["ns_per_point"] = 1e9 * cpu / points;
}
BENCHMARK(BM_WaveDesignMixHour)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

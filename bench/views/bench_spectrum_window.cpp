// The spectrum window shown (offscreen) over six channels that receive 250 samples a second each, at its
// 10 refreshes a second with a 4096-sample window and the spectrogram of one channel: everything it costs,
// copying from the store, the worker's spectra and the drawing of both charts. Counter: busy_share_pct,
// the process's CPU time over the wall time (the feed itself included, a small part), and
// refreshes_per_second drawn. Runs for --seconds=N of wall time (5 by default).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>

#include "link/telemetry_state.h"
#include "views/psd/psd_window.h"
#include "views/waveform/wave_series.h"

namespace {

double g_seconds = 5;
constexpr double kRate = 250;

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_SpectrumWindow(benchmark::State& state)
{
    QTemporaryDir settings;
    std::array<telsoren::views::WaveSeries, telsoren::link::kWaveChannels> series;
    int x = 1;
    auto feed = [&](int count) {
        for (int i = 0; i < count; ++i, ++x) {
            for (int c = 1; c <= 6; ++c) {
                series[static_cast<size_t>(c - 1)].Append(
                    x, static_cast<float>(std::sin(2 * std::numbers::pi * (20 + 7 * c) * x / kRate)));
            }
        }
    };
    feed(4096);
    telsoren::views::TForm_spectrum window(
        {[&series](int c) -> const telsoren::views::WaveSeries& { return series[static_cast<size_t>(c - 1)]; },
         [](int c) { return QStringLiteral("CH%1").arg(c); },
         [](int) { return QColor(Qt::blue); },
         [](const QString&) {},
         settings.path(),
         {}});
    for (int i = 0; i < 6; ++i) {
        window.findChild<QComboBox*>(QStringLiteral("cbb_spec_ch%1").arg(i + 1))->setCurrentIndex(i + 1);
        window.findChild<QDoubleSpinBox*>(QStringLiteral("spe_spec_rate%1").arg(i + 1))->setValue(kRate);
    }
    window.show();
    QCoreApplication::processEvents();
    double share = 0;
    double perSecond = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feeder, &QTimer::timeout, [&] { feed(5); });  // 250 a second in 20 ms ticks
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(g_seconds * 1000), &loop, &QEventLoop::quit);
        const int shown0 = window.RefreshesShown();
        wall.start();
        const double cpu0 = ProcessCpuSeconds();
        feeder.start(20);
        loop.exec();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        share = 100 * (ProcessCpuSeconds() - cpu0) / seconds;
        perSecond = (window.RefreshesShown() - shown0) / seconds;
    }
    state.counters["busy_share_pct"] = share;
    state.counters["refreshes_per_second"] = perSecond;
}
BENCHMARK(BM_SpectrumWindow)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            g_seconds = std::stod(argv[i] + 10);
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

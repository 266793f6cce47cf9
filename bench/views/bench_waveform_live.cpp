// The waveform window following live flight data at the design rate: the main window's 20 ms tick hands it
// about 12 messages (sensors and attitude at 250 a second, motors at 100, GPS at 10; 20 channels shown)
// and calls FollowNewestPage. Counters: busy_share_pct, the user-interface thread's CPU time over the wall
// time (everything the window costs runs there on the offscreen platform), and replots_per_second.
// BM_PeerQCustomPlot is the same feed drawn by a plain QCustomPlot with 20 graphs and its legend, replotted
// on every tick, as a yardstick measured in the same run; BM_WaveIdle is the window with the link silent.
// Each case runs for --seconds=N of wall time (5 by default).
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "../thread_cpu.h"
#include "link/telemetry_state.h"
#include "views/waveform/waveform_window.h"

namespace {

constexpr int kChannels = 20;
constexpr int kTickMs = 20;
double g_seconds = 5;

struct MessageKind {
    double perSecond;
    int firstChannel;
    int channels;
    double due = 0;
};

// The flight waveform's four messages at the simulator's default rates.
class FlightFeed {
public:
    template <typename Index, typename Append>
    void Tick(Index& index, Append append)
    {
        for (MessageKind& kind : m_kinds) {
            kind.due += kind.perSecond * kTickMs / 1000.0;
            for (; kind.due >= 1; kind.due -= 1) {
                const int x = static_cast<int>(index++);
                if (x == 0) {
                    continue;
                }
                for (int c = kind.firstChannel; c < kind.firstChannel + kind.channels; ++c) {
                    append(c, x, static_cast<float>(100 * std::sin(x * 0.01 + c) + c * 10));
                }
            }
        }
    }

private:
    std::array<MessageKind, 4> m_kinds{{{250, 1, 9}, {250, 10, 5}, {10, 15, 2}, {100, 17, 4}}};
};

struct Share {
    double busy = 0;
    double replotsPerSecond = 0;
};

// Runs tick() every 20 ms for the bench's wall time and measures this thread's CPU time meanwhile.
Share RunTicks(QCustomPlot* plot, const std::function<void()>& tick)
{
    int replots = 0;
    const auto counted = QObject::connect(plot, &QCustomPlot::afterReplot, [&replots] { ++replots; });
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, tick);
    QTimer::singleShot(static_cast<int>(g_seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    timer.start(kTickMs);
    loop.exec();
    timer.stop();
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    QObject::disconnect(counted);
    return {100 * cpu / seconds, replots / seconds};
}

void Report(benchmark::State& state, const Share& share)
{
    state.counters["busy_share_pct"] = share.busy;
    state.counters["replots_per_second"] = share.replotsPerSecond;
}

struct Window {
    QTemporaryDir settings;
    telsoren::link::LinkState state;
    telsoren::views::TForm_wave wave{state, settings.path()};

    Window()
    {
        for (int c = 1; c <= kChannels; ++c) {
            wave.SetChannelVisible(c, true);
        }
        wave.flywaveshowChanging();  // flight titles
        wave.show();
        QCoreApplication::processEvents();
    }
};

void BM_WaveLive(benchmark::State& state)
{
    Window w;
    FlightFeed feed;
    Share share;
    for (auto _ : state) {
        share = RunTicks(w.wave.Plot(), [&] {
            feed.Tick(w.state.WaveSampleIndex, [&](int c, int x, float y) { w.wave.AppendWavePoint(c, x, y); });
            w.wave.FollowNewestPage();
        });
    }
    Report(state, share);
}
BENCHMARK(BM_WaveLive)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The link is open but silent: the tick still calls FollowNewestPage.
void BM_WaveIdle(benchmark::State& state)
{
    Window w;
    FlightFeed feed;
    for (int i = 0; i < 100; ++i) {
        feed.Tick(w.state.WaveSampleIndex, [&](int c, int x, float y) { w.wave.AppendWavePoint(c, x, y); });
    }
    w.wave.FollowNewestPage();
    QCoreApplication::processEvents();
    Share share;
    for (auto _ : state) {
        share = RunTicks(w.wave.Plot(), [&] { w.wave.FollowNewestPage(); });
    }
    Report(state, share);
}
BENCHMARK(BM_WaveIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PeerQCustomPlot(benchmark::State& state)
{
    QCustomPlot plot;
    plot.resize(992, 515);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.plotLayout()->addElement(1, 0, plot.legend);
    plot.plotLayout()->setRowStretchFactor(1, 0.001);
    plot.legend->setVisible(true);
    plot.legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    plot.legend->setWrap(10);
    std::array<QCPGraph*, kChannels> graphs{};
    for (int c = 0; c < kChannels; ++c) {
        graphs[c] = plot.addGraph();
        graphs[c]->setName(QStringLiteral("Series%1").arg(c + 1));
        graphs[c]->setPen(QPen(QColor::fromHsv(c * 18, 255, 255)));
    }
    plot.show();
    QCoreApplication::processEvents();
    int index = 0;
    FlightFeed feed;
    Share share;
    for (auto _ : state) {
        share = RunTicks(&plot, [&] {
            feed.Tick(index, [&](int c, int x, float y) { graphs[c - 1]->addData(x, y); });
            for (QCPGraph* g : graphs) {
                g->data()->removeBefore(index - 1500);
            }
            plot.xAxis->setRange(std::max(0, index - 1500), std::max(1500, index));
            plot.yAxis->rescale(true);
            plot.replot(QCustomPlot::rpQueuedReplot);
        });
    }
    Report(state, share);
}
BENCHMARK(BM_PeerQCustomPlot)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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

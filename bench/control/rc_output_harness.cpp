// RC output harness: the program sends RC frames at 10 ms to the simulated flight controller over a pty
// while its main window decodes telemetry at ten times the design rate. Prints the frames sent and
// received and the gaps between frames as the simulator saw them arrive. Not a unit test: run it by hand.
//
//   build/bench/control/rc_output_harness [--seconds N] [--factor F] [--period-item 0..3]

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "../thread_cpu.h"
#include "app/app.h"
#include "control/control_window.h"
#include "fcsim/sim_runner.h"

using namespace telsoren;

namespace {

// Returns the p-th percentile of a sorted list of microsecond values in milliseconds, by nearest
// rank: the index is p/100·(n−1) plus a half, cut to a whole number and capped at n−1. For 101
// gaps and p 99, 99 + 0.5 gives index 99. An empty list gives 0.
double Percentile(const std::vector<int64_t>& sorted, double p)
{
    if (sorted.empty()) {
        return 0;
    }
    const size_t i = std::min(sorted.size() - 1, size_t(p / 100.0 * double(sorted.size() - 1) + 0.5));
    return double(sorted[i]) / 1000.0;
}

// Returns the first of the application's windows that casts to the control window, or nullptr when
// there is none.
control::TForm_control* ControlWindow(const app::App& application)
{
    for (QWidget* w : application.Windows().All()) {
        if (auto* c = qobject_cast<control::TForm_control*>(w)) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    // Keeps a platform the caller set and otherwise uses offscreen, so the harness runs without a
    // display. It has to be set before QApplication is constructed, because QApplication reads it
    // then.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication qapp(argc, argv);
    int seconds = 10;
    double factor = 10;
    int periodItem = 0;
    const QStringList args = QApplication::arguments();
    // Each flag takes the next argument as its value, and the bound i + 1 < size keeps a trailing
    // flag with no value out. Unknown arguments are passed over.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") {
            seconds = args[i + 1].toInt();
        } else if (args[i] == "--factor") {
            factor = args[i + 1].toDouble();
        } else if (args[i] == "--period-item") {
            periodItem = args[i + 1].toInt();
        }
    }

    QTemporaryDir dir;
    const std::string linkPath = dir.filePath("fc").toStdString();
    fcsim::SimConfig config;
    config.rates.factor = factor;
    fcsim::RunOptions runOptions;
    runOptions.maxPendingBytes = 64u << 20;
    fcsim::SimRunner runner(config, runOptions);
    std::string error;
    if (!runner.Open(linkPath, &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    // Records the arrival time of each RC frame, so the gaps can be computed from RcFrameTimes
    // after the run.
    runner.Simulator().SetRecordRcTimes(true);

    app::StartOptions options;
    options.settingsDir = dir.filePath("settings");
    options.portName = QString::fromStdString(linkPath);
    options.baudText = "500000";
    options.edition = 1;
    options.openPort = true;
    app::App application(options);
    application.Start();
    auto& main = application.MainWindow();
    main.SetOn(app::FunctionSwitch::RxTx1, false);
    main.SetOn(app::FunctionSwitch::Rx2, true);
    main.SetOn(app::FunctionSwitch::FlyWaveShow, true);
    QElapsedTimer opening;
    opening.start();
    // Pumps events in 20 ms slices for up to 5 s so start-up can go on, then gives up if the port
    // is still closed.
    while (!application.Port().IsOpen() && opening.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!application.Port().IsOpen()) {
        std::printf("the main window did not open %s\n", linkPath.c_str());
        return 1;
    }
    control::TForm_control* control = ControlWindow(application);
    // The combo index chosen here is the same periodItem that the table further down turns into
    // 10, 20, 50 or 100 ms.
    control->findChild<QComboBox*>(QStringLiteral("scbb_controltime"))->setCurrentIndex(periodItem);
    control->show();  // its 50 ms control tick runs too, as when a pilot flies
    // The windows' first paint belongs to start-up, not to the run.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    link::LinkState& state = application.State();
    // Counters are read before the simulator thread starts, so the totals printed at the end cover
    // only the run.
    const int32_t rxStart = state.counters.RxCount.load();
    const int32_t indexStart = state.WaveSampleIndex;
    fcsim::RunControl runControl;
    // The simulator runs on its own thread while this thread runs the Qt event loop and sends the
    // frames.
    std::thread sim([&] { runner.Run(runControl, [](const std::string&) {}); });

    const double cpuStart = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const int32_t txStart = state.counters.TxCount.load();
    // The same frames as the program sent them, to tell a late write from a late read.
    std::vector<int64_t> sendTimes;
    sendTimes.reserve(size_t(seconds) * 200);
    // Wraps the RC channel's handler so each send is timestamped just before SendRcFrame.
    // Comparing these gaps with the simulator's shows whether a delay came from writing or from
    // reading.
    control->Timers().SetHandler(control::TForm_control::kRcOutputChannel, [&] {
        sendTimes.push_back(fcsim::SimRunner::NowMicros());
        control->SendRcFrame();
    });
    // Taken from the same clock as the simulator's frame times, so the first and last frame can be
    // given as offsets from the switch.
    const int64_t switchMicros = fcsim::SimRunner::NowMicros();
    // Turning KeyControl on starts RC output, and the event loop then runs for the given number of
    // seconds before it is turned off.
    main.SetOn(app::FunctionSwitch::KeyControl, true);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    main.SetOn(app::FunctionSwitch::KeyControl, false);
    // CPU seconds of this thread over wall seconds. For example, 2.5 s of CPU in 10 s of wall time
    // gives 0.25, printed as 25.0 %.
    const double busy = (ThreadCpuSeconds() - cpuStart) / (double(wall.nsecsElapsed()) / 1e9);
    const int32_t txBytes = state.counters.TxCount.load() - txStart;
    const int skippedTicks = control->Timers().SkippedTicks(control::TForm_control::kRcOutputChannel);
    // The simulator takes what is still in the pty when it stops.
    runControl.stop = true;
    sim.join();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    const fcsim::SimStats& s = runner.Simulator().Stats();
    const auto& times = runner.Simulator().RcFrameTimes();
    std::vector<int64_t> gaps;
    // Gaps between consecutive arrivals are sorted, so Percentile works on them and back() is the
    // largest.
    for (size_t i = 1; i < times.size(); ++i) {
        gaps.push_back(times[i] - times[i - 1]);
    }
    std::sort(gaps.begin(), gaps.end());
    // The clamp maps any index to a period, so 7 becomes 3 and gives 100 ms.
    const int period = std::array{10, 20, 50, 100}[size_t(std::clamp(periodItem, 0, 3))];
    // A gap counts as late when it is above three periods: at 10 ms, above 30 000 µs.
    const auto late = std::count_if(gaps.begin(), gaps.end(), [period](int64_t g) { return g > 3 * period * 1000; });
    uint64_t telemetrySent = 0;
    // Total telemetry is the sum of the frames sent on all 256 channels.
    for (int c = 0; c < 256; ++c) {
        telemetrySent += s.framesSent[c];
    }

    std::printf("== RC output at %d ms for %d s, telemetry at %gx the design rate ==\n", period, seconds, factor);
    std::printf("  RC frames: %d sent (TxCount %d bytes), %llu received by the simulator, %llu bad\n",
                txBytes / link::kRcFrameSize, txBytes, (unsigned long long)s.rcFrames,
                (unsigned long long)s.badFramesReceived);
    // The span from the first to the last arrival divided by the number of gaps: 1001 frames over
    // 10 s give 10 ms.
    const double mean = times.size() > 1 ? double(times.back() - times.front()) / double(times.size() - 1) / 1000 : 0;
    std::printf(
        "  gaps as the simulator saw them: p50 %.2f ms, p99 %.2f ms, largest %.2f ms, mean %.2f ms; %lld above %d "
        "ms\n",
        Percentile(gaps, 50), Percentile(gaps, 99), gaps.empty() ? 0.0 : gaps.back() / 1000.0, mean, (long long)late,
        3 * period);
    std::vector<int64_t> sendGaps;
    for (size_t i = 1; i < sendTimes.size(); ++i) {
        sendGaps.push_back(sendTimes[i] - sendTimes[i - 1]);
    }
    std::sort(sendGaps.begin(), sendGaps.end());
    const auto lateSends =
        std::count_if(sendGaps.begin(), sendGaps.end(), [period](int64_t g) { return g > 3 * period * 1000; });
    std::printf("  gaps as the program sent them: p50 %.2f ms, p99 %.2f ms, largest %.2f ms; %lld above %d ms\n",
                Percentile(sendGaps, 50), Percentile(sendGaps, 99), sendGaps.empty() ? 0.0 : sendGaps.back() / 1000.0,
                (long long)lateSends, 3 * period);
    // Gaps under 1 ms count frames that arrived back to back.
    const auto bursts = std::count_if(gaps.begin(), gaps.end(), [](int64_t g) { return g < 1000; });
    std::printf("  RC timer ticks skipped for a full backlog: %d; gaps under 1 ms: %lld\n", skippedTicks,
                (long long)bursts);
    if (!times.empty()) {
        std::printf("  first frame %.1f ms after the switch, last %.1f ms after it\n",
                    double(times.front() - switchMicros) / 1000.0, double(times.back() - switchMicros) / 1000.0);
    }
    std::printf("  telemetry: %llu frames sent (%.0f/s), %d bytes received, %d waveform samples decoded\n",
                (unsigned long long)telemetrySent, double(telemetrySent) / seconds,
                state.counters.RxCount.load() - rxStart, state.WaveSampleIndex - indexStart);
    std::printf("  user-interface thread busy: %.1f %% of the time\n", busy * 100);
    application.Port().ClosePort();
    // Exits 0 only when no gap was late and the frames sent, taken as TxCount bytes over
    // kRcFrameSize, equal the frames the simulator received.
    return late == 0 && uint64_t(txBytes / link::kRcFrameSize) == s.rcFrames ? 0 : 1;
}

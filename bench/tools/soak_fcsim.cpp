// Soak harness: the main window's receive path against the simulated flight controller over a pty, for a
// minute per scenario, printing frames sent against frames decoded, the share of time the user-interface
// thread was busy, and resident memory. Not a unit test: run it by hand, offscreen.
//
//   build/bench/tools/soak_fcsim [--seconds N] [--only design|x10|x10-held [--grab main.png]]
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "app/app.h"
#include "fcsim/sim_runner.h"

using namespace telsoren;

namespace {

double ResidentMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Share of the wall-clock time that the user-interface thread spent computing (its own CPU time); the
// deliberate holds sleep, so they do not count.
class BusyMeter {
public:
    BusyMeter() : m_cpuStart(ThreadCpuSeconds()) { m_wall.start(); }
    double Share() const { return (ThreadCpuSeconds() - m_cpuStart) / (double(m_wall.nsecsElapsed()) / 1e9); }

private:
    static double ThreadCpuSeconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    QElapsedTimer m_wall;
    double m_cpuStart;
};

struct Scenario {
    const char* name;
    double factor;
    bool holdUp;  ///< the user-interface thread sleeps 500 ms once a second
};

uint64_t WaveFrames(const fcsim::SimStats& s)
{
    return s.framesSent[0x01] + s.framesSent[0x02] + s.framesSent[0x04] + s.framesSent[0x06];
}

bool RunScenario(const Scenario& scenario, int seconds, const QString& grabPath)
{
    QTemporaryDir dir;
    const std::string linkPath = dir.filePath("fc").toStdString();
    fcsim::SimConfig config;
    config.rates.factor = scenario.factor;
    fcsim::RunOptions runOptions;
    runOptions.maxPendingBytes = 64u << 20;  // a stalled reader must never make the simulator skip
    fcsim::SimRunner runner(config, runOptions);
    std::string error;
    if (!runner.Open(linkPath, &error)) {
        std::printf("%s: %s\n", scenario.name, error.c_str());
        return false;
    }

    app::StartOptions options;
    options.settingsDir = dir.filePath("settings");
    options.portName = QString::fromStdString(linkPath);
    options.baudText = "500000";
    options.edition = 1;
    options.openPort = true;
    const double rssStart = ResidentMiB();
    app::App application(options, QApplication::arguments());
    application.Start();
    auto& main = application.MainWindow();
    main.SetOn(app::FunctionSwitch::RxTx1, false);
    main.SetOn(app::FunctionSwitch::Rx2, true);
    main.SetOn(app::FunctionSwitch::FlyWaveShow, true);
    QApplication::processEvents();
    if (!application.Port().IsOpen()) {
        std::printf("%s: the main window did not open %s\n", scenario.name, linkPath.c_str());
        return false;
    }
    link::LinkState& state = application.State();
    const int32_t rxStart = state.counters.RxCount.load();
    const int32_t indexStart = state.WaveSampleIndex;
    const double rssOpen = ResidentMiB();

    fcsim::RunControl control;
    std::thread sim([&] { runner.Run(control, [](const std::string&) {}); });
    BusyMeter meter;
    QTimer holdUp;
    if (scenario.holdUp) {
        QObject::connect(&holdUp, &QTimer::timeout, [] { QThread::msleep(500); });
        holdUp.start(1000);
    }
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    holdUp.stop();
    const double busy = meter.Share();
    control.stop = true;
    sim.join();
    // Let the last bytes in flight arrive and be decoded.
    const uint64_t written = runner.Port().Stats().bytesWritten;
    QElapsedTimer settle;
    settle.start();
    while (uint64_t(state.counters.RxCount.load() - rxStart) < written && settle.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    const double rssEnd = ResidentMiB();

    const fcsim::SimStats& s = runner.Simulator().Stats();
    uint64_t sent = 0;
    uint64_t skipped = 0;
    for (int c = 0; c < 256; ++c) {
        sent += s.framesSent[c];
        skipped += s.framesSkipped[c];
    }
    const uint64_t received = uint64_t(state.counters.RxCount.load() - rxStart);
    const uint64_t waveSent = WaveFrames(s);
    const uint64_t waveDecoded = uint64_t(state.WaveSampleIndex - indexStart);
    const fcsim::PortStats& port = runner.Port().Stats();
    const link::TelemetryState& t = state.telemetry;

    std::printf("== %s: rate factor %g%s, %d s ==\n", scenario.name, scenario.factor,
                scenario.holdUp ? ", UI thread held 500 ms every second" : "", seconds);
    std::printf(
        "  simulator: %llu frames sent (%.0f/s), %llu bytes, %llu skipped; %llu blocked writes, "
        "%.0f ms blocked, longest %.0f ms\n",
        (unsigned long long)sent, double(sent) / seconds, (unsigned long long)s.bytesSent, (unsigned long long)skipped,
        (unsigned long long)port.blockedWrites, port.blockedMicros / 1000.0, port.longestBlockMicros / 1000.0);
    std::printf(
        "  ground station: %llu of %llu bytes received; status+sensor+GPS+motor frames %llu sent, "
        "%llu decoded, %lld lost\n",
        (unsigned long long)received, (unsigned long long)port.bytesWritten, (unsigned long long)waveSent,
        (unsigned long long)waveDecoded, (long long)waveSent - (long long)waveDecoded);
    std::printf("  last values: roll %.2f pitch %.2f yaw %.2f, battery %.2f V, lat %.7f, throttle %d\n",
                double(t.ANGLE_X), double(t.ANGLE_Y), double(t.ANGLE_Z), double(t.VOTAGE1), t.Gps_Data.Latitude,
                t.RC_THROT);
    std::printf("  user-interface thread busy: %.1f %% of the time computing%s\n", busy * 100,
                scenario.holdUp ? " (plus the 500 ms holds, asleep)" : "");
    std::printf("  resident memory: %.1f MiB before the window, %.1f MiB after opening, %.1f MiB at the end\n",
                rssStart, rssOpen, rssEnd);
    if (!grabPath.isEmpty()) {
        main.grab().save(grabPath);
    }
    application.Port().ClosePort();
    return received == port.bytesWritten && waveSent == waveDecoded && skipped == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication qapp(argc, argv);
    int seconds = 60;
    QString only;
    QString grabPath;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") {
            seconds = args[i + 1].toInt();
        } else if (args[i] == "--only") {
            only = args[i + 1];
        } else if (args[i] == "--grab") {
            grabPath = args[i + 1];
        }
    }
    const Scenario scenarios[] = {
        {"design", 1, false},
        {"x10", 10, false},
        {"x10-held", 10, true},
    };
    bool allGood = true;
    for (const Scenario& s : scenarios) {
        if (only.isEmpty()) {
            // Each scenario in a process of its own, so the memory figures start from scratch.
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QApplication::applicationFilePath(),
                        {"--seconds", QString::number(seconds), "--only", QString::fromLatin1(s.name)});
            child.waitForFinished(-1);
            allGood = allGood && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
            continue;
        }
        if (only == s.name) {
            const bool good = RunScenario(s, seconds, grabPath);
            std::printf("  verdict: %s\n", good ? "nothing lost" : "LOSS");
            std::fflush(stdout);
            allGood = allGood && good;
        }
    }
    return allGood ? 0 : 1;
}

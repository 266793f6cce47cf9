// Soak harness: the main window's receive path against the simulated flight controller over a pty, for a
// minute per scenario, printing frames sent against frames decoded, the share of time the user-interface
// thread was busy, the longest single call on it, and resident memory. Not a unit test: run it by hand,
// offscreen.
//
//   build/bench/tools/soak_fcsim [--seconds N] [--only design|x10|x10-held|x10-stalled|firehose
//                                [--grab main.png]]
//
// x10-stalled: the window also sends 300 bytes of RC frames every 20 ms while the simulator stops reading
// for 2 s once, halfway, so the pty fills and the ground station's writes have to wait.
// firehose: no simulator; a pty peer writes bytes as fast as it can for 15 s with the hex terminal on.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "../thread_cpu.h"
#include "app/app.h"
#include "fcsim/sim_runner.h"
#include "link/downlink_frames.h"
#include "link/serial_port_service.h"
#include "widgets/text_view.h"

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

// Peak resident memory of the process so far.
double PeakResidentMiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// Times every event the user-interface thread delivers from its own loop (nested deliveries count with
// the outer one): the longest is the longest the window could not react.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread()) {
            ++m_depth;
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool done = QApplication::notify(receiver, event);
        m_longestNs = std::max(m_longestNs, timer.nsecsElapsed());
        --m_depth;
        return done;
    }
    void ResetLongest() { m_longestNs = 0; }
    double LongestMs() const { return double(m_longestNs) / 1e6; }

private:
    int m_depth = 0;
    qint64 m_longestNs = 0;
};

TimingApplication* Timing() { return static_cast<TimingApplication*>(QApplication::instance()); }

// Runs the event loop until the port is open or five seconds have passed.
bool WaitForOpen(app::App& application)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (application.Port().IsOpen()) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return application.Port().IsOpen();
}

void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The program as the soak runs it: developer edition, its own settings, the port opened at 500000 baud.
app::StartOptions ProgramOptions(const QTemporaryDir& dir, const QString& port)
{
    app::StartOptions options;
    options.settingsDir = dir.filePath("settings");
    options.portName = port;
    options.baudText = "500000";
    options.edition = 1;
    options.openPort = true;
    return options;
}

// Share of the wall-clock time that the user-interface thread spent computing (its own CPU time); the
// deliberate holds sleep, so they do not count.
class BusyMeter {
public:
    BusyMeter() : m_cpuStart(ThreadCpuSeconds()) { m_wall.start(); }
    double Share() const { return (ThreadCpuSeconds() - m_cpuStart) / (double(m_wall.nsecsElapsed()) / 1e9); }

private:
    QElapsedTimer m_wall;
    double m_cpuStart;
};

struct Scenario {
    const char* name;
    double factor;
    bool holdUp;       ///< the user-interface thread sleeps 500 ms once a second
    bool stallReader;  ///< the window writes steadily; the simulator stops reading for 2 s once
    bool firehose = false;
};

constexpr int kStallMs = 2000;
// 300 bytes every 20 ms: the pty's 20 kB or so fill some 1.4 s into the stall, and the writes then wait
// about 0.6 s, less than the one-second time-out, so the port stays open.
constexpr int kRcFramesPerSend = 12;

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

    const app::StartOptions options = ProgramOptions(dir, QString::fromStdString(linkPath));
    const double rssStart = ResidentMiB();
    app::App application(options);
    application.Start();
    auto& main = application.MainWindow();
    main.SetOn(app::FunctionSwitch::RxTx1, false);
    main.SetOn(app::FunctionSwitch::Rx2, true);
    main.SetOn(app::FunctionSwitch::FlyWaveShow, true);
    if (!WaitForOpen(application)) {
        std::printf("%s: the main window did not open %s\n", scenario.name, linkPath.c_str());
        return false;
    }
    link::LinkState& state = application.State();
    const int32_t rxStart = state.counters.RxCount.load();
    const int32_t indexStart = state.WaveSampleIndex;
    const double rssOpen = ResidentMiB();

    fcsim::RunControl control;
    std::thread sim([&] { runner.Run(control, [](const std::string&) {}); });
    QTimer rcSender;
    uint64_t rcQueued = 0;
    if (scenario.stallReader) {
        QObject::connect(&rcSender, &QTimer::timeout, [&] {
            std::vector<uint8_t> bytes;
            for (int k = 0; k < kRcFramesPerSend; ++k) {
                std::array<int, link::kRcChannels> values{};
                values.fill(1500 + int(rcQueued % 400));
                const auto frame = link::BuildRcFrame(values);
                bytes.insert(bytes.end(), frame.begin(), frame.end());
                ++rcQueued;
            }
            application.Port().SendBytes(bytes);
        });
        rcSender.start(20);
        QTimer::singleShot(seconds * 500, [&control] { control.holdReading = true; });
        QTimer::singleShot(seconds * 500 + kStallMs, [&control] { control.holdReading = false; });
    }
    Timing()->ResetLongest();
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
    rcSender.stop();
    const double busy = meter.Share();
    const double longestCall = Timing()->LongestMs();
    const bool stillOpen = application.Port().IsOpen();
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
    std::printf("  longest single call on the user-interface thread: %.1f ms%s\n", longestCall,
                scenario.holdUp ? " (the 500 ms holds included)" : "");
    if (scenario.stallReader) {
        std::printf(
            "  window writes: %llu RC frames queued, %llu received by the simulator, %llu bad; reader held "
            "%d ms once; port %s\n",
            (unsigned long long)rcQueued, (unsigned long long)s.rcFrames, (unsigned long long)s.badFramesReceived,
            kStallMs, stillOpen ? "still open" : "CLOSED");
    }
    std::printf("  resident memory: %.1f MiB before the window, %.1f MiB after opening, %.1f MiB at the end\n",
                rssStart, rssOpen, rssEnd);
    if (!grabPath.isEmpty()) {
        main.grab().save(grabPath);
    }
    application.Port().ClosePort();
    const bool writesGood = !scenario.stallReader || (stillOpen && s.badFramesReceived == 0 && s.rcFrames > 0);
    return received == port.bytesWritten && waveSent == waveDecoded && skipped == 0 && writesGood;
}

// A pty peer far faster than any serial line, writing as fast as it can, with the hex terminal on.
bool RunFirehose(const Scenario& scenario, int seconds, const QString& grabPath)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::printf("%s: no pty\n", scenario.name);
        return false;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);

    QTemporaryDir dir;
    const app::StartOptions options = ProgramOptions(dir, QString::fromLocal8Bit(name));
    const double rssStart = ResidentMiB();
    app::App application(options);
    application.Start();
    auto& main = application.MainWindow();
    main.SetOn(app::FunctionSwitch::RxTx1, true);
    main.SetOn(app::FunctionSwitch::Rx2, true);
    if (!WaitForOpen(application)) {
        std::printf("%s: the main window did not open %s\n", scenario.name, name);
        return false;
    }
    link::LinkState& state = application.State();
    const int32_t rxStart = state.counters.RxCount.load();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> written{0};
    std::thread peer([&] {
        std::vector<uint8_t> chunk(256 * 1024);
        uint32_t x = 2463534242u;
        for (uint8_t& b : chunk) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        while (!stop) {
            const ssize_t n = ::write(master, chunk.data(), chunk.size());
            if (n > 0) {
                written += uint64_t(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                break;
            }
        }
    });
    Timing()->ResetLongest();
    BusyMeter meter;
    RunEventLoopFor(seconds * 1000);
    const double longestCall = Timing()->LongestMs();
    const double busy = meter.Share();
    stop = true;
    peer.join();
    const double peakDuring = PeakResidentMiB();
    const uint64_t total = written.load();
    auto received = [&] { return uint64_t(uint32_t(state.counters.RxCount.load() - rxStart)); };
    QElapsedTimer drain;
    drain.start();
    while (received() + application.Port().DroppedBytes() < total && drain.elapsed() < 60000) {
        RunEventLoopFor(50);
    }
    const uint64_t dropped = application.Port().DroppedBytes();
    const auto* logBox = main.findChild<widgets::TextView*>("redt_log");
    const int dropLines = logBox != nullptr ? int(logBox->ToPlainText().count(QStringLiteral("接收缓冲已满"))) : -1;

    std::printf("== %s: a pty peer writing as fast as it can, hex terminal on, %d s ==\n", scenario.name, seconds);
    std::printf("  peer wrote %llu bytes (%.1f MB/s); window received %llu, dropped %llu (counted, %d log line)\n",
                (unsigned long long)total, double(total) / seconds / 1e6, (unsigned long long)received(),
                (unsigned long long)dropped, dropLines);
    std::printf("  longest single call on the user-interface thread: %.1f ms; busy %.1f %% of the time\n", longestCall,
                busy * 100);
    std::printf("  peak resident memory: %.1f MiB (%.1f MiB before the window)\n", peakDuring, rssStart);
    if (!grabPath.isEmpty()) {
        main.grab().save(grabPath);
    }
    application.Port().ClosePort();
    ::close(master);
    ::close(slave);
    return received() + dropped == total && dropLines == (dropped > 0 ? 1 : 0) && longestCall < 50 && peakDuring < 200;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TimingApplication qapp(argc, argv);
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
        {"design", 1, false, false},      {"x10", 10, false, false},           {"x10-held", 10, true, false},
        {"x10-stalled", 10, false, true}, {"firehose", 0, false, false, true},
    };
    bool allGood = true;
    for (const Scenario& s : scenarios) {
        if (only.isEmpty()) {
            // Each scenario in a process of its own, so the memory figures start from scratch.
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            // The firehose runs its 15 s whatever the other scenarios take.
            child.start(QApplication::applicationFilePath(), {"--seconds", QString::number(s.firehose ? 15 : seconds),
                                                              "--only", QString::fromLatin1(s.name)});
            child.waitForFinished(-1);
            allGood = allGood && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
            continue;
        }
        if (only == s.name) {
            const bool good = s.firehose ? RunFirehose(s, seconds, grabPath) : RunScenario(s, seconds, grabPath);
            std::printf("  verdict: %s\n",
                        good ? (s.firehose ? "within the targets, every byte counted" : "nothing lost")
                             : (s.firehose ? "OVER A TARGET" : "LOSS"));
            std::fflush(stdout);
            allGood = allGood && good;
        }
    }
    return allGood ? 0 : 1;
}

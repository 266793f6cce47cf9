/*
 * Tests a pseudo-terminal port and the simulator runner that drives it, with the test holding the
 * far end as a non-blocking descriptor, the side a ground station would open. Before each test,
 * init opens a fresh port and its far end, and cleanup closes both. The runner tests close that
 * port first and let the runner open its own device. They run SimRunner::Run on a second thread,
 * steered through a RunControl, and split what the far end reads with SplitUplink so it can be
 * checked against the simulator's own sent and skipped frame counts.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "fcsim/pty_port.h"
#include "fcsim/sim_runner.h"
#include "uplink_reader.h"

using namespace telsoren::fcsim;
using namespace fcsim_test;

namespace {

// Reads what waits on fd until nothing more comes for quietMs.
std::vector<uint8_t> Drain(int fd, int quietMs = 50)
{
    std::vector<uint8_t> all;
    uint8_t buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A timeout or an error from poll ends the drain, so it returns only after quietMs with
        // nothing new; a steady stream keeps it reading.
        if (poll(&p, 1, quietMs) <= 0) {
            return all;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        // Zero or a negative count, such as EAGAIN on the non-blocking descriptor, also ends it
        // with what was gathered.
        if (n <= 0) {
            return all;
        }
        all.insert(all.end(), buf, buf + n);
    }
}

// Appends what one read finds on fd, waiting at most 10 ms for something to come.
void ReadSome(int fd, std::vector<uint8_t>& into)
{
    // One read takes at most 64 KiB; whatever is left waits for the next call.
    uint8_t buf[65536];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) {
        return;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.insert(into.end(), buf, buf + n);
    }
}

}  // namespace

class tst_PtyPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bytesPassUnchangedBothWays();
    void blockedWritesAreCountedAndNothingIsLost();
    void linkPointsToTheDevice();
    void peerOpenFollowsTheFarEnd();
    void runnerServesAReaderOverThePty();
    void runnerSendsNothingWhileNobodyListens();
    void heldReadingLeavesRequestsWaiting();

private:
    PtyPort m_port;
    // -1 while the far end is closed; cleanup closes it only when it is not.
    int m_far = -1;
};

void tst_PtyPort::init()
{
    std::string error;
    QVERIFY2(m_port.Open(&error), error.c_str());
    // O_NOCTTY keeps the device from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps reads from ever hanging.
    m_far = open(m_port.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(m_far >= 0);
}

void tst_PtyPort::cleanup()
{
    if (m_far >= 0) {
        close(m_far);
    }
    m_far = -1;
    m_port.Close();
}

// Raw both ways: no CR/LF translation, no flow-control bytes eaten, no echo of what the PC sends.
void tst_PtyPort::bytesPassUnchangedBothWays()
{
    // Every byte value, CR, LF, XON and XOFF among them, so any translation or eaten byte would
    // show.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[size_t(i)] = uint8_t(i);
    }
    m_port.Write(all, 0);
    QCOMPARE(Drain(m_far), all);

    QCOMPARE(write(m_far, all.data(), all.size()), ssize_t(all.size()));
    std::vector<uint8_t> got;
    auto readMore = [&] {
        m_port.Read(got);
        return got.size() >= all.size();
    };
    QTRY_VERIFY(readMore());
    QCOMPARE(got, all);
    // Anything read back here would be an echo of what the test wrote.
    QVERIFY(Drain(m_far, 20).empty());
}

void tst_PtyPort::blockedWritesAreCountedAndNothingIsLost()
{
    // Large enough that the first half cannot all go out, as the Pending check needs; the pattern
    // keeps repeated stretches from matching by chance.
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 7 + i / 256);
    }
    m_port.Write(std::span(data).first(50000), 1000);
    QVERIFY(m_port.Pending() > 0);
    m_port.Write(std::span(data).subspan(50000), 2000);
    // Both writes found bytes waiting, but the second came while the first was still blocked, so
    // they make one episode.
    QCOMPARE(m_port.Stats().blockedWrites, uint64_t(2));
    QCOMPARE(m_port.Stats().blockedEpisodes, uint64_t(1));

    std::vector<uint8_t> got;
    int64_t now = 2000;
    int64_t allOut = 0;
    while (got.size() < data.size()) {
        const auto chunk = Drain(m_far, 10);
        got.insert(got.end(), chunk.begin(), chunk.end());
        // Each pass moves the caller's clock 1000 µs and flushes; allOut keeps the first time
        // nothing is pending.
        now += 1000;
        m_port.Flush(now);
        if (allOut == 0 && m_port.Pending() == 0) {
            allOut = now;
        }
        // Caps the loop at about ten thousand passes should the port stop draining.
        QVERIFY(now < 10'000'000);
    }
    QCOMPARE(got, data);
    QCOMPARE(m_port.Pending(), size_t(0));
    const PortStats& s = m_port.Stats();
    QCOMPARE(s.bytesWritten, uint64_t(data.size()));
    QCOMPARE(s.blockedEpisodes, uint64_t(1));
    // The blocked time is measured on the caller's clock: from the first blocked write until all was out.
    QCOMPARE(s.blockedMicros, allOut - 1000);
    // If the queue first empties at now 5000, both figures are 5000 - 1000 = 4000.
    QCOMPARE(s.longestBlockMicros, allOut - 1000);
}

void tst_PtyPort::linkPointsToTheDevice()
{
    QTemporaryDir dir;
    const std::string link = dir.filePath("fc").toStdString();
    // A stale link already in place is replaced by MakeLink.
    QVERIFY(symlink("/nonexistent", link.c_str()) == 0);
    std::string error;
    QVERIFY2(m_port.MakeLink(link, &error), error.c_str());
    QCOMPARE(QFileInfo(QString::fromStdString(link)).symLinkTarget(), QString::fromStdString(m_port.DevicePath()));

    const std::string plain = dir.filePath("plain").toStdString();
    QFile f(QString::fromStdString(plain));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // A plain file at the path is refused and left as it was.
    QVERIFY(!m_port.MakeLink(plain, &error));
    QVERIFY(QFileInfo(QString::fromStdString(plain)).isFile());

    m_port.Close();
    // Closing the port removes the link it made.
    QVERIFY(!QFileInfo(QString::fromStdString(link)).isSymLink());
}

void tst_PtyPort::peerOpenFollowsTheFarEnd()
{
    QVERIFY(m_port.PeerOpen());
    close(m_far);
    m_far = -1;
    QVERIFY(!m_port.PeerOpen());
    const std::vector<uint8_t> bytes(100000, 0x55);
    // With no reader, the write at time 0 leaves bytes queued.
    m_port.Write(bytes, 0);
    QVERIFY(m_port.Pending() > 0);
    // Discarding at 7000 adds 7000 - 0 to the blocked time; written plus discarded still equals
    // all 100000 bytes.
    m_port.DiscardPending(7000);
    QCOMPARE(m_port.Pending(), size_t(0));
    QVERIFY(m_port.Stats().bytesDiscarded > 0);
    QCOMPARE(m_port.Stats().bytesDiscarded + m_port.Stats().bytesWritten, uint64_t(bytes.size()));
    QCOMPARE(m_port.Stats().blockedMicros, int64_t(7000));
    m_far = open(m_port.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(m_far >= 0);
    QVERIFY(m_port.PeerOpen());
}

// Until a reader opens the port nothing is queued, so the first byte it reads starts a fresh frame;
// the frames of the time before are counted as skipped, not as sent.
void tst_PtyPort::runnerSendsNothingWhileNobodyListens()
{
    // The fixture's port is closed so that the runner's own device is the one under test.
    m_port.Close();
    SimConfig config;
    SimRunner runner(config, RunOptions{});
    std::string error;
    QVERIFY2(runner.Open("", &error), error.c_str());
    RunControl control;
    // The runner's own thread reads its statistics when asked; the test sees them through an atomic.
    std::atomic<uint64_t> skippedSoFar{0};
    // Runs on the runner's thread; it sums the skipped counts over every frame code.
    auto stats = [&](const std::string&) {
        uint64_t skipped = 0;
        for (uint64_t n : runner.Simulator().Stats().framesSkipped) {
            skipped += n;
        }
        skippedSoFar = skipped;
    };
    std::thread thread([&] { runner.Run(control, stats); });
    // Stops and joins the runner even when a check fails and returns early.
    auto stopRunner = qScopeGuard([&] {
        control.stop = true;
        thread.join();
    });
    auto skippedEnough = [&] {
        // Asks for statistics again on every try.
        control.statsRequested = true;
        return skippedSoFar > 100;
    };
    QTRY_VERIFY(skippedEnough());
    // The reader opens only once over 100 frames have been skipped.
    const int fd = open(runner.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    std::vector<uint8_t> got;
    auto framesRead = [&] {
        ReadSome(fd, got);
        return SplitUplink(got).frames.size();
    };
    QTRY_VERIFY(framesRead() > 100);
    // The stop is done by hand here, so the guard must not repeat it.
    stopRunner.dismiss();
    control.stop = true;
    thread.join();
    const auto rest = Drain(fd, 50);
    got.insert(got.end(), rest.begin(), rest.end());
    close(fd);

    QVERIFY(got.size() > 2);
    // The stream starts at an uplink header, AA AA, not partway through a frame.
    QCOMPARE(int(got[0]), 0xAA);
    QCOMPARE(int(got[1]), 0xAA);
    const Split split = SplitUplink(got);
    uint64_t sent = 0;
    uint64_t skipped = 0;
    for (int c = 0; c < 256; ++c) {
        sent += runner.Simulator().Stats().framesSent[size_t(c)];
        skipped += runner.Simulator().Stats().framesSkipped[size_t(c)];
    }
    QCOMPARE(uint64_t(split.frames.size()), sent);
    QVERIFY(skipped > 100);
    QVERIFY(sent > 100);
}

// The whole program minus main(): a reader on the far end gets every frame the simulator counted,
// and its read request is answered.
void tst_PtyPort::runnerServesAReaderOverThePty()
{
    QTemporaryDir dir;
    const std::string link = dir.filePath("fcsim").toStdString();
    SimConfig config;
    config.rates.factor = 2;
    RunOptions options;
    // The run ends by itself after 0.4 s, so the thread is joined without a stop.
    options.durationSeconds = 0.4;
    SimRunner runner(config, options);
    std::string error;
    QVERIFY2(runner.Open(link, &error), error.c_str());
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);

    RunControl control;
    std::thread thread([&] { runner.Run(control, [](const std::string&) {}); });
    // A downlink frame, AA AF code 02, length 01, payload 01; the bytes sum to 0x15D, whose low
    // byte 5D ends it.
    const auto request = Hex("AAAF0201015D");
    std::vector<uint8_t> got;
    // The request goes out while telemetry flows.
    auto telemetryFlows = [&] {
        ReadSome(fd, got);
        return !got.empty();
    };
    QTRY_VERIFY(telemetryFlows());
    QCOMPARE(write(fd, request.data(), request.size()), ssize_t(request.size()));
    // A hundred drains of at least 10 ms each outlast the 0.4 s run.
    for (int i = 0; i < 100; ++i) {
        const auto chunk = Drain(fd, 10);
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    thread.join();
    const auto rest = Drain(fd, 50);
    got.insert(got.end(), rest.begin(), rest.end());
    close(fd);

    const Split split = SplitUplink(got);
    QCOMPARE(split.skipped, 0);
    QCOMPARE(split.held, 0);
    uint64_t sent = 0;
    for (uint64_t n : runner.Simulator().Stats().framesSent) {
        sent += n;
    }
    // Every frame the simulator counted as sent reached the reader.
    QCOMPARE(uint64_t(split.frames.size()), sent);
    QVERIFY(sent > 600);
    int pidFrames = 0;
    for (const Frame& f : split.frames) {
        QVERIFY(f.sumOk);
        pidFrames += f.code >= 0x10 && f.code <= 0x15 ? 1 : 0;
    }
    // The request is answered with six frames, codes 0x10 to 0x15.
    QCOMPARE(pidFrames, 6);
    QCOMPARE(runner.Port().Stats().bytesWritten, uint64_t(got.size()));
    QVERIFY(runner.Report().find("0x01 status") != std::string::npos);
}

// A device whose input stalls: while the reading is held, the request waits in the pty unanswered though
// telemetry goes on; once let go it is answered.
void tst_PtyPort::heldReadingLeavesRequestsWaiting()
{
    m_port.Close();
    SimConfig config;
    SimRunner runner(config, RunOptions{});
    std::string error;
    QVERIFY2(runner.Open("", &error), error.c_str());
    const int fd = open(runner.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    // Declared before stopRunner, so it is destroyed after it: the thread is joined before fd
    // closes.
    auto closeFd = qScopeGuard([fd] { close(fd); });
    RunControl control;
    // Set before the thread starts, so the request is never read while held.
    control.holdReading = true;
    std::thread thread([&] { runner.Run(control, [](const std::string&) {}); });
    auto stopRunner = qScopeGuard([&] {
        control.stop = true;
        thread.join();
    });
    const auto request = Hex("AAAF0201015D");
    QCOMPARE(write(fd, request.data(), request.size()), ssize_t(request.size()));

    std::vector<uint8_t> got;
    int frames = 0;
    int pidFrames = 0;
    auto readFrames = [&] {
        ReadSome(fd, got);
        const Split split = SplitUplink(got);
        frames = int(split.frames.size());
        pidFrames = int(std::count_if(split.frames.begin(), split.frames.end(),
                                      [](const Frame& f) { return f.code >= 0x10 && f.code <= 0x15; }));
        return frames;
    };
    // Telemetry keeps coming while the request waits unanswered.
    QTRY_VERIFY(readFrames() > 300);
    QCOMPARE(pidFrames, 0);

    control.holdReading = false;
    // The comma runs readFrames first, then tests the count it updated.
    QTRY_VERIFY((readFrames(), pidFrames == 6));
}

QTEST_GUILESS_MAIN(tst_PtyPort)
#include "tst_pty_port.moc"

#include <QtTest>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fcconfig/pid_transfer.h"
#include "link/downlink_frames.h"

using namespace telsoren;
using namespace std::chrono_literals;

namespace {

class FakePort : public fcconfig::TransferPort {
public:
    bool IsOpen() const override { return true; }
    bool WritePlain(std::span<const uint8_t> bytes) override
    {
        std::lock_guard lock(mutex);
        writes.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    bool SendBytes(std::span<const uint8_t> bytes) override { return WritePlain(bytes); }

    std::mutex mutex;
    std::vector<std::vector<uint8_t>> writes;
};

// Records the lines; onLine plays the FC at the moment a line is logged.
class Log : public link::LogSink {
public:
    void AppendLogLine(std::string_view line) override
    {
        std::lock_guard lock(mutex);
        lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
        if (onLine) {
            onLine(lines.last());
        }
    }
    std::mutex mutex;
    QStringList lines;
    std::function<void(const QString&)> onLine;
};

// Group k holds the value k in each of its places.
class GroupNumbers : public fcconfig::PidValueSource {
public:
    std::optional<std::vector<int>> ReadGroupValues(int group, std::stop_token) override
    {
        return std::vector<int>(group == link::kPidGroups ? 6 : 9, group);
    }
};

}  // namespace

class tst_PidTransfer : public QObject {
    Q_OBJECT

private slots:
    void lateAcknowledgementAnswersTheNextAttempt();
    void shortFrameWritesNothing();
    void stoppedExchangeLeavesTheEventAndLogsNothing();
    void leftOverAcknowledgementDoesNotCount();
};

// The answer to attempt 1 arrives after its wait ran out but before attempt 2 is written: the event is
// not reset before a write, so attempt 2 takes it at once.
void tst_PidTransfer::lateAcknowledgementAnswersTheNextAttempt()
{
    link::LinkState state;
    FakePort port;
    Log log;
    fcconfig::StopGuard guard;
    const auto frame = link::BuildPidFrame(6, std::vector<int>{1, 2, 3, 4, 5, 6});
    log.onLine = [&](const QString& line) {
        if (line == QStringLiteral("发送出错，重试1")) {
            state.AckChecksum.store(frame.back());
            state.AckEvent.Set();
        }
    };
    const fcconfig::AckExchange exchange{port, state, log, guard, 200ms};
    QVERIFY(fcconfig::SendFrameWithAck(exchange, frame, int(frame.size()), 5));
    QCOMPARE(log.lines, QStringList{QStringLiteral("发送出错，重试1")});
    QCOMPARE(port.writes.size(), size_t(2));
    // Both writes count, and the taken acknowledgement is reset.
    QCOMPARE(state.counters.TxCount.load(), 2 * 17);
    QVERIFY(!state.AckEvent.IsSet());
}

void tst_PidTransfer::shortFrameWritesNothing()
{
    link::LinkState state;
    FakePort port;
    Log log;
    fcconfig::StopGuard guard;
    const std::vector<uint8_t> frame{0xAA, 0xAF, 0x10, 0x00, 0x69};
    QVERIFY(!fcconfig::SendFrameWithAck({port, state, log, guard, 10ms}, frame, 5, 5));
    QVERIFY(port.writes.empty());
    QVERIFY(log.lines.isEmpty());
}

// A superseded exchange wakes from its wait at once, leaves a set event to its successor and writes and
// logs nothing more.
void tst_PidTransfer::stoppedExchangeLeavesTheEventAndLogsNothing()
{
    link::LinkState state;
    FakePort port;
    Log log;
    fcconfig::StopGuard guard;
    const auto frame = link::BuildPidFrame(6, std::vector<int>{1, 2, 3, 4, 5, 6});
    bool result = true;
    std::thread worker([&] {
        result = fcconfig::SendFrameWithAck({port, state, log, guard, 30s}, frame, int(frame.size()), 5);
    });
    QTRY_VERIFY([&] {
        std::lock_guard lock(port.mutex);
        return port.writes.size() == 1;
    }());
    guard.RequestStop();
    state.AckChecksum.store(frame.back());
    state.AckEvent.Set();
    worker.join();
    QVERIFY(!result);
    QVERIFY(state.AckEvent.IsSet());
    QCOMPARE(port.writes.size(), size_t(1));
    QVERIFY(log.lines.isEmpty());
}

// An acknowledgement left over from before the write, even one carrying the checksum of the frame about
// to go out, must not answer it: a silent FC fails frame 1.
void tst_PidTransfer::leftOverAcknowledgementDoesNotCount()
{
    link::LinkState state;
    FakePort port;
    Log log;
    GroupNumbers values;
    fcconfig::TransferGate gate;
    fcconfig::PidWriter writer(port, state, log, values, gate);
    writer.SetAckWait(20ms);
    const auto first = link::BuildPidFrame(1, *values.ReadGroupValues(1, {}));
    state.AckChecksum.store(first.back());
    state.AckEvent.Set();
    writer.StartPidWrite();
    QTRY_VERIFY(!writer.AnyThreadAlive());
    QStringList lines{QStringLiteral("发送PID数据帧1....")};
    for (int a = 1; a <= fcconfig::kPidAttempts; ++a) {
        lines << QStringLiteral("发送出错，重试%1").arg(a);
    }
    lines << QStringLiteral("发送失败!");
    QCOMPARE(log.lines, lines);
    QCOMPARE(port.writes, std::vector<std::vector<uint8_t>>(fcconfig::kPidAttempts, first));
}

QTEST_GUILESS_MAIN(tst_PidTransfer)
#include "tst_pid_transfer.moc"

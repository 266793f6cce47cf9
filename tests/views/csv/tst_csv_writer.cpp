/*
 * Tests CsvWriter against a fake output that appends whatever reaches it to a Log owned by the
 * test and can fail from a chosen step onward. The first test appends 1001 lines and finishes. It
 * then checks the exact bytes, the CRLF after each line, the extra empty closing line, that an
 * append after Finish is dropped, and that BytesWritten matches. The data-driven test makes write,
 * sync or close fail. It checks that the error callback receives the output's ErrorText exactly
 * once, that the output is still closed, and that later appends and Finish try no further write.
 */
#include <QTest>
#include <atomic>
#include <mutex>
#include <string>

#include "views/csv/csv_writer.h"

using telsoren::views::CsvOutput;
using telsoren::views::CsvWriter;

namespace {

enum class FailAt { Nothing, Write, Sync, Close };

// Records what reaches the file; fails at the chosen step and at every later one, as a full disk does.
class RecordingOutput : public CsvOutput {
public:
    // Lives in the test rather than in the output, because the writer owns the output and may
    // destroy it before the results are read; the mutex guards it against the writer's thread.
    struct Log {
        std::mutex mutex;
        std::string bytes;
        int writes = 0;
        bool closed = false;
    };

    RecordingOutput(Log& log, FailAt failAt) : m_log(log), m_failAt(failAt) {}
    bool Write(std::string_view bytes) override
    {
        std::lock_guard lock(m_log.mutex);
        // Counted before the failure check, so every attempt shows, even a refused one.
        ++m_log.writes;
        if (Failing(FailAt::Write)) {
            return false;
        }
        m_log.bytes.append(bytes);
        return true;
    }
    bool Sync() override { return !Failing(FailAt::Sync); }
    bool Close() override
    {
        std::lock_guard lock(m_log.mutex);
        m_log.closed = true;
        return !Failing(FailAt::Close);
    }
    std::string ErrorText() const override { return "broken"; }

private:
    // Relies on the enum order Nothing < Write < Sync < Close: with FailAt::Sync, Write succeeds
    // while Sync and Close fail.
    bool Failing(FailAt step) const { return m_failAt != FailAt::Nothing && step >= m_failAt; }

    Log& m_log;
    FailAt m_failAt;
};

}  // namespace

class tst_CsvWriter : public QObject {
    Q_OBJECT

private slots:
    void finishWritesEverythingAndTheClosingLine();
    void failureIsReportedOnceAndEndsTheRun_data();
    void failureIsReportedOnceAndEndsTheRun();
};

void tst_CsvWriter::finishWritesEverythingAndTheClosingLine()
{
    RecordingOutput::Log log;
    std::atomic<int> errors{0};
    {
        CsvWriter writer(std::make_unique<RecordingOutput>(log, FailAt::Nothing),
                         [&](const std::string&) { ++errors; });
        writer.AppendLine(",");
        for (int k = 0; k < 1000; ++k) {
            writer.AppendLine(std::to_string(k) + ",");
        }
        writer.Finish();
        writer.AppendLine("late,");  // after Finish: dropped
        writer.Join();
        QCOMPARE(writer.BytesWritten(), log.bytes.size());
    }
    std::string expected = ",\r\n";
    for (int k = 0; k < 1000; ++k) {
        expected += std::to_string(k) + ",\r\n";
    }
    // The lone CRLF is the closing line that Finish adds.
    expected += "\r\n";
    QCOMPARE(log.bytes, expected);
    QVERIFY(log.closed);
    QCOMPARE(errors.load(), 0);
}

void tst_CsvWriter::failureIsReportedOnceAndEndsTheRun_data()
{
    QTest::addColumn<FailAt>("failAt");
    QTest::addColumn<bool>("finish");
    QTest::addRow("write") << FailAt::Write << false;
    // Write succeeds here, so the failure can only appear once Finish syncs, and the row needs
    // finish set.
    QTest::addRow("sync at finish") << FailAt::Sync << true;
    QTest::addRow("close at finish") << FailAt::Close << true;
}

void tst_CsvWriter::failureIsReportedOnceAndEndsTheRun()
{
    QFETCH(FailAt, failAt);
    QFETCH(bool, finish);
    RecordingOutput::Log log;
    std::mutex mutex;
    QStringList reasons;
    CsvWriter writer(std::make_unique<RecordingOutput>(log, failAt), [&](const std::string& reason) {
        std::lock_guard lock(mutex);
        reasons << QString::fromStdString(reason);
    });
    writer.AppendLine("1,");
    if (finish) {
        writer.Finish();
    }
    // The writer's thread ends by itself after a failure, also without Finish.
    writer.Join();
    QVERIFY(writer.Failed());
    QCOMPARE(reasons, QStringList{QStringLiteral("broken")});
    QVERIFY(log.closed);
    // Snapshot of attempts, so the append and Finish that follow can be shown to reach the output
    // no more.
    const int writes = log.writes;
    writer.AppendLine("2,");
    writer.Finish();
    QCOMPARE(log.writes, writes);
    QCOMPARE(reasons.size(), 1);
}

QTEST_APPLESS_MAIN(tst_CsvWriter)
#include "tst_csv_writer.moc"

/*
 * Checks that ReadPace::NextPauseMs turns the bytes read over the last interval into the next
 * pause. That pause must fall between kShortestMs and kLongestMs and shrink as the line speeds up,
 * so one batch never fills the terminal buffer.
 */
#include <QtTest>

#include "link/read_pace.h"

using telsoren::link::ReadPace;

class tst_ReadPace : public QObject {
    Q_OBJECT
private slots:
    void pauseFollowsTheLineRate_data();
    void pauseFollowsTheLineRate();
    void batchStaysInsideTheLineBufferAtEveryRate();
};

void tst_ReadPace::pauseFollowsTheLineRate_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<int>("pause");
    // The design rate is about 29 000 bytes a second.
    QTest::addRow("design rate waits longest") << qint64{290} << qint64{10000} << ReadPace::kLongestMs;
    // 290 bytes in 10 ms is 29 000 B/s, the design rate. 1450 bytes in 5 ms is 290 000 B/s.
    QTest::addRow("ten times the design rate") << qint64{1450} << qint64{5000} << ReadPace::kShortestMs;
    QTest::addRow("a late wake on a fast line") << qint64{2900} << qint64{10000} << ReadPace::kShortestMs;
    // 700 bytes in 5 ms is 140 000 B/s. A 7 ms pause lets about 980 bytes build up, just under
    // 1024.
    QTest::addRow("in between") << qint64{700} << qint64{5000} << 7;
    QTest::addRow("nothing came") << qint64{0} << qint64{10000} << ReadPace::kLongestMs;
    // With no elapsed time the rate can't be measured, so the pause drops to the shortest.
    QTest::addRow("no time passed") << qint64{100} << qint64{0} << ReadPace::kShortestMs;
}

void tst_ReadPace::pauseFollowsTheLineRate()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, micros);
    QFETCH(int, pause);
    QCOMPARE(ReadPace::NextPauseMs(bytes, micros), pause);
}

// Whatever the rate, the next batch stays within a quarter of the terminal line's 4 KB buffer unless the
// pause is already the shortest, and the pause never exceeds the longest.
void tst_ReadPace::batchStaysInsideTheLineBufferAtEveryRate()
{
    constexpr qint64 kQuarterOfLineBuffer = 1024;
    for (qint64 perSecond = 1000; perSecond <= 1000000; perSecond += 997) {
        for (const qint64 micros : {2000, 5000, 10000, 17000}) {
            // This gives the bytes that would arrive at this rate in this interval, for example
            // 2000 bytes for 1 000 000 B/s over 2000 µs.
            const qint64 bytes = perSecond * micros / 1000000;
            const int pause = ReadPace::NextPauseMs(bytes, micros);
            QVERIFY2(pause >= ReadPace::kShortestMs && pause <= ReadPace::kLongestMs,
                     qPrintable(QString::number(pause)));
            if (pause > ReadPace::kShortestMs) {
                // This is the number of bytes that arrive during the chosen pause at this rate.
                QVERIFY2(perSecond * pause / 1000 <= kQuarterOfLineBuffer,
                         qPrintable(QStringLiteral("%1 B/s, %2 ms").arg(perSecond).arg(pause)));
            }
        }
    }
}

QTEST_APPLESS_MAIN(tst_ReadPace)
#include "tst_read_pace.moc"

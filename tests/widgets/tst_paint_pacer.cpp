/*
 * Tests PaintPacer::WaitFor, which gives the milliseconds to hold the next paint from the time of
 * the last one. Built with 30 and 45, the wait is 45 minus the time since the paint while that
 * time is under 30, and 0 otherwise.
 */
#include <QTest>

#include "widgets/paint_pacer.h"

using telsoren::widgets::PaintPacer;

class tst_PaintPacer : public QObject {
    Q_OBJECT

private slots:
    void waitsOnlySoonAfterAPaint_data();
    void waitsOnlySoonAfterAPaint();
};

void tst_PaintPacer::waitsOnlySoonAfterAPaint_data()
{
    QTest::addColumn<bool>("painted");
    QTest::addColumn<qint64>("paintedAt");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("wait");
    QTest::addRow("nothing painted yet") << false << qint64{0} << qint64{5} << qint64{0};
    // No time has passed, so the wait is the full 45.
    QTest::addRow("at once after a paint: until the latest") << true << qint64{1000} << qint64{1000} << qint64{45};
    // 20 ms on: 45 - 20 = 25.
    QTest::addRow("one pass later: the rest of the latest") << true << qint64{1000} << qint64{1020} << qint64{25};
    // 29 ms on: 45 - 29 = 16.
    QTest::addRow("just inside the gap") << true << qint64{1000} << qint64{1029} << qint64{16};
    // At 30 ms the gap is reached, and there is no wait.
    QTest::addRow("the gap reached") << true << qint64{1000} << qint64{1030} << qint64{0};
    QTest::addRow("long after") << true << qint64{1000} << qint64{90000} << qint64{0};
    // A now earlier than the paint gives no wait.
    QTest::addRow("a clock that went back") << true << qint64{1000} << qint64{400} << qint64{0};
}

void tst_PaintPacer::waitsOnlySoonAfterAPaint()
{
    QFETCH(bool, painted);
    QFETCH(qint64, paintedAt);
    QFETCH(qint64, now);
    QFETCH(qint64, wait);
    PaintPacer pacer(30, 45);
    if (painted) {
        pacer.Painted(paintedAt);
    }
    QCOMPARE(pacer.WaitFor(now), wait);
}

// The pacer works on numbers alone, so no QApplication is made.
QTEST_APPLESS_MAIN(tst_PaintPacer)
#include "tst_paint_pacer.moc"

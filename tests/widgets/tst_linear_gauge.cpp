/*
 * Tests LinearGauge: a position is clamped into its range, and the lowest and highest positions
 * shown are kept as optional marks. The marks stay empty until the first position and are emptied
 * again by ResetMarks.
 */
#include <QTest>

#include "widgets/linear_gauge.h"

using telsoren::widgets::LinearGauge;

class tst_LinearGauge : public QObject {
    Q_OBJECT

private slots:
    void positionIsHeldInRange_data();
    void positionIsHeldInRange();
    void marksFollowLowestAndHighestShown();
};

void tst_LinearGauge::positionIsHeldInRange_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("position");
    QTest::addRow("below") << -30.0 << 0.0;
    QTest::addRow("inside") << 42.0 << 42.0;
    QTest::addRow("above") << 250.0 << 100.0;
}

void tst_LinearGauge::positionIsHeldInRange()
{
    QFETCH(double, value);
    QFETCH(double, position);
    LinearGauge gauge;
    gauge.SetRange(0, 100);
    gauge.SetPosition(value);
    QCOMPARE(gauge.Position(), position);
    // After a single position, both marks equal it; value_or(-1) makes a missing mark fail the
    // compare.
    QCOMPARE(gauge.LowestMark().value_or(-1), position);
    QCOMPARE(gauge.HighestMark().value_or(-1), position);
}

void tst_LinearGauge::marksFollowLowestAndHighestShown()
{
    LinearGauge gauge;
    gauge.SetRange(0, 100);
    QVERIFY(!gauge.LowestMark().has_value());  // nothing shown yet
    QVERIFY(!gauge.HighestMark().has_value());
    // Marks become 20 and 80; 60 falls between them and changes neither.
    for (double value : {50.0, 20.0, 80.0, 60.0}) {
        gauge.SetPosition(value);
    }
    QCOMPARE(*gauge.LowestMark(), 20.0);
    QCOMPARE(*gauge.HighestMark(), 80.0);
    // A clamped position marks the end it was held at.
    gauge.SetPosition(-5);
    gauge.SetPosition(500);
    QCOMPARE(*gauge.LowestMark(), 0.0);
    QCOMPARE(*gauge.HighestMark(), 100.0);
    QCOMPARE(gauge.Position(), 100.0);

    // ResetMarks empties both marks, and the next position starts them again.
    gauge.ResetMarks();
    QVERIFY(!gauge.LowestMark().has_value());
    gauge.SetPosition(30);
    QCOMPARE(*gauge.LowestMark(), 30.0);
    QCOMPARE(*gauge.HighestMark(), 30.0);
}

QTEST_MAIN(tst_LinearGauge)
#include "tst_linear_gauge.moc"

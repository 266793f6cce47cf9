/*
 * Tests FourWayPad on an 80 × 80 pad. A click on an arrow steps X or Y by one and emits
 * PositionChanged once, and a click on the hub changes nothing. The arrow keys move the pad only
 * after SetArrowKeysEnabled(true).
 */
#include <QSignalSpy>
#include <QTest>

#include "widgets/four_way_pad.h"

using telsoren::widgets::FourWayPad;

class tst_FourWayPad : public QObject {
    Q_OBJECT

private slots:
    void clickOnArrowSteps_data();
    void clickOnArrowSteps();
    void arrowKeysOnlyWhenEnabled();
};

void tst_FourWayPad::clickOnArrowSteps_data()
{
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // Up raises Y and down lowers it, so Y counts upward, opposite to screen y.
    QTest::addRow("up") << QPoint(40, 5) << 0 << 1;
    QTest::addRow("down") << QPoint(40, 75) << 0 << -1;
    QTest::addRow("left") << QPoint(5, 40) << -1 << 0;
    QTest::addRow("right") << QPoint(75, 40) << 1 << 0;
    QTest::addRow("hub does nothing") << QPoint(40, 40) << 0 << 0;
}

void tst_FourWayPad::clickOnArrowSteps()
{
    QFETCH(QPoint, where);
    QFETCH(int, x);
    QFETCH(int, y);
    FourWayPad pad;
    pad.resize(80, 80);
    QSignalSpy moved(&pad, &FourWayPad::PositionChanged);
    QTest::mouseClick(&pad, Qt::LeftButton, Qt::NoModifier, where);
    QCOMPARE(pad.X(), x);
    QCOMPARE(pad.Y(), y);
    // One signal for a step, none for the hub.
    QCOMPARE(moved.count(), (x != 0 || y != 0) ? 1 : 0);
}

void tst_FourWayPad::arrowKeysOnlyWhenEnabled()
{
    FourWayPad pad;
    pad.SetSteps(2, 3);
    // Arrow keys are ignored until enabled, so X stays 0.
    QTest::keyClick(&pad, Qt::Key_Right);
    QCOMPARE(pad.X(), 0);
    pad.SetArrowKeysEnabled(true);
    QTest::keyClick(&pad, Qt::Key_Right);
    QTest::keyClick(&pad, Qt::Key_Down);
    // After SetSteps(2, 3), Right adds 2 to X and Down takes 3 from Y.
    QCOMPARE(pad.X(), 2);
    QCOMPARE(pad.Y(), -3);
}

QTEST_MAIN(tst_FourWayPad)
#include "tst_four_way_pad.moc"

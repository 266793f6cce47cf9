/*
 * Tests LedBar: a position is clamped into its range, the count of lit segments follows the
 * position, and each segment takes the colour of the section it lies in, or the bar colour when
 * there are no sections.
 */
#include <QTest>

#include "widgets/led_bar.h"

using telsoren::widgets::LedBar;

class tst_LedBar : public QObject {
    Q_OBJECT

private slots:
    void positionIsHeldInRange_data();
    void positionIsHeldInRange();
    void segmentsTakeTheirSectionColour();
};

void tst_LedBar::positionIsHeldInRange_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("lit");
    // 800 lies below the minimum, so it clamps to 900 and no segment is lit.
    QTest::addRow("below the range") << 800.0 << 900.0 << 0;
    QTest::addRow("at the minimum") << 900.0 << 900.0 << 0;
    // 1200 spread over 24 segments is 50 per segment; 1500 is 600 above the minimum, so 600 / 50 =
    // 12 segments are lit.
    QTest::addRow("inside") << 1500.0 << 1500.0 << 12;
    QTest::addRow("at the maximum") << 2100.0 << 2100.0 << 24;
    QTest::addRow("above the range") << 65535.0 << 2100.0 << 24;
}

void tst_LedBar::positionIsHeldInRange()
{
    QFETCH(double, value);
    QFETCH(double, position);
    QFETCH(int, lit);
    LedBar bar;
    bar.SetRange(900, 2100);
    bar.SetSegmentCount(24);
    bar.SetPosition(value);
    QCOMPARE(bar.Position(), position);
    QCOMPARE(bar.LitSegments(), lit);

    // Narrowing the range pulls a held position along.
    bar.SetRange(1000, 1200);
    // Whichever row set it, 900, 1500 or 2100 must come back inside 1000 to 1200.
    QVERIFY(bar.Position() >= 1000 && bar.Position() <= 1200);
}

void tst_LedBar::segmentsTakeTheirSectionColour()
{
    const QColor yellow(255, 255, 0);
    const QColor lime(0, 255, 0);
    const QColor plain(10, 20, 30);
    LedBar bar(Qt::Vertical);
    bar.SetRange(900, 2100);
    bar.SetSegmentCount(24);  // 50 per segment, so the section ends fall on segment edges
    bar.SetBarColor(plain);
    // Without sections, every segment takes the bar colour.
    QCOMPARE(bar.SegmentColor(0), plain);
    bar.SetSections({{900, 1000, yellow}, {1000, 2000, lime}, {2000, 2100, yellow}});
    // Segment 1 spans 950 to 1000 and is yellow; segment 2 spans 1000 to 1050 and is lime; segment
    // 22 starts at 2000 and turns yellow again.
    QCOMPARE(bar.SegmentColor(0), yellow);
    QCOMPARE(bar.SegmentColor(1), yellow);
    QCOMPARE(bar.SegmentColor(2), lime);
    QCOMPARE(bar.SegmentColor(21), lime);
    QCOMPARE(bar.SegmentColor(22), yellow);
    QCOMPARE(bar.SegmentColor(23), yellow);
}

QTEST_MAIN(tst_LedBar)
#include "tst_led_bar.moc"

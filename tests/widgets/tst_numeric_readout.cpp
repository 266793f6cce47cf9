/*
 * Tests NumericReadout. Its text is the value at a fixed number of decimals, followed by the unit
 * after a space when there is one. Its colours are read from the palette's Base and Text roles,
 * and SetColors writes them there.
 */
#include <QTest>

#include "widgets/numeric_readout.h"

using telsoren::widgets::NumericReadout;

class tst_NumericReadout : public QObject {
    Q_OBJECT

private slots:
    void formatsValue_data();
    void formatsValue();
    void colorsComeFromThePalette();
};

void tst_NumericReadout::formatsValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    // Zero decimals give no decimal point.
    QTest::addRow("integer") << -32768.0 << 0 << ""
                             << "-32768";
    // 11.106 rounds to 11.11 at two decimals.
    QTest::addRow("two decimals rounds") << 11.106 << 2 << ""
                                         << "11.11";
    QTest::addRow("pads decimals") << 3.0 << 3 << ""
                                   << "3.000";
    // Ten decimals pad 116.397428 with trailing zeros.
    QTest::addRow("ten decimals") << 116.397428 << 10 << ""
                                  << "116.3974280000";
    // The unit follows the number after one space.
    QTest::addRow("with unit") << 12.5 << 2 << "V"
                               << "12.50 V";
}

void tst_NumericReadout::formatsValue()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    NumericReadout readout;
    readout.SetPrecision(decimals);
    readout.SetUnit(unit);
    readout.SetValue(value);
    QCOMPARE(readout.Text(), text);
    // Value() keeps the number as set, while Text() shows it rounded.
    QCOMPARE(readout.Value(), value);
}

void tst_NumericReadout::colorsComeFromThePalette()
{
    // The main window recolours readouts through their palettes.
    NumericReadout readout;
    QPalette colors = readout.palette();
    colors.setColor(QPalette::Base, QColor(1, 2, 3));
    colors.setColor(QPalette::Text, QColor(4, 5, 6));
    readout.setPalette(colors);
    // The getters read the palette, so colours set straight on it show through.
    QCOMPARE(readout.BackgroundColor(), QColor(1, 2, 3));
    QCOMPARE(readout.FontColor(), QColor(4, 5, 6));
    // The first argument goes to Base (background), the second to Text (font).
    readout.SetColors(Qt::black, Qt::white);
    QCOMPARE(readout.palette().color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(readout.palette().color(QPalette::Text), QColor(Qt::white));
}

QTEST_MAIN(tst_NumericReadout)
#include "tst_numeric_readout.moc"

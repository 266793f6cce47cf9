/*
 * Checks the text shown for floating-point values. A single is widened to double and then written
 * like a double, with at most 15 significant digits and with trailing zeros and a bare point
 * dropped. Values from 0.0001 up to just below 1E15 come out in fixed notation; others come out as
 * a mantissa, E, and an exponent with a sign only when negative and no padding. Infinities and NaN
 * print as INF, -INF and NAN.
 */
#include <QtTest>
#include <bit>
#include <cmath>
#include <limits>

#include "link/general_float_text.h"

using telsoren::link::GeneralFloatText;
using telsoren::link::GeneralRealText;

class tst_GeneralFloatText : public QObject {
    Q_OBJECT
private slots:
    void singles_data();
    void singles();
    void doubles_data();
    void doubles();
};

void tst_GeneralFloatText::singles_data()
{
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QString>("text");
    // The single 0x3F8CCCCD is 1.10000002384185791015625 once widened; 15 significant digits round
    // that to 1.10000002384186, not 1.1.
    QTest::addRow("1.1 widened exactly") << 0x3F8CCCCDu << "1.10000002384186";
    QTest::addRow("1.5") << 0x3FC00000u << "1.5";
    QTest::addRow("minus 1.5") << 0xBFC00000u << "-1.5";
    QTest::addRow("zero") << 0x00000000u << "0";
    // Negative zero prints without its sign.
    QTest::addRow("negative zero") << 0x80000000u << "0";
    QTest::addRow("integer keeps no point") << 0x42C80000u << "100";
    QTest::addRow("infinity") << 0x7F800000u << "INF";
    QTest::addRow("minus infinity") << 0xFF800000u << "-INF";
    QTest::addRow("nan") << 0x7FC00000u << "NAN";
    // 0.00001 has no exact single: its widened value has 15 significant digits of its own.
    QTest::addRow("0.00001 as a single") << std::bit_cast<quint32>(0.00001f) << "9.99999974737875E-6";
    QTest::addRow("largest single") << 0x7F7FFFFFu << "3.40282346638529E38";
    QTest::addRow("0.25") << 0x3E800000u << "0.25";
}

void tst_GeneralFloatText::singles()
{
    QFETCH(quint32, bits);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(GeneralFloatText(std::bit_cast<float>(bits))), text);
}

void tst_GeneralFloatText::doubles_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addRow("1E-5") << 0.00001 << "1E-5";
    QTest::addRow("fixed from 0.0001") << 0.0001 << "0.0001";
    // 0.0000999 lies below 0.0001, so it switches to scientific notation: 9.99E-5.
    QTest::addRow("just below 0.0001") << 0.0000999 << "9.99E-5";
    QTest::addRow("fixed below 1e15") << 999999999999999.0 << "999999999999999";
    QTest::addRow("scientific from 1e15") << 1e15 << "1E15";
    QTest::addRow("rounding carries into the exponent") << 9.9999999999999999e14 << "1E15";
    // The digit after the fifteenth is 6, so the kept digits 0.123456789012345 round up to end in
    // 6.
    QTest::addRow("15 digits, rounded") << 0.1234567890123456789 << "0.123456789012346";
    QTest::addRow("negative scientific") << -2.5e-7 << "-2.5E-7";
    QTest::addRow("large exponent") << 1.25e300 << "1.25E300";
}

void tst_GeneralFloatText::doubles()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(GeneralRealText(value)), text);
}

QTEST_APPLESS_MAIN(tst_GeneralFloatText)
#include "tst_general_float_text.moc"

#include <QTest>
#include <limits>

#include "widgets/attitude_indicator.h"

using telsoren::widgets::AttitudeIndicator;

class tst_AttitudeIndicator : public QObject {
    Q_OBJECT

private slots:
    void valuesHaveTwoDecimals_data();
    void valuesHaveTwoDecimals();
    void readoutsNameTheirAngles();
    void ignoresValuesThatAreNotNumbers();
};

void tst_AttitudeIndicator::valuesHaveTwoDecimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addRow("zero") << 0.0 << "0.00";
    QTest::addRow("small negative keeps its zero") << -0.5 << "-0.50";
    QTest::addRow("rounds") << 123.456 << "123.46";
    QTest::addRow("large") << 35999.0 << "35999.00";
}

void tst_AttitudeIndicator::valuesHaveTwoDecimals()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(AttitudeIndicator::FormatValue(value), text);
}

void tst_AttitudeIndicator::readoutsNameTheirAngles()
{
    AttitudeIndicator horizon;
    horizon.SetRoll(-10);
    horizon.SetPitch(5.5);
    horizon.SetCourse(359.99);
    QCOMPARE(horizon.RollText(), QStringLiteral("Roll -10.00"));
    QCOMPARE(horizon.PitchText(), QStringLiteral("Pitch 5.50"));
    QCOMPARE(horizon.CourseText(), QStringLiteral("Yaw 359.99"));
    QCOMPARE(horizon.DeviationText(), QStringLiteral("Dev. 0.00"));
    horizon.SetSkyColor(QColor(180, 128, 255));
    QCOMPARE(horizon.SkyColor(), QColor(180, 128, 255));
}

void tst_AttitudeIndicator::ignoresValuesThatAreNotNumbers()
{
    AttitudeIndicator horizon;
    horizon.resize(200, 200);
    horizon.SetPitch(7);
    horizon.SetPitch(std::numeric_limits<double>::quiet_NaN());
    horizon.SetRoll(std::numeric_limits<double>::infinity());
    QCOMPARE(horizon.Pitch(), 7.0);
    QCOMPARE(horizon.Roll(), 0.0);
    QVERIFY(!horizon.grab().isNull());
}

QTEST_MAIN(tst_AttitudeIndicator)
#include "tst_attitude_indicator.moc"

/*
 * Tests AttitudeIndicator: how it formats and names its readouts, that it drops angles that are
 * not finite, and how much it repaints when a value changes. The paint tests share one pattern.
 * They show the widget, render it whole into an image, change values and wait for Paints() to
 * rise. Then they render only the LastPaint() region over that image and compare the result with a
 * fresh grab. Equality means the partial repaint left the screen as a whole paint with the new
 * values would.
 */
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>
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
    void valuePaintsOnlyItsParts_data();
    void valuePaintsOnlyItsParts();
    void heldReadoutsShowTheirNumbersOnRelease();
    void discFollowsToWithinAPixel_data();
    void discFollowsToWithinAPixel();
    void horizonStaysInsideItsDisc_data();
    void horizonStaysInsideItsDisc();
};

void tst_AttitudeIndicator::valuesHaveTwoDecimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addRow("zero") << 0.0 << "0.00";
    // -0.5 must show as "-0.50": the sign and the leading zero both stay.
    QTest::addRow("small negative keeps its zero") << -0.5 << "-0.50";
    // 123.456 rounds at the second decimal to 123.46.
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
    // Each readout is a caption followed by FormatValue of its angle; the course is captioned
    // "Yaw".
    QCOMPARE(horizon.RollText(), QStringLiteral("Roll -10.00"));
    QCOMPARE(horizon.PitchText(), QStringLiteral("Pitch 5.50"));
    QCOMPARE(horizon.CourseText(), QStringLiteral("Yaw 359.99"));
    // Deviation was never set, so its readout shows the default 0.00.
    QCOMPARE(horizon.DeviationText(), QStringLiteral("Dev. 0.00"));
    horizon.SetSkyColor(QColor(180, 128, 255));
    QCOMPARE(horizon.SkyColor(), QColor(180, 128, 255));
}

void tst_AttitudeIndicator::ignoresValuesThatAreNotNumbers()
{
    AttitudeIndicator horizon;
    horizon.resize(200, 200);
    horizon.SetPitch(7);
    // NaN and infinity are dropped: pitch keeps the 7 set before it, and roll keeps its starting
    // 0.
    horizon.SetPitch(std::numeric_limits<double>::quiet_NaN());
    horizon.SetRoll(std::numeric_limits<double>::infinity());
    QCOMPARE(horizon.Pitch(), 7.0);
    QCOMPARE(horizon.Roll(), 0.0);
    // Painting after the rejected values must still give an image.
    QVERIFY(!horizon.grab().isNull());
}

void tst_AttitudeIndicator::valuePaintsOnlyItsParts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("disc");
    QTest::addColumn<bool>("tape");
    // Each row names a setter, then says whether the disc centre and the tape middle must fall in
    // the repainted region.
    QTest::addRow("roll turns the disc") << "roll" << true << false;
    QTest::addRow("pitch moves the disc") << "pitch" << true << false;
    QTest::addRow("course moves the tape") << "course" << false << true;
    QTest::addRow("deviation is a readout alone") << "deviation" << false << false;
}

// A new value paints its readout and the instrument it moves, nothing else; and what that partial paint
// leaves is what a whole paint with the new values shows.
void tst_AttitudeIndicator::valuePaintsOnlyItsParts()
{
    QFETCH(QString, value);
    QFETCH(bool, disc);
    QFETCH(bool, tape);
    AttitudeIndicator horizon;
    horizon.resize(350, 350);
    horizon.SetRoll(12.5);
    horizon.SetPitch(-7);
    horizon.SetCourse(100);
    horizon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&horizon));
    // Polls until the first paint has happened, so the image and `before` start from a painted
    // widget.
    QTRY_VERIFY(horizon.Paints() > 0);
    QImage shown(horizon.size(), QImage::Format_ARGB32_Premultiplied);
    horizon.render(&shown);
    const int before = horizon.Paints();

    // Mapping row names to member-function pointers lets one body drive each setter; -33.25
    // differs from every starting value, so each call is a real change.
    const QMap<QString, void (AttitudeIndicator::*)(double)> setters = {
        {"roll", &AttitudeIndicator::SetRoll},
        {"pitch", &AttitudeIndicator::SetPitch},
        {"course", &AttitudeIndicator::SetCourse},
        {"deviation", &AttitudeIndicator::SetDeviation}};
    (horizon.*setters.value(value))(-33.25);
    QTRY_VERIFY(horizon.Paints() > before);
    const QRegion painted = horizon.LastPaint();
    const QPoint centre(175, 175);  // the middle of the disc
    QCOMPARE(painted.contains(centre), disc);
    // y works out to 350 - 35 - 11 = 304, near the bottom edge, where the course tape is drawn.
    const QPoint tapeMiddle(175, 350 - 35 - 11);
    QCOMPARE(painted.contains(tapeMiddle), tape);
    // A region shorter than the widget shows that no setter fell back to repainting everything.
    QVERIFY(painted.boundingRect().height() < 350);

    QPainter over(&shown);
    // The region is the source clip and its top-left the target offset, so only the repainted
    // pixels land in shown, each at its own place.
    horizon.render(&over, painted.boundingRect().topLeft(), painted);
    over.end();
    const QImage whole = horizon.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shown, whole);
}

// While held, a new roll turns the disc but leaves its number; the release paints the number's box alone,
// not its caption, and every partial paint leaves what a whole paint with the same values shows.
void tst_AttitudeIndicator::heldReadoutsShowTheirNumbersOnRelease()
{
    AttitudeIndicator horizon;
    horizon.resize(350, 350);
    horizon.SetRoll(12.5);
    horizon.SetPitch(-7);
    horizon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&horizon));
    QTRY_VERIFY(horizon.Paints() > 0);
    QImage shown(horizon.size(), QImage::Format_ARGB32_Premultiplied);
    horizon.render(&shown);
    // Copies a repainted region from the widget into shown at the same position; the painter ends
    // when the lambda returns.
    auto paintOver = [&](const QRegion& painted) {
        QPainter over(&shown);
        horizon.render(&over, painted.boundingRect().topLeft(), painted);
    };
    const QPoint discCentre(175, 175);
    const QPoint rollCaption(10, 6);
    const QPoint rollNumber(60, 30);

    // While held, angle changes still move the disc, but the readout text stays as it was.
    horizon.HoldReadouts(true);
    int before = horizon.Paints();
    horizon.SetRoll(-20);
    horizon.SetPitch(3);
    QTRY_VERIFY(horizon.Paints() > before);
    QVERIFY(horizon.LastPaint().contains(discCentre));
    // The roll number box is left out of the held repaint, and RollText still gives the old 12.50
    // while Roll() already holds -20.
    QVERIFY(!horizon.LastPaint().contains(rollNumber));
    QCOMPARE(horizon.Roll(), -20.0);
    QCOMPARE(horizon.RollText(), QStringLiteral("Roll 12.50"));
    paintOver(horizon.LastPaint());

    before = horizon.Paints();
    // Releasing repaints the number boxes alone: not the captions, and not the disc, which already
    // shows the new angles.
    horizon.HoldReadouts(false);
    QTRY_VERIFY(horizon.Paints() > before);
    const QRegion painted = horizon.LastPaint();
    QVERIFY(painted.contains(rollNumber));
    QVERIFY(!painted.contains(rollCaption));
    QVERIFY(!painted.contains(discCentre));
    QCOMPARE(horizon.RollText(), QStringLiteral("Roll -20.00"));
    QCOMPARE(horizon.PitchText(), QStringLiteral("Pitch 3.00"));
    paintOver(painted);

    const QImage whole = horizon.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shown, whole);
}

void tst_AttitudeIndicator::discFollowsToWithinAPixel_data()
{
    QTest::addColumn<double>("roll");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<bool>("moves");
    // A 350 px instrument: radius 122 px, 3.05 px a degree of pitch; a degree of roll moves the rim 2.13 px.
    QTest::addRow("roll by 0.4 px") << 12.7 << -7.0 << false;
    QTest::addRow("pitch by 0.6 px") << 12.5 << -7.2 << false;
    // Roll +0.2° moves the rim 0.2 × 2.13 ≈ 0.43 px, and pitch -0.2° moves it 0.2 × 3.05 = 0.61
    // px; together that is about 1.04 px, enough to redraw.
    QTest::addRow("together 1.0 px") << 12.7 << -7.2 << true;
    // +0.5° of roll is 0.5 × 2.13 ≈ 1.07 px, so the disc redraws.
    QTest::addRow("roll by a pixel") << 13.0 << -7.0 << true;
    // 372.5° is the same angle as 12.5°, so no point of the disc moves.
    QTest::addRow("across the wrap") << 12.5 + 360 << -7.0 << false;
}

// A new angle repaints the disc only when some point of it moves by a pixel; its number always shows.
void tst_AttitudeIndicator::discFollowsToWithinAPixel()
{
    QFETCH(double, roll);
    QFETCH(double, pitch);
    QFETCH(bool, moves);
    AttitudeIndicator horizon;
    horizon.resize(350, 350);
    horizon.SetRoll(12.5);
    horizon.SetPitch(-7);
    horizon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&horizon));
    QTRY_VERIFY(horizon.Paints() > 0);
    QImage shown(horizon.size(), QImage::Format_ARGB32_Premultiplied);
    horizon.render(&shown);
    const int before = horizon.Paints();
    horizon.SetRoll(roll);
    horizon.SetPitch(pitch);
    // This holds in every row: the disc has either redrawn at the new angles or stays within a
    // pixel of them.
    QCOMPARE(horizon.DiscWithinAPixel(roll, pitch), true);
    // A paint must come even when the disc stays, because the roll number changes.
    QTRY_VERIFY(horizon.Paints() > before);
    QCOMPARE(horizon.LastPaint().contains(QPoint(175, 175)), moves);
    // The disc keeps the angles it was drawn at until a change reaches a pixel, while Roll()
    // always takes the new value.
    QCOMPARE(horizon.DiscRoll(), moves ? roll : 12.5);
    QCOMPARE(horizon.DiscPitch(), moves ? pitch : -7.0);
    QCOMPARE(horizon.Roll(), roll);

    QPainter over(&shown);
    horizon.render(&over, horizon.LastPaint().boundingRect().topLeft(), horizon.LastPaint());
    over.end();
    const QImage whole = horizon.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shown, whole);
}

void tst_AttitudeIndicator::horizonStaysInsideItsDisc_data()
{
    QTest::addColumn<double>("roll");
    QTest::addColumn<double>("pitch");
    QTest::addRow("level: the 40 and 45 marks meet the rim") << 0.0 << 0.0;
    QTest::addRow("banked and climbing") << 30.0 << 12.5;
    QTest::addRow("steep left, diving") << -60.0 << -33.0;
    QTest::addRow("inverted, nose up") << 170.0 << 80.0;
    QTest::addRow("on its side") << 90.0 << 42.5;
}

// The ladder and its numbers are cut to the disc without the round clip: nothing may reach past the bezel.
void tst_AttitudeIndicator::horizonStaysInsideItsDisc()
{
    QFETCH(double, roll);
    QFETCH(double, pitch);
    AttitudeIndicator horizon;
    horizon.resize(350, 350);
    horizon.SetRoll(roll);
    horizon.SetPitch(pitch);
    // The widget is never shown; render paints straight into the image.
    QImage shown(horizon.size(), QImage::Format_ARGB32_Premultiplied);
    horizon.render(&shown);

    // Where a 350 x 350 instrument puts its disc; the bezel reaches 1.5 px past the rim.
    const QPointF centre(175, 161);
    const double radius = 122;
    const QColor background(40, 40, 44);
    int checked = 0;
    // Only rows above the disc centre are scanned.
    for (int y = 0; y < static_cast<int>(centre.y()); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            // Distance is taken from each pixel's centre, hence the +0.5.
            const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            // Checks a ring from 125 to 142 px out: clear of the bezel's 1.5 px past the rim and
            // its edge, and below the readouts at the top.
            if (distance < radius + 3 || distance > radius + 20 || y < 40) {
                continue;  // the disc, the bezel, or beside the readouts
            }
            ++checked;
            // Any pixel in the ring that is not the background colour is paint that escaped the
            // disc.
            if (shown.pixelColor(x, y) != background) {
                QFAIL(qPrintable(QStringLiteral("painted outside the disc at %1,%2").arg(x).arg(y)));
            }
        }
    }
    // The count makes sure a wrong centre or radius cannot pass by skipping every pixel.
    QVERIFY(checked > 1000);
}

QTEST_MAIN(tst_AttitudeIndicator)
#include "tst_attitude_indicator.moc"

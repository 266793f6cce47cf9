#include <QTest>
#include <cmath>
#include <numbers>

#include "views/attitude/scene_math.h"

using namespace telsoren::views;

namespace {

constexpr double kTolerance = 1e-9;

bool Near(const Vec3& a, const Vec3& b, double tolerance = kTolerance) { return (a - b).Length() < tolerance; }

const Vec3 kNose{1, 0, 0};
const Vec3 kLeftWing{0, 1, 0};
const Vec3 kUp{0, 0, 1};

}  // namespace

Q_DECLARE_METATYPE(telsoren::views::Vec3)

class tst_SceneMath : public QObject {
    Q_OBJECT

private slots:
    void rotationTurnsClockwiseSeenFromAxis();
    void attitudeMovesAircraftAxes_data();
    void attitudeMovesAircraftAxes();
    void textSwings_data();
    void textSwings();
};

void tst_SceneMath::rotationTurnsClockwiseSeenFromAxis()
{
    // Seen from +Z (above), a positive angle carries +X towards −Y.
    QVERIFY(Near(Rotation(Axis::Z, 90) * kNose, {0, -1, 0}));
    QVERIFY(Near(Rotation(Axis::X, 90) * kLeftWing, {0, 0, -1}));
    QVERIFY(Near(Rotation(Axis::Y, 90) * kUp, {-1, 0, 0}));
    // Own angles apply X first, then Y, then Z: the wing goes down by X and stays there under Z (turning Z
    // first would carry it to +X instead).
    QVERIFY(Near(EulerRotation({90, 0, 90}) * kLeftWing, {0, 0, -1}));
}

void tst_SceneMath::attitudeMovesAircraftAxes_data()
{
    QTest::addColumn<double>("angleX");
    QTest::addColumn<double>("angleY");
    QTest::addColumn<double>("angleZ");
    QTest::addColumn<Vec3>("nose");
    QTest::addColumn<Vec3>("leftWing");
    const double s30 = 0.5;
    const double c30 = std::sqrt(3.0) / 2;
    QTest::addRow("level") << 0.0 << 0.0 << 0.0 << kNose << kLeftWing;
    QTest::addRow("yaw 90 turns the nose clockwise from above")
        << 0.0 << 0.0 << 90.0 << Vec3{0, -1, 0} << Vec3{1, 0, 0};
    // Roll enters negated about X: a positive roll raises the left wing (banks right).
    QTest::addRow("roll 30 banks right") << 30.0 << 0.0 << 0.0 << kNose << Vec3{0, c30, s30};
    QTest::addRow("pitch 30 raises the nose") << 0.0 << 30.0 << 0.0 << Vec3{c30, 0, s30} << kLeftWing;
    // Roll after yaw turns about the yawed nose, not the scene's X.
    QTest::addRow("yaw 90 then roll 30") << 30.0 << 0.0 << 90.0 << Vec3{0, -1, 0} << Vec3{c30, 0, s30};
    // Pitch comes last, about the rolled wing axis: the nose leaves the vertical plane.
    QTest::addRow("roll 90 then pitch 30") << 90.0 << 30.0 << 0.0 << Vec3{c30, -s30, 0} << kUp;
}

void tst_SceneMath::attitudeMovesAircraftAxes()
{
    QFETCH(double, angleX);
    QFETCH(double, angleY);
    QFETCH(double, angleZ);
    QFETCH(Vec3, nose);
    QFETCH(Vec3, leftWing);
    const Mat3 attitude = AttitudeRotation(angleX, angleY, angleZ);
    const Vec3 gotNose = attitude * kNose;
    const Vec3 gotWing = attitude * kLeftWing;
    QVERIFY2(Near(gotNose, nose),
             qPrintable(QStringLiteral("nose %1 %2 %3").arg(gotNose.x).arg(gotNose.y).arg(gotNose.z)));
    QVERIFY2(Near(gotWing, leftWing),
             qPrintable(QStringLiteral("wing %1 %2 %3").arg(gotWing.x).arg(gotWing.y).arg(gotWing.z)));
}

void tst_SceneMath::textSwings_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("angle");
    QTest::addRow("start") << 0.0 << 30.0;
    QTest::addRow("half way out") << 2.5 << 45.0;
    QTest::addRow("far end") << 5.0 << 60.0;
    QTest::addRow("coming back") << 7.5 << 45.0;
    QTest::addRow("back at start") << 10.0 << 30.0;
    QTest::addRow("second loop") << 13.75 << 52.5;
}

void tst_SceneMath::textSwings()
{
    QFETCH(double, seconds);
    QFETCH(double, angle);
    QCOMPARE(TextSwingAngle(seconds), angle);
}

QTEST_MAIN(tst_SceneMath)
#include "tst_scene_math.moc"

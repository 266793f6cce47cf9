#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "views/attitude/scene_math.h"
#include "views/attitude/scene_view.h"

using namespace telsoren::views;

namespace {

constexpr double kTolerance = 1e-9;

bool Near(const Vec3& a, const Vec3& b, double tolerance = kTolerance) { return (a - b).Length() < tolerance; }

double AngleBetween(const Vec3& a, const Vec3& b)
{
    return std::acos(std::clamp(a.Normalized().Dot(b.Normalized()), -1.0, 1.0)) * 180 / std::numbers::pi;
}

const Vec3 kNose{1, 0, 0};
const Vec3 kLeftWing{0, 1, 0};
const Vec3 kUp{0, 0, 1};

}  // namespace

// The scene the attitude window's 3-D view is built on: the aircraft, the light and the camera.
class tst_SceneView : public QObject {
    Q_OBJECT

private slots:
    void attitudeDependsOnlyOnCurrentAngles();
    void sceneStandsAsPlaced();
};

void tst_SceneView::attitudeDependsOnlyOnCurrentAngles()
{
    SceneView view;
    view.SetAttitude(40, -20, 170);
    view.SetAttitude(5, 10, 15);
    const Mat3 expected = AttitudeRotation(5, 10, 15);
    for (const Vec3& axis : {kNose, kLeftWing, kUp}) {
        QVERIFY(Near(view.Plane().rotation * axis, expected * axis, 1e-6));
    }
    QCOMPARE(view.Plane().name, std::string("Dummy_plane"));
    QVERIFY(Near(view.Plane().position, {0, 0, 5}));
    QCOMPARE(view.Plane().scale, 2.0);
}

void tst_SceneView::sceneStandsAsPlaced()
{
    SceneView view;
    view.resize(400, 350);
    // The light sits in front, left and above, and its own rotation points it back at the room.
    const Vec3 lightPosition{-5.37957, -6.40786, 3.43963};
    QVERIFY(AngleBetween(view.LightDirection(), Vec3{} - lightPosition) < 5);
    // The camera on its pivots looks at the aircraft from above.
    const Placement camera = view.Camera().World();
    const Vec3 forward = camera.linear * Vec3{0, 1, 0};
    QVERIFY(AngleBetween(forward, view.Plane().position - camera.translation) < 5);
    QVERIFY(camera.translation.z > view.Plane().position.z);
    QCOMPARE(view.Camera().position.y, -21.0);
}

QTEST_MAIN(tst_SceneView)
#include "tst_scene_view.moc"

/*
 * Builds the quadcopter mesh from simple solids: boxes, cylinders, flat discs and a pyramid wedge.
 * Each helper reads the vertex count before appending its own vertices, then adds faces that index
 * from that base. BuildQuadcopterMesh places the body, canopy and nose, then four arms with motors
 * and propeller discs, and finally scales every vertex uniformly. Closed solids list their corners
 * so the winding faces outward; discs are added open so they show from both sides.
 */
#include "views/attitude/quad_model.h"

#include <numbers>

namespace telsoren::views {

namespace {

void AddFace(Mesh& mesh, std::vector<int> corners, const QColor& color, bool closed = true)
{
    mesh.faces.push_back({std::move(corners), color, closed});
}

// A box with the given centre and half sizes, turned by `yaw` degrees about Z.
void AddBox(Mesh& mesh, const Vec3& centre, const Vec3& half, double yaw, const QColor& color)
{
    const Mat3 turn = Rotation(Axis::Z, yaw);
    const int base = static_cast<int>(mesh.vertices.size());
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i picks the x sign, bit 1 the y sign and bit 2 the z sign, so corner 0 is
        // (-,-,-), 3 is (+,+,-) and 7 is (+,+,+). The face lists below rely on this numbering.
        const Vec3 corner{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
        mesh.vertices.push_back(centre + turn * corner);
    }
    const int b = base;
    AddFace(mesh, {b + 0, b + 2, b + 3, b + 1}, color);  // bottom
    AddFace(mesh, {b + 4, b + 5, b + 7, b + 6}, color);  // top
    AddFace(mesh, {b + 0, b + 1, b + 5, b + 4}, color);  // -y
    AddFace(mesh, {b + 2, b + 6, b + 7, b + 3}, color);  // +y
    AddFace(mesh, {b + 0, b + 4, b + 6, b + 2}, color);  // -x
    AddFace(mesh, {b + 1, b + 3, b + 7, b + 5}, color);  // +x
}

void AddCylinder(Mesh& mesh, const Vec3& bottomCentre, double radius, double height, int sides, const QColor& side,
                 const QColor& top)
{
    const int base = static_cast<int>(mesh.vertices.size());
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * i / sides;
        const Vec3 rim{radius * std::cos(a), radius * std::sin(a), 0};
        mesh.vertices.push_back(bottomCentre + rim);
        mesh.vertices.push_back(bottomCentre + rim + Vec3{0, 0, height});
    }
    std::vector<int> topFace;
    std::vector<int> bottomFace;
    for (int i = 0; i < sides; ++i) {
        // j wraps to 0 on the last side, so the final side quad joins the last rim pair to the
        // first and closes the tube.
        const int j = (i + 1) % sides;
        AddFace(mesh, {base + 2 * i, base + 2 * j, base + 2 * j + 1, base + 2 * i + 1}, side);
        topFace.push_back(base + 2 * i + 1);
        // Inserting at the front reverses the rim order. The bottom cap therefore winds opposite
        // to the top and faces down, away from the solid.
        bottomFace.insert(bottomFace.begin(), base + 2 * i);
    }
    AddFace(mesh, topFace, top);
    AddFace(mesh, bottomFace, side);
}

void AddDisc(Mesh& mesh, const Vec3& centre, double radius, int sides, const QColor& color)
{
    const int base = static_cast<int>(mesh.vertices.size());
    std::vector<int> corners;
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * i / sides;
        mesh.vertices.push_back(centre + Vec3{radius * std::cos(a), radius * std::sin(a), 0});
        corners.push_back(base + i);
    }
    // Open (closed = false), so the propeller disc is never culled and is drawn from above and
    // below.
    AddFace(mesh, corners, color, false);
}

// A wedge on the nose pointing along +X.
void AddNoseWedge(Mesh& mesh, double fromX, double toX, double halfWidth, double halfHeight, const QColor& color)
{
    const int b = static_cast<int>(mesh.vertices.size());
    mesh.vertices.push_back({fromX, -halfWidth, -halfHeight});
    mesh.vertices.push_back({fromX, halfWidth, -halfHeight});
    mesh.vertices.push_back({fromX, halfWidth, halfHeight});
    mesh.vertices.push_back({fromX, -halfWidth, halfHeight});
    // Apex on the X axis at toX. The four triangles below join each edge of the base rectangle to
    // it.
    mesh.vertices.push_back({toX, 0, 0});
    AddFace(mesh, {b + 0, b + 3, b + 2, b + 1}, color);
    AddFace(mesh, {b + 0, b + 1, b + 4}, color);
    AddFace(mesh, {b + 1, b + 2, b + 4}, color);
    AddFace(mesh, {b + 2, b + 3, b + 4}, color);
    AddFace(mesh, {b + 3, b + 0, b + 4}, color);
}

}  // namespace

Mesh BuildQuadcopterMesh()
{
    Mesh mesh;
    const QColor body(88, 92, 104);
    const QColor canopy(40, 120, 220);
    const QColor arm(60, 60, 64);
    const QColor front(230, 40, 30);
    const QColor motor(190, 190, 200);
    const QColor motorTop(120, 120, 130);

    AddBox(mesh, {0, 0, 0}, {0.36, 0.24, 0.08}, 0, body);
    AddBox(mesh, {0.02, 0, 0.12}, {0.22, 0.15, 0.04}, 0, canopy);
    AddNoseWedge(mesh, 0.36, 0.62, 0.12, 0.06, front);

    constexpr double kArmLength = 1.0;
    for (int i = 0; i < 4; ++i) {
        const double angle = 45 + 90 * i;  // front-right, back-right, back-left, front-left (clockwise)
        const Vec3 direction = Rotation(Axis::Z, angle) * Vec3{1, 0, 0};
        // With Rotation's clockwise sense, the arms at 45° and 315° point to +X. Only these two
        // front arms and their props get the red colour.
        const bool atFront = direction.x > 0;
        // The box is centred half way along the arm and turned by the arm's angle, so its long
        // half size spans from the hub to the tip.
        AddBox(mesh, direction * (kArmLength / 2), {kArmLength / 2, 0.045, 0.035}, angle, atFront ? front : arm);
        const Vec3 tip = direction * kArmLength;
        // The motor starts 0.04 below the arm centre, so the top of the 0.16-high cylinder is at
        // 0.12. The disc at 0.14 sits just above it.
        AddCylinder(mesh, tip + Vec3{0, 0, -0.04}, 0.09, 0.16, 8, motor, motorTop);
        // The alpha below 255 makes the props translucent. DrawMesh also draws such faces without
        // a pen.
        const QColor prop = atFront ? QColor(255, 70, 50, 110) : QColor(200, 200, 210, 90);
        AddDisc(mesh, tip + Vec3{0, 0, 0.14}, 0.42, 16, prop);
    }
    // Scaling after assembly keeps all the figures above in arm units: an arm tip at 1.0 ends up
    // at 1.3.
    constexpr double kSize = 1.3;
    for (Vec3& vertex : mesh.vertices) {
        vertex = vertex * kSize;
    }
    return mesh;
}

}  // namespace telsoren::views

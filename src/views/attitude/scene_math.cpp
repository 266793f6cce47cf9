/*
 * Implements the 3 × 3 matrix algebra and scene-graph placement used by the 3-D view. Rotation
 * builds a single-axis turn, and EulerRotation and AttitudeRotation compose such turns in fixed
 * orders. SceneNode chains its scaled local placement through its parents to reach world space.
 * TextSwingAngle turns elapsed seconds into the text's back-and-forth angle.
 */
#include "views/attitude/scene_math.h"

#include <numbers>

namespace telsoren::views {

Mat3 Mat3::operator*(const Mat3& o) const
{
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row i of this times column j of o. Applied to a vector, the product acts with o
            // first.
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        }
    }
    return r;
}

Vec3 Mat3::operator*(const Vec3& v) const
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Mat3 Mat3::Transposed() const
{
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = m[j][i];
        }
    }
    return r;
}

Mat3 Rotation(Axis axis, double degrees)
{
    // Right-handed matrices of the negated angle give the clockwise sense described in the header.
    const double a = -degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    Mat3 r;
    switch (axis) {
        case Axis::X:
            r.m = {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
            break;
        case Axis::Y:
            r.m = {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
            break;
        case Axis::Z:
            r.m = {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
            break;
    }
    return r;
}

Mat3 EulerRotation(const Vec3& degrees)
{
    // The rightmost factor acts on a vector first, so X turns first, then Y, then Z, all about
    // fixed axes.
    return Rotation(Axis::Z, degrees.z) * Rotation(Axis::Y, degrees.y) * Rotation(Axis::X, degrees.x);
}

Mat3 AttitudeRotation(double angleX, double angleY, double angleZ)
{
    Mat3 orientation = Mat3::Identity();
    // Multiplying on the right makes each later turn act about the axes already turned, which
    // gives the Z, then X, then Y order of the header.
    orientation = orientation * Rotation(Axis::Z, angleZ);
    orientation = orientation * Rotation(Axis::X, -angleX);
    orientation = orientation * Rotation(Axis::Y, angleY);
    return orientation;
}

Placement SceneNode::Local() const
{
    Mat3 scaled = rotation;
    // Scale is folded into the matrix, so children inherit it through World. Position stays
    // unscaled because it is given in the parent's frame.
    for (auto& row : scaled.m) {
        for (double& value : row) {
            value *= scale;
        }
    }
    return {scaled, position};
}

Placement SceneNode::World() const { return parent ? parent->World() * Local() : Local(); }

double TextSwingAngle(double seconds)
{
    constexpr double kLeg = 5.0;
    // The second fmod folds negative times into 0 to 10: -1 s gives -1, plus 10 is 9.
    const double phase = std::fmod(std::fmod(seconds, 2 * kLeg) + 2 * kLeg, 2 * kLeg);
    // Example: 7 s gives phase 7 and forward (10 − 7) / 5 = 0.6, so the angle is 48°.
    const double forward = phase <= kLeg ? phase / kLeg : (2 * kLeg - phase) / kLeg;
    return 30.0 + 30.0 * forward;
}

}  // namespace telsoren::views

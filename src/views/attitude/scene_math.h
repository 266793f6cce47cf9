#pragma once

#include <array>
#include <cmath>
#include <string>

namespace telsoren::views {

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 Cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double Length() const { return std::sqrt(Dot(*this)); }
    Vec3 Normalized() const
    {
        const double length = Length();
        return length > 0 ? *this * (1.0 / length) : *this;
    }
};

struct Mat3 {
    std::array<std::array<double, 3>, 3> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

    static Mat3 Identity() { return {}; }
    Mat3 operator*(const Mat3& o) const;
    Vec3 operator*(const Vec3& v) const;
    Mat3 Transposed() const;
};

enum class Axis { X, Y, Z };

// The scene turns a positive angle clockwise when seen from the positive end of the axis, the habit of
// left-handed 3-D toolkits. With Z up that makes a growing yaw turn clockwise
// seen from above, like a compass course.
Mat3 Rotation(Axis axis, double degrees);

// An object's own rotation angles: first about X, then Y, then Z, each about the parent's axes.
Mat3 EulerRotation(const Vec3& degrees);

// The attitude of the aircraft pivot: from level, turn about Z by the yaw, then about the axis reached so
// far by the negated roll (X), then by the pitch (Y). Only the three current angles count.
Mat3 AttitudeRotation(double angleX, double angleY, double angleZ);

// Rotation, then translation: maps a child's coordinates into its parent's.
struct Placement {
    Mat3 linear;
    Vec3 translation;

    Placement operator*(const Placement& child) const
    {
        return {linear * child.linear, linear * child.translation + translation};
    }
    Vec3 Apply(const Vec3& v) const { return linear * v + translation; }
};

// A pivot of the scene: position and rotation in its parent, a uniform scale, an optional parent.
struct SceneNode {
    std::string name;
    const SceneNode* parent = nullptr;
    Vec3 position;
    Mat3 rotation;
    double scale = 1;

    Placement Local() const;
    Placement World() const;
};

// The text's swing: its Y angle goes from 30° to 60° in five seconds, back in five, for ever.
double TextSwingAngle(double seconds);

}  // namespace telsoren::views

// Rotation quaternion {x, y, z, w}.
//
// Products are Hamilton products with the left factor applied last:
// Rotate(v, a * b) == Rotate(Rotate(v, b), a).
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace Yx {

struct Euler;
struct Matrix44;

struct quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr quat() = default;
    constexpr quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr quat Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    constexpr bool operator==(const quat&) const = default;
    constexpr quat operator-() const { return {-x, -y, -z, -w}; }
    constexpr quat Conjugate() const { return {-x, -y, -z, w}; }
    constexpr vec3 Vector() const { return {x, y, z}; }

    static constexpr float Dot(const quat& a, const quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    float Length() const { return Sqrt(Dot(*this, *this)); }

    // Normalises in place and returns the former length; shorter than 1e-5
    // becomes the identity. w is clamped to [-1, 1] so that acos(w) is safe.
    float Normalize();

    // Hamilton product a * b (b applied first).
    static quat Multiply(const quat& a, const quat& b);
    // v rotated by the unit quaternion q (q v q*).
    static vec3 Rotate(const vec3& v, const quat& q);
    // v rotated by the conjugate of q: from world axes into q's local axes.
    static vec3 InverseRotate(const vec3& v, const quat& q) { return Rotate(v, q.Conjugate()); }

    // Rotation by angle (radians) about a unit axis.
    static quat FromAxisAngle(const vec3& axis, float radians);

    // q expressed in the frame of the rotation s: conj(s) * q * s.
    static quat ChangeFrame(const quat& q, const quat& s);

    // Spherical interpolation on the shorter arc (b negated when the dot
    // product is negative); at |dot| >= 0.999 linear, then normalised.
    static quat Slerp(const quat& a, const quat& b, float t);

    // Shortest-arc rotation turning unit vector from onto unit vector to.
    // Nearly opposite vectors (dot below -0.99925) give a half turn about an
    // axis perpendicular to from: fallbackAxis less its part along from.
    static quat FromTwoVectors(const vec3& to, const vec3& from, const vec3& fallbackAxis);
    // Shortest-arc rotation turning +Z onto the unit direction d; d.z below
    // -0.99925 gives the half turn about X, (1, 0, 0, 0).
    static quat FromToZ(const vec3& d);

    // The part of q that turns about the up axis (0, 1, 0).
    static quat TwistAboutAxis(const quat& q);
    // q's rotation with its angle multiplied by factor, about the same axis.
    static quat ScaleAngle(const quat& q, float factor);

    // Decodes a quaternion packed in 48 bits: three 15-bit components at bits
    // 46-32, 31-17 and 16-2, and at bits 1-0 the index of the dropped (largest)
    // component, which is rebuilt as sqrt(1 - sum of the others' squares).
    static quat UnpackSmallest3(uint32_t low32, uint16_t high16);

    // Euler angles in degrees; see euler.h for the order.
    static quat FromEuler(const Euler& angles);
    static Euler ToEuler(const quat& q);
    // Quaternion of the rotation rows of m.
    static quat FromMatrix(const Matrix44& m);
    // Turns +Z onto direction, then rolls about it so that the rotated up axis
    // comes as near as possible to up.
    static quat LookRotation(const vec3& direction, const vec3& up);
};

constexpr quat operator*(const quat& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr quat operator+(const quat& a, const quat& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr quat operator-(const quat& a, const quat& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline quat operator*(const quat& a, const quat& b) { return quat::Multiply(a, b); }
inline bool IsFinite(const quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// |acos(clamped dot product)| in degrees: half the angle between two rotations.
float QuatAngleDegrees(const quat& a, const quat& b);

}  // namespace Yx

// Three-component float vector and the angle helpers built on it.
#pragma once

#include <cmath>

#include "core/math_util.h"

namespace Yx {

struct Euler;

struct vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr vec3() = default;
    constexpr vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr vec3 operator+(const vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr vec3 operator-(const vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr vec3 operator-() const { return {-x, -y, -z}; }
    constexpr vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr vec3& operator+=(const vec3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr vec3& operator-=(const vec3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr vec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const vec3&) const = default;

    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return Sqrt(LengthSquared()); }

    // Normalises in place and returns the former length; a vector shorter
    // than 1e-5 is left unchanged (the length is still returned).
    float Normalize();
    // The unit vector, or (0, 0, -1) when shorter than 1e-5.
    vec3 SafeNormalize() const;

    static constexpr float Dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static constexpr vec3 Cross(const vec3& a, const vec3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    // Lane-by-lane product.
    static constexpr vec3 Scale(const vec3& a, const vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static constexpr vec3 Min(const vec3& a, const vec3& b) {
        return {Yx::Min(a.x, b.x), Yx::Min(a.y, b.y), Yx::Min(a.z, b.z)};
    }
    static constexpr vec3 Max(const vec3& a, const vec3& b) {
        return {Yx::Max(a.x, b.x), Yx::Max(a.y, b.y), Yx::Max(a.z, b.z)};
    }
    static vec3 Abs(const vec3& a) { return {FAbs(a.x), FAbs(a.y), FAbs(a.z)}; }

    // Normalised cross product; zero when the cross product is shorter than 1e-5.
    static vec3 CrossNormalized(const vec3& a, const vec3& b);
    // v rotated by Euler angles in degrees (through the matrix of mat4::FromEuler).
    static vec3 FromEulerRotate(const vec3& v, const Euler& angles);
};

constexpr vec3 operator*(float s, const vec3& v) { return v * s; }

// True when no component is NaN or infinite.
inline bool IsFinite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

using Vec3 = vec3;

// Signed angle in degrees from a to b, both projected onto the plane normal
// to axis; positive when the turn from a to b is counter-clockwise seen from
// the tip of the axis (right-handed). 0 when either projection is shorter
// than 1e-5. axis need not be unit length.
float SignedAngleAroundAxis(const vec3& a, const vec3& b, const vec3& axis);

// Unsigned angle in degrees between two unit vectors: acos of the dot product
// when its size exceeds 0.707, else asin of the cross product's length
// (mirrored to 180 minus that for a negative dot product).
float AngleBetween(const vec3& a, const vec3& b);

// Writes the part of v perpendicular to the unit axis, normalised. False, and
// nothing written, when v is parallel or opposite to the axis within 1e-5.
bool PerpendicularInPlane(const vec3& axis, const vec3& v, vec3* out);

}  // namespace Yx

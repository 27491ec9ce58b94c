// Four-component float vector (homogeneous points, padded translations).
#pragma once

#include "core/vec3.h"

namespace Yx {

// The operators treat w like the other lanes and never divide by it, so adding two points with w 1
// gives w 2.
struct vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr vec4() = default;
    constexpr vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr vec4(const vec3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    // Drops w without dividing by it, so a point whose w is not 1 must be divided by the caller
    // first.
    constexpr vec3 xyz() const { return {x, y, z}; }

    constexpr vec4 operator+(const vec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr vec4 operator-(const vec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr vec4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const vec4&) const = default;

    // Includes w: (1, 2, 3, 1) with itself gives 15, not 14.
    static constexpr float Dot(const vec4& a, const vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Lane-by-lane product.
    static constexpr vec4 Scale(const vec4& a, const vec4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
};

}  // namespace Yx

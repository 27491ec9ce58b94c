// Euler angles in degrees: x pitch, y yaw, z roll.
//
// Order (nothing upstream states one; this is the order the direction
// helpers and the single-axis rotations agree on): roll about Z first, then
// pitch about X, then yaw about Y. With row vectors that is v * Rz * Rx * Ry,
// and as quaternions q = qY * qX * qZ. Every conversion here and in quat.h
// and matrix44.h uses it.
#pragma once

#include "core/vec3.h"

namespace Yx {

struct Matrix44;

struct Euler {
    float x = 0.0f;  // pitch; positive turns +Z downwards (towards -Y)
    float y = 0.0f;  // yaw; positive turns +Z towards +X
    float z = 0.0f;  // roll

    constexpr Euler() = default;
    constexpr Euler(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr explicit Euler(const vec3& v) : x(v.x), y(v.y), z(v.z) {}
    constexpr vec3 AsVec3() const { return {x, y, z}; }
    constexpr bool operator==(const Euler&) const = default;

    // Pitch atan2(-y, horizontal length) and yaw atan2(x, z), roll 0. The
    // horizontal length comes from the rsqrt estimate; a squared horizontal
    // length below 1e-5 counts as 0.
    static Euler FromDirection(const vec3& direction);
    // The direction the rotation turns +Z onto.
    static vec3 ToDirection(const Euler& angles);
    // Angles of the rotation rows of m; inverse of mat4::FromEuler. At pitch
    // +-90 degrees (gimbal lock) the roll is taken as 0.
    static Euler FromMatrix(const Matrix44& m);
};

}  // namespace Yx

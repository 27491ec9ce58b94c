#include "core/euler.h"

#include "core/matrix44.h"

namespace Yx {

Euler Euler::FromDirection(const vec3& d) {
    const float horizontalSquared = d.x * d.x + d.z * d.z;
    const float horizontal =
        horizontalSquared < kSmallNumber ? 0.0f : horizontalSquared * RsqrtEstimate(horizontalSquared);
    return {Atan2(-d.y, horizontal) * kRadToDeg, Atan2(d.x, d.z) * kRadToDeg, 0.0f};
}

vec3 Euler::ToDirection(const Euler& angles) {
    // Third row of v * Rz * Rx * Ry: roll leaves +Z alone.
    const float pitch = angles.x * kDegToRad;
    const float yaw = angles.y * kDegToRad;
    const float cp = Cos(pitch);
    return {cp * Sin(yaw), -Sin(pitch), cp * Cos(yaw)};
}

Euler Euler::FromMatrix(const Matrix44& mat) {
    // Rows of Rz * Rx * Ry: m21 = -sin(pitch); m20, m22 = cos(pitch) (sin, cos)
    // of yaw; m01, m11 = cos(pitch) (sin, cos) of roll.
    const auto& m = mat.m;
    const float sinPitch = Clamp(-m[2][1], -1.0f, 1.0f);
    Euler e;
    e.x = Asin(sinPitch) * kRadToDeg;
    if (FAbs(sinPitch) < 0.99999f) {
        e.y = Atan2(m[2][0], m[2][2]) * kRadToDeg;
        e.z = Atan2(m[0][1], m[1][1]) * kRadToDeg;
    } else {
        // Gimbal lock: yaw and roll turn about the same axis; put it all in yaw.
        e.y = Atan2(-m[0][2], m[0][0]) * kRadToDeg;
        e.z = 0.0f;
    }
    return e;
}

}  // namespace Yx

#include "core/quat.h"

#include "core/euler.h"
#include "core/matrix44.h"

namespace Yx {

namespace {
constexpr float kOppositeDot = -0.99925f;
constexpr float kSlerpLinearDot = 0.999f;
}  // namespace

float quat::Normalize() {
    const float length = Length();
    if (length < kSmallNumber) {
        *this = Identity();
        return length;
    }
    const float inv = 1.0f / length;
    x *= inv;
    y *= inv;
    z *= inv;
    w = Clamp(w * inv, -1.0f, 1.0f);
    return length;
}

quat quat::Multiply(const quat& a, const quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

vec3 quat::Rotate(const vec3& v, const quat& q) {
    // v + w t + u x t with t = 2 (u x v): q v q* without building the products.
    const vec3 u = q.Vector();
    const vec3 t = vec3::Cross(u, v) * 2.0f;
    return v + t * q.w + vec3::Cross(u, t);
}

quat quat::FromAxisAngle(const vec3& axis, float radians) {
    const float half = radians * 0.5f;
    const float s = Sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, Cos(half)};
}

quat quat::ChangeFrame(const quat& q, const quat& s) { return Multiply(Multiply(s.Conjugate(), q), s); }

quat quat::Slerp(const quat& a, const quat& b, float t) {
    quat to = b;
    float d = Dot(a, b);
    if (d < 0.0f) {
        d = -d;
        to = -b;
    }
    quat out;
    if (d < kSlerpLinearDot) {
        const float theta = Acos(d);
        const float inv = 1.0f / Sin(theta);
        out = a * (Sin((1.0f - t) * theta) * inv) + to * (Sin(t * theta) * inv);
    } else {
        out = a + (to - a) * t;
    }
    out.Normalize();
    return out;
}

quat quat::FromTwoVectors(const vec3& to, const vec3& from, const vec3& fallbackAxis) {
    const float d = vec3::Dot(from, to);
    if (d < kOppositeDot) {
        // The fallback axis with its part along from taken out, so that a
        // fallback already perpendicular to from is the axis itself.
        vec3 axis = fallbackAxis - from * vec3::Dot(fallbackAxis, from);
        if (axis.Normalize() < kSmallNumber) {
            // The fallback lies along from: any perpendicular will do.
            axis = vec3::CrossNormalized(FAbs(from.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0), from);
        }
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    const float s = Sqrt(2.0f * d + 2.0f);
    const vec3 c = vec3::Cross(from, to) / s;
    quat q(c.x, c.y, c.z, s * 0.5f);
    q.Normalize();
    return q;
}

quat quat::FromToZ(const vec3& d) {
    const float dz = Clamp(d.z, -1.0f, 1.0f);
    // Opposite: a half turn about X. Another source chose Y; both are valid
    // and every peer runs this same build.
    if (dz < kOppositeDot)
        return {1.0f, 0.0f, 0.0f, 0.0f};
    const float s = Sqrt(2.0f * dz + 2.0f);
    quat q(-d.y / s, d.x / s, 0.0f, s * 0.5f);
    q.Normalize();
    return q;
}

quat quat::TwistAboutAxis(const quat& q) {
    const vec3 up(0.0f, 1.0f, 0.0f);
    const vec3 rotatedUp = Rotate(up, q);
    quat twist = Multiply(FromTwoVectors(up, rotatedUp, vec3(1.0f, 0.0f, 0.0f)), q);
    twist.Normalize();
    return twist;
}

quat quat::ScaleAngle(const quat& q, float factor) {
    vec3 axis = q.Vector();
    const float sinHalf = axis.Normalize();
    if (sinHalf < kSmallNumber)
        return Identity();
    const float halfAngle = Atan2(sinHalf, q.w) * factor;
    const float s = Sin(halfAngle);
    return {axis.x * s, axis.y * s, axis.z * s, Cos(halfAngle)};
}

quat quat::UnpackSmallest3(uint32_t low32, uint16_t high16) {
    const uint64_t bits = (static_cast<uint64_t>(high16) << 32) | low32;
    const float stored[3] = {
        (static_cast<float>((bits >> 32) & 0x7FFF) - kSmallest3Offset) * kSmallest3Scale,
        (static_cast<float>((bits >> 17) & 0x7FFF) - kSmallest3Offset) * kSmallest3Scale,
        (static_cast<float>((bits >> 2) & 0x7FFF) - kSmallest3Offset) * kSmallest3Scale,
    };
    const unsigned dropped = static_cast<unsigned>(bits & 3);
    const float sum = stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2];
    // Corrupt data can push the sum past 1; the rebuilt component is then 0
    // rather than NaN.
    const float rebuilt = Sqrt(Max(0.0f, 1.0f - sum));
    float c[4];
    for (unsigned i = 0, j = 0; i < 4; ++i)
        c[i] = i == dropped ? rebuilt : stored[j++];
    return {c[0], c[1], c[2], c[3]};
}

quat quat::FromEuler(const Euler& angles) {
    // q = qY * qX * qZ: roll first, then pitch, then yaw (see euler.h).
    const float hx = angles.x * kDegToRad * 0.5f;
    const float hy = angles.y * kDegToRad * 0.5f;
    const float hz = angles.z * kDegToRad * 0.5f;
    const quat qx(Sin(hx), 0.0f, 0.0f, Cos(hx));
    const quat qy(0.0f, Sin(hy), 0.0f, Cos(hy));
    const quat qz(0.0f, 0.0f, Sin(hz), Cos(hz));
    return Multiply(Multiply(qy, qx), qz);
}

Euler quat::ToEuler(const quat& q) { return Euler::FromMatrix(Matrix44::FromQuat(q)); }

quat quat::FromMatrix(const Matrix44& mat) {
    // Rows are the images of the axes, so m[i][j] is the transpose of the
    // usual column-vector rotation; the off-diagonal differences flip sign.
    const auto& m = mat.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    quat q;
    if (trace > 0.0f) {
        const float s = Sqrt(trace + 1.0f) * 2.0f;
        q = {(m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, 0.25f * s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = Sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q = {0.25f * s, (m[0][1] + m[1][0]) / s, (m[2][0] + m[0][2]) / s, (m[1][2] - m[2][1]) / s};
    } else if (m[1][1] > m[2][2]) {
        const float s = Sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q = {(m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
    } else {
        const float s = Sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q = {(m[2][0] + m[0][2]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[0][1] - m[1][0]) / s};
    }
    return q;
}

quat quat::LookRotation(const vec3& direction, const vec3& up) {
    const vec3 forward = direction.SafeNormalize();
    const quat aim = FromToZ(forward);
    const vec3 aimedUp = Rotate(vec3(0.0f, 1.0f, 0.0f), aim);
    const float roll = SignedAngleAroundAxis(aimedUp, up, forward);
    quat q = Multiply(FromAxisAngle(forward, roll * kDegToRad), aim);
    q.Normalize();
    return q;
}

float QuatAngleDegrees(const quat& a, const quat& b) { return FAbs(AcosClamped(quat::Dot(a, b))); }

}  // namespace Yx

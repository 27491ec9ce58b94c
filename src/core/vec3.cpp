/*
 * Implements the vector operations that need a length test or trigonometry. Lengths below
 * kSmallNumber count as having no direction, and each function has its own fallback for them.
 * Normalize returns the length from before the division, which CrossNormalized and
 * PerpendicularInPlane use to detect that case.
 */
#include "core/vec3.h"

#include "core/euler.h"
#include "core/matrix44.h"

namespace Yx {

float vec3::Normalize() {
    const float length = Length();
    if (length >= kSmallNumber) {
        const float inv = 1.0f / length;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return length;
}

vec3 vec3::SafeNormalize() const {
    const float length = Length();
    if (length < kSmallNumber)
        return {0.0f, 0.0f, -1.0f};
    return *this * (1.0f / length);
}

vec3 vec3::CrossNormalized(const vec3& a, const vec3& b) {
    vec3 c = Cross(a, b);
    if (c.Normalize() < kSmallNumber)
        return {};
    return c;
}

vec3 vec3::FromEulerRotate(const vec3& v, const Euler& angles) {
    return Matrix44::FromEuler(angles).TransformVector(v);
}

float SignedAngleAroundAxis(const vec3& a, const vec3& b, const vec3& axis) {
    const vec3 n = axis.SafeNormalize();
    const vec3 pa = a - n * vec3::Dot(a, n);
    const vec3 pb = b - n * vec3::Dot(b, n);
    if (pa.Length() < kSmallNumber || pb.Length() < kSmallNumber)
        return 0.0f;
    // The projections need no normalising: sine and cosine both carry the factor |pa| * |pb|,
    // which Atan2 cancels. For a = (1, 0, 0), b = (0, 1, 0) and axis (0, 0, 2), n is (0, 0, 1),
    // sine 1 and cosine 0, so the result is 90.
    const float sine = vec3::Dot(n, vec3::Cross(pa, pb));
    const float cosine = vec3::Dot(pa, pb);
    return Atan2(sine, cosine) * kRadToDeg;
}

float AngleBetween(const vec3& a, const vec3& b) {
    const float d = vec3::Dot(a, b);
    if (FAbs(d) > 0.707f)
        return AcosClamped(d);
    // Rounding can push the length slightly above 1, outside the domain of Asin.
    const float s = Clamp(vec3::Cross(a, b).Length(), 0.0f, 1.0f);
    const float angle = Asin(s) * kRadToDeg;
    // Asin cannot tell an angle from its supplement, so the sign of d decides: d = -0.5 gives 60
    // from the sine and 120 here.
    return d < 0.0f ? 180.0f - angle : angle;
}

bool PerpendicularInPlane(const vec3& axis, const vec3& v, vec3* out) {
    vec3 p = v - axis * vec3::Dot(axis, v);
    if (p.Normalize() < kSmallNumber)
        return false;
    *out = p;
    return true;
}

}  // namespace Yx

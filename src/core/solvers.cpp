/*
 * Solves quadratics and ballistic launches, with y as height and distance measured in x and z. The
 * ballistic solvers use one pointer as both input and retry state: the caller must set it
 * beforehand, and four failed tries leave it about 2.44 times larger.
 */
#include "core/solvers.h"

namespace Yx {

namespace {

float HorizontalDistance(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return Sqrt(dx * dx + dz * dz);
}

constexpr int kBallisticTries = 4;
constexpr float kBallisticGrowth = 1.25f;

}  // namespace

int SolveQuadratic(float a, float b, float c, float* root1, float* root2) {
    const bool linear = FAbs(a) < kFloatEpsilon;
    if (linear && FAbs(b) < kFloatEpsilon)
        return 0;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return 0;
    const float root = Sqrt(disc);
    // Giving root the sign of b avoids subtracting nearly equal numbers. For x^2 - 3x + 2, q = 2,
    // so the roots are 2 / 1 = 2 and 2 / 2 = 1.
    const float q = -0.5f * (b + (b >= 0.0f ? root : -root));
    const float r1 = linear ? -c / b : q / a;
    const float r2 = FAbs(q) < kFloatEpsilon ? r1 : c / q;
    // Linear: q / A is meaningless and C / q is the same root again.
    *root1 = r1;
    *root2 = linear ? r1 : r2;
    return (linear || *root1 == *root2) ? 1 : 2;
}

bool BallisticAngle(const vec3& target, const vec3& start, float* angle, float* speed, float g) {
    const float d = HorizontalDistance(target, start);
    if (d < kSmallNumber) {
        *angle = 0.0f;
        *speed = 0.0f;
        return true;
    }
    for (int i = 0; i < kBallisticTries; ++i) {
        // Twice the height by which the straight aim line passes above the target; gravity can
        // only pull the shot down, so it must be positive.
        const float f = 2.0f * (Tan(*angle) * d - (target.y - start.y));
        if (f > kSmallNumber) {
            *speed = d / Cos(*angle) * Sqrt(g / f);
            return true;
        }
        *angle *= kBallisticGrowth;
    }
    return false;
}

bool BallisticSolveAngle(const vec3& target, const vec3& start, float* angle, float* speed, float g) {
    const float e = HorizontalDistance(target, start);
    if (e < kSmallNumber) {
        *angle = 0.0f;
        *speed = 0.0f;
        return true;
    }
    const float dy = target.y - start.y;
    for (int i = 0; i < kBallisticTries; ++i) {
        const float v = *speed;
        // The drop over distance e of a level shot. The tangent t of the launch angle then solves
        // k t^2 - e t + (dy + k) = 0.
        const float k = e * e * g / (2.0f * v * v);
        if (!(k > 0.0f) || !std::isfinite(k)) {
            // No gravity: aim straight. No speed (or NaN): nothing to solve.
            if (k == 0.0f) {
                *angle = Atan2(dy, e);
                return true;
            }
            return false;
        }
        const float disc = e * e - 4.0f * k * (dy + k);
        // The target is out of reach at this speed. With e = 10, dy = 0 and g = 10, speed 8 fails,
        // then 10 gives k = 5, disc = 0 and 45 degrees.
        if (disc < 0.0f) {
            *speed = v * kBallisticGrowth;
            continue;
        }
        const float root = Sqrt(disc);
        *angle = Min(Atan((e + root) / (2.0f * k)), Atan((e - root) / (2.0f * k)));
        return true;
    }
    return false;
}

}  // namespace Yx

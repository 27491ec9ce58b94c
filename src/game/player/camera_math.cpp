/*
 * Converts vectors to camera angles and keeps angles in one half-open range, so that differences
 * take the short way round.
 */
#include "game/player/camera_math.h"

#include <algorithm>
#include <cmath>

#include "core/math_util.h"

namespace Yx {

namespace {
constexpr float kDegenerateRatio = 1e9f;
}  // namespace

vec3 CartesianToSpherical(const vec3& v) {
    const float radius = v.Length();
    float ratio;
    if (radius < kFloatEpsilon)
        ratio = v.y >= 0.0f ? kDegenerateRatio : -kDegenerateRatio;
    else
        ratio = v.y / radius;
    // Rounding can push y / radius just past 1, where acos gives NaN.
    ratio = std::clamp(ratio, -1.0f, 1.0f);
    const float azimuth = RadToDeg(std::atan2(v.x, v.z));
    // For (0, 2, 0) the ratio is 1, acos gives 0 and the altitude is -90.
    const float altitude = WrapAngle(RadToDeg(std::acos(ratio)) - 90.0f);
    return vec3(radius, azimuth, altitude);
}

float WrapAngleDifference(float a, float b) { return WrapAngle(a - b); }

float WrapAngle(float a) {
    float d = a;
    if (std::fabs(d) > 360.0f)
        d = std::fmod(d, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    // The lower bound is excluded: -180 becomes 180, and -540 reaches 180 through -180.
    if (d <= -180.0f)
        d += 360.0f;
    return d;
}

void RotateMatrixX(Matrix44& matrix, float degrees) {
    if (degrees == 0.0f)
        return;
    matrix = Matrix44::RotationX(degrees) * matrix;
}

}  // namespace Yx

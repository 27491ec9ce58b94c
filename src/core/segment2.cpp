#include "core/segment2.h"

#include "core/math_util.h"

namespace Yx {

float Segment2::ClosestParameter(float px, float pz, const Segment2& s, float* t) {
    const float ox = px - s.x;
    const float oz = pz - s.z;
    const float lengthSquared = s.dx * s.dx + s.dz * s.dz;
    float u = lengthSquared > 0.0f ? (ox * s.dx + oz * s.dz) / lengthSquared : 0.0f;
    if (!(u >= kSmallNumber))
        u = 0.0f;  // also catches NaN
    if (u > 1.0f)
        u = 1.0f;
    *t = u;
    const float ex = ox - s.dx * u;
    const float ez = oz - s.dz * u;
    return ex * ex + ez * ez;
}

namespace {

// Sign of the turn from a's direction to the point (px, pz) seen from a's start.
float Side(const Segment2& a, float px, float pz) { return a.dx * (pz - a.z) - a.dz * (px - a.x); }

bool StrictlyCross(const Segment2& a, const Segment2& b) {
    const float s1 = Side(a, b.x, b.z);
    const float s2 = Side(a, b.x + b.dx, b.z + b.dz);
    const float s3 = Side(b, a.x, a.z);
    const float s4 = Side(b, a.x + a.dx, a.z + a.dz);
    return ((s1 > 0.0f && s2 < 0.0f) || (s1 < 0.0f && s2 > 0.0f)) &&
           ((s3 > 0.0f && s4 < 0.0f) || (s3 < 0.0f && s4 > 0.0f));
}

}  // namespace

float Segment2::DistanceSquared(const Segment2& a, const Segment2& b) {
    if (StrictlyCross(a, b))
        return 0.0f;
    // Otherwise the closest pair involves an end point of one of them
    // (touching and collinear overlaps give 0 here).
    float t;
    float best = ClosestParameter(b.x, b.z, a, &t);
    best = Min(best, ClosestParameter(b.x + b.dx, b.z + b.dz, a, &t));
    best = Min(best, ClosestParameter(a.x, a.z, b, &t));
    best = Min(best, ClosestParameter(a.x + a.dx, a.z + a.dz, b, &t));
    return best;
}

}  // namespace Yx

/*
 * Turns a distance along a curve into a position. The points' stored distances select a segment,
 * the remainder over that segment's span becomes a fraction, and the fraction feeds the cubic.
 * Points, segments and total length are set separately by the holder, so the lookup checks indices
 * against both arrays before using them.
 */
#include "core/arc_length_spline.h"

#include <cmath>

namespace Yx {

vec3 HermiteSegment::Evaluate(const HermiteSegment& segment, float s) {
    const float s2 = s * s;
    const float s3 = s2 * s;
    return segment.start * (2.0f * s3 - 3.0f * s2 + 1.0f) + segment.startTangent * (s3 - 2.0f * s2 + s) +
           segment.endTangent * (s3 - s2) + segment.end * (-2.0f * s3 + 3.0f * s2);
}

// With tension, continuity and bias all 0, half is 0.5 and the tangents become (p2 - p0) / 2 and
// (p3 - p1) / 2, the Catmull-Rom case. Tension 1 makes both zero.
void TcbSegment::Build(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, HermiteSegment& out,
                       float tension, float continuity, float bias) {
    const float half = (1.0f - tension) * 0.5f;
    const vec3 in = p1 - p0;
    const vec3 mid = p2 - p1;
    const vec3 out3 = p3 - p2;
    out.start = p1;
    out.end = p2;
    out.startTangent = (in * ((1.0f + continuity) * (1.0f + bias)) + mid * ((1.0f - continuity) * (1.0f - bias))) * half;
    out.endTangent = (out3 * ((1.0f + continuity) * (1.0f - bias)) + mid * ((1.0f + bias) * (1.0f - continuity))) * half;
}

int32_t ArcLengthSpline::FindSegment(float x, float* local) const {
    const uint32_t count = m_points.Count();
    // NaN fails every comparison: it is refused with the negatives.
    if (count == 0 || !(x >= 0.0f) || x > m_totalLength)
        return -1;
    if (count == 1) {
        if (x != 0.0f)
            return -1;
        *local = 0.0f;
        return 0;
    }
    const int32_t last = int32_t(count) - 2;
    // The proportional guess, clamped before it becomes an index (x equal
    // to the length, or a zero length, would point past the segments).
    float guess = m_totalLength > 0.0f ? x / m_totalLength * float(count) : 0.0f;
    // With 5 points over length 10, x = 9 guesses 4.5 and is cut to 3, the last segment.
    guess = guess < float(last) ? guess : float(last);
    int32_t i = guess > 0.0f ? int32_t(guess) : 0;
    while (i > 0 && x < m_points[uint32_t(i)].distance)
        --i;
    // An x exactly on a shared point stays in whichever neighbour the guess reached, as its end or
    // its start.
    while (i < last && x > m_points[uint32_t(i + 1)].distance)
        ++i;
    *local = x - m_points[uint32_t(i)].distance;
    return i;
}

vec3 ArcLengthSpline::Evaluate(float x) const {
    const uint32_t count = m_points.Count();
    if (count == 0)
        return vec3();
    if (!(x >= 0.0f) || !(m_totalLength > 0.0f))
        return m_points[0].position;
    if (x >= m_totalLength)
        return m_points[count - 1].position;
    float local = 0.0f;
    const int32_t i = FindSegment(x, &local);
    if (i < 0 || uint32_t(i) >= m_segments.Count() || uint32_t(i) + 1 >= count)
        return m_points[0].position;
    // Coincident points give a zero span, which must not become a divisor.
    const float span = m_points[uint32_t(i) + 1].distance - m_points[uint32_t(i)].distance;
    return HermiteSegment::Evaluate(m_segments[uint32_t(i)], span > 0.0f ? local / span : 0.0f);
}

}  // namespace Yx

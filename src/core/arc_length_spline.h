// Cubic Hermite segments, the Kochanek-Bartels (TCB) tangents that build
// them from four points, and ArcLengthSpline: a curve of Hermite segments
// through points that carry their arc length, evaluated by distance.
//
// ArcLengthSpline is a plain value type: whoever holds one (a spline
// component, a particle emitter following it) keeps it unchanged while
// readers on other threads evaluate it.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"

namespace Yx {

struct HermiteSegment {
    vec3 start;
    vec3 end;
    vec3 startTangent;
    vec3 endTangent;

    // The point at s in [0, 1] (s outside extrapolates the cubic).
    static vec3 Evaluate(const HermiteSegment& segment, float s);
};

struct TcbSegment {
    // The segment from p1 to p2 with the tangents of the neighbours p0 and p3.
    static void Build(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, HermiteSegment& out,
                      float tension, float continuity, float bias);
};

class ArcLengthSpline {
public:
    struct Point {
        vec3 position;
        float extra[3] = {};    // the holder's own values
        float distance = 0.0f;  // arc length from the first point
    };

    // Points in order of distance, and segment i joining point i and i + 1.
    Array<Point>& Points() { return m_points; }
    Array<HermiteSegment>& Segments() { return m_segments; }
    const Array<Point>& Points() const { return m_points; }
    const Array<HermiteSegment>& Segments() const { return m_segments; }
    float TotalLength() const { return m_totalLength; }
    void SetTotalLength(float length) { m_totalLength = length; }

    // The segment holding distance x and x's distance into it; -1 when x is
    // negative, NaN, past the length or there is no point. The search starts
    // at the proportional index, clamped to the segments.
    int32_t FindSegment(float x, float* local) const;
    // The point at distance x: the first point below 0, NaN or with a zero
    // length, the last at or past the length; the origin without points.
    vec3 Evaluate(float x) const;

private:
    Array<Point> m_points{kMEMTAG_Spline};
    Array<HermiteSegment> m_segments{kMEMTAG_Spline};
    float m_totalLength = 0.0f;
};

}  // namespace Yx

// CoSpline: a smooth curve through control points set from the prototype:
// the points with their distance along the curve, one cubic Hermite
// segment between neighbours with Catmull-Rom tangents (half the
// difference of the neighbouring points; the end points stand in for the
// missing neighbours), and the total length. Points given relative to the
// entity move to world space when its transform arrives. Effects (through
// Spline) and sound emitters on the entity read the points; nothing here
// evaluates the segments.
//
// Lock-step: the curve is Game-world data. Threading: main thread.
#pragma once

#include "core/array.h"
#include "core/vec3.h"
#include "effects/spline.h"
#include "object/entity/component.h"

namespace Yx {

class CoSpline : public Component, public Spline {
    YX_RTTI_DECLARE(CoSpline)
public:
    struct Point {
        vec3 position;
        vec3 tangent;      // always zero: the segments hold the tangents
        float distance = 0.0f;  // along the curve from the first point
    };
    using Segment = Spline::Segment;

    static const AttributeList& GetAttributeList();
    static CoSpline* Of(const Entity* entity);

    // Relative points move by the transform's absolute position.
    void OnSiblingAdded(Component& sibling) override;

    // The positions of the control points, in order.
    Array<vec3> GetControlPoints() const;
    // Rebuilds the curve from positions.
    void SetControlPoints(const Array<vec3>& positions);

    const Array<Point>& Points() const { return m_points; }
    const Array<Segment>& Segments() const { return m_segments; }
    const Segment* SplineSegments(uint32_t& count) const override {
        count = m_segments.Count();
        return count > 0 ? &m_segments[0] : nullptr;
    }
    float TotalLength() const { return m_totalLength; }

    // Attributes.
    bool pointsAreRelative = false;

private:
    void Clear();
    // Appends p, then the tangents of the last two segments.
    void Append(const vec3& p);
    // The tangents of segment index (ignored outside the segments).
    void ComputeTangents(int32_t index);

    Array<Point> m_points{kMEMTAG_Spline};
    Array<Segment> m_segments{kMEMTAG_Spline};
    float m_totalLength = 0.0f;
};

}  // namespace Yx

/*
 * Builds the curve one control point at a time: Append grows the points, the segments and the
 * total length in step. Replacing the points and shifting them to world space both clear
 * everything and append each position again. A segment's tangents depend on the points on either
 * side of it, so each append also refreshes the segment before the new one.
 */
#include "game/components/co_spline.h"

#include <algorithm>

#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoSpline, Component)

const AttributeList& CoSpline::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSpline, Component>([](AttributeDeclarer<CoSpline>& d) {
        using C = CoSpline;
        d.Accessor<Array<vec3>>(
            "ControlPoints", [](const C& c) { return c.GetControlPoints(); },
            [](C& c, const Array<vec3>& positions) { c.SetControlPoints(positions); });
        d.Member("PointsAreRelative", &C::pointsAreRelative);
    });
}

CoSpline* CoSpline::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoSpline>() : nullptr; }

Array<vec3> CoSpline::GetControlPoints() const {
    Array<vec3> positions(kMEMTAG_Spline);
    positions.Reserve(m_points.Count());
    for (const Point& point : m_points)
        positions.PushBack(point.position);
    return positions;
}

void CoSpline::SetControlPoints(const Array<vec3>& positions) {
    // A non-finite point would spread through every length and tangent.
    for (const vec3& p : positions)
        if (!IsFinite(p)) {
            Trace::Printf(TT_Gameplay, TL_Warning, "CoSpline %s: a non-finite control point; the curve is kept",
                          GetEntity() != nullptr ? GetEntity()->CStr() : "-");
            return;
        }
    // The check has run over the whole array by now, so a rejected array leaves the old curve
    // untouched.
    Clear();
    for (const vec3& p : positions)
        Append(p);
}

void CoSpline::Clear() {
    m_points.Clear();
    m_segments.Clear();
    m_totalLength = 0.0f;
}

void CoSpline::Append(const vec3& p) {
    if (!m_points.IsEmpty()) {
        // A copy, so it stays valid while m_points grows below.
        const Point previous = m_points.Back();
        const float length = (p - previous.position).Length();
        m_segments.PushBack(Segment{previous.position, p, previous.tangent, vec3()});
        m_totalLength += length;
        m_points.PushBack(Point{p, vec3(), previous.distance + length});
    } else {
        m_points.PushBack(Point{p, vec3(), 0.0f});
    }
    const int32_t last = int32_t(m_segments.Count()) - 1;
    // The newest segment has no point after it, so its end tangent is provisional until the next
    // append. With x at 0 and 10, segment 0 ends with tangent 5; adding 30 makes that (20 + 10) /
    // 2 = 15, equal to the start tangent of segment 1.
    ComputeTangents(last);
    if (m_segments.Count() >= 2)
        ComputeTangents(last - 1);
}

void CoSpline::ComputeTangents(int32_t index) {
    // The first point makes no segment, so Append then passes -1.
    if (index < 0 || uint32_t(index) >= m_segments.Count())
        return;
    const int32_t last = int32_t(m_points.Count()) - 1;
    const vec3& a = m_points[uint32_t(std::max(index - 1, 0))].position;
    const vec3& b = m_points[uint32_t(index)].position;
    const vec3& c = m_points[uint32_t(index + 1)].position;
    const vec3& d = m_points[uint32_t(std::min(index + 2, last))].position;
    Segment& segment = m_segments[uint32_t(index)];
    segment.start = b;
    segment.end = c;
    segment.startTangent = ((c - b) + (b - a)) * 0.5f;
    segment.endTangent = ((d - c) + (c - b)) * 0.5f;
}

void CoSpline::OnSiblingAdded(Component& sibling) {
    if (!pointsAreRelative || !sibling.IsA(CoTransform::StaticType()))
        return;
    const vec3 origin = static_cast<CoTransform&>(sibling).GetAbsPosition();
    // Copied out first, because Clear empties the points being moved.
    const Array<vec3> positions = GetControlPoints();
    Clear();
    for (const vec3& p : positions)
        Append(p + origin);
}

}  // namespace Yx

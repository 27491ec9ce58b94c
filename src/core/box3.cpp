/*
 * Bounds arithmetic on axis-aligned boxes. An affine matrix carries a box as centre and extents. A
 * projective one has to carry the eight corners and bound them again, which is the route screen
 * coverage takes.
 */
#include "core/box3.h"

#include "core/matrix44.h"

namespace Yx {

float Box3::DistanceTo(const vec3& p) const {
    // For a box with min <= max, at least one of the two excesses is zero on each axis: with a box
    // from 0 to 1 and p = (3, 0.5, -2), below is (0, 0, 2), above is (2, 0, 0) and the distance is
    // sqrt 8.
    const vec3 below = vec3::Max(min - p, vec3());
    const vec3 above = vec3::Max(p - max, vec3());
    return (below + above).Length();
}

Box3 Box3::TransformBounds(const Box3& box, const Matrix44& m) {
    const vec3 centre = m.TransformPoint(box.Centre());
    const vec3 half = box.HalfExtents();
    const vec3 extent =
        vec3::Abs(m.GetRow3(0)) * half.x + vec3::Abs(m.GetRow3(1)) * half.y + vec3::Abs(m.GetRow3(2)) * half.z;
    return {centre - extent, centre + extent};
}

void Box3::Transform(const Matrix44& m) { *this = TransformBounds(*this, m); }

Box3 Box3::FromCorners(const Matrix44& m, const Box3& box) {
    vec3 points[8];
    for (int i = 0; i < 8; ++i)
        points[i] = Matrix44::TransformProject(m, box.Corner(i));
    return FromPoints8(points);
}

float Box3::ScreenCoverage(const Box3& box, const Matrix44& m) {
    const Box3 projected = FromCorners(m, box);
    const float dx = projected.max.x - projected.min.x;
    const float dy = projected.max.y - projected.min.y;
    // The single-precision constant just below 1 / (2 sqrt 2).
    const float coverage = Sqrt(dx * dx + dy * dy) * 0.353553f;
    if (!(coverage > 0.0f))
        return 0.0f;
    return coverage >= 1.0f ? 1.0f : coverage;
}

Box3 Box3::FromPoints8(const vec3 points[8]) {
    // Starts from the first point, since a default box would pull the origin into the bounds.
    Box3 out(points[0], points[0]);
    for (int i = 1; i < 8; ++i)
        out.ExpandToPoint(points[i]);
    return out;
}

void Box3::ExpandToPoint(const vec3& p) {
    min = vec3::Min(min, p);
    max = vec3::Max(max, p);
}

Box3 Box3::ScaleAboutCentre(const Box3& box, float factor) {
    const vec3 centre = box.Centre();
    const vec3 half = box.HalfExtents() * factor;
    return {centre - half, centre + half};
}

}  // namespace Yx

// Axis-aligned box: minimum then maximum corner, each padded to 16 bytes.
#pragma once

#include "core/vec3.h"

namespace Yx {

struct Matrix44;

struct alignas(16) Box3 {
    vec3 min;
    float padMin = 0.0f;
    vec3 max;
    float padMax = 0.0f;

    // Both corners at the origin.
    constexpr Box3() = default;
    constexpr Box3(const vec3& min_, const vec3& max_) : min(min_), max(max_) {}

    constexpr vec3 Centre() const { return (min + max) * 0.5f; }
    constexpr vec3 HalfExtents() const { return (max - min) * 0.5f; }
    // Corner i takes max on axis k when bit k of i is set (x = bit 0).
    constexpr vec3 Corner(int i) const {
        return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
    }

    // Distance from p to the box: root of the summed squared per-axis excess;
    // 0 inside.
    float DistanceTo(const vec3& p) const;

    // Transforms the box in place by a 4x4 matrix: its centre through the
    // whole matrix, its half extents through the absolute rotation rows. The
    // result is the exact axis-aligned bounds of the transformed box.
    void Transform(const Matrix44& m);
    // The same, as a new box.
    static Box3 TransformBounds(const Box3& box, const Matrix44& m);
    // Bounds of the eight corners carried through m with the projective
    // divide (Matrix44::TransformProject).
    static Box3 FromCorners(const Matrix44& m, const Box3& box);
    static Box3 FromPoints8(const vec3 points[8]);
    // The share of the screen the box covers once projected by m (world to
    // projection): the diagonal of the projected corners' x-y bounds over
    // the full screen's diagonal (2 sqrt 2), in [0, 1]; 0 for a NaN.
    static float ScreenCoverage(const Box3& box, const Matrix44& m);
    // Grows the box so that it contains p; a point inside changes nothing.
    void ExpandToPoint(const vec3& p);
    // Same centre, half extents multiplied by factor.
    static Box3 ScaleAboutCentre(const Box3& box, float factor);
};

static_assert(sizeof(Box3) == 32);

using Aabb = Box3;

}  // namespace Yx

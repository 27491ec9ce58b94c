// The renderer's view-volume kernels beside the core's Frustum: the planes
// that bound a frustum swept along a light direction, the planes of the
// volume a box occluder hides from an eye, and the containment tests against
// such nine-plane occluder volumes.
//
// Leaf routines over plain records: they allocate nothing (except that
// BuildBoxOccluderPlanes appends to the caller's arrays) and may run on any
// thread on data the caller owns. Planes follow the core's convention: a
// point p is inside when Dot(normal, p) + distance <= 0.
#pragma once
#include <cstdint>
#include <limits>

#include "core/array.h"
#include "core/frustum.h"

namespace Yx {

// At most this many planes bound a frustum swept along a direction.
inline constexpr uint32_t kMaxSilhouettePlanes = 6;

// The plane through the edge a-b containing direction, pushed slightly
// outward; its normal is (a - b) x direction when flip is set, else
// direction x (a - b). Answers 0 and writes nothing when the edge is
// (nearly) parallel to the direction, else 1. Products in double precision.
uint32_t SilhouettePlaneThroughEdge(const vec3& a, const vec3& direction, Plane* out, const vec3& b, bool flip);

// The planes bounding frustum swept along direction (a light's): one
// through each edge between a plane facing the light and one facing away.
// Answers their number, 3 to 6, or 0 (nothing written) when the count falls
// outside that, as it may for a frustum seen exactly along a side plane.
uint32_t SilhouettePlanes(Plane (&out)[kMaxSilhouettePlanes], const Frustum& frustum, const vec3& direction);

// An edge of an occluder box: its two corners.
struct OccluderEdge {
    vec3 a;
    vec3 b;
};

// For an eye outside box, appends to planes the planes of the volume the box
// hides (one through the eye and each silhouette edge, then the plane of
// each face toward the eye: at most 9, the inside being the hidden side),
// the silhouette edges to silhouetteEdges, and the other edges of the faces
// toward the eye, once each, to innerEdges. Answers 1; with the eye inside
// the box (or on it), 0 and nothing appended.
uint32_t BuildBoxOccluderPlanes(Array<OccluderEdge>& innerEdges, const OrientedBox3& box, const vec3& eye,
                                Array<Plane>& planes, Array<OccluderEdge>& silhouetteEdges);

// The hidden volume of one occluder: nine planes. A volume built from fewer
// planes fills the rest with kOpenPlane, which every point is inside.
struct OccluderVolume {
    static constexpr uint32_t kPlaneCount = 9;
    static constexpr Plane kOpenPlane{{0.0f, 0.0f, 0.0f}, -std::numeric_limits<float>::max()};

    Plane planes[kPlaneCount];

    // The result of a containment test: four lane words, all ones in lane 0
    // (and every lane) when the shape lies wholly inside, else all zeros.
    // Callers test one word.
    struct Mask {
        uint32_t lanes[4];
        bool Inside() const { return lanes[0] != 0; }
    };

    // Every plane is evaluated (no early exit); the farthest point of the
    // shape along each normal must lie inside. NaN never counts as inside.
    static void ContainsBox(const Box3& box, const OccluderVolume& volume, Mask* out);
    static void ContainsSphere(const Sphere& sphere, const OccluderVolume& volume, Mask* out);
    static void ContainsCapsule(const Capsule& capsule, const OccluderVolume& volume, Mask* out);
};

}  // namespace Yx

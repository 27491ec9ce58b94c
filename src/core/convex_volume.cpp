/*
 * Tests shapes against the planes one at a time and rejects at the first plane that has the shape
 * wholly outside; mere touching still counts as intersecting.
 */
#include "core/convex_volume.h"

namespace Yx {

bool ConvexVolume::IntersectsBox(const Box3& box) const {
    for (const Plane& plane : planes) {
        const vec3& n = plane.normal;
        const vec3 nearest(n.x > 0.0f ? box.min.x : box.max.x, n.y > 0.0f ? box.min.y : box.max.y,
                           n.z > 0.0f ? box.min.z : box.max.z);
        if (plane.SignedDistance(nearest) > 0.0f)
            return false;
    }
    return true;
}

bool ConvexVolume::IntersectsSphere(const vec3& centre, float radius) const {
    for (const Plane& plane : planes) {
        if (plane.SignedDistance(centre) > radius)
            return false;
    }
    return true;
}

bool ConvexVolume::IntersectsCapsule(const vec3& start, const vec3& end, float radius) const {
    for (const Plane& plane : planes) {
        // Distance to a plane varies linearly along the segment, so its smallest value lies at an
        // end point.
        if (Min(plane.SignedDistance(start), plane.SignedDistance(end)) > radius)
            return false;
    }
    return true;
}

}  // namespace Yx

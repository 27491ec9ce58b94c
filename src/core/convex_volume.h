// A convex volume bounded by six planes whose normals face outward.
#pragma once

#include "core/shapes.h"

namespace Yx {

struct ConvexVolume {
    Plane planes[6];

    // False when the box lies wholly outside any plane (tested at the corner
    // nearest the inside, chosen per plane by the signs of its normal).
    // Conservative: a box near an edge of the volume may pass while outside.
    bool IntersectsBox(const Box3& box) const;
    // False when the centre is farther than radius outside any plane.
    bool IntersectsSphere(const vec3& centre, float radius) const;
    // The same for a swept sphere: outside a plane when both end points are
    // farther than radius outside it.
    bool IntersectsCapsule(const vec3& start, const vec3& end, float radius) const;
};

}  // namespace Yx

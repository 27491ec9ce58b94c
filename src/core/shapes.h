// Plain geometric records: sphere, capsule, plane and oriented box.
#pragma once

#include "core/box3.h"
#include "core/matrix44.h"

namespace Yx {

struct Sphere {
    vec3 centre;
    float radius = 0.0f;
};

// A swept sphere between two end points.
struct Capsule {
    vec3 start;
    vec3 end;
    float radius = 0.0f;
};

// Points p with Dot(normal, p) + distance <= 0 are inside (behind the plane);
// the normal faces out of the volume it bounds.
struct Plane {
    vec3 normal;
    float distance = 0.0f;

    float SignedDistance(const vec3& p) const { return vec3::Dot(normal, p) + distance; }
};

// A box in its own frame: rows 0-2 of the matrix are its (unit) axes, row 3
// its centre; then the half extents. 80 bytes, as stored.
struct OrientedBox3 {
    Matrix44 matrix;
    vec3 halfExtents;
    float pad = 0.0f;

    // The axis-aligned bounds of the eight corners.
    Box3 GetBounds() const;
};

static_assert(sizeof(Plane) == 16);
static_assert(sizeof(OrientedBox3) == 80);

}  // namespace Yx

// The constraint and collider records of a Verlet simulation.
//
// Owners write some of these directly (a world anchor's point and
// stiffness), so the layouts are part of the interface: plain floats and
// 32-bit (or, for sticks and ranges, 16-bit) integers, no pointers, each
// record a whole number of four-float vectors with every vec4 field starting
// a vector of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vec4.h"

namespace Yx {

// Frame indices of anchors and colliders: -1 the root matrix, 0 the model
// space (the identity), k >= 1 entry k of the owner's joint-matrix table.
inline constexpr int32_t kVerletRootFrame = -1;
inline constexpr int32_t kVerletModelFrame = 0;

// Pulls a particle towards a point: p = s * target + (1 - s) * p, with both
// stored factors (an owner that writes the stiffness writes 1 - s too). For
// world anchors the point is in the simulation frame and the frame is 0.
struct alignas(16) VerletAnchor {
    vec4 point;   // in the record's frame, w 0
    vec4 target;  // the point in the simulation frame, written every solve
    float stiffness = 0.0f;
    float oneMinusStiffness = 1.0f;
    int32_t particle = 0;
    int32_t frame = kVerletModelFrame;
};

// Keeps two particles at a rest length. Indices are 16-bit.
struct alignas(16) VerletStick {
    int16_t a = 0;
    int16_t b = 0;
    float restLength = 0.0f;
    float stiffness = 0.0f;
    float unused = 0.0f;
};

// Keeps two particles between a minimum and a maximum distance.
struct alignas(16) VerletRange {
    int16_t a = 0;
    int16_t b = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float stiffness = 0.0f;
};

// Limits the bend at particle + 1 between the segments particle -> +1 and
// +1 -> +2: the cosine of their angle is kept at or above cosLimit.
struct alignas(16) VerletBend {
    int32_t particle = 0;
    float cosLimit = 0.0f;
    float stiffness = 0.0f;
    float unused = 0.0f;
};

// Keeps a particle within radius of a point carried by the root matrix.
struct alignas(16) VerletTether {
    vec4 point;  // root frame, w 0
    int32_t particle = 0;
    float radius = 0.0f;
    float extra = 0.0f;  // kept with the record for the set-up data
    float unused = 0.0f;
};

// Projects a particle onto the plane n . p + offset = 0 (both sides).
struct alignas(16) VerletPlaneConstraint {
    vec3 normal;
    float offset = 0.0f;
    int32_t particle = 0;
    float stiffness = 0.0f;
    float unused[2] = {};
};

// Keeps the segment particle -> particle + 1 within a cone about axis.xyz
// (unit); axis.w holds the cosine limit, which the kernel's four-lane
// correction adds too.
struct alignas(16) VerletCone {
    vec4 axis;
    int32_t particle = 0;
    float cosLimit = 0.0f;
    float half = 0.5f;  // kept with the record
    float unused = 0.0f;
};

// Pushes particles 1 onwards out of a sphere.
struct alignas(16) VerletSphereCollider {
    vec3 centre;
    float radius = 0.0f;
    int32_t frame = kVerletModelFrame;
    float unused[3] = {};
};

// Pushes particles 1 onwards out of a capsule. inverseLengthSquared is 0 for
// a capsule whose ends coincide (it then acts as a sphere at its ends).
struct alignas(16) VerletCapsuleCollider {
    vec4 a;  // w 0
    vec4 b;  // w 0
    int32_t frame = kVerletModelFrame;
    float radius = 0.0f;
    float length = 0.0f;
    float inverseLengthSquared = 0.0f;
};

// Keeps every particle on the side of the plane n . p >= offset that the
// normal points to: its point on the plane is normal * offset. (The plane
// constraint above uses the other convention, n . p + offset = 0.) With
// friction set, a pushed particle also loses part of its movement.
struct alignas(16) VerletPlaneCollider {
    vec3 normal;
    float offset = 0.0f;
    int32_t frame = kVerletModelFrame;
    int32_t friction = 0;
    float unused[2] = {};
    vec4 point;           // in the simulation frame, written every solve
    vec4 frameNormal;     // in the simulation frame, written every solve
};

// A chain block: this header (two vectors), then count - 1 segment records,
// then one record of zeros; count + 3 vectors in all.
struct alignas(16) VerletChainHeader {
    int32_t first = 0;
    int32_t count = 0;
    float straightenLength = 0.0f;  // never negative
    float straightenFraction = 0.0f;
    float straightenStrength = 1.0f;
    float cosAngle = 0.0f;  // stored only
    float massSplit = 0.0f;
    float massSplitMinusOne = 0.0f;
};

// The segment from particle k to k + 1 of a chain: the limits the solver
// uses and the ones given at creation (length scaling starts from these).
struct alignas(16) VerletChainSegment {
    float minimum = 0.0f;
    float maximum = 0.0f;
    float baseMinimum = 0.0f;
    float baseMaximum = 0.0f;
};

static_assert(sizeof(VerletAnchor) == 48 && offsetof(VerletAnchor, target) == 16 &&
              offsetof(VerletAnchor, stiffness) == 32 && offsetof(VerletAnchor, frame) == 44);
static_assert(sizeof(VerletStick) == 16 && offsetof(VerletStick, restLength) == 4);
static_assert(sizeof(VerletRange) == 16 && offsetof(VerletRange, stiffness) == 12);
static_assert(sizeof(VerletBend) == 16);
static_assert(sizeof(VerletTether) == 32 && offsetof(VerletTether, particle) == 16);
static_assert(sizeof(VerletPlaneConstraint) == 32 && offsetof(VerletPlaneConstraint, particle) == 16);
static_assert(sizeof(VerletCone) == 32 && offsetof(VerletCone, particle) == 16);
static_assert(sizeof(VerletSphereCollider) == 32 && offsetof(VerletSphereCollider, frame) == 16);
static_assert(sizeof(VerletCapsuleCollider) == 48 && offsetof(VerletCapsuleCollider, frame) == 32);
static_assert(sizeof(VerletPlaneCollider) == 64 && offsetof(VerletPlaneCollider, point) == 32 &&
              offsetof(VerletPlaneCollider, frameNormal) == 48);
static_assert(sizeof(VerletChainHeader) == 32 && sizeof(VerletChainSegment) == 16);

// Bytes of the block of a chain of count particles (count >= 1).
constexpr size_t VerletChainBlockSize(int32_t count) { return (size_t(count) + 3) * sizeof(VerletChainSegment); }

}  // namespace Yx

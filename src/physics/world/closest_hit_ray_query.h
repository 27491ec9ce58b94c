// The physics world's closest-hit ray cast, as the animation's ground probes
// use it.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

// One closest-hit cast. Points are in the physics world's frame: world
// positions less OriginOffset().
struct ClosestHitRayInput {
    vec3 from;
    vec3 to;
    // The collision filter information of the ray (its layer and groups).
    uint32_t filterInfo = 0;
};

struct ClosestHitRayResult {
    // Along from -> to, in [0, 1]; 1 when nothing was hit.
    float fraction = 1.0f;
    // The hit surface's normal (xyz) and plane distance (w), as the shape
    // reports it (not necessarily unit length).
    vec4 normal;
    // The convex radius of the leaf shape hit; 0 for shapes without one.
    float convexRadius = 0.0f;
};

// Implemented by the physics world. Threading: every member is const and may
// be called from several threads at once while the world does not step; the
// answers depend only on the world's contents, never on thread timing.
class ClosestHitRayQuery {
public:
    virtual ~ClosestHitRayQuery() = default;
    // True on a hit, with result filled; false leaves result's fraction at 1.
    virtual bool CastClosest(const ClosestHitRayInput& input, ClosestHitRayResult& result) const = 0;
    // What is subtracted from world positions to reach the physics frame
    // (zero for worlds that do not shift their origin).
    virtual vec3 OriginOffset() const = 0;
};

}  // namespace Yx

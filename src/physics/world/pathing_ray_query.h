// The physics world's queries that the terrain graph's preparation reads:
// ray casts that feed every hit to a collector, the broad phase's extents,
// a box cache for a box, and the origin offset of the world's frame.
//
// A cast delivers its hits in an order that depends only on the world's
// content (by fraction, then by the body's stable id), never on addresses
// or thread timing, and stops once the collector's early-out fraction is 0.
// The box cache only speeds casts up: a cast with or without it gives the
// same hits.
//
// The world installs its query at start-up (SetPathingRayQuery); with none
// installed nothing is hit.
//
// Threading: casts may run while the world does not step; the seam is set
// on the main thread.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

class Entity;
class PkCollidable;
class PhysicsBoxCache;  // the broad phase's body list for one box: the world's own

// One hit of a cast.
struct PathingRayHit {
    // The hit surface's normal (xyz) and plane distance (w).
    vec4 normal;
    // Along from -> to, in [0, 1].
    float fraction = 1.0f;
    static constexpr uint32_t kMaxShapeKeys = 8;
    uint32_t shapeKeys[kMaxShapeKeys] = {};
    uint32_t shapeKeyCount = 0;
    // The hit collidable's collision filter information word.
    uint32_t filterInfo = 0;
    // The root collidable (never null for a hit).
    const PkCollidable* root = nullptr;
    // The entity that owns the root (a rigid body's entity, a phantom's
    // entity through its property), or null.
    Entity* owner = nullptr;
};

// Receives every hit of a cast. The early-out fraction starts at 1; setting
// it to 0 stops the cast.
class PathingRayHitCollector {
public:
    virtual void AddHit(const PathingRayHit& hit) = 0;
    virtual ~PathingRayHitCollector() = default;

    float GetEarlyOutFraction() const { return m_earlyOutFraction; }
    void SetEarlyOutFraction(float fraction) { m_earlyOutFraction = fraction; }

private:
    float m_earlyOutFraction = 1.0f;
};

struct PathingRayInput {
    // In the physics world's frame: world positions less OriginOffset().
    vec3 from;
    vec3 to;
    uint32_t filterInfo = 0;
    // The box cache of the pass, or null.
    const PhysicsBoxCache* cache = nullptr;
};

class PathingRayQuery {
public:
    virtual ~PathingRayQuery() = default;
    // Feeds every hit along the ray to collector, in content order, until
    // its early-out fraction reaches 0.
    virtual void CastRay(const PathingRayInput& input, PathingRayHitCollector& collector) const = 0;
    // The broad phase's box, in the physics frame.
    virtual void GetBroadPhaseExtents(vec3& outMin, vec3& outMax) const = 0;
    // A cache of the bodies in the box (physics frame), or null when the
    // world keeps none; handed back through ReleaseBoxCache.
    virtual PhysicsBoxCache* CreateBoxCache(const vec3& min, const vec3& max) const {
        (void)min;
        (void)max;
        return nullptr;
    }
    virtual void ReleaseBoxCache(PhysicsBoxCache* cache) const { (void)cache; }
    // What is subtracted from world positions to reach the physics frame.
    virtual vec3 OriginOffset() const { return vec3(); }
};

// The installed query, or null. The setter answers the one it replaces.
const PathingRayQuery* GetPathingRayQuery();
const PathingRayQuery* SetPathingRayQuery(const PathingRayQuery* query);

}  // namespace Yx

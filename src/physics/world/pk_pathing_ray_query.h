// PkPathingRayQuery: the pathing queries answered by a physics-kit world:
// every hit of a ray, sorted into the kit's content order (fraction, then
// the body's uid or the phantom's handle id, then the key path), handed to
// the collector until it stops the cast; box caches from the world's broad
// phase. The owner entity of a hit comes from a lookup the physics world
// supplies (by the entity property of the root's world object); without one
// hits have no owner.
//
// Threading: casts may run on any thread that has the kit's thread memory,
// while the world does not change.
#pragma once
#include "core/vec3.h"
#include "physics/world/pathing_ray_query.h"

namespace Yx {

class PkWorld;

class PkPathingRayQuery final : public PathingRayQuery {
public:
    // The entity owning a root collidable, or null.
    using OwnerLookup = Entity* (*)(const PkCollidable& root);

    // world must outlive the query; originOffset is what is subtracted from
    // world positions to reach the kit world's frame.
    explicit PkPathingRayQuery(const PkWorld& world, OwnerLookup ownerLookup = nullptr,
                               const vec3& originOffset = vec3());

    void CastRay(const PathingRayInput& input, PathingRayHitCollector& collector) const override;
    void GetBroadPhaseExtents(vec3& outMin, vec3& outMax) const override;
    // Null when memory runs out or the box holds too much; casts are the
    // same without it.
    PhysicsBoxCache* CreateBoxCache(const vec3& min, const vec3& max) const override;
    void ReleaseBoxCache(PhysicsBoxCache* cache) const override;
    vec3 OriginOffset() const override { return m_originOffset; }

private:
    const PkWorld& m_world;
    OwnerLookup m_ownerLookup;
    vec3 m_originOffset;
};

}  // namespace Yx

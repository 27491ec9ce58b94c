/*
 * Casts rays against the candidates of a world and hands the hits to a collector. Candidates come
 * from the world's broad phase or, for a group, from a box cache; both routes end in CastEntries,
 * which tests each box against the collector's current reach and passes survivors to the virtual
 * CastCandidate. That step applies the filter and casts against the shape.
 */
#include "platform/physkit/pk_world_ray_caster.h"

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_native.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

void PkWorldRayCaster::CastRay(const PkWorld& world, const PkRayInput& ray, PkRayHitCollector& collector) {
    PkCheckThreadFloatingPoint();
    PkBroadPhaseCandidates candidates;
    world.CollectRayCandidates(ray.from, ray.to, candidates);
    CastEntries(world, ray, candidates.Data(), candidates.Size(), collector);
}

bool PkWorldRayCaster::CastRayClosest(const PkWorld& world, const PkRayInput& ray, PkRayOutput& out) {
    PkClosestRayHitCollector collector;
    CastRay(world, ray, collector);
    // Assigned with or without a hit, so nothing from an earlier cast stays in out.
    out = collector.Hit();
    return out.HasHit();
}

void PkWorldRayCaster::CastRayGroup(const PkWorld& world, const PkRayInput* rays, int count,
                                    PkRayHitCollector* const* collectors, const PkBroadPhaseBoxCache* cache) {
    if (!cache) {
        for (int i = 0; i < count; ++i)
            CastRay(world, rays[i], *collectors[i]);
        return;
    }
    PkCheckThreadFloatingPoint();
    PkBroadPhaseCandidates candidates;
    for (int i = 0; i < count; ++i) {
        const PkRayInput& ray = rays[i];
        // One candidate list serves the whole group; without this, a ray would also be cast
        // against the entries kept for the rays before it.
        candidates.Clear();
        for (int e = 0; e < cache->count; ++e) {
            const PkBroadPhaseEntry& entry = cache->entries[e];
            // Tests the full length of the ray (1.0), because no hit is known yet; CastEntries
            // tests again with the shrinking reach. Entries keep the cache's order.
            if (PkSegmentHitsBox(ray.from, ray.to, 1.0f, entry.box.min, entry.box.max))
                candidates.Push(entry);
        }
        CastEntries(world, ray, candidates.Data(), candidates.Size(), *collectors[i]);
    }
}

void PkWorldRayCaster::CastEntries(const PkWorld& world, const PkRayInput& ray, const PkBroadPhaseEntry* entries,
                                   int count, PkRayHitCollector& collector) {
    for (int i = 0; i < count; ++i) {
        // Read again for every candidate, since the cast before may have lowered it. At a reach of
        // 0.25, a box the ray enters at 0.6 is passed over; at 0 nothing nearer can follow and the
        // loop ends.
        const float reach = collector.EarlyOutFraction();
        if (reach <= 0.0f)
            break;
        // Candidates beyond the nearest hit so far are skipped.
        if (PkSegmentHitsBox(ray.from, ray.to, PkAboveFraction(reach), entries[i].box.min, entries[i].box.max))
            CastCandidate(world, ray, *entries[i].collidable, collector);
    }
}

void PkWorldRayCaster::CastCandidate(const PkWorld& world, const PkRayInput& ray, const PkCollidable& candidate,
                                     PkRayHitCollector& collector) {
    const PkCollisionFilter* filter = world.CollisionFilter();
    // Box phantoms are dropped before the filter is asked. A world without a filter lets every
    // other candidate through.
    if ((candidate.Owner() && !candidate.Owner()->HasQueryShape()) ||
        (filter && !filter->IsRayCollidableEnabled(ray, candidate)))
        return;
    PkContactBody body;
    body.shape = candidate.Shape();
    body.collidable = &candidate;
    const PkShapeRayCast cast = PkShapeRayCast::Begin(ray, filter, collector).Transformed(candidate.GetTransform());
    candidate.Shape()->CastRayImpl(cast, body);
}

}  // namespace Yx

/*
 * Answers pathing ray casts by collecting the physics kit's hits, sorting them and feeding them
 * one at a time to the caller's collector. A box cache from CreateBoxCache can go into the input
 * of later casts and is given back through ReleaseBoxCache, which frees its entry block along with
 * it.
 */
#include "physics/world/pk_pathing_ray_query.h"

#include <new>

#include "core/memory.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx {

// The kit's cache and the block its entries live in.
class PhysicsBoxCache {
public:
    PkBroadPhaseBoxCache cache;
    void* memory = nullptr;
};

PkPathingRayQuery::PkPathingRayQuery(const PkWorld& world, OwnerLookup ownerLookup, const vec3& originOffset)
    : m_world(world), m_ownerLookup(ownerLookup), m_originOffset(originOffset) {}

void PkPathingRayQuery::CastRay(const PathingRayInput& input, PathingRayHitCollector& collector) const {
    PkRayInput ray;
    // The offset is not applied here, so both ends must already be in the kit world's frame.
    ray.from = input.from;
    ray.to = input.to;
    ray.filterInfo = input.filterInfo;
    ray.userData = reinterpret_cast<uintptr_t>(input.cache);
    PkAllRayHitCollector all;
    PkWorldRayCaster caster;
    if (input.cache != nullptr) {
        PkRayHitCollector* collectors[1] = {&all};
        caster.CastRayGroup(m_world, &ray, 1, collectors, &input.cache->cache);
    } else {
        caster.CastRay(m_world, ray, all);
    }
    all.SortHits();
    // The fraction is asked again before each hit, so a collector that drops it to zero in AddHit
    // gets no more.
    for (int i = 0; i < all.HitCount() && collector.GetEarlyOutFraction() > 0.0f; ++i) {
        const PkRayOutput& out = all.Hit(i);
        if (out.rootCollidable == nullptr)
            continue;
        PathingRayHit hit;
        hit.normal = out.normal;
        hit.fraction = out.fraction;
        // Copies the key path up to its end marker: keys 4, 9, end give a count of 2. A longer
        // path is cut at kMaxShapeKeys.
        while (hit.shapeKeyCount < PathingRayHit::kMaxShapeKeys && out.keys[hit.shapeKeyCount] != kPkKeyEnd) {
            hit.shapeKeys[hit.shapeKeyCount] = out.keys[hit.shapeKeyCount];
            ++hit.shapeKeyCount;
        }
        hit.filterInfo = out.rootCollidable->FilterInfo();
        hit.root = out.rootCollidable;
        hit.owner = m_ownerLookup != nullptr ? m_ownerLookup(*out.rootCollidable) : nullptr;
        collector.AddHit(hit);
    }
}

void PkPathingRayQuery::GetBroadPhaseExtents(vec3& outMin, vec3& outMax) const {
    const Box3& box = m_world.GetSettings().broadPhaseBox;
    outMin = box.min;
    outMax = box.max;
}

PhysicsBoxCache* PkPathingRayQuery::CreateBoxCache(const vec3& min, const vec3& max) const {
    const Box3 box(min, max);
    const size_t bytes = m_world.BoxCacheBytes(box);
    auto* cache = new (std::nothrow) PhysicsBoxCache();
    if (cache == nullptr)
        return nullptr;
    cache->memory = bytes != 0 ? Memory::Alloc(bytes, 16, kMEMTAG_PhysicsRuntime) : nullptr;
    // A box needing zero bytes is still filled, with a null block. A failed allocation or a
    // refused fill gives up, and nothing made so far is kept.
    if ((bytes != 0 && cache->memory == nullptr) || !m_world.FillBoxCache(box, cache->memory, bytes, &cache->cache)) {
        ReleaseBoxCache(cache);
        return nullptr;
    }
    return cache;
}

void PkPathingRayQuery::ReleaseBoxCache(PhysicsBoxCache* cache) const {
    if (cache == nullptr)
        return;
    Memory::Free(cache->memory);
    delete cache;
}

}  // namespace Yx

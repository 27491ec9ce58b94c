// The world queries' collectors and casters over the kit's: ray collectors
// that drop the hits of one entity, the contact collector with an ignore
// list that character controllers keep, and world casters that cast each
// broad-phase candidate the kit's way.
//
// Threading: a collector or caster belongs to the thread that casts with
// it; they only read entities and their handles, except
// TriggerPointCollector::Purge on the main thread.
#pragma once
#include <cstdint>

#include "object/entity/entity_ref.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_world_caster.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx {

class Entity;

// The entity of a hit's root collidable: a body's user data is its
// component; a phantom is looked up by its properties. Null without one.
Entity* GetEntityOfCdBody(const PkCollidable& root);

// True when the hit's root belongs to ignore (never for a null ignore).
bool IsHitOfEntity(const PkContactBody& body, const Entity* ignore);

// The kit's closest-hit or all-hits ray collector without the ignored
// entity's hits.
template <class KitCollector>
class FilteredRayHitCollector final : public KitCollector {
public:
    explicit FilteredRayHitCollector(const Entity* ignore = nullptr) : m_ignore(ignore) {}
    void AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) override {
        if (!IsHitOfEntity(body, m_ignore))
            KitCollector::AddRayHit(body, hit);
    }

private:
    const Entity* m_ignore;
};

using FilteredClosestRayHitCollector = FilteredRayHitCollector<PkClosestRayHitCollector>;
using FilteredAllRayHitCollector = FilteredRayHitCollector<PkAllRayHitCollector>;

// Every contact point of a cast whose other side is a rigid body or a
// trigger-point phantom (property 7000), except those of the entities in
// the ignore list. Early-out distance: none.
class TriggerPointCollector final : public PkAllCdPointCollector {
public:
    TriggerPointCollector() : m_ignore(kMEMTAG_PhysicsRuntime) {}
    void AddCdPoint(const PkRootContactPoint& point) override;

    // Counted: the handles stay reserved while listed.
    void AddIgnore(const Entity* entity) { m_ignore.PushBack(entity); }
    const EntityHandleArray& IgnoreList() const { return m_ignore; }
    // Drops the collected points. On the main thread it also takes out the
    // entries that no longer name a live entity; elsewhere they stay (a dead
    // handle matches nothing) so no handle is freed at a moment that depends
    // on scheduling.
    void Purge();

private:
    EntityHandleArray m_ignore;
};

// The kit's ray caster as it is: the world filter's ray test, the ray moved
// into each candidate's frame, the cast against its shape.
class AsyncWorldRayCaster final : public PkWorldRayCaster {};

// The kit's linear caster, never casting the cast collidable against
// itself.
class AsyncWorldLinearCaster final : public PkWorldCaster {
public:
    void CastCandidate(const PkCollidable& cast, const PkCollidable& candidate, const PkLinearCastInput& input,
                       PkCdPointCollector& hits, PkCdPointCollector* startPoints) override {
        if (&cast != &candidate)
            PkWorldCaster::CastCandidate(cast, candidate, input, hits, startPoints);
    }
};

}  // namespace Yx

// CoEnemyMagnet: homes its entity in on an enemy. A detection region around
// the entity reports the entities that come near; the first living hostile
// one becomes the target, and from then on a damped spring pulls the entity
// towards the target's heart until the target dies or goes, after which
// detection resumes.
//
// Ownership: the component owns its detector. Lock-step: the region's
// entries come in its sorted order; target and pull are simulated state.
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "physics/components/co_physics.h"

namespace Yx {

class RegionListener;

class CoEnemyMagnet : public Component, public IPhysicsEventListener {
    YX_RTTI_DECLARE(CoEnemyMagnet)
public:
    static const AttributeList& GetAttributeList();
    static CoEnemyMagnet* Of(const Entity* entity);

    CoEnemyMagnet() = default;
    ~CoEnemyMagnet() override;
    CoEnemyMagnet(const CoEnemyMagnet&) = delete;
    CoEnemyMagnet& operator=(const CoEnemyMagnet&) = delete;

    void Tick(float dt) override;
    // A transform makes the detector (once).
    void OnSiblingAdded(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;
    // The first qualifying entered entity becomes the target.
    void OnRegionEvents(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& left) override;

    RegionListener* GetDetector() const { return m_detector; }
    Entity* GetTarget() const { return m_target.Peek(); }

    // Attributes.
    float detectionRadius = 5.0f;  // world units
    float pullStrength = 10.0f;    // spring factor, per second
    float damper = 1.0f;           // share of the velocity removed per tick

private:
    // other may be pulled towards: hostile to the magnet's team, alive.
    bool Qualifies(const Entity& other) const;

    RegionListener* m_detector = nullptr;
    EntityRef m_target;
};

}  // namespace Yx

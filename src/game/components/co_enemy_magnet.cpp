/*
 * Switches between searching for a target and being pulled towards it. OnSiblingAdded builds the
 * detector, OnRegionEvents takes a target from it and turns it off, and Tick either applies the
 * pull or, with no target left, turns the detector on again. The target reference and the
 * detector's active flag together are the whole state, and both feed the hash.
 */
#include "game/components/co_enemy_magnet.h"

#include "core/box3.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/region_listener.h"
#include "physics/world/collision_layers.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoEnemyMagnet, Component)

namespace {

constexpr int kHostile = 2;  // the team table's relation

}  // namespace

const AttributeList& CoEnemyMagnet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoEnemyMagnet, Component>([](AttributeDeclarer<CoEnemyMagnet>& d) {
        using C = CoEnemyMagnet;
        constexpr const char* kRecord = "CoEnemyMagnet";
        // The three defaults equal the member initialisers in the class; change them in pairs.
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::detectionRadius), "DetectionRadius", kRecord))
            .SetDefault(Any::MakeFloat(5.0f))
            .SetDescription("Radius of detection sphere used for locating enemies.");
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::pullStrength), "PullStrength", kRecord))
            .SetDefault(Any::MakeFloat(10.0f))
            .SetDescription("Factor applied to pull logic.");
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::damper), "Damper", kRecord))
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Damper applied in spring equation.");
    });
}

CoEnemyMagnet* CoEnemyMagnet::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoEnemyMagnet>() : nullptr;
}

// The detector holds a pointer to this listener, so the component is taken off it before the
// delete.
CoEnemyMagnet::~CoEnemyMagnet() {
    if (m_detector != nullptr) {
        m_detector->RemoveEventListener(this);
        delete m_detector;
    }
}

void CoEnemyMagnet::OnSiblingAdded(Component& sibling) {
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    // Siblings other than a transform are ignored, and an existing detector is never replaced.
    if (m_detector != nullptr || transform == nullptr || !sibling.IsA(CoTransform::StaticType()))
        return;
    // In a world that is not a SimWorld no detector is made, so the magnet finds no target there.
    auto* world = dynamic_cast<SimWorld*>(self->GetWorld());
    if (world == nullptr)
        return;
    // The radius is read once, here; changing the attribute later does not resize the region. The
    // bounds are a cube: a radius of 5 gives edges of 10, with corners about 8.7 away.
    const vec3 reach(detectionRadius, detectionRadius, detectionRadius);
    m_detector = new RegionListener(kQUERY_Damageable, transform->GetAbsPosition(), Box3(-reach, reach), *world);
    m_detector->SetTrackedEntity(self);
    m_detector->AddEventListener(this);
}

bool CoEnemyMagnet::Qualifies(const Entity& other) const {
    const Entity* self = GetEntity();
    // Without a CoTeam on both sides the pair is refused before any relation is asked for.
    if (self == nullptr || CoTeam::Of(self) == nullptr || CoTeam::Of(&other) == nullptr ||
        self->GetTeamRelation(other) != kHostile)
        return false;
    const CoDamageable* damageable = CoDamageable::Of(&other);
    return damageable == nullptr || !damageable->dead;
}

// Entities that leave are ignored, so a target that gets out of the region is still pursued.
void CoEnemyMagnet::OnRegionEvents(const Array<TrackedEntry>& entered, const Array<TrackedEntry>&) {
    for (const TrackedEntry& entry : entered) {
        const Entity* other = entry.entity.Peek();
        if (other == nullptr || !Qualifies(*other))
            continue;
        // The first match in array order wins, and the rest of the batch is dropped.
        m_target.Set(other);
        if (m_detector != nullptr && m_detector->IsActive())
            m_detector->SetEnabled(false);
        return;
    }
}

void CoEnemyMagnet::Tick(float dt) {
    Entity* target = m_target.Get();
    if (target == nullptr) {
        if (m_detector != nullptr && !m_detector->IsActive())
            m_detector->SetEnabled(true);
        return;
    }
    Entity* self = GetEntity();
    auto* physics = static_cast<CoPhysics*>(self->GetCachedComponent(kEntityCache_Physics));
    const CoDamageable* damageable = CoDamageable::Of(target);
    // Without a body there is nothing to push, and without a damageable no heart to aim at. Only
    // the target is dropped here; the detector comes back on the next tick, through the branch
    // above.
    if (physics == nullptr || damageable == nullptr || damageable->dead) {
        m_target.Reset();
        return;
    }
    // With the heart 6 units away, a strength of 10 and a dt of 0.05 the pull is 3; a velocity of
    // 2 along it and a damper of 1 leave an impulse of 1. Only the pull scales with dt, so another
    // tick rate shifts the balance between the two.
    const vec3 pull = (damageable->GetHeartPosition() - self->GetCoTransform()->GetAbsPosition()) * (pullStrength * dt);
    physics->AddLinearImpulse(pull - physics->GetVelocity() * damper);
}

void CoEnemyMagnet::HashSyncState(SyncStateHash& hash) const {
    hash.Bool(m_target.Peek() != nullptr);
    hash.Bool(m_detector != nullptr && m_detector->IsActive());
}

}  // namespace Yx

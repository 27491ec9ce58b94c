/*
 * Chooses a hostile target for a turret and drives the entity's current weapon through a two-state
 * machine. Idle searches when the think countdown runs out and switches to Attacking on success.
 * Attacking repeats the search at the same pace, aims and fires, and goes back to Idle once the
 * target is gone or the turret is disabled. The countdown, target and active flag live on the
 * component, so both states work on the same values.
 */
#include "game/components/co_turret_ai.h"

#include "core/vec3.h"
#include "game/ai/ai_unit_queries.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_messages.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/raycast_queue.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoTurretAI, Component)
YX_RTTI_DEFINE_ABSTRACT(CoTurretAI::BaseState, State)
YX_RTTI_DEFINE(CoTurretAI::Idle, CoTurretAI::BaseState)
YX_RTTI_DEFINE(CoTurretAI::Attacking, CoTurretAI::BaseState)

namespace {

constexpr int32_t kHostile = 2;
constexpr uint32_t kInlineTurretCandidates = 64;

// Looked up at each use instead of being stored, so a change of weapon takes effect at the next
// call. Callers must expect null.
CoWeapon* TurretWeapon(const Entity* entity) {
    Entity* weapon = entity != nullptr ? GetCombatInventoryLink().GetCurrentWeapon(*entity) : nullptr;
    return weapon != nullptr ? CoWeapon::Of(weapon) : nullptr;
}

bool IsOffLimitArmor(const Array<ArmorTypes>& list, ArmorTypes type) {
    for (const ArmorTypes listed : list)
        if (listed == type)
            return true;
    return false;
}

}  // namespace

const AttributeList& CoTurretAI::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoTurretAI, Component>([](AttributeDeclarer<CoTurretAI>& d) {
        d.Member("OffLimitArmorTypes", &CoTurretAI::offLimitArmorTypes)
            .SetDescription("List of armor types this turret will ignore when selecting an enemy.");
    });
}

CoTurretAI::CoTurretAI() : offLimitArmorTypes(kMEMTAG_Gameplay) {}

CoTurretAI::~CoTurretAI() { delete m_ray; }

CoTurretAI* CoTurretAI::Of(const Entity* entity) {
    return entity != nullptr ? RTTICast<CoTurretAI>(entity->GetComponent(StaticType())) : nullptr;
}

void CoTurretAI::HandleMessage(Message& message) {
    // Only the flag changes here. An attacking turret stops at its next tick, when Attacking::Tick
    // sees the flag and switches to Idle.
    if (RTTICast<TurretDisableMessage>(&message) != nullptr)
        m_active = false;
    else if (RTTICast<TurretEnableMessage>(&message) != nullptr)
        m_active = true;
}

void CoTurretAI::OnAdded() {
    StateMachine& machine = GetOrCreateStateMachine();
    machine.AddState(Idle::StaticType());
    machine.AddState(Attacking::StaticType());
    machine.SetTimer(0.0f);
    machine.SetAutoSelect(false);
    // Idle must have been added above before it can be found here.
    machine.SwitchTo(machine.FindState(Idle::StaticType()));
}

void CoTurretAI::OnEntityCreated() {
    if (const CoWeapon* weapon = TurretWeapon(GetEntity())) {
        // A range of 60 with a buffer of 10 searches within 50; a buffer larger than the range
        // gives 0, not a negative radius. This is read once, so a later weapon does not change the
        // radius, and without a weapon the default stays.
        const float reach = weapon->range - weapon->attackRangeBuffer;
        m_searchRadius = reach > 0.0f ? reach : 0.0f;
    }
}

bool CoTurretAI::CountDown() {
    // With an interval of 15, fifteen calls bring the countdown to 0 and the sixteenth, at -1,
    // returns true and restarts it. It begins at 0, so the first call already passes.
    --m_thinkCountdown;
    if (m_thinkCountdown >= 0)
        return false;
    m_thinkCountdown = m_thinkInterval;
    return true;
}

bool CoTurretAI::FindTarget() {
    Entity* self = GetEntity();
    // Dropped before the early return, so a search that cannot run leaves no target.
    m_target.Reset();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    auto* world = self != nullptr ? dynamic_cast<SimWorld*>(self->GetWorld()) : nullptr;
    EntityPartition* partition = world != nullptr ? world->GetEntityPartition() : nullptr;
    if (transform == nullptr || partition == nullptr)
        return false;
    const vec3 centre = transform->GetAbsPosition() + vec3(0.0f, kCentreHeight, 0.0f);
    Entity* room[kInlineTurretCandidates];
    Array<Entity*> candidates(room, kInlineTurretCandidates, kMEMTAG_Gameplay);
    partition->QueryRect(centre, m_searchRadius, candidates, uint32_t(m_searchQuery), false);
    Entity* best = nullptr;
    float bestDistance = 3.4028235e38f;
    for (Entity* candidate : candidates) {
        if (candidate == self)
            continue;
        const CoDamageable* damageable = CoDamageable::Of(candidate);
        if (damageable == nullptr || damageable->dead || damageable->offLimits ||
            IsOffLimitArmor(offLimitArmorTypes, damageable->armorType))
            continue;
        // Both sides need a team before the relation is asked, so an entity without one is not
        // targeted.
        if (CoTeam::Of(self) == nullptr || CoTeam::Of(candidate) == nullptr ||
            self->GetTeamRelation(*candidate) != kHostile)
            continue;
        const vec3 at = ai_unit::PositionOf(*candidate);
        // Squared distance is enough for comparing and needs no root. Height is left out.
        const float dx = at.x - centre.x;
        const float dz = at.z - centre.z;
        const float distance = dx * dx + dz * dz;
        // Ties keep the earlier candidate: of 25, 16 and 16 the second wins. The negated form also
        // skips a distance that is not a number. Standing before the ray, the test spares a cast
        // for candidates that could not win.
        if (!(distance < bestDistance))
            continue;
        // Targets marked for blind fire need no line of sight and skip the ray.
        if (!damageable->shouldBeFiredAtBlind) {
            // Aim 3 units beyond the heart; a heart at the centre has no
            // direction and is aimed at as it is.
            vec3 direction = damageable->GetHeartPosition() - centre;
            direction.Normalize();
            const vec3 aim = damageable->GetHeartPosition() + direction * kAimPush;
            // Created by the first search that needs a ray and reused afterwards; the destructor
            // deletes it.
            if (m_ray == nullptr)
                m_ray = new RaycastQueue(dynamic_cast<KitPhysicsWorld*>(world->GetPhysicsWorld()));
            Array<vec3> starts(kMEMTAG_Gameplay);
            Array<vec3> ends(kMEMTAG_Gameplay);
            starts.PushBack(centre);
            ends.PushBack(aim);
            m_ray->Clear();
            m_ray->SetRays(starts, ends, EntityRef(self));
            m_ray->Run();
            // The first entry must be the candidate itself. Another entity there hides it, and a
            // ray without results counts as not visible.
            const bool visible = !m_ray->results.IsEmpty() && !m_ray->results[0].IsEmpty() &&
                                 m_ray->results[0][0].entity.Get() == candidate;
            m_ray->Clear();
            if (!visible)
                continue;
        }
        best = candidate;
        bestDistance = distance;
    }
    m_target.Set(best);
    return best != nullptr;
}

// ---- States.

CoTurretAI* CoTurretAI::BaseState::GetTurret() const { return RTTICast<CoTurretAI>(GetOwner()); }

void CoTurretAI::BaseState::SwitchTo(const RTTIType& type) const {
    StateMachine* machine = GetStateMachine();
    if (machine != nullptr)
        machine->ForceSwitch(machine->FindState(type));
}

void CoTurretAI::Idle::Tick(float) {
    CoTurretAI* turret = GetTurret();
    if (turret == nullptr)
        return;
    // The countdown keeps falling while inactive: a re-enabled turret looks
    // at its next tick.
    --turret->m_thinkCountdown;
    // CountDown is not used because it would restart the interval even while the turret is
    // inactive. Here the countdown stays below zero until the turret is active again.
    if (turret->m_thinkCountdown >= 0 || !turret->IsActive())
        return;
    turret->m_thinkCountdown = turret->m_thinkInterval;
    if (turret->FindTarget())
        SwitchTo(Attacking::StaticType());
}

void CoTurretAI::Attacking::OnEnter() {
    CoTurretAI* turret = GetTurret();
    Entity* self = turret != nullptr ? turret->GetEntity() : nullptr;
    if (CoWeapon* weapon = TurretWeapon(self)) {
        weapon->turretDriven = true;
        weapon->turretIgnoresAmmo = true;
    }
    if (CoEmplacement* emplacement = CoEmplacement::Of(self))
        emplacement->ApplyLightMap(true);
}

void CoTurretAI::Attacking::Tick(float) {
    CoTurretAI* turret = GetTurret();
    if (turret == nullptr)
        return;
    // The search runs before the target is read, so losing the target in it leads to Idle within
    // the same tick. Between searches the held target is not tested again for distance or sight
    // here.
    if (turret->CountDown())
        turret->FindTarget();
    Entity* target = turret->GetTarget();
    CoWeapon* weapon = TurretWeapon(turret->GetEntity());
    // Tested before the weapon, so a turret that has lost its weapon can still return to Idle.
    if (target == nullptr || !turret->IsActive()) {
        SwitchTo(Idle::StaticType());
        // Without this return, BeginFire could be called in the tick that leaves the state.
        return;
    }
    if (weapon == nullptr)
        return;
    // Set before CanFireAtTarget, so that the answer concerns this target.
    weapon->SetAimTargetEntity(target);
    if (weapon->CanFireAtTarget())
        weapon->BeginFire(1);
}

// The target is not cleared here. After a disable it stays set until the next FindTarget resets
// it.
void CoTurretAI::Attacking::OnExit() {
    CoTurretAI* turret = GetTurret();
    Entity* self = turret != nullptr ? turret->GetEntity() : nullptr;
    if (CoWeapon* weapon = TurretWeapon(self)) {
        weapon->EndFire();
        weapon->turretDriven = false;
        weapon->StopLoopSound();
    }
    if (CoEmplacement* emplacement = CoEmplacement::Of(self))
        emplacement->ApplyLightMap(false);
}

void CoTurretAI::HashSyncState(SyncStateHash& hash) const {
    // The ray queue is left out: it is cleared after each cast and carries no result from one
    // search to the next.
    hash.Bool(m_active);
    hash.Int(m_target.Handle());
    hash.Float(m_searchRadius);
    hash.Int(int32_t(m_searchQuery));
    hash.Int(m_thinkCountdown);
    hash.Int(m_thinkInterval);
}

}  // namespace Yx

/*
 * Drives an AI-controlled entity tick by tick: it refreshes vision and nearby allies, updates the
 * target, ages the timed lists and then handles head, weapon timer and automatic death. Messages
 * pass through the agent base, then the controller's own handler, then the current state. OnAdded
 * sets up the state machine and the ray queue, and later methods fetch the machine again and cope
 * with its absence. The attack target is a handle that may stop resolving; it links the reflex
 * code, the reservation held on the target and head tracking.
 */
#include "game/ai/co_controller_ai.h"
#include "game/ai/ai_unit_queries.h"

#include <cmath>

#include "core/box3.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/combat_reservation_messages.h"
#include "game/ai/target_circling.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_messages.h"
#include "game/rules/game_rules.h"
#include "game/rules/stat_list.h"
#include "dialogue/co_voice.h"
#include "navigation/co_locomotion.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/raycast_queue.h"
#include "profile/game_profile.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoControllerAI, CoControllerAgent)
YX_RTTI_DEFINE_ABSTRACT(CoControllerAI::BaseState, CoController::BaseState)
YX_RTTI_DEFINE(CoControllerAI::Reflex, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::AIDoNothing, CoControllerAI::BaseState)

namespace {

const Name& DoNothingStateName() {
    static const Name name = Name::Intern("CoControllerAI::AIDoNothing");
    return name;
}

const Name& ReflexStateName() {
    static const Name name = Name::Intern("CoControllerAI::Reflex");
    return name;
}


// The look offset's height: the physics bounding box's height.
float HeadHeight(const Entity& entity) {
    const CoPhysics* physics = ai_unit::PhysicsOf(&entity);
    if (physics == nullptr)
        return 0.0f;
    // These are local bounds, so the entity's height in the world does not enter.
    const Box3& box = physics->GetLocalBounds();
    return box.max.y - box.min.y;
}


}  // namespace

// ---- States.

CoControllerAI* CoControllerAI::BaseState::GetController() const { return RTTICast<CoControllerAI>(GetOwner()); }

// Looks the reflex state up by its exact type name, so a machine without one simply keeps its
// current state.
void CoControllerAI::BaseState::OnBeginImpactReflex(float) {
    CoControllerAI* controller = GetController();
    StateMachine* machine = controller != nullptr ? controller->GetStateMachine() : nullptr;
    if (machine == nullptr)
        return;
    if (State* reflex = controller->FindExactState(ReflexStateName()))
        machine->ForceSwitch(reflex);
}

// Holds the machine in this state while the controller reports an impact reflex. Without a
// controller the exit is allowed, so the state cannot stick.
bool CoControllerAI::Reflex::CanExit() {
    const CoControllerAI* controller = GetController();
    return controller == nullptr || !controller->IsInImpactReflex();
}

// ---- Life cycle.

CoControllerAI::CoControllerAI()
    : neverVisibleProtoNames(kMEMTAG_Gameplay),
      m_supportable(kMEMTAG_Gameplay),
      m_opportunisticFailures(kMEMTAG_Gameplay),
      m_memory(kMEMTAG_Gameplay),
      m_nearbyAllies(kMEMTAG_Gameplay),
      m_failedTargets(kMEMTAG_Gameplay),
      m_rayTargets(m_rayTargetRoom, kInlineRayTargets, kMEMTAG_Gameplay),
      m_waiting(kMEMTAG_Gameplay),
      m_newlySeen(kMEMTAG_Gameplay),
      m_known(kMEMTAG_Gameplay) {}

CoControllerAI::~CoControllerAI() {
    delete targetCirclingHandler;
    delete m_rays;
}

// Reads the entity's cached controller instead of searching its components; a controller of
// another class gives null.
CoControllerAI* CoControllerAI::Of(const Entity* entity) {
    return entity != nullptr ? RTTICast<CoControllerAI>(entity->GetCachedComponent(kEntityCache_Controller)) : nullptr;
}

Name CoControllerAI::GetDefaultPostCutsceneState() const { return Name::Intern("CoControllerAI::Idle"); }

Name CoControllerAI::GetCutsceneHoldState() { return DoNothingStateName(); }

void CoControllerAI::OnAdded() {
    CoControllerAgent::OnAdded();
    Entity* self = GetEntity();
    // Starting countdowns of 0 to 29 and 0 to 9; a draw of 47 gives a vision countdown of 17. Both
    // values enter the sync hash, so the two draws must keep their order on every machine.
    m_visionCountdown = int32_t(GetRNG().Next() % 30u);
    m_allyCountdown = int32_t(GetRNG().Next() % 10u);
    // A component that is added again drops its earlier queue here instead of leaking it.
    delete m_rays;
    auto* world = self != nullptr ? dynamic_cast<SimWorld*>(self->GetWorld()) : nullptr;
    m_rays = new RaycastQueue(world != nullptr ? dynamic_cast<KitPhysicsWorld*>(world->GetPhysicsWorld()) : nullptr);
    if (m_rays != nullptr)
        m_rays->label.Printf("AI Vis RC:%s", self != nullptr ? self->CStr() : "");
    StateMachine& machine = GetOrCreateStateMachine();
    if (!defaultState.IsEmpty()) {
        // Do-nothing goes through SetDoNothing because that also locks the machine; another
        // default state is only forced and can be left later.
        if (defaultState == DoNothingStateName()) {
            SetDoNothing(true);
        } else if (State* state = FindExactState(defaultState)) {
            // Automatic selection is off while the default state is entered. The lines after this
            // block turn it on again with the reselect interval, so the default is a starting
            // point and not a lock.
            machine.SetTimer(0.0f);
            machine.SetAutoSelect(false);
            machine.ForceSwitch(state);
        }
    }
    if (targetCirclingHandler != nullptr)
        targetCirclingHandler->owner.Set(self);
    machine.SetInterval(kReselectInterval);
    machine.SetAutoSelect(true);
    m_hasOpportunityState = FindExactState(Name::Intern("CoControllerAI::AttackOfOpportunity")) != nullptr;
    RecomputeQueryFilters();
}

void CoControllerAI::OnRemoved() {
    // A busy queue still has a batch under way, so it is not cleared under it; the component keeps
    // owning the queue.
    if (m_rays != nullptr && !m_rays->busy)
        m_rays->Clear();
    CoControllerAgent::OnRemoved();
}

void CoControllerAI::OnSiblingAdded(Component& sibling) {
    CoControllerAgent::OnSiblingAdded(sibling);
    // The team component may arrive after OnAdded has already computed the filters, so they are
    // computed again.
    if (sibling.IsA(CoTeam::StaticType()))
        RecomputeQueryFilters();
}

// Values must be fed in the same order on all machines. Targets go in as handles, since pointers
// differ from run to run, and the memory list contributes only its entry count.
void CoControllerAI::HashSyncState(SyncStateHash& hash) const {
    CoControllerAgent::HashSyncState(hash);
    hash.Int(m_visionCountdown);
    hash.Int(m_allyCountdown);
    hash.Int(m_attackTarget.Handle());
    hash.Int(m_bestTarget.Handle());
    hash.Int(m_opportunisticTarget.Handle());
    hash.Word(m_memory.Count());
    hash.Float(m_headLevel);
    hash.Int(m_autoDieCounter);
}

// Compares the state's own type name, so a state derived from the named type does not match. The
// first match in machine order wins.
State* CoControllerAI::FindExactState(const Name& typeName) const {
    const StateMachine* machine = GetStateMachine();
    if (machine == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < machine->StateCount(); ++i)
        if (machine->StateAt(i)->GetType().GetName() == typeName)
            return machine->StateAt(i);
    return nullptr;
}

// Null both without a machine and when the current state is not an AI state, so callers test the
// result.
CoControllerAI::BaseState* CoControllerAI::CurrentAIState() const {
    const StateMachine* machine = GetStateMachine();
    return machine != nullptr ? RTTICast<BaseState>(machine->GetCurrentState()) : nullptr;
}

// ---- Messages.

void CoControllerAI::HandleMessage(Message& message) {
    CoControllerAgent::HandleMessage(message);
    HandleOwnMessage(message);
    // The state is fetched only after the own handler has run; if that handler switched states,
    // the new state receives the message.
    if (BaseState* state = CurrentAIState())
        state->HandleMessage(message);
}

// The branches form one chain, so at most one of them handles a message and the first matching
// type wins.
void CoControllerAI::HandleOwnMessage(Message& message) {
    Entity* self = GetEntity();
    if (auto* sound = RTTICast<SoundMessage>(&message)) {
        OnSoundHeard(*sound);
    } else if (auto* damage = RTTICast<DamageMessage>(&message)) {
        // Runs before the time is stamped, so during this call m_lastDamagedTime still holds the
        // time of the previous damage.
        OnDamaged(*damage);
        if (self != nullptr && self->GetWorld() != nullptr)
            m_lastDamagedTime = self->GetWorld()->ElapsedTime();
    } else if (auto* killed = RTTICast<KilledMessage>(&message)) {
        OnKilled(*killed);
        const CoTeam* team = CoTeam::Of(self);
        const int32_t index = team != nullptr ? team->GetTeam() : -1;
        // Only teams 1 and 2 keep a loss count; an entity without a team component has index -1
        // and is passed over.
        if (index == 1 || index == 2) {
            static const Name kUnitsLost = Name::Intern("UnitsLost");
            // Starts at 0 so that a team without a stat table gets its first loss written as 1.
            uint32_t lost = 0;
            if (const StatTable* stats = TeamStats(index))
                stats->Get(kUnitsLost, lost);
            SetTeamStat(index, kUnitsLost, lost + 1);
        }
    } else if (message.IsA(CombatReservationRevokedMessage::StaticType())) {
        OnCombatReservationRevoked();
    } else if (message.IsA(TeamChangedMessage::StaticType())) {
        RecomputeQueryFilters();
    } else if (message.IsA(PhysicsStateChanged::StaticType())) {
        OnPhysicsStateChanged();
    } else if (message.IsA(UnitDied::StaticType())) {
        OnUnitDied(message);
    } else if (message.IsA(KillingBlowMessage::StaticType())) {
        OnKillingBlow();
    }
}

void CoControllerAI::OnPhysicsStateChanged() {
    const Entity* self = GetEntity();
    const auto* character = self != nullptr ? RTTICast<CoPhysicsCharacter>(
                                                  self->GetCachedComponent(kEntityCache_Physics))
                                            : nullptr;
    if (character == nullptr)
        return;
    // The flag latches on falling and is cleared by the first later change to knocked down,
    // grounded or sliding. The trigger is therefore raised once per fall, and not for a landing
    // without a fall seen before it.
    if (!m_airborne) {
        if (character->IsFalling())
            m_airborne = true;
    } else if (character->IsKnockedDown() || character->IsOnGround() || character->IsSlidingState()) {
        m_airborne = false;
        RaiseDialogTrigger("DT_Collision");
    }
}

void CoControllerAI::OnUnitDied(Message& message) {
    Entity* self = GetEntity();
    Entity* dead = message.GetEntity();
    if (self == nullptr || dead == nullptr || self->GetComponent<CoVoiceBase>() == nullptr)
        return;
    // The object model's one reading of the table: the dead entity's team
    // row, the unit's column.
    const int relation = self->GetTeamRelation(*dead);
    // Relation 1 picks a friendly line, with a dead player counted as the leader; each other value
    // picks the enemy line.
    if (relation == 1)
        RaiseDialogTrigger(CoControllerPlayer::Of(dead) != nullptr ? "DT_SeeLeaderDie" : "DT_SeeFriendlyDie");
    else
        RaiseDialogTrigger("DT_SeeEnemyDie");
}

void CoControllerAI::OnKillingBlow() {
    // Presentation only: the local player's achievement progress.
    const Entity* self = GetEntity();
    const Entity* local = GetLocalPlayerEntity();
    // An achievementID of 0 switches the count off. Otherwise kills count when this entity shares
    // the local player's team.
    if (achievementID == 0 || self == nullptr || local == nullptr || self->GetTeamIndex() != local->GetTeamIndex())
        return;
    // The local player differs between machines, so this count does too. It is not part of
    // HashSyncState and must not steer the simulation.
    ++m_achievementKills;
    if (OxilAchievementTracker* tracker = OxilAchievementTracker::Get())
        tracker->UpdateProgress(int32_t(achievementID), int32_t(m_achievementKills));
}

void CoControllerAI::RaiseDialogTrigger(const char* trigger) {
    const Entity* self = GetEntity();
    if (auto* voice = self != nullptr ? self->GetComponent<CoVoiceBase>() : nullptr)
        voice->PlayDialogType(Name::Intern(trigger));
}

// ---- The agent's reflexes.

void CoControllerAI::BeginImpactReflex(float duration, bool releaseReservation, bool flag) {
    CoControllerAgent::BeginImpactReflex(duration, releaseReservation, flag);
    // The current state decides how to react; BaseState's own answer is to force the Reflex state.
    if (BaseState* state = CurrentAIState())
        state->OnBeginImpactReflex(duration);
    if (!releaseReservation)
        return;
    // The reservation is stored on the target, not on this entity, so it is reached through the
    // attack target. A negative record means this entity holds none there.
    Entity* target = m_attackTarget.Get();
    if (CoCombatReservation* reservation = CoCombatReservation::Of(target)) {
        const int32_t record = reservation->FindReservation(GetEntity());
        if (record >= 0)
            reservation->ReleaseReservation(record);
    }
}

void CoControllerAI::EndImpactReflex() {
    CoControllerAgent::EndImpactReflex();
    if (BaseState* state = CurrentAIState())
        state->OnEndImpactReflex();
}

bool CoControllerAI::IsInReflex() const {
    const StateMachine* machine = GetStateMachine();
    const State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    // IsA also accepts states derived from Reflex, unlike the exact name match in FindExactState.
    return current != nullptr && current->IsA(Reflex::StaticType());
}

// ---- The do-nothing lock.

void CoControllerAI::SetDoNothing(bool on) {
    StateMachine* machine = GetStateMachine();
    State* frozen = machine != nullptr ? machine->FindStateByTypeName(DoNothingStateName()) : nullptr;
    if (frozen == nullptr)
        return;
    if (on) {
        // The lock is lifted for the switch and set again afterwards. A repeated call while
        // already frozen only renews the lock.
        if (machine->GetCurrentState() != frozen) {
            machine->SetLocked(false);
            machine->ForceSwitch(frozen);
        }
        machine->SetLocked(true);
    } else if (machine->GetCurrentState() == frozen) {
        // Unfreezing acts only from the frozen state. It restores the timed selection set up in
        // OnAdded and also selects a state at once, without waiting for the interval.
        machine->SetLocked(false);
        machine->SetInterval(kReselectInterval);
        machine->SetAutoSelect(true);
        machine->SelectBestState();
    }
}

// ---- The per-tick update.

void CoControllerAI::Tick(float dt) {
    Entity* self = GetEntity();
    if (self == nullptr || self->IsDestroyed())
        return;
    UpdateVision();
    UpdateAllyScan();
    // Counters at 0 or below are left alone, so this loop never takes one below 0.
    for (int32_t* counter : {&chargeCooldown, &birthCooldown, &perchCounter})
        if (*counter > 0)
            --*counter;
    // Runs before the lists are aged: an entry with one tick left is still listed while the target
    // is updated and is removed right after.
    UpdateTarget();
    CountDown(m_failedTargets);
    CountDown(m_opportunisticFailures);
    // Comes after UpdateTarget so that the head follows the target as it stands this tick.
    if (m_headTracking)
        UpdateHeadTracking(dt);
    // Outside passive states the accumulated weapon time is neither advanced nor reset.
    if (const BaseState* state = CurrentAIState(); state != nullptr && state->IsPassive())
        UpdateWeaponActiveTime(dt);
    if (autoDieEnabled)
        UpdateAutoDie();
}

void CoControllerAI::CountDown(Array<TimedEntity>& list) {
    for (uint32_t i = 0; i < list.Count();) {
        // Decrements before testing: an entry with 3 ticks left survives two calls and goes on the
        // third. After a removal the index stays, because another entry may now sit there.
        if (--list[i].ticksLeft <= 0)
            list.RemoveAt(i);
        else
            ++i;
    }
}

void CoControllerAI::UpdateWeaponActiveTime(float dt) {
    CoWeapon* weapon = GetCurrentWeapon();
    // A missing, inactive or non-expiring weapon resets the time, so the next activation starts
    // from 0.
    if (weapon == nullptr || !weapon->IsActive() || !weapon->expiring) {
        weaponActiveTime = 0.0f;
        return;
    }
    weaponActiveTime += dt;
    // With a duration of 2 and a dt of 0.5, the fourth call reaches 2.0 and switches the weapon
    // off.
    if (weaponActiveTime >= weapon->activeDuration) {
        weapon->SetActive(false);
        weaponActiveTime = 0.0f;
    }
}

void CoControllerAI::UpdateHeadTracking(float dt) {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    // An attack target takes precedence; while there is one, the attention level below stays
    // frozen.
    Entity* look = m_attackTarget.Get();
    if (look == nullptr) {
        Entity* candidate = nullptr;
        if (GameRules* rules = GameRules::Current()) {
            const vec3 at = ai_unit::PositionOf(*self);
            const float range = autoHeadTrackingDistance;
            // Takes the first player in index order that is in range, not the nearest one.
            for (uint32_t i = 0; i < rules->PlayerCount() && candidate == nullptr; ++i) {
                Entity* player = rules->GetPlayerEntity(int32_t(i));
                if (player == nullptr)
                    continue;
                const vec3 there = ai_unit::PositionOf(*player);
                const float dx = there.x - at.x;
                const float dz = there.z - at.z;
                // Horizontal distance only, compared squared. With range 10, offsets 6 and 7 give
                // 85 against 100 and pass, while 6 and 8 give exactly 100 and fail. A range of 0
                // or less finds nobody.
                if (range > 0.0f && dx * dx + dz * dz < range * range)
                    candidate = player;
            }
        }
        if (candidate != nullptr) {
            float speed = 0.0f;
            if (CoPhysics* physics = ai_unit::PhysicsOf(candidate)) {
                // The qualified call bypasses any override and the next one goes through it. The
                // larger squared length counts, so motion seen by either reading is enough.
                const vec3 stored = physics->CoPhysics::GetVelocity();
                const vec3 queried = physics->GetVelocity();
                speed = std::fmax(vec3::Dot(stored, stored), vec3::Dot(queried, queried));
            }
            // The speed is squared, so the threshold corresponds to roughly 0.0045 units.
            const bool moving = speed - 0.00002f >= 0.0f;
            // Motion lifts the level to at least attentionSpan and then adds dt; standing still
            // caps it at attentionSpan and subtracts dt. With a span of 3 and a dt of 0.1, a
            // moving player gives 3.1 at once; when the player stops, it falls to 2.9 and reaches
            // 0 after about 30 still ticks.
            float level = moving ? std::fmax(m_headLevel, attentionSpan) + dt : std::fmin(m_headLevel, attentionSpan) - dt;
            m_headLevel = std::fmin(std::fmax(level, 0.0f), 10.0f);
            // A moving player must push the level above 2, so a span of 1 delays the look; a still
            // player is watched until the level has run out.
            if (moving ? m_headLevel - 2.0f > 0.0f : m_headLevel > 0.0f)
                look = candidate;
        }
    }
    CoLocomotion* locomotion = CoLocomotion::Of(self);
    if (locomotion == nullptr)
        return;
    // A null look is sent too, with a zero offset, so that an earlier look does not linger.
    const vec3 offset(0.0f, look != nullptr ? HeadHeight(*look) : 0.0f, 0.0f);
    int32_t slot = m_lookRequests[0];
    locomotion->SetLookAtEntity(slot, look, CoLocomotion::kKind_LookAt, 3, offset);
    // The call may change the slot number, so it is stored for the next request to reuse.
    m_lookRequests[0] = slot;
}

void CoControllerAI::SetHeadTracking(bool enabled) {
    const bool was = m_headTracking;
    m_headTracking = enabled;
    // Only a change from on to off goes further. Tick then stops updating the look, so the last
    // request has to be withdrawn here.
    if (!was || enabled)
        return;
    if (CoLocomotion* locomotion = CoLocomotion::Of(GetEntity())) {
        int32_t slot = m_lookRequests[0];
        locomotion->SetLookAtEntity(slot, nullptr, CoLocomotion::kKind_LookAt, 3, vec3(0.0f, 0.0f, 0.0f));
        m_lookRequests[0] = slot;
    }
}

void CoControllerAI::UpdateAutoDie() {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    ++m_autoDieCounter;
    const vec3 at = ai_unit::PositionOf(*self);
    const vec3 moved = at - m_autoDieAnchor;
    // Distance is measured from the anchor, not from the last position, so slow drift adds up and
    // eventually resets the counter.
    if (vec3::Dot(moved, moved) > kAutoDieMoveSquared) {
        m_autoDieAnchor = at;
        m_autoDieCounter = 0;
    }
    // With a duration of 300, the entity is killed on the 301st tick in a row without enough
    // movement.
    if (m_autoDieCounter <= autoDieKillDuration)
        return;
    // The entity is forced into do-nothing before the kill, here without the lock that
    // SetDoNothing would set.
    if (StateMachine* machine = GetStateMachine())
        if (State* frozen = FindExactState(DoNothingStateName()); frozen != nullptr && machine->GetCurrentState() != frozen)
            machine->ForceSwitch(frozen);
    CoDamageableBase* damageable = CoDamageableBase::Of(self);
    // The counter stays above the limit on later ticks, so the dead check keeps the kill from
    // repeating.
    if (damageable != nullptr && !damageable->dead)
        damageable->Kill(kDAMAGE_Ranged, nullptr);
}

// ---- Weapons and actions.

CoWeapon* CoControllerAI::GetCurrentWeapon() const {
    const Entity* self = GetEntity();
    return self != nullptr ? CoWeapon::Of(GetCombatInventoryLink().GetCurrentWeapon(*self)) : nullptr;
}

// A weapon is ranged when some range remains beyond its buffer: range 5 with buffer 2 is ranged,
// range 2 with buffer 2 is melee.
bool CoControllerAI::IsRangedWeapon(const CoWeapon& weapon) { return weapon.range - weapon.attackRangeBuffer > 0.0f; }

bool CoControllerAI::IsMeleeWeapon(const CoWeapon& weapon) { return !IsRangedWeapon(weapon); }

// Searches all descendants depth first; the action passed in is not itself tested.
bool CoControllerAI::HasLivePlayAnimAction(const Action& action) {
    // The animation library sits above: its action class is found by name.
    static const RTTIType* playAnim = nullptr;
    // The type is cached once found. Until it is registered, each call looks it up again and the
    // search finds nothing.
    if (playAnim == nullptr)
        playAnim = TypeRegistry::FindByName("PlayAnimAction");
    for (const Action* child = action.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (playAnim != nullptr && child->IsA(*playAnim) && child->GetStatus() != Action::Destroyed)
            return true;
        if (HasLivePlayAnimAction(*child))
            return true;
    }
    return false;
}

// A result of 0 can also mean a missing entity or transform, so callers that care must check for
// those first.
float CoControllerAI::EntityDistanceSquared(const Entity* a, const Entity* b) {
    if (a == nullptr || b == nullptr || a->GetCoTransform() == nullptr || b->GetCoTransform() == nullptr)
        return 0.0f;
    const vec3 d = ai_unit::PositionOf(*a) - ai_unit::PositionOf(*b);
    return vec3::Dot(d, d);
}

float CoControllerAI::OwnPhysicsRadius() const {
    const CoPhysics* physics = ai_unit::PhysicsOf(GetEntity());
    return physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
}

void CoControllerAI::SuggestAttackTarget(Entity* target, float weight, const vec3& goalPoint) {
    m_suggestedTarget.Set(target);
    m_suggestedWeight = weight;
    m_goalEntity.Set(target);
    m_goalPoint = goalPoint;
    const CoPhysics* physics = ai_unit::PhysicsOf(GetEntity());
    // The goal ring runs from 3 to 5 collision radii: a radius of 0.5 gives 1.5 to 2.5. Without
    // physics both limits are -1.
    m_goalMin = physics != nullptr ? 3.0f * physics->GetCollisionRadius() : -1.0f;
    m_goalMax = physics != nullptr ? 5.0f * physics->GetCollisionRadius() : -1.0f;
    m_goalFlags[0] = m_goalFlags[1] = m_goalFlags[2] = true;
}

void CoControllerAI::SetSightFOVAngle(float degrees) {
    // A non-finite angle would make the stored cosine NaN, and ordered comparisons with NaN are
    // false.
    if (!std::isfinite(degrees)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoControllerAI %s: a non-finite SightFOVAngle counts as 180",
                      GetEntity() != nullptr ? GetEntity()->CStr() : "-");
        degrees = 180.0f;
    }
    m_sightFOVAngle = degrees;
    // Angle and cosine have to change together, so the angle is set through here; 60 degrees
    // stores about 0.5.
    m_fovCosine = Cos(DegToRad(degrees));
}

void CoControllerAI::SetMemoryTicks(int32_t ticks) {
    if (ticks < 0) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoControllerAI %s: a negative MemoryTicks counts as 0",
                      GetEntity() != nullptr ? GetEntity()->CStr() : "-");
        ticks = 0;
    }
    m_memoryTicks = ticks;
}

// ---- Listed entities.

void CoControllerAI::NotifyListedEntities(Array<TimedEntity>& records) {
    // Entries whose entity no longer resolves are skipped. The list is being walked during the
    // callback, so OnEntityNotified must not add to it or remove from it.
    for (TimedEntity& record : records)
        if (Entity* entity = record.entity.Get())
            OnEntityNotified(*entity);
}

void CoControllerAI::NotifyListedEntities(Array<MemoryEntry>& records) {
    for (MemoryEntry& record : records)
        if (Entity* entity = record.entity.Get())
            OnEntityNotified(*entity);
}

// Losing the reservation also drops the attack target, so the entity does not go on attacking
// without a place at it.
void CoControllerAI::OnCombatReservationRevoked() { SetAttackTarget(nullptr, false, false); }

}  // namespace Yx

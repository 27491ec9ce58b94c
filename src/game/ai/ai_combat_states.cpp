/*
 * Drives a unit's fighting as five states that compete by score: a normal attack, circling, a
 * chance shot, a suicide run and a charge. Attacking, SuicideAttack and Charge store their target
 * while scoring, so GetScore has side effects and OnEnter relies on what it left behind. From
 * there OnThink queues actions, while Tick keeps the target in step and watches distances or the
 * line of fire. Messages about finished moves and missed shots set flags or end the attempt. What
 * a state changes on the controller, such as target, speed or idle handling, its OnExit puts back,
 * so the two must be changed together.
 */
#include "game/ai/ai_combat_states.h"

#include <cmath>

#include "animation/animation_actions.h"
#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "game/ai/ai_seams.h"
#include "game/ai/ai_state_support.h"
#include "game/ai/circle_target_action.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/combo_anim_action.h"
#include "game/ai/combo_data.h"
#include "game/ai/fire_weapon_action.h"
#include "game/ai/melee_attack_action.h"
#include "game/ai/target_circling.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/combat_messages.h"
#include "game/combat/data/explosion_data.h"
#include "game/rules/game_rules.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/movement_actions.h"
#include "navigation/turn_to_action.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/raycast_queue.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoControllerAI::Attacking, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::CirclingTarget, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::AttackOfOpportunity, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::SuicideAttack, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::Charge, CoControllerAI::BaseState)

namespace {

// Turrets (a class of the gameplay components, above the AI) by name.
constexpr RegisteredComponentType kTurretAIType("CoTurretAI");

// The rules' debug switch of the charge's accept-all rule.
constexpr uint32_t kAcceptAllChargeCandidates = 1u << 0;

// A damageable's heart, else the entity's position.
vec3 AimPointOf(const Entity& target) {
    // The heart is preferred because both the range test and the line-of-fire ray in
    // StartLineOfFireCheck end at this point; the entity's position may lie elsewhere on the body.
    if (const CoDamageable* damageable = CoDamageable::Of(&target))
        return damageable->GetHeartPosition();
    return ai_unit::PositionOf(target);
}

// Null for a null entity and for a world that is not a SimWorld, so callers test the result before
// use.
SimWorld* SimWorldOf(const Entity* entity) {
    return entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
}

}  // namespace

// ---- Attacking.

CoControllerAI::Attacking::Attacking() = default;

// The state owns its ray queue, which OnEnter creates on first use; deleting null is harmless if
// it was never entered.
CoControllerAI::Attacking::~Attacking() { delete m_rays; }

// Stores the best target as a side effect when the score is positive. A zero score leaves the
// former target in m_stateTarget, so a running state goes on with it.
float CoControllerAI::Attacking::GetScore() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr || !controller->CanAttack())
        return 0.0f;
    Entity* best = controller->GetBestTarget();
    if (best == nullptr || !controller->IsValidTarget(best))
        return 0.0f;
    const float score = controller->ScoreAttackTarget(best);
    if (score > 0.0f)
        m_stateTarget.Set(best);
    return score;
}

// Resets the flags first, then makes the ray queue, then syncs the target, because the weapon and
// delay code below reads the attack target that SyncTarget sets.
void CoControllerAI::Attacking::OnEnter() {
    m_exitRequested = m_hold = m_lineClear = m_lineKnown = m_spotNeeded = false;
    m_timeInState = 0.0f;
    m_rayCountdown = 0;
    CoControllerAI* controller = GetController();
    Entity* self = controller != nullptr ? controller->GetEntity() : nullptr;
    if (self == nullptr)
        return;
    // Runs once per state object: the queue and its label are kept for later entries, so the
    // physics world is the one found on the first entry.
    if (!m_taskNamed) {
        SimWorld* world = SimWorldOf(self);
        delete m_rays;
        m_rays = new RaycastQueue(world != nullptr ? dynamic_cast<KitPhysicsWorld*>(world->GetPhysicsWorld()) : nullptr);
        m_rays->label.Printf("AI Att RC:%s", self->CStr());
        m_taskNamed = true;
    }
    SyncTarget();
    if (Entity* target = controller->GetAttackTarget()) {
        if (CoWeapon* current = controller->GetCurrentWeapon())
            current->SetActive(true);
        const float randomness = ai_states::FiniteKey(controller->rangedWeaponRandomness, 0.0f,
                                                      "RangedWeaponRandomness", self, m_randomnessReported);
        const CoWeapon* best = ai_states::BestWeaponFor(self, target);
        if (best != nullptr && IsRangedWeapon(*best) && randomness > 0.0f) {
            // A ranged unit waits a random time before its first shot, so a group does not fire in
            // unison. With a randomness of 0.5 the sleep lasts between 0 and 0.5. It is queued
            // after SyncTarget, whose abort would otherwise drop it.
            auto* sleep = new SleepAction();
            sleep->SetDuration(controller->GetRNG().FloatInRange(0.0f, randomness));
            ai_states::AddAction(*this, sleep);
        }
    }
    ai_states::SetIdleHandling(self, false);
    controller->ResetAutoDieCounter();
}

// A busy queue is left alone, since its rays are still in flight. Their results are dropped later,
// when ProcessLineOfFire sees that m_rayTarget no longer matches the target. Setting the countdown
// to 0 lets the next Tick start a new check.
void CoControllerAI::Attacking::ResetLineOfFire() {
    if (m_rays != nullptr && !m_rays->busy)
        m_rays->Clear();
    m_lineClear = m_lineKnown = false;
    m_rayCountdown = 0;
}

// An attack counts only while its animation is live. A melee or fire action that is running
// without one may be aborted by SyncTarget and does not block CanExit.
bool CoControllerAI::Attacking::AttackInProgress() const {
    if (const MeleeAttackAction* melee = ai_states::FirstRunning<MeleeAttackAction>(*this))
        return HasLivePlayAnimAction(*melee);
    if (const FireWeaponAction* fire = ai_states::FirstRunning<FireWeaponAction>(*this))
        return HasLivePlayAnimAction(*fire);
    return false;
}

// Brings the controller's attack target in line with m_stateTarget. A live attack is finished on
// the old target first, and the switch is tried again on the next Tick. On a switch the queued
// actions and the line-of-fire answer go too, as both were meant for the old target.
void CoControllerAI::Attacking::SyncTarget() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    Entity* target = m_stateTarget.Get();
    if (controller->GetAttackTarget() != target) {
        if (AttackInProgress())
            return;
        controller->SetAttackTarget(target, false, false);
        ai_states::AbortActions(*this);
        ResetLineOfFire();
        return;
    }
    if (target == nullptr)
        return;
    // A unit that must stand at a slot to strike keeps asking for one.
    const CoWeapon* weapon = controller->GetCurrentWeapon();
    CoCombatReservation* reservation = CoCombatReservation::Of(target);
    if (weapon != nullptr && !IsRangedWeapon(*weapon) && reservation != nullptr &&
        !reservation->HasReservation(controller->GetEntity()))
        controller->SetAttackTarget(target, false, false);
}

void CoControllerAI::Attacking::Tick(float dt) {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    m_timeInState += dt;
    SyncTarget();
    Entity* target = m_stateTarget.Get();
    // The time goes back to 0 while the target is still valid and still the best or suggested one,
    // so m_timeInState measures how long the unit has clung to a target nobody proposes any more.
    if (target != nullptr &&
        (target == controller->GetBestTarget() || target == controller->GetSuggestedTarget()) &&
        controller->IsValidTarget(target))
        m_timeInState = 0.0f;
    if (m_rayCountdown > 0)
        --m_rayCountdown;
    // Finished results are consumed before a new check may start, because starting one clears the
    // queue.
    if (m_rays != nullptr && !m_rays->busy && !m_rays->results.IsEmpty())
        ProcessLineOfFire();
    else if (m_rayCountdown <= 0)
        StartLineOfFireCheck(target);
}

// Answers the line of fire at once when the target is out of range, and otherwise submits one ray
// whose result a later Tick picks up. Until then the previous answer stays in force. Without a
// target or a ranged weapon the countdown stays 0, so the next Tick tries again.
void CoControllerAI::Attacking::StartLineOfFireCheck(Entity* target) {
    m_rayCountdown = 0;
    CoControllerAI* controller = GetController();
    Entity* self = controller != nullptr ? controller->GetEntity() : nullptr;
    CoWeapon* ranged = ai_states::RangedWeaponOf(self);
    if (target == nullptr || ranged == nullptr)
        return;
    m_rayCountdown = kRayPeriod;
    const vec3 aim = AimPointOf(*target);
    const vec3 fire = ranged->GetFirePointPosition();
    float engage = ranged->range - ranged->attackRangeBuffer;
    // The negated comparison turns a NaN into 0 as well as a negative range.
    if (!(engage > 0.0f))
        engage = 0.0f;
    if (const CoNavigation* navigation = CoNavigation::Of(self)) {
        const float stop = navigation->GetDefaultDistanceTolerance();
        // The engage distance is never shorter than navigation's own stopping tolerance. With
        // range 20, buffer 2 and tolerance 1 it is 18; with range 2 and buffer 1.5 the 0.5 left is
        // raised to 1.
        if (stop > engage)
            engage = stop;
    }
    // Out of range counts as a known but blocked line, which makes RangedAttack walk closer
    // without spending a ray. With an engage distance of 18, a target 19 away gives 361 > 324 and
    // ends here.
    if ((fire - aim).LengthSquared() > engage * engage) {
        m_lineKnown = true;
        m_lineClear = false;
        m_spotNeeded = true;
        return;
    }
    if (m_rays == nullptr || m_rays->busy)
        return;
    const vec3 direction = (aim - fire).SafeNormalize();
    Array<vec3> starts(kMEMTAG_Gameplay);
    Array<vec3> ends(kMEMTAG_Gameplay);
    // The ray starts a little behind the fire point, so an obstacle the muzzle already touches or
    // pokes into can still be hit.
    starts.PushBack(fire - direction * kRayBackOff);
    ends.PushBack(aim);
    m_rays->Clear();
    m_rays->SetRays(starts, ends, EntityRef(ai_unit::PhysicsOwner(*self)));
    // Records whom the ray was cast at, since the state's target may change before the result
    // arrives.
    m_rayTarget.Set(target);
    SimWorld* world = SimWorldOf(self);
    m_rays->Submit(world != nullptr ? &world->PassDispatcher() : nullptr);
}

// Turns the finished ray into m_lineClear and m_lineKnown, then empties the queue so that Tick
// does not process the same result twice.
void CoControllerAI::Attacking::ProcessLineOfFire() {
    m_spotNeeded = true;
    Entity* target = m_stateTarget.Get();
    Entity* rayTarget = m_rayTarget.Get();
    // The result belongs to a target that is gone or was replaced, so it says nothing about the
    // present one. The answer becomes unknown and a new check starts now, without waiting for the
    // countdown.
    if (rayTarget == nullptr || rayTarget != target) {
        m_rays->Clear();
        m_lineClear = m_lineKnown = false;
        StartLineOfFireCheck(target);
        return;
    }
    // Read before the flags are overwritten: only the change from blocked or unknown to clear
    // stops the walk, not each further clear result.
    const bool wasClear = m_lineKnown && m_lineClear;
    HitList& hits = m_rays->results[0];
    bool clear = true;
    if (!hits.IsEmpty()) {
        const Entity* hit = hits[0].entity.Get();
        // Only the first hit decides. No hit, a hit on the target or a hit without an entity
        // leaves the line clear; another entity in between blocks it.
        clear = hit == nullptr || hit == target;
    }
    m_lineClear = clear;
    m_lineKnown = true;
    m_rays->Clear();
    // The unit stops walking to its spot once it can fire from where it is.
    if (clear && !wasClear && ai_states::FirstRunning<PathToPointAction>(*this) != nullptr)
        ai_states::AbortActions(*this);
}

void CoControllerAI::Attacking::OnThink(float) {
    if (m_hold)
        return;
    CoControllerAI* controller = GetController();
    Entity* self = controller != nullptr ? controller->GetEntity() : nullptr;
    if (self == nullptr)
        return;
    if (m_exitRequested) {
        // CanExit left this request when the machine wanted to leave during an attack. The flag is
        // cleared before the selection, which may call CanExit and set it again.
        m_exitRequested = false;
        if (StateMachine* machine = GetStateMachine())
            machine->SelectBestState();
        return;
    }
    Entity* target = controller->GetAttackTarget();
    if (target == nullptr)
        return;
    // The target has come over to the unit's own team, so it is given up in the same way as a
    // revoked reservation.
    if (target->GetTeamIndex() == self->GetTeamIndex()) {
        controller->OnCombatReservationRevoked();
        return;
    }
    if (!controller->IsValidTarget(target))
        return;
    CoWeapon* chosen = ai_states::BestWeaponFor(self, target);
    if (chosen == nullptr)
        return;
    if (CoWeapon* current = controller->GetCurrentWeapon())
        current->SetActive(true);
    chosen->SetActive(true);
    if (IsMeleeWeapon(*chosen))
        ai_states::AddAction(*this, new MeleeAttackAction(target, controller->IsRelaxedPass()));
    else
        RangedAttack(*target);
    controller->ResetAutoDieCounter();
}

// Fires if the line is clear, otherwise walks to a better spot; an unknown line means waiting for
// the ray. OnThink has already checked the controller and its entity, so neither is tested here.
void CoControllerAI::Attacking::RangedAttack(Entity& target) {
    if (!m_lineKnown)
        return;
    CoControllerAI* controller = GetController();
    Entity* self = controller->GetEntity();
    if (m_lineClear) {
        CoWeapon* ranged = ai_states::RangedWeaponOf(self);
        if (ranged == nullptr)
            return;
        // Aiming is switched on before the readiness test, so the weapon keeps following the
        // target between shots.
        ranged->aimingEnabled = true;
        ranged->SetAimTargetEntity(&target);
        if (ranged->IsReadyToFire()) {
            auto* fire = new FireWeaponAction(&target);
            fire->SetWaitAfterFiring(true);
            ai_states::AddAction(*this, fire);
            // A unit that fought properly makes no attacks of opportunity.
            controller->opportunisticChance = -1.0f;
        }
        return;
    }
    // A unit that may not move stays put and waits for a later ray to find the line clear.
    if (controller->dontMove)
        return;
    m_spotNeeded = true;
    MoveToSpot(FindBestSpot(target));
}

// Prefers the nearest reservation slot around the target. The target's own position is the
// fallback, so the result can be walked to even when no slot is found.
vec3 CoControllerAI::Attacking::FindBestSpot(Entity& target) {
    vec3 spot = ai_unit::PositionOf(target);
    Entity* self = GetController()->GetEntity();
    if (CoCombatReservation* reservation = CoCombatReservation::Of(&target)) {
        vec3 slot;
        if (reservation->FindNearestSlotPositionFor(self, -1.0f, slot))
            spot = slot;
    }
    if (IsSyncTraced(self->GetWorld())) {
        String line;
        line.Printf("Found best spot: (name, pos) ");
        AppendSyncTraceName(line, target.CStr());
        line.Append(" ");
        AppendSyncTraceVector(line, spot);
        WriteSyncTraceLine(self->GetWorld(), line.CStr());
    }
    return spot;
}

void CoControllerAI::Attacking::MoveToSpot(const vec3& spot) {
    m_spotNeeded = false;
    Entity* self = GetController()->GetEntity();
    // Aiming ends before the walk starts; RangedAttack turns it on again once the line is clear.
    ai_states::StopRangedAim(self);
    if (CoNavigation::Of(self) != nullptr)
        ai_states::AddAction(*this, new PathToPointAction(spot, -1.0f, -1.0f, true));
}

// Asking has an effect: it winds the attack down by setting the remaining swings or shots to 0.
// While an attack animation is live the answer is no, and the stored request makes the next
// OnThink select a state again.
bool CoControllerAI::Attacking::CanExit() {
    m_exitRequested = true;
    if (MeleeAttackAction* melee = ai_states::FirstRunning<MeleeAttackAction>(*this))
        melee->SetAttacks(0);
    else if (FireWeaponAction* fire = ai_states::FirstRunning<FireWeaponAction>(*this))
        fire->SetShots(0);
    return !m_hold && !AttackInProgress();
}

void CoControllerAI::Attacking::OnExit() {
    m_exitRequested = false;
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    // Clears the controller's target but not m_stateTarget, which the last GetScore may have set.
    controller->SetAttackTarget(nullptr, false, false);
    Entity* self = controller->GetEntity();
    ai_states::StopRangedAim(self);
    ai_states::SetIdleHandling(self, true);
}

// ---- CirclingTarget.

float CoControllerAI::CirclingTarget::GetScore() {
    // Scores only for a unit whose best weapon is not ranged and which can't get a place at its
    // target. The 0.3 is below the 0.62 and 0.7 of the special attacks here, so those win over
    // circling.
    CoControllerAI* controller = GetController();
    if (controller == nullptr || controller->GetTargetCirclingHandler() == nullptr)
        return 0.0f;
    Entity* best = controller->GetBestTarget();
    if (best == nullptr || !controller->IsValidTarget(best))
        return 0.0f;
    Entity* self = controller->GetEntity();
    if (!GetCombatInventoryLink().HasInventory(*self))
        return 0.0f;
    const CoWeapon* weapon = ai_states::BestWeaponFor(self, best);
    if (weapon == nullptr || IsRangedWeapon(*weapon))
        return 0.0f;
    CoCombatReservation* reservation = CoCombatReservation::Of(best);
    const CoPhysics* physics = ai_unit::PhysicsOf(self);
    const float radius = physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
    // A target without a reservation component has no places to run out of, so it gives 0.
    return reservation != nullptr && !reservation->CanReserve(self, radius) ? 0.3f : 0.0f;
}

void CoControllerAI::CirclingTarget::OnEnter() {
    if (CoControllerAI* controller = GetController())
        controller->weaponActiveTime = 0.0f;
}

void CoControllerAI::CirclingTarget::OnThink(float) {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    if (Entity* best = controller->GetBestTarget())
        ai_states::AddAction(*this, new CircleMeleeTargetAction(best));
}

// ---- AttackOfOpportunity.

float CoControllerAI::AttackOfOpportunity::GetScore() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr || !controller->CanAttack())
        return 0.0f;
    // The draw is made before the target is looked at, so it happens whether or not there is one.
    // Moving it behind the target tests would change how many random numbers a scoring uses.
    const float u = ai_states::UnitDraw(*controller);
    Entity* target = controller->GetOpportunisticTarget();
    // With a chance of 0.25, a draw of 0.2 passes and a draw of 0.25 fails, so a chance of 0 never
    // passes.
    if (controller->opportunisticChance <= u || target == nullptr || !controller->IsValidTarget(target))
        return 0.0f;
    const float score = controller->ScoreAttackTarget(target);
    return score > 0.0f ? 0.62f : score;
}

void CoControllerAI::AttackOfOpportunity::OnEnter() {
    if (StateMachine* machine = GetStateMachine()) {
        machine->SetTimer(0.0f);
        // With automatic selection off, the state is left through the ResumeSelection calls in
        // OnThink and GiveUp; a new way out needs one too.
        machine->SetAutoSelect(false);
    }
    m_fired = false;
    if (CoControllerAI* controller = GetController())
        controller->ResetAutoDieCounter();
}

void CoControllerAI::AttackOfOpportunity::OnThink(float) {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    // Checked at the start of a think, so the shot queued by the previous think has had its turn.
    // Without the setting the unit keeps shooting until it misses or loses its target or ranged
    // weapon.
    if (m_fired && controller->forgetOpportunisticTargetImmediately) {
        GiveUp();
        return;
    }
    CoWeapon* weapon = controller->GetCurrentWeapon();
    Entity* target = controller->GetOpportunisticTarget();
    if (weapon == nullptr || !IsRangedWeapon(*weapon) || target == nullptr) {
        ai_states::ResumeSelection(*this);
        return;
    }
    weapon->aimingEnabled = true;
    weapon->SetAimTargetEntity(target);
    weapon->opportunisticShot = true;
    auto* fire = new FireWeaponAction(target);
    fire->SetWaitAfterFiring(true);
    ai_states::AddAction(*this, fire);
    controller->ResetAutoDieCounter();
    m_fired = true;
}

void CoControllerAI::AttackOfOpportunity::HandleMessage(Message& message) {
    if (RTTICast<RangedShotMissedTargetMessage>(&message) != nullptr)
        GiveUp();
}

// Lists the target as a failure for a number of ticks, then lets it go. The target has to be read
// before the release, which gives it up.
void CoControllerAI::AttackOfOpportunity::GiveUp() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    if (Entity* target = controller->GetOpportunisticTarget()) {
        TimedEntity entry;
        entry.entity.Set(target);
        entry.ticksLeft = controller->opportunisticFailureDuration;
        controller->OpportunisticFailures().PushBack(entry);
    }
    controller->ReleaseOpportunisticTarget();
    ai_states::ResumeSelection(*this);
}

// ---- SuicideAttack.

float CoControllerAI::SuicideAttack::GetScore() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr || !controller->CanAttack())
        return 0.0f;
    Entity* best = controller->GetBestTarget();
    if (best == nullptr || !controller->IsValidTarget(best) || CoSelfDestruct::Of(controller->GetEntity()) == nullptr)
        return 0.0f;
    // Kept for OnEnter, which hands it to the controller as the attack target.
    m_target.Set(best);
    return 0.62f;
}

void CoControllerAI::SuicideAttack::OnEnter() {
    if (CoControllerAI* controller = GetController())
        controller->SetAttackTarget(m_target.Get(), false, true);
    // A countdown of 0 lets the first think plan a path at once.
    m_repathCountdown = 0;
}

void CoControllerAI::SuicideAttack::OnExit() {
    if (CoControllerAI* controller = GetController())
        controller->SetAttackTarget(nullptr, false, false);
}

// Watches for the moment to explode, either on arrival or as soon as the target's body touches the
// trigger sphere. Once m_exploding is set, OnThink finishes the job and Tick stays out, so the
// animation isn't queued twice.
void CoControllerAI::SuicideAttack::Tick(float) {
    if (m_exploding)
        return;
    if (m_arrived) {
        Explode();
        return;
    }
    CoControllerAI* controller = GetController();
    Entity* self = controller != nullptr ? controller->GetEntity() : nullptr;
    if (self == nullptr)
        return;
    if (m_repathCountdown > 0)
        --m_repathCountdown;
    Entity* target = m_target.Get();
    // Something else changed the controller's target. The state insists on its own and drops the
    // actions queued until then.
    if (controller->GetAttackTarget() != target) {
        controller->SetAttackTarget(target, false, true);
        ai_states::AbortActions(*this);
    }
    if (target == nullptr)
        return;
    // Every second tick: the tick count and the entity's own number, added
    // as unsigned words (wrapping by design).
    const uint32_t ticks = self->GetWorld() != nullptr ? self->GetWorld()->ElapsedTicks() : 0u;
    // With tick 100 and number 7 the sum 107 is odd and the unit skips; at tick 101 the sum is 108
    // and it runs. Units with odd and even numbers so share the load between ticks.
    if (((ticks + self->AlternateWork()) & 1u) != 0u)
        return;
    const CoSelfDestruct* selfDestruct = CoSelfDestruct::Of(self);
    const ExplosionData* blast = selfDestruct != nullptr ? selfDestruct->GetExplosion() : nullptr;
    // A share of the blast radius, so the target is well inside the blast when it goes off.
    // Without explosion data the radius is 0.
    const float trigger = kTriggerShare * (blast != nullptr ? blast->radius : 0.0f);
    const vec3 at = ai_unit::PositionOf(*self);
    if (!controller->shoutGiven && !controller->suicideShoutSound.IsEmpty()) {
        const float range = ai_states::FiniteKey(controller->suicideShoutRange, 0.0f, "SuicideShoutRange", self,
                                                 m_rangeReported);
        // Squared lengths save a root: with a range of 10 the shout comes at a squared distance of
        // 100 or less.
        if ((ai_unit::PositionOf(*target) - at).LengthSquared() <= range * range) {
            // The flag is simulated state; the sound is only presentation.
            controller->shoutGiven = true;
            AudioManager* audio = AudioManager::Get();
            if (audio != nullptr && controller->suicideShoutSound.IsValid())
                audio->PlaySound3D(at, controller->suicideShoutSound);
        }
    }
    const CoPhysics* body = ai_unit::PhysicsOf(target);
    if (body != nullptr && body->IntersectsSphere(at, trigger))
        Explode();
}

// Sets off the explosion once Explode has queued its animation, and otherwise plans the path at
// most once per kRepathPeriod ticks.
void CoControllerAI::SuicideAttack::OnThink(float) {
    if (m_exploding) {
        SetOff();
        return;
    }
    if (m_arrived) {
        Explode();
        return;
    }
    Entity* target = m_target.Get();
    CoControllerAI* controller = GetController();
    if (m_repathCountdown > 0 || target == nullptr || controller == nullptr)
        return;
    m_repathCountdown = kRepathPeriod;
    Entity* self = controller->GetEntity();
    vec3 slot;
    CoCombatReservation* reservation = CoCombatReservation::Of(target);
    if (reservation != nullptr && reservation->FindNearestSlotPositionFor(self, -1.0f, slot)) {
        const CoPhysics* body = ai_unit::PhysicsOf(target);
        // A static target gets a fixed point. A movable one gets the slot as an offset that
        // travels with it: a slot at x = 12 beside a target at x = 10 becomes an offset of 2.
        if (body != nullptr && body->IsStatic())
            ai_states::AddAction(*this, new PathToPointAction(slot, -1.0f, -1.0f, true));
        else
            ai_states::AddAction(*this, new PathToEntityAction(slot - ai_unit::PositionOf(*target), false, target));
        return;
    }
    // No slot was found, so the unit heads for the target itself.
    ai_states::AddAction(*this, new PathToEntityAction(vec3(), false, target));
}

// Arrival only sets a flag, which the next Tick or think acts on. A failed move allows a new path
// at once and puts the target on the failed list for a while, with a separate duration for
// turrets.
void CoControllerAI::SuicideAttack::HandleMessage(Message& message) {
    if (RTTICast<OnMoveCompletedMessage>(&message) != nullptr) {
        m_arrived = true;
    } else if (RTTICast<OnMoveFailedMessage>(&message) != nullptr) {
        m_repathCountdown = 0;
        CoControllerAI* controller = GetController();
        Entity* target = m_target.Get();
        if (controller == nullptr || target == nullptr)
            return;
        TimedEntity entry;
        entry.entity.Set(target);
        entry.ticksLeft = kTurretAIType.Find(target) != nullptr ? kTurretIgnoreTicks
                                                                : controller->ignoreFailedTargetDuration;
        controller->FailedTargets().PushBack(entry);
    }
}

void CoControllerAI::SuicideAttack::Explode() {
    CoControllerAI* controller = GetController();
    if (controller != nullptr && controller->suicideAnim.IsValid()) {
        // Abort first, then add: the other way round the abort would remove the animation as well.
        ai_states::AbortActions(*this);
        ai_states::AddAction(*this, new PlayAnimAction(controller->suicideAnim));
        m_exploding = true;
        return;
    }
    SetOff();
}

void CoControllerAI::SuicideAttack::SetOff() {
    CoControllerAI* controller = GetController();
    CoSelfDestruct* selfDestruct = controller != nullptr ? CoSelfDestruct::Of(controller->GetEntity()) : nullptr;
    if (selfDestruct == nullptr)
        return;
    selfDestruct->LightFuse(0.0f);
    selfDestruct->Explode();
}

// ---- Charge.

void CoControllerAI::Charge::SetAcceptAllCandidates(bool accept) {
    // The switch lives in the current rules, so it applies to all units that charge under them;
    // without rules the call does nothing.
    if (GameRules* rules = GameRules::Current())
        rules->SetDebugSwitch(kAcceptAllChargeCandidates, accept);
}

bool CoControllerAI::Charge::AcceptsAllCandidates() {
    const GameRules* rules = GameRules::Current();
    return rules != nullptr && rules->IsDebugSwitchOn(kAcceptAllChargeCandidates);
}

// Picks a random player who is at charging distance and can be reached in a straight line, or
// null. It uses the controller unchecked, as GetScore has tested it.
Entity* CoControllerAI::Charge::FindChargeTarget() {
    CoControllerAI* controller = GetController();
    Entity* self = controller->GetEntity();
    const CoWeapon* weapon = controller->GetCurrentWeapon();
    GameRules* rules = GameRules::Current();
    if (weapon == nullptr || rules == nullptr)
        return nullptr;
    const bool acceptAll = rules->IsDebugSwitchOn(kAcceptAllChargeCandidates);
    const vec3 at = ai_unit::PositionOf(*self);
    Entity* roomy[8];
    Array<Entity*> candidates(roomy, 8, kMEMTAG_Gameplay);
    for (uint32_t i = 0; i < rules->PlayerCount(); ++i) {
        Entity* player = rules->GetPlayerEntity(int32_t(i));
        if (player == nullptr)
            continue;
        const vec3 toPlayer = ai_unit::PositionOf(*player) - at;
        const float d = toPlayer.Length() - weapon->meleeRange;
        // Both limits are inclusive and a NaN distance is refused. A player 12 away with a melee
        // range of 2 gives d = 10, which passes limits of 5 and 15; the line tested below then
        // ends 2 short of the player.
        if (!(controller->minChargeDistance <= d && d <= controller->maxChargeDistance))
            continue;
        const vec3 end = at + toPlayer.SafeNormalize() * d;
        // The debug switch skips only the navigation test; the distance limits still hold.
        if (acceptAll || GetNavigationQueries().NavigationLineTest(at, end, self))
            candidates.PushBack(player);
    }
    Entity* remembered = controller->chargeTarget.Get();
    // The player charged last time is left out if another candidate remains, so charges alternate
    // between players. A lone candidate may be charged again.
    if (remembered != nullptr && candidates.Count() >= 2) {
        for (uint32_t i = 0; i < candidates.Count(); ++i) {
            if (candidates[i] == remembered) {
                candidates.RemoveAt(i);
                break;
            }
        }
    }
    // No draw without a candidate: the remainder needs a count.
    const uint32_t count = candidates.Count();
    if (count == 0)
        return nullptr;
    // A draw of 17 with 3 candidates gives index 2. The draw comes from the simulation's
    // generator, so the order of candidates and the number of draws affect the simulated result.
    const uint32_t index = SimRandom().Next() % count;
    Entity* chosen = candidates[index];
    if (IsSyncTraced(self->GetWorld())) {
        String line;
        line.Printf("Charging ");
        AppendSyncTraceHex(line, index);
        AppendSyncTraceName(line, chosen->CStr());
        WriteSyncTraceLine(self->GetWorld(), line.CStr());
    }
    return chosen;
}

float CoControllerAI::Charge::GetScore() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return 0.0f;
    if (controller->maxChargeDistance <= 0.0f && controller->chargeComboAnim.IsValid() &&
        controller->chargeComboAnim.Get() != nullptr)
        return 0.0f;
    // A target already held keeps the score at 0.7 without a new search or draw, so the charge
    // sticks to one player until OnThink resets it.
    if (m_chargeTarget.Get() != nullptr)
        return 0.7f;
    if (controller->chargeCooldown > 0)
        return 0.0f;
    m_chargeTarget.Set(FindChargeTarget());
    return m_chargeTarget.Get() != nullptr ? 0.7f : 0.0f;
}

// Raises the speed and turns off obstacle avoidance for a straight run, then queues the turn, the
// start animation and the move in that order. OnExit undoes the first two.
void CoControllerAI::Charge::OnEnter() {
    m_hit = false;
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    Entity* self = controller->GetEntity();
    Entity* target = m_chargeTarget.Get();
    // Remembered on the controller beyond this charge, for FindChargeTarget to avoid next time.
    controller->chargeTarget.Set(target);
    ai_states::ShiftSpeed(self, controller->chargeSpeedMod);
    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(self))
        avoidance->enabled = 0;
    ai_states::AddAction(*this, new TurnToAction(target, vec3()));
    ai_states::AddAction(*this, new PlayAnimAction(controller->chargeStartAnim));
    const CoPhysics* own = ai_unit::PhysicsOf(self);
    const CoPhysics* theirs = ai_unit::PhysicsOf(target);
    // Stops where the bodies nearly meet: radii of 0.5 and 0.4 with a stop range of 0.6 give 1.5,
    // and the move gets 1.5 and 2.5.
    const float r = (theirs != nullptr ? theirs->GetCollisionRadius() : 0.0f) +
                    (own != nullptr ? own->GetCollisionRadius() : 0.0f) + controller->chargeStopRange;
    ai_states::AddAction(*this, new MoveToEntityAction(target, r, r + 1.0f));
}

// Waits until the move has ended or the target is gone. Starting the cooldown and dropping the
// target then makes GetScore return 0 until the cooldown has run out, so another state can win.
void CoControllerAI::Charge::OnThink(float) {
    if (!m_hit && m_chargeTarget.Get() != nullptr)
        return;
    if (CoControllerAI* controller = GetController())
        controller->chargeCooldown = controller->ticksBetweenCharges;
    m_chargeTarget.Reset();
}

void CoControllerAI::Charge::HandleMessage(Message& message) {
    if (RTTICast<OnMoveCompletedMessage>(&message) == nullptr && RTTICast<OnMoveFailedMessage>(&message) == nullptr &&
        RTTICast<OnMoveAbortedMessage>(&message) == nullptr)
        return;
    // A completed, failed or aborted move all end the run. The flag is set before the checks
    // below, so OnThink can finish the charge even if the target has vanished.
    m_hit = true;
    CoControllerAI* controller = GetController();
    Entity* target = m_chargeTarget.Get();
    if (controller == nullptr || target == nullptr)
        return;
    const ComboAnim* combo = controller->chargeComboAnim.Get();
    Entity* self = controller->GetEntity();
    const vec3 direction = (ai_unit::PositionOf(*target) - ai_unit::PositionOf(*self)).SafeNormalize();
    ai_states::AddAction(*this, new ComboAnimAction(vec3(), combo, direction, target, false, false));
}

void CoControllerAI::Charge::OnExit() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    Entity* self = controller->GetEntity();
    // Set here as well as in OnThink, so a charge that is cut short also has to wait.
    controller->chargeCooldown = controller->ticksBetweenCharges;
    // Takes back exactly what OnEnter added, so chargeSpeedMod must not change during a charge or
    // the unit keeps the difference.
    ai_states::ShiftSpeed(self, -controller->chargeSpeedMod);
    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(self))
        avoidance->enabled = 1;
}

}  // namespace Yx

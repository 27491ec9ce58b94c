/*
 * Runs what a unit does when it is not fighting: wander, follow, sleep, perch, walk to a goal or
 * return to navigable ground. The scores here range from 0.2 for a goal to 0.94 for the return,
 * and OnEnter, Tick and OnThink then start the moves. Several states leave results in controller
 * fields that scoring reads again, so a cleared sleep time or a restarted perch counter changes
 * the next score. Speed shifts and ambient animation changed in OnEnter are undone in OnExit.
 */
#include "game/ai/ai_idle_states.h"

#include "animation/animation_actions.h"
#include "animation/locomotion/co_locomotion_animation.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "game/ai/ai_seams.h"
#include "game/ai/ai_state_support.h"
#include "game/combat/co_damageable.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/vantor_rules.h"
#include "navigation/co_navigation_states.h"
#include "navigation/movement_actions.h"
#include "navigation/turn_to_action.h"
#include "object/entity/co_transform.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoControllerAI::Idle, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::ReflexGetBackOnPath, CoControllerAI::Reflex)
YX_RTTI_DEFINE(CoControllerAI::SimpleFollowing, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::Sleep, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::Perch, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::PathToTarget, CoControllerAI::BaseState)

void ai_states::SetIdleHandling(Entity* entity, bool on) {
    // Units with another kind of locomotion are left alone. Switching off also stops the animation
    // that is playing; switching on only allows ambient ones again.
    auto* animation = RTTICast<CoLocomotionAnimation>(CoLocomotion::Of(entity));
    if (animation == nullptr)
        return;
    animation->SetAmbientAnimationEnabled(on);
    if (!on)
        animation->StopAnimation();
}

// ---- Reflex and AIDoNothing.

void CoControllerAI::Reflex::OnEnter() {
    if (CoControllerAI* controller = GetController())
        ai_states::SetIdleHandling(controller->GetEntity(), false);
}

// A derived reflex that overrides OnExit has to call this one, or the unit stays without ambient
// animation.
void CoControllerAI::Reflex::OnExit() {
    if (CoControllerAI* controller = GetController())
        ai_states::SetIdleHandling(controller->GetEntity(), true);
}

void CoControllerAI::Reflex::OnEndImpactReflex() { ai_states::ResumeSelection(*this); }

void CoControllerAI::AIDoNothing::OnEnter() {
    CoControllerAI* controller = GetController();
    Entity* self = controller != nullptr ? controller->GetEntity() : nullptr;
    if (CoDamageable* damageable = CoDamageable::Of(self)) {
        // Read before the flag is forced on, since OnExit puts this value back. A unit with
        // alwaysValidPlayerTarget is saved as valid.
        m_savedInvalidTarget = damageable->invalidPlayerTarget && !damageable->alwaysValidPlayerTarget;
        damageable->invalidPlayerTarget = true;
    }
    ai_states::SetIdleHandling(self, false);
}

void CoControllerAI::AIDoNothing::OnExit() {
    CoControllerAI* controller = GetController();
    Entity* self = controller != nullptr ? controller->GetEntity() : nullptr;
    if (CoDamageable* damageable = CoDamageable::Of(self))
        damageable->invalidPlayerTarget = m_savedInvalidTarget;
    ai_states::SetIdleHandling(self, true);
}

// ---- Idle.

void CoControllerAI::Idle::DrawWanderTimer() {
    CoControllerAI* controller = GetController();
    const Entity* self = controller->GetEntity();
    const float low = ai_states::FiniteKey(controller->timeBetweenWandersMin, 5.0f, "TimeBetweenWandersMin", self,
                                           m_reported);
    const float high = ai_states::FiniteKey(controller->timeBetweenWandersMax, 10.0f, "TimeBetweenWandersMax", self,
                                            m_reported);
    // A negative minimum turns wandering off: the timer becomes -1, which Tick treats as no timer,
    // and nothing is drawn.
    m_wanderTimer = low >= 0.0f ? controller->GetRNG().FloatInRange(low, high) : -1.0f;
}

void CoControllerAI::Idle::OnEnter() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    DrawWanderTimer();
    ai_states::ShiftSpeed(controller->GetEntity(), controller->idleSpeedOffset);
}

// Takes back the shift made on entry, so idleSpeedOffset must not change while the state runs.
void CoControllerAI::Idle::OnExit() {
    if (CoControllerAI* controller = GetController())
        ai_states::ShiftSpeed(controller->GetEntity(), -controller->idleSpeedOffset);
}

void CoControllerAI::Idle::Tick(float dt) {
    CoControllerAI* controller = GetController();
    if (controller == nullptr || m_wanderTimer < 0.0f)
        return;
    m_wanderTimer -= dt;
    if (m_wanderTimer > 0.0f)
        return;
    Entity* self = controller->GetEntity();
    // Separate statements fix the order of the draws, angle before distance; inside one expression
    // C++ could evaluate them either way and peers could diverge.
    const float u1 = ai_states::UnitDraw(*controller);
    const float u2 = ai_states::UnitDraw(*controller);
    const float angle = u1 * 360.0f * kDegToRad;
    // With limits of 4 and 10, u2 = 0.5 gives 4 + 0.5 * 6 = 7 units.
    const float distance =
        controller->wanderDistanceMin + u2 * (controller->wanderDistanceMax - controller->wanderDistanceMin);
    const vec3 point = ai_unit::PositionOf(*self) + vec3(Sin(angle) * distance, 0.0f, Cos(angle) * distance);
    vec3 spot;
    if (ai_states::FindStandingSpotAround(self, point, spot))
        ai_states::AddAction(*this, new PathToPointAction(spot, -1.0f, -1.0f, true));
    // Redrawn even when no spot was found, so a failed try waits a full interval too. The new time
    // starts with the walk and not on arrival.
    DrawWanderTimer();
}

// ---- ReflexGetBackOnPath.

float CoControllerAI::ReflexGetBackOnPath::GetScore() {
    CoControllerAI* controller = GetController();
    Entity* self = controller != nullptr ? controller->GetEntity() : nullptr;
    CoNavigation* navigation = CoNavigation::Of(self);
    if (self == nullptr || controller->dontMove || (navigation != nullptr && navigation->inFormation))
        return 0.0f;
    const CoLocomotion* locomotion = CoLocomotion::Of(self);
    CoPhysics* physics = ai_unit::PhysicsOf(self);
    if (locomotion == nullptr || navigation == nullptr || physics == nullptr || navigation->IsOnNavigableGround())
        return 0.0f;
    // Gives up only on a unit that has next to no speed of its own yet is moving horizontally. A
    // unit standing still passes even with a maximum speed of 0.
    if (!(locomotion->GetMaxSpeed(1.0f) > 0.00001f || !physics->IsMovingHorizontally()))
        return 0.0f;
    // A return already under way is not asked for again.
    return navigation->GetState() == CoNavigation::kState_GetBackOnPath ? 0.0f : 0.94f;
}

void CoControllerAI::ReflexGetBackOnPath::OnThink(float) {
    CoControllerAI* controller = GetController();
    CoNavigation* navigation = controller != nullptr ? CoNavigation::Of(controller->GetEntity()) : nullptr;
    // Tested again because the unit may have come back onto navigable ground since it was scored.
    if (navigation != nullptr && !navigation->IsOnNavigableGround())
        navigation->StartGetBackOnPath();
}

void CoControllerAI::ReflexGetBackOnPath::OnExit() {
    Reflex::OnExit();
    CoControllerAI* controller = GetController();
    CoNavigation* navigation = controller != nullptr ? CoNavigation::Of(controller->GetEntity()) : nullptr;
    StateMachine* machine = navigation != nullptr ? navigation->GetStateMachine() : nullptr;
    // Navigation runs its return in its own state machine, so one still running is cut off here;
    // in another navigation state nothing is forced.
    if (machine != nullptr && navigation->GetState() == CoNavigation::kState_GetBackOnPath)
        machine->ForceSwitch(machine->FindState(CoNavigation::Idle::StaticType()));
}

// ---- SimpleFollowing.

float CoControllerAI::SimpleFollowing::GetScore() {
    CoControllerAI* controller = GetController();
    return controller != nullptr && controller->followTarget.Get() != nullptr ? 0.5f : 0.0f;
}

void CoControllerAI::SimpleFollowing::OnEnter() {
    if (CoControllerAI* controller = GetController())
        controller->weaponActiveTime = 0.0f;
}

void CoControllerAI::SimpleFollowing::OnThink(float) {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    if (Entity* target = controller->followTarget.Get())
        ai_states::AddAction(*this, new PathToEntityAction(vec3(), false, target));
}

// ---- Sleep.

float CoControllerAI::Sleep::GetScore() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return 0.0f;
    const float seconds =
        ai_states::FiniteKey(controller->startupSleepTime, 0.0f, "StartupSleepTime", controller->GetEntity(), m_reported);
    return seconds > 0.0f ? 0.75f : 0.0f;
}

void CoControllerAI::Sleep::OnEnter() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    auto* sleep = new SleepAction();
    sleep->SetDuration(
        ai_states::FiniteKey(controller->startupSleepTime, 0.0f, "StartupSleepTime", controller->GetEntity(), m_reported));
    ai_states::AddAction(*this, sleep);
    m_woke = false;
}

void CoControllerAI::Sleep::OnThink(float) {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    // Brings GetScore to 0, so the unit sleeps once per time set; AiCombatGameplay::SetAISleepTime
    // can ask for another sleep.
    controller->startupSleepTime = 0.0f;
    // A second think before the state is left must not register the enemy again.
    if (m_woke)
        return;
    m_woke = true;
    Entity* self = controller->GetEntity();
    // With dieIfOffPathWhenDoneSleeping set, a unit that wakes off navigable ground dies instead
    // of being registered; one without a CoDamageable is destroyed outright.
    if (controller->dieIfOffPathWhenDoneSleeping && !GetNavigationQueries().IsNavigablePosition(ai_unit::PositionOf(*self), kWakeCheckRadius)) {
        if (CoDamageable* damageable = CoDamageable::Of(self))
            damageable->Kill(kDAMAGE_Normal, nullptr);
        else
            self->Destroy();
        return;
    }
    // In a mission the spawn manager gets the behaviour along with the unit; elsewhere it is
    // written straight to the controller.
    if (VantorRules* rules = GetVantorRules())
        rules->GetSpawnManager().RegisterEnemy(*self, nullptr, kEIB_Aggresive);
    else
        controller->behavior = kEIB_Aggresive;
}

// ---- Perch.

float CoControllerAI::Perch::GetScore() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr || controller->behavior != kEIB_Perch)
        return 0.0f;
    if (!m_arrived) {
        // A point once found is kept for later walks. A failed search scores 0 and is tried again
        // at the next scoring.
        if (m_pointFound)
            return 0.67f;
        m_pointFound = FindNearestPerchPoint(*controller->GetEntity(), m_point);
        return m_pointFound ? 0.67f : 0.0f;
    }
    // Arriving and leaving both restart the counter, which holds the drift test back while it is 1
    // or more.
    if (controller->perchCounter >= 1)
        return 0.0f;
    const vec3 at = ai_unit::PositionOf(*controller->GetEntity());
    const float dx = at.x - m_point.x;
    const float dz = at.z - m_point.z;
    const float tolerance = controller->perchTolerance;
    // Height is ignored. With a tolerance of 3, an offset of (2, 2) gives 8 against 9 and the unit
    // stays; (3, 1) gives 10 and it walks back to the same point.
    if (dx * dx + dz * dz > tolerance * tolerance) {
        m_arrived = false;
        return 0.67f;
    }
    return 0.0f;
}

void CoControllerAI::Perch::OnEnter() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    ai_states::AddAction(*this, new PathToPointAction(m_point, -1.0f, -1.0f, true));
    if (controller->perchAnim.IsValid())
        ai_states::AddAction(*this, new PlayAnimAction(controller->perchAnim));
}

void CoControllerAI::Perch::Arrive() {
    m_arrived = true;
    if (CoControllerAI* controller = GetController())
        controller->perchCounter = kPerchWait;
}

void CoControllerAI::Perch::OnThink(float) { Arrive(); }

void CoControllerAI::Perch::HandleMessage(Message& message) {
    // A failed or aborted move counts as an arrival too, otherwise m_arrived could stay false and
    // the score at 0.67. The drift test can send the unit back later.
    if (RTTICast<OnMoveCompletedMessage>(&message) != nullptr || RTTICast<OnMoveFailedMessage>(&message) != nullptr ||
        RTTICast<OnMoveAbortedMessage>(&message) != nullptr)
        Arrive();
}

void CoControllerAI::Perch::OnExit() {
    if (CoControllerAI* controller = GetController()) {
        // A unit that once perched stays where it is put.
        controller->dontMove = true;
        controller->perchCounter = kPerchWait;
    }
}

// ---- PathToTarget.

float CoControllerAI::PathToTarget::GetScore() {
    CoControllerAI* controller = GetController();
    return controller != nullptr && controller->GetGoalEntity() != nullptr ? 0.2f : 0.0f;
}

void CoControllerAI::PathToTarget::Tick(float) {
    if (m_repathCountdown > 0)
        --m_repathCountdown;
}

void CoControllerAI::PathToTarget::OnThink(float) {
    CoControllerAI* controller = GetController();
    Entity* goal = controller != nullptr ? controller->GetGoalEntity() : nullptr;
    // Tick does the counting, so paths start at least kRepathPeriod ticks apart however often
    // OnThink is called.
    if (m_repathCountdown > 0 || goal == nullptr)
        return;
    m_repathCountdown = kRepathPeriod;
    ai_states::AddAction(*this, new PathToEntityAction(controller->GetGoalPoint(), controller->GoalFlags()[0],
                                                       controller->GoalMinDistance(), controller->GoalMaxDistance(),
                                                       goal, true));
}

void CoControllerAI::PathToTarget::HandleMessage(Message& message) {
    // A failed or aborted move keeps the goal, and OnThink can path to it again once the countdown
    // ends.
    if (RTTICast<OnMoveCompletedMessage>(&message) == nullptr)
        return;
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    Entity* goal = controller->GetGoalEntity();
    // The turn needs the goal's rotation, so it is added before flag 1 may release the goal.
    if (controller->GoalFlags()[2] && goal != nullptr) {
        if (CoTransform* transform = goal->GetCoTransform())
            ai_states::AddAction(*this, new TurnToAction(transform->GetAbsTransform().rotation, vec3(0.0f, 0.0f, 1.0f)));
    }
    if (controller->GoalFlags()[1])
        controller->ReleaseGoalEntity();
}

}  // namespace Yx

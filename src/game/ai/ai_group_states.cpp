/*
 * Scores and runs three states that work for allies, reading targets and settings from the
 * controller they belong to. Each GetScore returns 0 when its state has nothing to do and a fixed
 * value otherwise. DefendSwarming and BirthChildren act through actions added on a think or on
 * entry, while Support steers in Tick. Its message handler feeds the end of a move back into the
 * next Tick through the last point and the countdown.
 */
#include "game/ai/ai_group_states.h"

#include "animation/animation_actions.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "game/ai/ai_state_support.h"
#include "game/ai/target_circling.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/vantor_rules.h"
#include "navigation/movement_actions.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoControllerAI::DefendSwarming, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::BirthChildren, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerAI::Support, CoControllerAI::BaseState)

// ---- DefendSwarming.

float CoControllerAI::DefendSwarming::GetScore() {
    CoControllerAI* controller = GetController();
    return controller != nullptr && controller->GetSwarmDefendTarget() != nullptr ? 0.51f : 0.0f;
}

void CoControllerAI::DefendSwarming::OnEnter() {
    if (CoControllerAI* controller = GetController())
        controller->weaponActiveTime = 0.0f;
}

void CoControllerAI::DefendSwarming::OnThink(float) {
    CoControllerAI* controller = GetController();
    Entity* target = controller != nullptr ? controller->GetSwarmDefendTarget() : nullptr;
    if (target == nullptr)
        return;
    // The target is tested first, so a think without one draws nothing from the generator. A draw
    // of 0.25 gives 90 degrees and so an offset of about (distance, 0, 0) from the target.
    const float angle = ai_states::UnitDraw(*controller) * 360.0f * kDegToRad;
    const float distance = controller->defendSwarmDistance;
    ai_states::AddAction(*this, new FollowEntityAction(vec3(Sin(angle) * distance, 0.0f, Cos(angle) * distance), target));
}

// ---- BirthChildren.

float CoControllerAI::BirthChildren::GetScore() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr || controller->birthCooldown > 0)
        return 0.0f;
    // Without mission rules there is no enemy count to test and only the cooldown limits births.
    if (VantorRules* rules = GetVantorRules()) {
        if (rules->GetSpawnManager().enemyCount >= kEnemyLimit)
            return 0.0f;
    }
    return 0.7f;
}

void CoControllerAI::BirthChildren::OnEnter() {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    ai_states::AddAction(*this, new PlayAnimAction(controller->birthChildrenAnim));
    controller->ResetAutoDieCounter();
}

// The cooldown starts here and not on entry, so a birth that is left before its first think does
// not touch birthCooldown.
void CoControllerAI::BirthChildren::OnThink(float) {
    if (CoControllerAI* controller = GetController())
        controller->birthCooldown = controller->ticksBetweenBirths;
}

// ---- Support.

float CoControllerAI::Support::GetScore() {
    CoControllerAI* controller = GetController();
    return controller != nullptr && !controller->SupportableAllies().IsEmpty() ? 0.69f : 0.0f;
}

void CoControllerAI::Support::OnEnter() {
    m_lastPoint = vec3(kNoPoint, kNoPoint, kNoPoint);
    m_repathCountdown = 0;
}

void CoControllerAI::Support::OnExit() {
    if (CoControllerAI* controller = GetController())
        ai_states::SetSpeedFactor(controller->GetEntity(), 1.0f);
}

void CoControllerAI::Support::Tick(float) {
    CoControllerAI* controller = GetController();
    if (controller == nullptr)
        return;
    if (m_repathCountdown > 0)
        --m_repathCountdown;
    EntityHandleArray& allies = controller->SupportableAlliesToChange();
    if (allies.IsEmpty()) {
        ai_states::AbortActions(*this);
        return;
    }
    Entity* self = controller->GetEntity();
    const float radius = ai_states::FiniteKey(controller->supportClusterRadius, 40.0f, "SupportClusterRadius", self,
                                              m_reported);
    PositionClusters clusters(radius * radius);
    for (uint32_t i = 0; i < allies.Count(); ++i) {
        if (const Entity* ally = allies.Resolve(i))
            clusters.Add(ai_unit::PositionOf(*ally));
    }
    // No handle resolved: clearing the list brings GetScore down to 0.
    if (clusters.Clusters().IsEmpty()) {
        allies.Clear();
        ai_states::AbortActions(*this);
        return;
    }
    const vec3 at = ai_unit::PositionOf(*self);
    vec3 point = clusters.Clusters()[0].mean;
    float nearest = (point - at).LengthSquared();
    for (uint32_t i = 1; i < clusters.Clusters().Count(); ++i) {
        const vec3& mean = clusters.Clusters()[i].mean;
        const float d = (mean - at).LengthSquared();
        // Strictly less: on a tie the earlier cluster stays, so the choice follows the order of
        // the list.
        if (d < nearest) {
            nearest = d;
            point = mean;
        }
    }
    vec3 spot;
    if (!ai_states::FindStandingSpotAround(self, point, spot))
        return;
    // Units far behind hurry, units close by slow down.
    const float factor = (spot - at).Length() - 15.0f;
    // Set on each tick that finds a spot, even when the path is kept. A spot 15 units away gives
    // 1.0, 27.5 units 1.5 and 2.5 units 0.5; beyond these the clamp holds.
    ai_states::SetSpeedFactor(self, ModifierAccumulator::Clamped(factor * 0.04f + 1.0f, 0.5f, 1.5f));
    // A path under way is kept while the cluster's mean has moved less than 10 units. After a
    // finished or failed move there is no last point, so only the countdown delays the next path.
    if (HasLastSupportPoint()) {
        const float dx = point.x - m_lastPoint.x;
        const float dz = point.z - m_lastPoint.z;
        if (dx * dx + dz * dz < kRepathDistanceSquared)
            return;
    }
    if (m_repathCountdown > 0)
        return;
    ai_states::AbortActions(*this);
    ai_states::AddAction(*this, new PathToPointAction(spot, -1.0f, -1.0f, true));
    // The mean and not the spot, as the distance test above compares means.
    m_lastPoint = point;
}

void CoControllerAI::Support::HandleMessage(Message& message) {
    if (RTTICast<OnMoveCompletedMessage>(&message) == nullptr && RTTICast<OnMoveFailedMessage>(&message) == nullptr)
        return;
    m_repathCountdown = kRepathPeriod;
    m_lastPoint = vec3(kNoPoint, kNoPoint, kNoPoint);
}

}  // namespace Yx

/*
 * Keeps a follower at its offset from a leader by switching between pathing after the leader and
 * standing in position, turned with it if asked. The think picks one of the two as an action; the
 * tick drops that action once the distance or the leader's movement no longer suits it, so that a
 * later think picks again. The inPosition flag carries the choice between them, and each tick ends
 * by refreshing the follow gap. Nothing here completes or fails the move.
 */
#include <cmath>

#include "core/vec3.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation_states.h"
#include "navigation/nav_movement_action.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/path_to_actions.h"
#include "navigation/turn_to_action.h"
#include "object/entity/entity.h"
#include "physics/components/co_physics.h"

namespace Yx {

const Entity* CoNavigation::FollowInFormationState::Leader() const {
    const CoNavigation& navigation = Navigation();
    return navigation.inFormation ? navigation.targetEntity.Peek() : nullptr;
}

void CoNavigation::FollowInFormationState::Start(bool orient) {
    orientWithTarget = orient;
    inPosition = false;
}

bool CoNavigation::FollowInFormationState::IsTargetValid() {
    const Entity* leader = Leader();
    return leader != nullptr && leader->GetCoTransform() != nullptr;
}

void CoNavigation::FollowInFormationState::GetGoalPosition(vec3& outGoal) {
    const CoNavigation& navigation = Navigation();
    outGoal = CoNavigation::GetTargetPoint(Leader(), navigation.targetPoint, navigation.offsetInTargetFrame);
}

// A follower standing still counts as moving while its leader does, so in a chain of followers the
// question can pass up to the front.
bool CoNavigation::FollowInFormationState::IsMoving() {
    const Entity* leader = Leader();
    if (leader == nullptr)
        return false;
    const Action* leading = LeadingAction();
    if (leading != nullptr && leading->IsA(NavCore::MovementAction::StaticType()))
        return true;
    return IsEntityMoving(leader);
}

void CoNavigation::FollowInFormationState::OnPathSet(MovementPath*) { UpdateFollowGap(); }

// Getting into position needs a leader at rest and a distance within kEnterScale times the follow
// distance. Once inPosition is set only the whole follow distance counts, so a leader that starts
// to move does not by itself end it.
bool CoNavigation::FollowInFormationState::IsInPosition() {
    if (!inPosition && IsEntityMoving(Leader()))
        return false;
    const CoNavigation& navigation = Navigation();
    const float followDistance = navigation.GetFollowDistance();
    return navigation.goalDistance <= (inPosition ? followDistance : kEnterScale * followDistance);
}

// The gap is negative when the owner is ahead of its place along the leader's velocity: with
// velocity (0, 0, 5) and both limits kept, an owner 2 units past the goal in z gets -2. Otherwise
// it is distance less tolerance, such as 3 - 0.5 = 2.5.
void CoNavigation::FollowInFormationState::UpdateFollowGap() {
    CoNavigation& navigation = Navigation();
    const Entity* leader = Leader();
    const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(leader, CoPhysics::StaticType()));
    if (physics != nullptr && IsEntityMoving(leader)) {
        const vec3 rel = navigation.OwnerPosition() - navigation.goalPosition;
        vec3 dir = physics->GetVelocity();
        const float length = dir.Length();
        // A NaN velocity makes every comparison below false: the plain gap.
        if (!(length < 0.00001f))
            dir = dir / length;
        const float along = vec3::Dot(dir, rel);
        const float lateral = dir.x * rel.z - dir.z * rel.x;
        if (along > 0.0f && along < kAheadLimit && dir.y < 0.999f && std::fabs(lateral) < kLateralLimit) {
            navigation.followGap = -along;
            return;
        }
    }
    navigation.followGap = navigation.goalDistance - navigation.completionTolerance;
}

void CoNavigation::FollowInFormationState::Tick(float dt) {
    BaseState::Tick(dt);
    const Action* leading = LeadingAction();
    if (leading != nullptr && !leading->IsA(NavCore::MovementAction::StaticType()) && !IsInPosition()) {
        RemoveActions();
        // The aborted action must not reach the test below through the old pointer.
        leading = nullptr;
    }
    if (leading != nullptr && leading->IsA(NavCore::PathToEntityAction::StaticType()) && IsInPosition())
        RemoveActions();
    UpdateFollowGap();
}

void CoNavigation::FollowInFormationState::OnThink(float) {
    CoNavigation& navigation = Navigation();
    if (CoLocomotion* locomotion = CoLocomotion::Of(navigation.GetEntity()))
        locomotion->SetThrottle(vec3());
    if (IsInPosition()) {
        inPosition = true;
        if (orientWithTarget)
            AddAction(new OrientWithAction(Leader()));
        return;
    }
    inPosition = false;
    NavTraceLine(navigation.GetEntity()).Text("FIF: Starting DirectFollow.").Write();
    AddAction(new NavCore::PathToEntityAction(navigation.targetPoint, navigation.offsetInTargetFrame, true, true,
                                              Leader()));
}

}  // namespace Yx

/*
 * Moves an entity straight towards a point given relative to another entity, either to arrive
 * there or to keep following. Each think recomputes the goal, tests for arrival, and turns the
 * remaining gap into a direction and speed kept in members. Obstacle avoidance receives these when
 * the owner has that component, and ApplyMovement later runs the shared direct movement step. Too
 * long off navigable ground hands control to a GetBackOnPathAction child, unless free movement is
 * set.
 */
#include "navigation/move_to_entity_action.h"

#include <cfloat>

#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/get_back_on_path_action.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/navigation_queries.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(NavCore::MoveToEntityAction, NavCore::MovementAction)

namespace NavCore {

MoveToEntityAction::MoveToEntityAction(const vec3& offsetFromTarget, bool inTargetFrame, bool followFlag,
                                       bool freeMoveFlag, bool stopAtEndFlag, const Entity* targetEntity)
    : target(targetEntity),
      offset(offsetFromTarget),
      offsetInTargetFrame(inTargetFrame ? 1 : 0),
      follow(followFlag ? 1 : 0),
      freeMove(freeMoveFlag ? 1 : 0) {
    stopAtEnd = stopAtEndFlag ? 1 : 0;
}

MoveToEntityAction::~MoveToEntityAction() { target.Reset(); }

Action::Status MoveToEntityAction::OnThink(float) {
    Entity* goalEntity = target.Get();
    CoNavigation* navigation = Navigation();
    Entity* owner = OwnerEntity();
    CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr;
    // The target is fetched anew on each think, so its absence ends the action here rather than
    // only at the start.
    if (goalEntity == nullptr || goalEntity->GetCoTransform() == nullptr || navigation == nullptr ||
        transform == nullptr)
        return Failed;
    ReleaseFacingRequest();
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("MoveToEnt: Calculating entity position: ")
                .NameField(owner)
                .NameField(goalEntity)
                .Vector(offset)
                .Text(offsetInTargetFrame ? "true " : "false ")
                .Write();
    }
    const vec3 position = transform->GetAbsPosition();
    vec3 goal = CoNavigation::GetTargetPoint(goalEntity, offset, offsetInTargetFrame != 0);
    {
        // Only horizontal distance counts, so a target directly above or below is already reached.
        const float dx = goal.x - position.x;
        const float dz = goal.z - position.z;
        remainingDistance = Sqrt(dx * dx + dz * dz);
    }
    targetMoving = CoNavigation::IsEntityMoving(goalEntity) ? 1 : 0;

    const float tolerance =
        follow ? kFollowToleranceScale * navigation->GetFollowDistance() : navigation->completionTolerance;
    // A followed target that is still moving does not end the action, even within tolerance;
    // following succeeds once it stops.
    if (tolerance >= remainingDistance && !(targetMoving && follow))
        return Succeeded;

    if (!freeMove) {
        // The count covers consecutive thinks: one on navigable ground clears it, so brief gaps do
        // not start the recovery.
        if (navigation->IsOnNavigableGround()) {
            offGroundCount = 0;
        } else if (++offGroundCount > kOffGroundLimit) {
            AddChild(new GetBackOnPathAction(goal));
            return InProgress;
        }
    }

    const vec3 forward = HorizontalForward(*transform);
    const auto* targetPhysics =
        static_cast<const CoPhysics*>(Entity::GetComponent(goalEntity, CoPhysics::StaticType()));
    vec3 targetVelocity = targetPhysics != nullptr ? targetPhysics->GetVelocity() : vec3();

    // Aims ahead of a moving target, but only if the lead point lies farther along the owner's
    // forward direction. With the goal 10 ahead and the target approaching, the lead is nearer and
    // the goal stays. Unless movement is free, the lead must also be navigable with some
    // clearance.
    if (follow && targetPhysics != nullptr) {
        const vec3 lead = goal + targetVelocity * kLeadSeconds;
        if (vec3::Dot(lead - position, forward) > vec3::Dot(goal - position, forward) &&
            (freeMove || GetNavigationQueries().IsNavigablePosition(lead, navigation->GetRadius() + kLeadClearance)))
            goal = lead;
    }

    direction = goal - position;
    direction.y = 0.0f;
    // Normalize returns the earlier length, measured to the goal after any lead, whereas
    // remainingDistance still refers to the point without it.
    const float gap = direction.Normalize();
    const float standDistance = tolerance < kStandDistance ? tolerance : kStandDistance;
    if (gap <= standDistance) {
        // Take the target's heading, its length kept; a slow target, or a
        // velocity that is not a number, is waited for on the spot.
        direction = vec3(targetVelocity.x, 0.0f, targetVelocity.z);
        const float targetSpeed = targetVelocity.Length();
        if (!(targetSpeed >= kWaitSpeed)) {
            speed = 0.0f;
            StopOwner();
            return InProgress;
        }
        // Only the velocity is made unit length, so the dot product below yields a speed. For a
        // velocity of (3, 0, 4), direction keeps those values and the unit vector is (0.6, 0,
        // 0.8), giving 1.8 + 3.2 = 5, the target's speed.
        targetVelocity = targetVelocity * (1.0f / targetSpeed);
    }

    // FLT_MAX means no stop is planned. Otherwise 5 units left with a tolerance of 2 gives 3;
    // inside the tolerance the result is clamped to 0, as is one that is not a number.
    float stopDistance = FLT_MAX;
    if (stopAtEnd) {
        stopDistance = remainingDistance - tolerance;
        if (!(stopDistance > 0.0f))
            stopDistance = 0.0f;
    }
    // The part of the target's velocity along the direction of travel. A target coming closer
    // gives a negative value, which becomes 0.
    float followSpeed = vec3::Dot(direction, targetVelocity);
    if (!(followSpeed > 0.0f))
        followSpeed = 0.0f;
    speed = navigation->GetDesiredSpeed(direction, forward, stopDistance, followSpeed);

    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(owner)) {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("MoveToEnt: Setting DOA inputs in: ")
                .NameField(owner)
                .Vector(direction)
                .Float(speed)
                .Vector(goal)
                .Write();
        avoidance->SetInputs(goal, goalEntity, direction, speed, targetMoving != 0);
    }
    applyPending = 1;
    navigation->taskRequested = true;
    return InProgress;
}

// Only a failed recovery child is answered with true.
bool MoveToEntityAction::OnChildFailed(Action& child) { return child.IsA(GetBackOnPathAction::StaticType()); }

void MoveToEntityAction::ApplyMovement(float) {
    static constexpr DirectMoveTexts kTexts = {"MoveToEnt: Incorporating repulsion: ", "MoveToEnt: Failed repulsion. ",
                                               "MoveToEnt: Setting throttle: "};
    ApplyDirectMovement(kTexts);
}

}  // namespace NavCore
}  // namespace Yx

/*
 * Drives an owner straight at a fixed point. Each think measures the horizontal way to the goal,
 * may bend it into a weave, tests for arrival and passing, and derives a speed. Direction and
 * speed then go to obstacle avoidance, and applyPending is raised for ApplyMovement, which leaves
 * the work to the base class. The starting direction and the off-ground count carry over between
 * thinks, so OnActivate must have run before the passed test means anything.
 */
#include "navigation/move_to_point_action.h"

#include <cfloat>

#include "core/math_util.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/get_back_on_path_action.h"
#include "navigation/nav_sync_trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(NavCore::MoveToPointAction, NavCore::MovementAction)

namespace NavCore {

MoveToPointAction::MoveToPointAction(const Entity* owner, const vec3& goalPoint, bool stopAtEndFlag,
                                     bool failIfPassedFlag, bool freeMoveFlag, bool defaultToleranceFlag)
    : goal(goalPoint),
      failIfPassed(failIfPassedFlag ? 1 : 0),
      freeMove(freeMoveFlag ? 1 : 0),
      defaultTolerance(defaultToleranceFlag ? 1 : 0) {
    stopAtEnd = stopAtEndFlag ? 1 : 0;
    DrawSerpentine(owner, serpentinePhase, serpentineRate);
}

void MoveToPointAction::OnActivate() {
    MovementAction::OnActivate();
    if (!failIfPassed)
        return;
    Entity* owner = OwnerEntity();
    CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr;
    // Height is kept here but has no effect: OnThink takes the dot product with a direction whose
    // y is 0.
    if (transform != nullptr)
        startingDirection = goal - transform->GetAbsPosition();
}

Action::Status MoveToPointAction::OnThink(float) {
    ReleaseFacingRequest();
    CoNavigation* navigation = Navigation();
    Entity* owner = OwnerEntity();
    CoTransform* transform = owner != nullptr ? owner->GetCoTransform() : nullptr;
    if (navigation == nullptr || transform == nullptr)
        return Failed;
    const vec3 position = transform->GetAbsPosition();
    const vec3 forward = HorizontalForward(*transform);

    direction = goal - position;
    direction.y = 0.0f;
    // Normalize hands back the length before scaling. With y cleared first, a goal straight above
    // the owner is at distance 0.
    remainingDistance = direction.Normalize();

    const float magnitude = navigation->GetSerpentineMagnitude();
    const float period = navigation->GetSerpentinePeriod();
    if (freeMove && magnitude > 0.0f && period > 0.0f) {
        const vec3 side(direction.z, direction.y, -direction.x);
        // With period 10, rate 1, phase 0.25 and 5 units left, the angle is 36 * 5 + 90 = 270
        // degrees; the sine of -1 turns the aim 45 degrees to one side.
        const float angle = (360.0f / period) * serpentineRate * remainingDistance + serpentinePhase * 360.0f;
        direction = direction * magnitude + side * (magnitude * Sin(DegToRad(angle)));
        direction.Normalize();
    }

    const float tolerance = defaultTolerance ? kDefaultToleranceScale * navigation->GetDefaultDistanceTolerance()
                                             : navigation->completionTolerance;
    if (tolerance >= remainingDistance)
        return Succeeded;
    // Tested after arrival, so an owner that passes the goal within tolerance still succeeds.
    if (failIfPassed && vec3::Dot(direction, startingDirection) < 0.0f)
        return Failed;

    float stopDistance = FLT_MAX;
    if (stopAtEnd) {
        stopDistance = remainingDistance - tolerance;
        // The negated comparison also turns a NaN distance into 0, where a plain <= would let it
        // through.
        if (!(stopDistance > 0.0f))
            stopDistance = 0.0f;
    }
    speed = navigation->GetDesiredSpeed(direction, forward, stopDistance, 0.0f);

    if (!freeMove) {
        if (navigation->IsOnNavigableGround()) {
            offGroundCount = 0;
        } else if (++offGroundCount > kOffGroundLimit) {
            // Returns before avoidance gets its inputs, so this think requests no apply step.
            AddChild(new GetBackOnPathAction(goal));
            return InProgress;
        }
    }

    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(owner)) {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("MoveToPoint: Setting DOA inputs in: ")
                .NameField(owner)
                .Vector(direction)
                .Float(speed)
                .Vector(goal)
                .Write();
        avoidance->SetInputs(goal, nullptr, direction, speed, false);
    }
    applyPending = 1;
    navigation->taskRequested = true;
    return InProgress;
}

bool MoveToPointAction::OnChildFailed(Action& child) { return child.IsA(GetBackOnPathAction::StaticType()); }

void MoveToPointAction::ApplyMovement(float) {
    static constexpr DirectMoveTexts kTexts = {"MoveToPoint: Incorporating repulsion: ", nullptr,
                                               "MoveToPoint: Setting throttle: "};
    ApplyDirectMovement(kTexts);
}

}  // namespace NavCore
}  // namespace Yx

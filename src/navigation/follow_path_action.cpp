/*
 * Steers an owner along a path in two steps. OnThink projects the owner onto the path, picks a
 * target point further along, derives direction and speed from it and passes them to the obstacle
 * avoidance; ApplyMovement later reads the avoidance result, adjusts them and sets the throttle.
 * targetDistance and lookAhead carry over from one think to the next, so each target depends on
 * the previous think and on the last repulsion. While the path cannot yet supply a needed point,
 * the action stops the owner and stays in progress instead of failing.
 */
#include "navigation/follow_path_action.h"

#include <cfloat>
#include <cmath>

#include "core/math_util.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/movement_path.h"
#include "navigation/nav_position_queries.h"
#include "navigation/nav_sync_trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(NavCore::FollowPathAction, NavCore::MovementAction)

namespace NavCore {

namespace {

float HorizontalDistance(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Length of the full velocity, vertical part included, unlike the distances here, which are
// horizontal; 0 without a physics component.
float OwnerSpeed(const Entity* entity) {
    const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(entity, CoPhysics::StaticType()));
    return physics != nullptr ? physics->GetVelocity().Length() : 0.0f;
}

// The horizontal direction from from to to, normalised; gap its length.
vec3 DirectionTo(const vec3& to, const vec3& from, float& gap) {
    // The height is dropped before normalising, so gap is the horizontal distance; Normalize
    // returns the length the vector had.
    vec3 direction = to - from;
    direction.y = 0.0f;
    gap = direction.Normalize();
    return direction;
}

void TraceDirection(const Entity* owner, const char* text, const vec3& target, const vec3& position,
                    const vec3& direction, float gap) {
    NavTraceLine line(owner);
    if (line.IsOn())
        line.Text(text).Vector(target).Vector(position).Vector(direction).Float(gap).Write();
}

}  // namespace

FollowPathAction::FollowPathAction(const Entity* targetEntity, bool stopAtEndFlag, MovementPath* followed, bool follow)
    : path(followed), followTarget(follow ? 1 : 0), target(targetEntity) {
    stopAtEnd = stopAtEndFlag ? 1 : 0;
    const CoNavigation* navigation = followed != nullptr ? followed->GetOwner() : nullptr;
    DrawSerpentine(navigation != nullptr ? navigation->GetEntity() : nullptr, serpentinePhase, serpentineRate);
}

FollowPathAction::~FollowPathAction() { target.Reset(); }

// With clearance 5 and speed 10 the result is min(5, 4) = 4; with clearance 1 it is min(2, 4) = 2.
// A standing owner gets 0, which is why OnThink adds a fixed 1.5 to the look-ahead.
float FollowPathAction::LookAheadFor(float clearance, float speed) {
    const float wide = clearance > 2.0f ? clearance : 2.0f;
    const float ahead = 0.4f * speed;
    const float lookAhead = wide < ahead ? wide : ahead;
    return lookAhead < kMaxLookAhead ? lookAhead : kMaxLookAhead;
}

void FollowPathAction::OnActivate() {
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr)
        return;
    // OnThink fails unless the navigation's current path is this one, so it has to be set before
    // the first think.
    navigation->SetPath(path);
    lookAhead = LookAheadFor(navigation->GetClearanceHere(), OwnerSpeed(navigation->GetEntity()));
}

void FollowPathAction::OnDeactivate() {
    MovementAction::OnDeactivate();
    // This clears the current path whichever it is, so the outgoing action must be deactivated
    // before its successor activates and sets its own.
    if (CoNavigation* navigation = Navigation())
        navigation->SetPath(nullptr);
}

Action::Status FollowPathAction::OnThink(float) {
    ReleaseFacingRequest();
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr || path == nullptr || navigation->currentPath != path)
        return Failed;
    Entity* owner = navigation->GetEntity();
    CoTransform* transform = owner->GetCoTransform();
    if (transform == nullptr || path->GetLast() == nullptr) {
        StopOwner();
        return InProgress;
    }
    const vec3 position = transform->GetAbsPosition();
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("FollowPath: Initial entity position: ").Vector(position).Write();
    }
    const vec3 forward = HorizontalForward(*transform);
    const float ownerSpeed = OwnerSpeed(owner);

    const vec3 end = path->GetLast()->position;
    // Measured straight to the last waypoint, not along the path.
    remainingDistance = HorizontalDistance(position, end);
    const float tolerance = navigation->completionTolerance;
    // Being near the last waypoint is not enough while the path is incomplete, since more may
    // follow: the owner then stops and waits, unless the ready frontier's distance has reached
    // 100.
    if (remainingDistance <= tolerance) {
        const MovementPath::Waypoint* frontier = path->GetReadyFrontier();
        if (path->IsComplete() || (frontier != nullptr && frontier->distance >= 100.0f))
            return Succeeded;
        StopOwner();
        return InProgress;
    }

    currentDistance = path->GetCurrentDistance();
    // From 10 along the path with a look-ahead of 4 the target lies at 15.5. If the previous think
    // had reached 16, it stays at 16, so a shrinking look-ahead cannot pull the target back.
    float distance = currentDistance + lookAhead + 1.5f;
    if (distance < targetDistance)
        distance = targetDistance;
    vec3 currentPoint;
    vec3 targetPoint;
    if (!path->TryGetPointAtDistance(currentDistance, currentPoint) ||
        !path->TryGetPointAtDistance(distance, targetPoint)) {
        StopOwner();
        return InProgress;
    }
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("FollowPath: Initial target position calculation ").Float(distance).Vector(targetPoint).Write();
    }

    const float magnitude = navigation->GetSerpentineMagnitude();
    const float period = navigation->GetSerpentinePeriod();
    if (magnitude > 0.0f && period > 0.0f) {
        // The phase of the weave follows distance along the path, not time, so a standing owner
        // keeps its offset. With period 20, rate 1 and phase 0, distance 5 gives 90 degrees and
        // the full magnitude.
        const float angle = (360.0f / period) * serpentineRate * currentDistance + serpentinePhase * 360.0f;
        float offset = Sin(DegToRad(angle)) * magnitude;
        int32_t clearance = 0;
        if (GetClearanceAt(targetPoint, clearance)) {
            // Clearance 5 and radius 1 allow offsets from -4 to 4. If the radius exceeds the
            // clearance, width is negative, and the two clamps in this order leave a negative
            // offset, which means no weave.
            const float width = float(uint32_t(clearance)) - navigation->GetRadius();
            if (offset < -width)
                offset = -width;
            if (offset > width)
                offset = width;
            // The weave narrows to nothing at the path's end: a target held
            // aside of the end would keep the owner outside the completion
            // tolerance for good, circling it at speed.
            const float toEnd = HorizontalDistance(targetPoint, end);
            if (offset > toEnd)
                offset = toEnd;
            // Negative offsets are dropped, so half of each wave runs on the path itself and the
            // other half to one side.
            if (offset > 0.0f) {
                vec3 along = path->GetDirectionAtDistance(currentDistance);
                along.Normalize();
                // A horizontal quarter turn of the path's direction: (0, 0, 1) becomes (1, 0, 0).
                targetPoint += vec3(along.z, along.y, -along.x) * offset;
            }
        }
    }

    float gap = 0.0f;
    direction = DirectionTo(targetPoint, position, gap);
    TraceDirection(owner, "FollowPath: Initial direction calculation ", targetPoint, position, direction, gap);

    // A target this close, as where the path folds back past the owner, gives no steady direction,
    // so it moves 1 further along. One step is made per think; because the new distance is stored
    // below, the next think starts from there and can step again.
    if (gap < 0.5f) {
        distance += 1.0f;
        if (!path->TryGetPointAtDistance(distance, targetPoint)) {
            StopOwner();
            return InProgress;
        }
        {
            NavTraceLine line(owner);
            if (line.IsOn())
                line.Text("FollowPath: Hairpin target position calculation ")
                    .Float(distance)
                    .Vector(end)
                    .Vector(targetPoint)
                    .Write();
        }
        direction = DirectionTo(targetPoint, position, gap);
        TraceDirection(owner, "FollowPath: Hairpin direction calculation ", targetPoint, position, direction, gap);
    }
    targetDistance = distance;

    // FLT_MAX means no slowing for the end. It stays so without stopAtEnd and while the followed
    // entity is moving, as the end is then expected to move too.
    float stopDistance = FLT_MAX;
    Entity* goalEntity = target.Get();
    if (stopAtEnd && (!followTarget || goalEntity == nullptr || !CoNavigation::IsEntityMoving(goalEntity))) {
        // Aims to stop at the edge of the tolerance: 6 left with tolerance 1 gives 5. The negated
        // test also turns a NaN into 0.
        stopDistance = remainingDistance - tolerance;
        if (!(stopDistance > 0.0f))
            stopDistance = 0.0f;
    }
    speed = navigation->GetDesiredSpeed(direction, forward, stopDistance, 0.0f);

    const float clearanceHere = navigation->GetClearanceHere();
    // Takes effect in the next think, as this one's target is already chosen; ApplyMovement may
    // still raise it.
    lookAhead = LookAheadFor(clearanceHere, ownerSpeed);
    float corridor = clearanceHere - navigation->GetRadius();
    // The allowed distance from the path is the free width beside the owner, held between 0.5 and
    // 3: clearance 4 with radius 1.5 gives 2.5.
    corridor = corridor < 0.5f ? 0.5f : (corridor > 3.0f ? 3.0f : corridor);
    offPath = HorizontalDistance(position, currentPoint) > corridor ? 1 : 0;

    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(owner)) {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("FollowPath: Setting DOA inputs in: ")
                .NameField(owner)
                .Vector(direction)
                .Float(speed)
                .Vector(end)
                .Write();
        // The goal passed on is the path's end, while the direction points at the nearer target
        // point.
        avoidance->SetInputs(end, goalEntity, direction, speed, followTarget != 0);
    }
    applyPending = 1;
    navigation->taskRequested = true;
    return InProgress;
}

void FollowPathAction::ApplyMovement(float) {
    CoNavigation* navigation = Navigation();
    Entity* owner = navigation != nullptr ? navigation->GetEntity() : nullptr;
    CoLocomotion* locomotion = Locomotion();
    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(owner)) {
        // Nothing below runs while the avoidance is waited for, so this call sets no throttle of
        // its own.
        if (WaitForAvoidance(*avoidance))
            return;
        if (avoidance->goalReachable && !avoidance->blocked) {
            const vec3 push = FoldRepulsion(*avoidance, "FollowPath: Incorporating repulsion: ");
            // A strong push lengthens the look-ahead so that the next target lies further along,
            // past what caused the push: a push of horizontal length 1 raises a look-ahead of 4 to
            // 8. The cap kMaxLookAhead is not applied here.
            const float reach = 8.0f * std::sqrt(push.x * push.x + push.z * push.z);
            if (reach > lookAhead)
                lookAhead = reach;
        } else {
            // A blocked owner or an unreachable goal halts it but does not end the action; the
            // direction is kept and the next full think works out a new speed.
            offPath = 0;
            speed = 0.0f;
        }
    }
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("FollowPath: Checking path: ")
                .Text(offPath ? "true " : "false ")
                .Float(speed)
                .Vector(direction)
                .Write();
    }
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("FollowPath: Setting throttle: ").NameField(owner).Float(speed).Vector(direction).Write();
    }
    // Without an avoidance component, the direction and speed from OnThink arrive here unchanged.
    if (locomotion != nullptr)
        locomotion->SetSpeedAndDirection(speed, direction);
}

}  // namespace NavCore
}  // namespace Yx

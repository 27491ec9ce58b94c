/*
 * Moves an entity to a point or to another entity along high-level routes. Both actions are
 * listeners of the path request manager: a request sets awaitingRoute, and OnHLGResult turns the
 * route into a ReferencePath that a FollowPathAction child follows. While off navigable ground too
 * long they hand over to a GetBackOnPathAction. The point variant asks for its route on
 * activation; the entity variant re-examines its target at intervals in OnTick and picks a direct
 * move or a route. The action owns the path, its child only borrows it.
 */
#include "navigation/path_to_actions.h"

#include "core/segment2.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/follow_path_action.h"
#include "navigation/get_back_on_path_action.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/move_to_entity_action.h"
#include "navigation/move_to_point_action.h"
#include "navigation/movement_path.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/navigation_queries.h"
#include "navigation/path_obstruction.h"
#include "navigation/path_request_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(NavCore::PathToPointAction, NavCore::MovementAction)
YX_RTTI_DEFINE(NavCore::PathToEntityAction, NavCore::MovementAction)

namespace NavCore {

namespace {

vec3 PositionOf(Entity* entity) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    // Without an entity or a transform the result is a default vec3, so callers need no check of
    // their own.
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

// The trace line, then every outstanding request of listener aborted.
void AbortRequests(PathResultListener* listener, const char* line) {
    WriteNavTrace(line);
    PathRequestManager::AbortPaths(listener);
}

// The trace line, the requests aborted, the path deleted, no route awaited.
void DropRoute(PathResultListener* listener, const char* line, ReferencePath*& path, uint8_t& awaitingRoute) {
    AbortRequests(listener, line);
    delete path;
    path = nullptr;
    awaitingRoute = 0;
}

// A high-level request for navigation's mover from start to goal; the id,
// or -1 when refused (the modifier is freed then).
int32_t RequestRoute(CoNavigation& navigation, PathResultListener* listener, const vec3& start, const vec3& goal) {
    HLGCostModifier* modifier = navigation.CreateHighLevelCostModifier();
    const int32_t id = PathRequestManager::RequestHighLevelPath(modifier, listener, start, goal);
    // An accepted request owns the modifier, so it may be deleted here only after a refusal.
    if (id < 0)
        delete modifier;
    return id;
}

// The off-ground rule of the path-to actions: the count restarts in
// formation or on navigable ground; true when the recovery should take
// over (above the limit, or nothing else runs).
bool OffGroundTooLong(CoNavigation& navigation, int32_t& count, const Action* liveChild) {
    if (navigation.inFormation || navigation.IsOnNavigableGround()) {
        count = 0;
        return false;
    }
    // The count goes up before the comparison, so with a live child the recovery starts on the
    // first call past the limit. Without one it starts at once, whatever the count.
    return ++count > MovementAction::kOffGroundLimit || liveChild == nullptr;
}

// Replaces the children with a recovery towards the navigation's goal.
void StartRecovery(Action& action, CoNavigation* navigation) {
    action.AbortChildren();
    action.AddChild(new GetBackOnPathAction(navigation != nullptr ? navigation->goalPosition : vec3()));
}

// The route of a successful result as a new path owned by the caller.
ReferencePath* PathFromResult(CoNavigation* navigation, const HLGResult& result) {
    // Taking the segments empties the result, so the manager has nothing left to free. A second
    // call for the same result would get null.
    return new ReferencePath(navigation, result.TakeSegments(), result.id);
}

}  // namespace

// ---- Point variant.

PathToPointAction::PathToPointAction(bool stopAtEndFlag, const vec3& goalPoint) : goal(goalPoint) {
    stopAtEnd = stopAtEndFlag ? 1 : 0;
}

PathToPointAction::~PathToPointAction() {
    // The manager holds this object by raw pointer; a request left outstanding would deliver its
    // result to a destroyed listener.
    PathRequestManager::AbortPaths(this);
    delete path;
}

void PathToPointAction::PathToPoint() {
    // Only the requests are dropped: the current path stays until OnHLGResult replaces it.
    AbortRequests(this, "Aborting paths from PathToPointAction::PathToPoint");
    awaitingRoute = 0;
    CoNavigation* navigation = Navigation();
    m_routeRequest = navigation != nullptr ? RequestRoute(*navigation, this, PositionOf(OwnerEntity()), goal) : -1;
    // The refusal is reported through the action's status and not by a return value, which is why
    // the callers look at GetStatus afterwards.
    if (m_routeRequest < 0) {
        Fail();
        return;
    }
    awaitingRoute = 1;
}

void PathToPointAction::ClearPath() {
    DropRoute(this, "Aborting paths from PathToPointAction::ClearPath", path, awaitingRoute);
}

void PathToPointAction::SwitchToGetBackOnPath() {
    ClearPath();
    StartRecovery(*this, Navigation());
}

void PathToPointAction::OnActivate() {
    MovementAction::OnActivate();
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr) {
        Fail();
        return;
    }
    if (!navigation->IsOnNavigableGround()) {
        SwitchToGetBackOnPath();
        return;
    }
    PathToPoint();
    // PathToPoint may just have failed, hence the status check. The direct move covers the wait
    // for the route; after idling no child is added, and OnThink holds the owner still instead.
    if (GetStatus() == InProgress && !navigation->wasIdle)
        AddChild(new MoveToPointAction(OwnerEntity(), goal, stopAtEnd != 0));
}

void PathToPointAction::OnDeactivate() {
    MovementAction::OnDeactivate();
    DropRoute(this, "Aborting paths from PathToPointAction::OnDeactivated", path, awaitingRoute);
}

Action::Status PathToPointAction::OnThink(float) {
    // Comes before the other checks, so a pending request is not aborted and issued again on each
    // think.
    if (awaitingRoute) {
        StopOwner();
        return InProgress;
    }
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr)
        return Failed;
    if (OffGroundTooLong(*navigation, offGroundCount, FirstLiveChild())) {
        SwitchToGetBackOnPath();
        return InProgress;
    }
    PathToPoint();
    return GetStatus() == Failed ? Failed : InProgress;
}

// A failed MoveToPointAction is the one case answered with false: it is only the interim move, and
// the route may still arrive.
bool PathToPointAction::OnChildFailed(Action& child) { return !child.IsA(MoveToPointAction::StaticType()); }

void PathToPointAction::OnChildSucceeded(Action& child) {
    // Only the end of the route completes the action; the end of an interim move or of a recovery
    // leaves it running.
    if (child.IsA(FollowPathAction::StaticType()))
        Succeed();
}

void PathToPointAction::OnHLGResult(const HLGResult& result) {
    // Each new request overwrites m_routeRequest, so the result of a superseded one is ignored
    // here, and its untaken segments are freed by the manager.
    if (result.id != m_routeRequest)
        return;
    awaitingRoute = 0;
    if (!result.success) {
        Fail();
        return;
    }
    // The children go first: a running FollowPathAction was given the pointer to the path deleted
    // next.
    AbortChildren();
    delete path;
    path = PathFromResult(Navigation(), result);
    AddChild(new FollowPathAction(nullptr, stopAtEnd != 0, path, false));
}

// ---- Entity variant.

PathToEntityAction::PathToEntityAction(const vec3& offsetFromTarget, bool inTargetFrame, bool followFlag,
                                       bool stopAtEndFlag, const Entity* targetEntity)
    : target(targetEntity),
      offset(offsetFromTarget),
      offsetInTargetFrame(inTargetFrame ? 1 : 0),
      follow(followFlag ? 1 : 0) {
    stopAtEnd = stopAtEndFlag ? 1 : 0;
}

PathToEntityAction::~PathToEntityAction() {
    PathRequestManager::AbortPaths(this);
    delete path;
    target.Reset();
}

// The distance from the goal that counts as arrival. OnThink succeeds at it, and OnTick subtracts
// it before judging how near the goal is.
float PathToEntityAction::Tolerance() const {
    const CoNavigation* navigation = Navigation();
    if (navigation == nullptr)
        return 0.0f;
    return follow ? MoveToEntityAction::kFollowToleranceScale * navigation->GetFollowDistance()
                  : navigation->completionTolerance;
}

bool PathToEntityAction::RepathToEntity() {
    AbortRequests(this, "Aborting paths from PathToEntityAction::RepathToEntity");
    awaitingRoute = 0;
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr)
        return false;
    // Recorded before the request is made, so even a refused one restarts the measure of goal
    // motion used in OnTick.
    goalAtRequest = navigation->goalPosition;
    requestGoal = navigation->goalPosition;
    vec3 start = PositionOf(OwnerEntity());
    // With a path in use the new route starts from the point reached along it, so that it joins
    // the old one; the owner's own position serves if that point cannot be found.
    if (path != nullptr) {
        vec3 onPath;
        if (path->TryGetPointAtDistance(path->GetCurrentDistance(), onPath))
            start = onPath;
    }
    m_routeRequest = RequestRoute(*navigation, this, start, requestGoal);
    // Unlike PathToPoint this does not fail the action: the caller decides whether a refusal
    // matters.
    if (m_routeRequest < 0)
        return false;
    awaitingRoute = 1;
    return true;
}

void PathToEntityAction::ClearPath() {
    DropRoute(this, "Aborting paths from PathToEntityAction::ClearPath", path, awaitingRoute);
}

void PathToEntityAction::SwitchToDirectMove() {
    ClearPath();
    // A direct move already running is left alone, so repeated calls drop the route without
    // restarting the move.
    const Action* live = FirstLiveChild();
    if (live != nullptr && live->IsA(MoveToEntityAction::StaticType()))
        return;
    AbortChildren();
    AddChild(
        new MoveToEntityAction(offset, offsetInTargetFrame != 0, follow != 0, false, stopAtEnd != 0, target.Get()));
}

void PathToEntityAction::SwitchToGetBackOnPath() {
    ClearPath();
    StartRecovery(*this, Navigation());
}

void PathToEntityAction::OnActivate() {
    MovementAction::OnActivate();
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr) {
        Fail();
        return;
    }
    // Sets the baseline for goal motion; no route is asked for here. After idling no child starts
    // either, and the first OnTick decides at once, because its wait needs a live child.
    goalAtRequest = navigation->goalPosition;
    requestGoal = navigation->goalPosition;
    if (!navigation->wasIdle)
        SwitchToDirectMove();
}

void PathToEntityAction::OnDeactivate() {
    MovementAction::OnDeactivate();
    AbortRequests(this, "Aborting paths from PathToEntityAction::OnDeactivated");
    if (stopAtEnd)
        StopOwner();
    delete path;
    path = nullptr;
    awaitingRoute = 0;
}

Action::Status PathToEntityAction::Decide(bool clear) {
    if (clear) {
        SwitchToDirectMove();
        return InProgress;
    }
    if (RepathToEntity())
        return InProgress;
    // Refused: a direct move that runs goes on and the next watch asks
    // again; without one nothing would ever move the owner.
    const Action* live = FirstLiveChild();
    return live != nullptr && live->IsA(MoveToEntityAction::StaticType()) ? InProgress : Failed;
}

Action::Status PathToEntityAction::OnTick(float) {
    CoNavigation* navigation = Navigation();
    if (navigation == nullptr)
        return Failed;
    const float tolerance = Tolerance();
    Entity* goalEntity = navigation->targetEntity.Get();
    if (goalEntity == nullptr)
        return Failed;

    const Action* live = FirstLiveChild();
    // With a period of N, N - 1 ticks pass here and the Nth does the full check. A missing child,
    // or one that is no movement action, skips the wait.
    if (++tickCounter < kWatchPeriod && live != nullptr && live->IsA(MovementAction::StaticType()))
        return InProgress;
    tickCounter = 0;

    const float radius = navigation->GetRadius();
    // A goal off navigable ground may become reachable again while the target moves, so the action
    // waits; once the target stands still it fails. In formation this is not asked.
    if (!navigation->inFormation && !GetNavigationQueries().IsNavigablePosition(navigation->goalPosition, radius))
        return CoNavigation::IsEntityMoving(goalEntity) ? InProgress : Failed;
    // Tested before the off-ground rule, which would otherwise replace the running recovery with a
    // new one on each watch.
    if (live != nullptr && live->IsA(GetBackOnPathAction::StaticType()))
        return InProgress;
    if (OffGroundTooLong(*navigation, offGroundCount, live)) {
        SwitchToGetBackOnPath();
        return InProgress;
    }

    // A pending request counts as a route, so the branch for having none does not ask again while
    // the answer is due.
    const bool hasRoute = awaitingRoute || (live != nullptr && live->IsA(FollowPathAction::StaticType()));
    const bool movingDirectly = live != nullptr && live->IsA(MoveToEntityAction::StaticType());
    if (navigation->inFormation) {
        if (!movingDirectly)
            SwitchToDirectMove();
        return InProgress;
    }

    const float gap = navigation->goalDistance - tolerance;
    float threshold = kDirectThresholdMoving;
    if (!movingDirectly) {
        threshold = kDirectThreshold;
        const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(goalEntity, CoPhysics::StaticType()));
        const float targetSpeed = physics != nullptr ? physics->GetVelocity().Length() : 0.0f;
        if (targetSpeed > kFastTargetSpeed) {
            // The rise is clamped to 0..1, so a fast target widens the threshold to at most
            // double: a rise of 0.5 gives 1.5 times kDirectThreshold, a rise of 3 is cut to 1 and
            // gives 2 times.
            float rise = (targetSpeed - kFastTargetSpeed) * kThresholdRisePerSpeed;
            rise = rise < 0.0f ? 0.0f : (rise > 1.0f ? 1.0f : rise);
            threshold = kDirectThreshold + kDirectThreshold * rise;
        }
    }
    bool clear = gap <= threshold;
    // The obstruction test runs only when the goal is near enough. It works in the ground plane,
    // with the segment given as start and extent, and without a manager nothing blocks.
    if (clear) {
        const vec3 from = PositionOf(OwnerEntity());
        const vec3& to = navigation->goalPosition;
        const PathObstructionManager* obstructions = PathObstructionManager::Get();
        clear = obstructions == nullptr ||
                !obstructions->SegmentBlocked(Segment2{from.x, from.z, to.x - from.x, to.z - from.z}, radius);
    }

    if (!hasRoute) {
        if (!movingDirectly)
            return Decide(clear);
        if (!clear)
            RepathToEntity();  // refused: the direct move goes on, asked again next watch
        return InProgress;
    }
    // Goal motion is judged relative to the remaining distance: a shift of (3, 4) is 5 units, a
    // ratio of 0.25 at distance 20 but 0.05 at distance 100. A far goal may thus move further
    // before the choice is made again.
    const float dx = navigation->goalPosition.x - goalAtRequest.x;
    const float dz = navigation->goalPosition.z - goalAtRequest.z;
    const float moved = Sqrt(dx * dx + dz * dz);
    // At a distance of 0 any motion of the goal counts as far.
    const bool movedFar =
        navigation->goalDistance > 0.0f ? moved / navigation->goalDistance > kGoalMotionRatio : moved > 0.0f;
    if (movedFar)
        return Decide(clear);
    // A direct move gets this far only while a route is awaited; the new request replaces the
    // pending one and starts from the current position.
    if (movingDirectly && !clear)
        RepathToEntity();
    return InProgress;
}

Action::Status PathToEntityAction::OnThink(float) {
    const CoNavigation* navigation = Navigation();
    if (target.Get() == nullptr || navigation == nullptr)
        return Failed;
    // Arrival is decided here; short of it the owner is stopped, and the choice of the next move
    // is left to OnTick.
    if (Tolerance() >= navigation->goalDistance)
        return Succeeded;
    StopOwner();
    return InProgress;
}

bool PathToEntityAction::OnChildFailed(Action& child) {
    if (!child.IsA(MoveToEntityAction::StaticType()))
        return true;
    // With no route awaited and no path held, the failed direct move is answered by asking for a
    // route; the failure stands only if that is refused.
    if (!awaitingRoute && path == nullptr)
        return !RepathToEntity();
    return false;
}

void PathToEntityAction::OnHLGResult(const HLGResult& result) {
    // DropRoute clears awaitingRoute but leaves the old id in m_routeRequest, so the id alone
    // would not show that the route is no longer wanted.
    if (!awaitingRoute || result.id != m_routeRequest)
        return;
    awaitingRoute = 0;
    if (!result.success) {
        Fail();
        return;
    }
    AbortChildren();
    delete path;
    path = PathFromResult(Navigation(), result);
    AddChild(new FollowPathAction(target.Get(), stopAtEnd != 0, path, follow != 0));
}

}  // namespace NavCore
}  // namespace Yx

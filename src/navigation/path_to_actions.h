// NavCore::PathToPointAction and NavCore::PathToEntityAction: move their
// owner to a goal along a found route (registered as
// "NavCore::PathToPointAction" and "NavCore::PathToEntityAction" with
// factories, no attributes). Each asks the path request manager for a
// high-level route, builds a ReferencePath from the answer and follows it
// with a NavCore::FollowPathAction child; while the route is searched the
// owner may move straight at the goal with a direct-move child; an owner
// off navigable ground for more than kOffGroundLimit checks is handed to a
// NavCore::GetBackOnPathAction child towards the navigation's goal.
//
// The point variant succeeds when its follow child arrives and fails on a
// failed route or any failed child but its direct move. Requested while
// the owner was idle (CoNavigation::wasIdle) it stands until the route
// arrives; otherwise it heads straight for the goal meanwhile.
//
// The entity variant watches its goal every fifth tick while a movement
// child runs (every tick otherwise): it fails when the target is gone or
// stands still where nobody may stand, and decides between a direct move
// (the goal within 12 beyond the tolerance, 24 while already moving
// directly, up to 24 for a target faster than 5, and the straight line,
// widened by the radius, clear of active path obstructions) and a new route
// (also when the goal moved more than a third of its distance since the
// last request). It succeeds within its tolerance (0.95 x FollowDistance
// when following, else completionTolerance) of the navigation's goal.
//
// Refused requests: a full high-level queue (RequestHighLevelPath answering
// -1) never leaves an action waiting for a route that cannot come. The
// point variant fails at once, as on a failed route; the entity variant
// keeps its direct-move child and asks again at its next watch, or fails
// without one.
//
// Both abort their outstanding requests before each new request, when the
// path is cleared and on deactivation, each time after a sync-trace line
// "Aborting paths from <class>::<operation>".
//
// Ownership: each owns its path (deleted when cleared, replaced, on
// deactivation or with the action); the entity variant's target is a
// counted reference. Results arrive through OnHLGResult on the main thread;
// results of aborted requests never do. Threading: main thread.
#pragma once
#include <cstdint>

#include "navigation/nav_movement_action.h"
#include "navigation/path_result_listener.h"
#include "object/entity/entity_ref.h"

namespace Yx {
class ReferencePath;
}  // namespace Yx

namespace Yx::NavCore {

class PathToPointAction : public MovementAction, public PathResultListener {
    YX_RTTI_DECLARE(NavCore::PathToPointAction)
public:
    PathToPointAction() = default;
    PathToPointAction(bool stopAtEnd, const vec3& goal);
    // Aborts the requests and deletes the path.
    ~PathToPointAction() override;

    void OnActivate() override;
    void OnDeactivate() override;
    // While a route is awaited: a zero throttle; else the off-ground check,
    // then a new request.
    Status OnThink(float dt) override;
    // True unless the failed child is a NavCore::MoveToPointAction.
    bool OnChildFailed(Action& child) override;
    // Succeeds when the child is a NavCore::FollowPathAction.
    void OnChildSucceeded(Action& child) override;
    void OnHLGResult(const HLGResult& result) override;

    // Asks for a route from the owner to the goal (failing the action when
    // the request is refused).
    void PathToPoint();
    void ClearPath();
    void SwitchToGetBackOnPath();

    vec3 goal;
    // The arrival distances a caller may ask for (a cutscene walk asks 0.02
    // and 0); -1 leaves the navigation component's own. Stored for the path
    // move, which does not read them yet.
    float arrivalDistance = -1.0f;
    float completionDistance = -1.0f;
    ReferencePath* path = nullptr;
    uint8_t awaitingRoute = 0;
    int32_t offGroundCount = 0;

private:
    // The id of the route request outstanding; a result of another is
    // stale and ignored.
    int32_t m_routeRequest = -1;
};

class PathToEntityAction : public MovementAction, public PathResultListener {
    YX_RTTI_DECLARE(NavCore::PathToEntityAction)
public:
    // Ticks between watches while a movement child runs.
    static constexpr int32_t kWatchPeriod = 5;
    // Direct-move thresholds beyond the tolerance (world units), the target
    // speed from which the first rises and its rise per unit of speed.
    static constexpr float kDirectThreshold = 12.0f;
    static constexpr float kDirectThresholdMoving = 24.0f;
    static constexpr float kFastTargetSpeed = 5.0f;
    static constexpr float kThresholdRisePerSpeed = 0.05f;
    // Share of the goal distance the goal may move before a new decision.
    static constexpr float kGoalMotionRatio = 0.33f;

    PathToEntityAction() = default;
    PathToEntityAction(const vec3& offset, bool offsetInTargetFrame, bool follow, bool stopAtEnd, const Entity* target);
    // Aborts the requests, deletes the path, releases the target.
    ~PathToEntityAction() override;

    void OnActivate() override;
    void OnDeactivate() override;
    // The watch step.
    Status OnTick(float dt) override;
    // The arrival test.
    Status OnThink(float dt) override;
    // True unless the failed child is a NavCore::MoveToEntityAction (then a
    // new route without one; true when that is refused).
    bool OnChildFailed(Action& child) override;
    // Ignored unless a route is awaited.
    void OnHLGResult(const HLGResult& result) override;

    // Asks for a route to the navigation's goal; false when refused.
    bool RepathToEntity();
    void ClearPath();
    // Moves straight at the target, keeping a direct move that runs.
    void SwitchToDirectMove();
    void SwitchToGetBackOnPath();
    // 0.95 x FollowDistance when following, else completionTolerance.
    float Tolerance() const;

    EntityRef target;
    vec3 offset;
    uint8_t offsetInTargetFrame = 0;
    uint8_t follow = 0;
    ReferencePath* path = nullptr;
    uint8_t awaitingRoute = 0;
    vec3 goalAtRequest;
    vec3 requestGoal;
    int32_t tickCounter = kWatchPeriod;
    int32_t offGroundCount = 0;

private:
    // The watch's decision: a direct move when clear, else a new route;
    // Failed when that is refused without a direct move to keep.
    Status Decide(bool clear);

    // As the point variant's.
    int32_t m_routeRequest = -1;
};

}  // namespace Yx::NavCore

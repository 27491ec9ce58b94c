// CoNavigation: the entity component that turns a movement request (go to a
// point or an entity, path to a point or an entity, follow an entity in
// formation) into a running movement. It keeps the request (target, offset,
// tolerances, flags), runs one of its eight states under its state machine
// (co_navigation_states.h), refreshes the goal and the horizontal distance
// to it every tick, remembers the last position found on navigable ground,
// computes the speed the movement actions may use and reports the end of
// every move to its own entity with exactly one of OnMoveCompletedMessage,
// OnMoveFailedMessage or OnMoveAbortedMessage (navigation_messages.h),
// delivered synchronously; Idle reports nothing.
//
// Every request first aborts the running move (its state's aborted message
// before anything of the new request). A tolerance of -1 means none given.
// A request with a point or tolerance that is not finite is refused as a
// failed move: OnMoveFailedMessage, the component in Idle.
//
// Path requests first tell the process-wide path-move hook (SetPathMoveHook)
// about the owner, unless skipPathMoveHook is set (a cutscene walk sets it).
//
// The movement request actions (movement_actions.h) read the outcome through
// UpdateMove and GetMoveState.
//
// Threading: main thread, inside the navigation pass of the Game world's
// tick (Tick, then the state machine; then RunMovementTask for components
// whose movement action asked for it). Lock-step: single-precision
// arithmetic in a fixed order, exact square roots, no random numbers.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoLocomotion;
class Entity;
class HLGCostModifier;
class MovementPath;

// Called with the owner entity when a path move starts (before the move
// begins); null for none.
using PathMoveHook = void (*)(Entity& owner);
// Installs hook (null removes it) and answers the previous one.
PathMoveHook SetPathMoveHook(PathMoveHook hook);
PathMoveHook GetPathMoveHook();

class CoNavigation : public Component {
    YX_RTTI_DECLARE(CoNavigation)
public:
    class BaseState;
    class Idle;
    class MoveToPointState;
    class MoveToEntityState;
    class PathToPointState;
    class PathToEntityState;
    class FollowInFormationState;
    class GetBackOnPath;
    class FollowSpecificPathState;

    // Where the current move stands.
    enum MoveState : int32_t {
        kMove_None = 0,  // no move asked for yet (idle)
        kMove_Running = 1,
        kMove_Completed = 2,
        kMove_Failed = 3,
        kMove_Aborted = 4,
    };
    // The kinds of state gameplay asks about.
    enum StateKind : int32_t {
        kState_Idle = 0,
        kState_Moving = 1,
        kState_GetBackOnPath = 2,
    };
    static constexpr float kDefaultDistanceTolerance = 0.4f;
    static constexpr float kDefaultFollowDistance = 1.0f;
    // Ticks between on-ground checks.
    static constexpr int32_t kNavigabilityPeriod = 30;
    // How far ahead (world units) the curve limit looks.
    static constexpr float kCurveLookAhead = 40.0f;

    CoNavigation();
    // Releases the target and deletes the state machine.
    ~CoNavigation() override;

    static const AttributeList& GetAttributeList();

    // The entity's navigation component, or null (null entity too).
    static CoNavigation* Of(const Entity* entity);

    // ---- Component.
    // Makes the eight states, replaces the -1 defaults, enters Idle.
    void OnAdded() override;
    // The running move is aborted (its message sent), Idle entered.
    void OnRemoved() override;
    // Clears taskRequested, refreshes the goal (Stop when the target is
    // gone) and every kNavigabilityPeriod ticks checks the ground.
    void Tick(float dt) override;
    // A physics component: DesiredInvalidDistance -1 becomes GetRadius() + 6
    // and lastNavigablePosition the current position.
    void OnSiblingAdded(Component& sibling) override;
    // The request, the movement fields and the path's progress.
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- Requests. tolerance, completionTolerance: -1 the defaults.
    void BeginMove(float tolerance, float completionTolerance, bool stopAtGoal);
    void SetTargetPoint(const vec3& point, float tolerance, float completionTolerance, bool stopAtGoal);
    void SetTargetEntity(const Entity* entity, const vec3& offset, bool offsetInTargetFrame, bool formation,
                         float tolerance, float completionTolerance, bool stopAtGoal);
    virtual void MoveToPoint(const vec3& point, float tolerance, float completionTolerance, bool stopAtGoal,
                             bool failIfPassed, bool freeMove);
    virtual void MoveToEntity(const Entity* entity, const vec3& offset, bool offsetInTargetFrame, float tolerance,
                              float completionTolerance, bool stopAtGoal, bool freeMove);
    virtual void PathToPoint(const vec3& point, float tolerance, float completionTolerance, bool stopAtGoal);
    // target's position plus offset (turned with the target when
    // offsetInTargetFrame).
    virtual void PathToEntity(const Entity* target, const vec3& offset, bool offsetInTargetFrame, float tolerance,
                              float completionTolerance, bool stopAtGoal);
    virtual void FollowInFormation(const Entity* leader, const vec3& offset, bool offsetInTargetFrame,
                                   float tolerance, float completionTolerance, bool orient);
    // With a transform: a point request to where the owner stands (which
    // completes at once, leaving Idle); without: AbortMove.
    virtual void Stop();
    // The running move is aborted (its message sent) and Idle entered.
    void AbortMove();
    // Asked when the owner is off navigable ground: heads back to the last
    // navigable position unless it does so already.
    virtual void StartGetBackOnPath();

    // ---- Queries and services of the movement actions.
    // MovementWidthOverride, or when that is -1 the owner's CoPhysics
    // collision radius (0 without one).
    float GetRadius() const;
    // True with IgnorePath; else whether the owner's position is navigable
    // for GetRadius() (false without a transform).
    bool IsOnNavigableGround() const;
    // The graph's clearance at the owner's position; 0 where none answers.
    float GetClearanceHere() const;
    // A new high-level cost modifier for this mover (the caller's); null
    // when memory runs out.
    HLGCostModifier* CreateHighLevelCostModifier() const;
    // entity's position plus offset (turned by its orientation when
    // inTargetFrame); offset alone without a transform.
    static vec3 GetTargetPoint(const Entity* entity, const vec3& offset, bool inTargetFrame);
    // The path the running movement follows (not owned); told the owner's
    // position; the current state hears of it.
    void SetPath(MovementPath* path);
    MovementPath* GetPath() const { return currentPath; }
    // The owner locomotion's stopping speed with multiplier 1.
    float GetGroupBrakingSpeed(float distance, float endSpeed) const;
    // The speed the movement may use: the least of the maximum speed and
    // the turn, curve, stop and follow limits. stopDistance: the largest
    // float for no stop.
    float GetDesiredSpeed(const vec3& currentDirection, const vec3& desiredDirection, float stopDistance,
                          float endSpeed) const;
    bool IsSpeedAllowed(float speed) const { return true; }
    // With a navigation in control: its state's IsMoving; else the physics
    // velocity test (x² + z² above 0.01 when last judged moving, else above
    // 1.0) without changing the recorded judgement; false without physics.
    static bool IsEntityMoving(const Entity* entity);
    // Recomputes the goal of the current state; false when its target is
    // gone.
    bool UpdateGoal();
    // The movement step: the leading movement action applies its movement
    // with taskTimeStep; then wasIdle is cleared.
    void RunMovementTask();

    // ---- State.
    BaseState* GetCurrentState() const;
    StateKind GetState() const;
    MoveState GetMoveState() const { return m_move; }
    // The move's state after dt more seconds of it.
    virtual MoveState UpdateMove(float dt) { return m_move; }
    // The states' reports: the message to the owner, the move's state.
    void SendMoveMessage(MoveState outcome);

    // ---- Settings.
    float GetDefaultDistanceTolerance() const { return m_defaultDistanceTolerance; }
    float GetFollowDistance() const { return m_followDistance; }
    float GetFollowerCohesionTime() const { return m_followerCohesionTime; }
    float GetSerpentineMagnitude() const { return m_serpentineMagnitude; }
    // At or below 0 the weave is off.
    float GetSerpentinePeriod() const { return m_serpentinePeriod; }
    float GetDesiredInvalidDistance() const { return m_desiredInvalidDistance; }
    void SetDesiredInvalidDistance(float distance) { m_desiredInvalidDistance = distance; }
    float GetMovementWidthOverride() const { return m_movementWidthOverride; }
    void SetMovementWidthOverride(float width) { m_movementWidthOverride = width; }
    float GetStopTime() const { return m_stopTime; }
    float GetLeaderSpeedCap() const { return m_leaderSpeedCap; }
    bool GetAllowTeleportBackToPath() const { return m_allowTeleportBackToPath; }
    float GetTimeTilForceTeleportBackToPath() const { return m_timeTilForceTeleportBackToPath; }
    bool GetIgnorePathObstructions() const { return m_ignorePathObstructions; }
    bool GetIgnorePath() const { return m_ignorePath; }
    // until: clear it again once the owner stands on navigable ground.
    void SetIgnorePath(bool ignore, bool untilNavigable = false) {
        m_ignorePath = ignore;
        ignorePathUntilNavigable = ignore && untilNavigable;
    }
    bool IgnoresPathUntilNavigable() const { return ignorePathUntilNavigable; }

    // ---- Request and movement fields, read and written by the states and
    // the movement actions.
    EntityRef targetEntity;
    // The goal of point moves; the offset from the target of entity moves.
    vec3 targetPoint;
    bool offsetInTargetFrame = false;
    bool inFormation = false;
    // The navigation drives the locomotion (cleared while a cutscene command
    // moves the entity itself).
    bool inControl = true;
    // Idle since the last movement step.
    bool wasIdle = true;
    int32_t navigabilityCountdown = 0;
    vec3 lastNavigablePosition;
    vec3 goalPosition;
    // Horizontal (x, z) distance to goalPosition; -1 before the first.
    float goalDistance = -1.0f;
    // Signed gap to the place behind a followed entity.
    float followGap = 0.0f;
    MovementPath* currentPath = nullptr;
    // The request's arrival radius (the stop distance).
    float distanceTolerance = -1.0f;
    // Within this a finished direct move or an entity chase has arrived.
    float completionTolerance = -1.0f;
    bool stopAtGoal = true;
    bool ignorePathUntilNavigable = false;
    // This component's facing request in the owner's locomotion.
    int32_t facingRequest = -1;
    float taskTimeStep = 0.0f;
    // A movement action asked for RunMovementTask this tick.
    bool taskRequested = false;
    // Set: path requests do not call the path-move hook.
    uint8_t skipPathMoveHook = 0;

protected:
    // The owner's world position (zero without a transform).
    vec3 OwnerPosition() const;
    // The earlier form of a move that runs outside the states (scripted test
    // navigations): the running move aborted, Idle, the move running.
    void BeginMove();
    // Ends such a move as outcome says, with its message; Idle after.
    void EndMove(MoveState outcome);

private:
    // Switches to the state of type (a request's or GetBackOnPath), removes
    // every action and, unless that is Idle, places the facing request and
    // refreshes the goal once. Answers the state entered.
    BaseState* EnterState(const RTTIType& type);
    // The pre-move part of every request: false (a failed move reported)
    // when a value is not finite.
    bool AcceptRequest(const vec3& point, float tolerance, float completionTolerance);
    void SwitchToIdle();
    // The current state's SendMoveAborted; a move of the earlier form (running
    // while Idle) is aborted too.
    void AbortCurrentMove();
    void CallPathMoveHook();

    float m_defaultDistanceTolerance = -1.0f;
    float m_followDistance = -1.0f;
    float m_followerCohesionTime = 5.0f;
    float m_serpentineMagnitude = 7.0f;
    float m_serpentinePeriod = 40.0f;
    float m_desiredInvalidDistance = -1.0f;
    float m_movementWidthOverride = -1.0f;
    float m_stopTime = 0.2f;
    float m_leaderSpeedCap = 1000000000.0f;
    float m_timeTilForceTeleportBackToPath = 5.0f;
    bool m_allowTeleportBackToPath = true;
    bool m_ignorePath = false;
    bool m_ignorePathObstructions = false;
    MoveState m_move = kMove_None;
};

}  // namespace Yx

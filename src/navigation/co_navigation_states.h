// The states of CoNavigation's state machine, registered by name with
// factories ("CoNavigation::Idle", ...; BaseState without one). They never
// compete by score: the component and the states switch explicitly.
//
// BaseState's operations after State's, in slot order: IsTargetValid,
// GetGoalPosition, IsMoving, OnPathSet, SendMoveCompleted, SendMoveFailed,
// SendMoveAborted (each delivers its message to the owner at once; Idle
// sends nothing).
//
// Idle is whole: its goal is where the owner stands, it is not moving, and
// its tick marks the component idle and, while the navigation is in control,
// zeroes the locomotion's throttle. A moving state already within
// distanceTolerance when started reports completion and returns to Idle;
// otherwise it runs one NavCore movement action (a direct move to the point
// or the entity, a path to the point or the entity). Its think runs once the
// action is done: direct moves are judged against completionTolerance, path
// moves against distanceTolerance (completed or failed, then Idle).
// PathToEntityState restarts its path action on any tick when none leads
// and the target is still beyond completionTolerance. GetBackOnPath returns
// to Idle silently once on navigable ground; off it, it alternates a
// NavCore::GetBackOnPathAction and a 3-second sleep. FollowSpecificPathState
// is never entered by a request: its caller switches to it and hands it a
// path to follow (FollowPath).
//
// FollowInFormationState ("FIF" in the sync trace) keeps the owner at its
// place relative to a leader: a direct follow (a following
// NavCore::PathToEntityAction) while out of position, standing (and, when
// asked, turning to the leader's heading) in position, with the hysteresis
// 0.95 x / 1 x FollowDistance; it keeps the component's followGap.
//
// Threading: main thread, inside the component's state machine tick.
#pragma once

#include "core/vec3.h"
#include "navigation/co_navigation.h"
#include "object/entity/state.h"

namespace Yx {

class CoNavigation::BaseState : public Yx::State {
    YX_RTTI_DECLARE(CoNavigation::BaseState)
public:
    float GetScore() override { return 0.0f; }

    virtual bool IsTargetValid() { return true; }
    virtual void GetGoalPosition(vec3& outGoal) = 0;
    virtual bool IsMoving() { return true; }
    virtual void OnPathSet(MovementPath* path) {}
    virtual void SendMoveCompleted();
    virtual void SendMoveFailed();
    virtual void SendMoveAborted();

    CoNavigation& Navigation() const { return *static_cast<CoNavigation*>(GetOwner()); }

protected:
    BaseState() = default;
    // Reports completed when distance is within tolerance, else failed, and
    // switches to Idle.
    void Judge(float tolerance);
    // Start of a moving state: true (the move completed, Idle entered) when
    // the owner is already within distanceTolerance.
    bool ArrivedAtStart();
    void SwitchToIdle();
    // Appends action (taken) to the machine's running actions.
    void AddAction(Action* action);
    // Removes every running action.
    void RemoveActions();
    // The first running action that is not destroyed, or null.
    Action* LeadingAction() const;
};

class CoNavigation::Idle : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::Idle)
public:
    void GetGoalPosition(vec3& outGoal) override;
    bool IsMoving() override { return false; }
    void Tick(float dt) override;
    void SendMoveCompleted() override {}
    void SendMoveFailed() override {}
    void SendMoveAborted() override {}
};

class CoNavigation::MoveToPointState : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::MoveToPointState)
public:
    void Start(bool failIfPassed, bool freeMove);
    void GetGoalPosition(vec3& outGoal) override;
    void OnThink(float dt) override;

    bool failIfPassed = false;
    bool freeMove = false;
};

class CoNavigation::MoveToEntityState : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::MoveToEntityState)
public:
    void Start(bool freeMove);
    bool IsTargetValid() override;
    void GetGoalPosition(vec3& outGoal) override;
    void OnThink(float dt) override;

    bool freeMove = false;
};

class CoNavigation::PathToPointState : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::PathToPointState)
public:
    void Start();
    void GetGoalPosition(vec3& outGoal) override;
    void OnThink(float dt) override;
};

class CoNavigation::PathToEntityState : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::PathToEntityState)
public:
    void Start();
    bool IsTargetValid() override;
    void GetGoalPosition(vec3& outGoal) override;
    // A target that is gone fails the move; without a leading path action
    // and beyond completionTolerance, a new one starts.
    void Tick(float dt) override;
    void OnThink(float dt) override;
};

class CoNavigation::FollowInFormationState : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::FollowInFormationState)
public:
    // Share of FollowDistance within which a follower enters its place.
    static constexpr float kEnterScale = 0.95f;
    // A follower ahead of its place (along the leader's motion, less than
    // kAheadLimit ahead and kLateralLimit aside) gets a negative gap.
    static constexpr float kAheadLimit = 60.0f;
    static constexpr float kLateralLimit = 10.0f;

    void Start(bool orient);
    // inFormation and the leader alive with a transform.
    bool IsTargetValid() override;
    void GetGoalPosition(vec3& outGoal) override;
    bool IsMoving() override;
    void OnPathSet(MovementPath* path) override;
    void Tick(float dt) override;
    void OnThink(float dt) override;

    // Not entered while the leader moves; within FollowDistance once in
    // position, within 0.95 x FollowDistance before.
    bool IsInPosition();
    void UpdateFollowGap();

    bool orientWithTarget = false;
    bool inPosition = false;

private:
    // The leader while in formation, else null.
    const Entity* Leader() const;
};

class CoNavigation::GetBackOnPath : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::GetBackOnPath)
public:
    // Seconds between recovery attempts.
    static constexpr float kRecoveryPause = 3.0f;

    void GetGoalPosition(vec3& outGoal) override;
    void OnThink(float dt) override;
};

class CoNavigation::FollowSpecificPathState : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::FollowSpecificPathState)
public:
    ~FollowSpecificPathState() override;
    void OnEnter() override;
    void OnExit() override;
    void GetGoalPosition(vec3& outGoal) override;
    void OnThink(float dt) override;
    // Call right after switching to this state: takes path (owned until the
    // state is left), makes it the navigation's path, sets the goal to its
    // last point and follows it with a NavCore::FollowPathAction. A null or
    // empty path fails the move (back to Idle).
    void FollowPath(MovementPath* path, bool stopAtEnd);

    // Owned; null on enter, deleted on exit.
    RTTIObject* object = nullptr;
    // The followed path, owned; null on enter, deleted on exit.
    MovementPath* path = nullptr;
};

}  // namespace Yx

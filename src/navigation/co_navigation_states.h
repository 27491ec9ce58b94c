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
// zeroes the locomotion's throttle. The moving states judge arrival when
// started (already within distanceTolerance: completed, back to Idle) and
// in their think (direct moves against completionTolerance, path moves
// against distanceTolerance: completed or failed, back to Idle). They start
// no movement action yet, so a move that is not already there ends at its
// first think; GetBackOnPath returns to Idle silently once on navigable
// ground. The movement actions come with their own work.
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
    // A target that is gone fails the move.
    void Tick(float dt) override;
    void OnThink(float dt) override;
};

class CoNavigation::FollowInFormationState : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::FollowInFormationState)
public:
    void Start(bool orient);
    bool IsTargetValid() override;
    void GetGoalPosition(vec3& outGoal) override;
    void OnThink(float dt) override;

    bool orient = false;
};

class CoNavigation::GetBackOnPath : public CoNavigation::BaseState {
    YX_RTTI_DECLARE(CoNavigation::GetBackOnPath)
public:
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

    // Owned; null on enter, deleted on exit.
    RTTIObject* object = nullptr;
};

}  // namespace Yx

// The movement request actions of the navigation, for code outside it (the
// AI's states and actions, the cutscene walk). The move messages they read
// are in navigation_messages.h.
//
// MovementAction ("MovementAction", abstract): when activated it first runs
// its class's failure checks (failing at once), then stops the owner's
// CoNavigation, marks itself active, listens to its owner entity's messages
// and makes its request. While active, OnMoveCompletedMessage succeeds it,
// OnMoveFailedMessage and OnMoveAbortedMessage fail it; anything after that
// is ignored. Deactivated while active, it stops the navigation. Tolerances
// -1 are the navigation's defaults. An owner without a navigation fails it
// at once. Every request first aborts the move before it synchronously
// (its message delivered before the new request is made), so a message of
// an earlier move never reaches a later action.
//
// The five requests (each registered under its name with a factory):
// - MoveToPointAction: CoNavigation::MoveToPoint.
// - MoveToEntityAction: CoNavigation::MoveToEntity; fails when the target is
//   gone.
// - PathToPointAction: CoNavigation::PathToPoint; fails while path finding
//   is disabled.
// - PathToEntityAction: CoNavigation::PathToEntity; fails when the target is
//   gone or path finding is disabled.
// - FollowEntityAction: CoNavigation::FollowInFormation; fails as
//   PathToEntityAction.
// "Path finding disabled" is the path request manager's level value
// (PathRequestManager::IsPathFindingDisabled, false in a multiplayer game),
// never the configuration read at the request; while it holds, the direct
// moves are forced to free moves.
//
// Ownership: targets are counted references, released by the destructors.
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "navigation/navigation_messages.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoNavigation;

class MovementAction : public Action {
    YX_RTTI_DECLARE(MovementAction)
public:
    ~MovementAction() override;

    void HandleMessage(Message& message) override;
    void OnActivate() override;
    void OnDeactivate() override;
    // Lets a navigation that runs its moves itself advance (UpdateMove);
    // the messages decide the outcome.
    Status OnTick(float dt) override;
    Status OnThink(float dt) override;

    // The path request manager's value for the level.
    static bool IsPathFindingDisabled();

    uint8_t active = 0;
    float distanceTolerance = -1.0f;
    float completionTolerance = -1.0f;
    uint8_t stopAtGoal = 1;

protected:
    MovementAction() = default;
    MovementAction(float distance, float completion, bool stop);
    // False when the action must fail before anything is asked.
    virtual bool CanRequest() { return true; }
    virtual void Request(CoNavigation& navigation) = 0;

private:
    CoNavigation* Navigation() const;
    void StopListening();
    EntityRef m_listening;
};

class MoveToPointAction : public ::Yx::MovementAction {
    YX_RTTI_DECLARE(MoveToPointAction)
public:
    MoveToPointAction() = default;
    MoveToPointAction(const vec3& goal, float distance = -1.0f, float completion = -1.0f, bool stop = true,
                      bool failIfPassed = false, bool freeMove = false);

    vec3 goal;
    uint8_t failIfPassed = 0;
    uint8_t freeMove = 0;

protected:
    void Request(CoNavigation& navigation) override;
};

class MoveToEntityAction : public ::Yx::MovementAction {
    YX_RTTI_DECLARE(MoveToEntityAction)
public:
    MoveToEntityAction() = default;
    // Stop at goal and free move set, the offset in world axes.
    MoveToEntityAction(const vec3& offset, float completion, const Entity* target, float distance);
    // The AI's form: no offset; stopDistance is the distance tolerance,
    // slowDownDistance the completion tolerance.
    MoveToEntityAction(const Entity* target, float stopDistance, float slowDownDistance);
    ~MoveToEntityAction() override;

    EntityRef target;
    vec3 offset;
    uint8_t offsetInTargetFrame = 0;
    uint8_t freeMove = 1;

protected:
    bool CanRequest() override;
    void Request(CoNavigation& navigation) override;
};

class PathToPointAction : public ::Yx::MovementAction {
    YX_RTTI_DECLARE(PathToPointAction)
public:
    PathToPointAction() = default;
    explicit PathToPointAction(const vec3& goal, float distance = -1.0f, float completion = -1.0f, bool stop = true);

    vec3 goal;

protected:
    bool CanRequest() override;
    void Request(CoNavigation& navigation) override;
};

class PathToEntityAction : public ::Yx::MovementAction {
    YX_RTTI_DECLARE(PathToEntityAction)
public:
    PathToEntityAction() = default;
    PathToEntityAction(const vec3& offset, bool offsetInTargetFrame, const Entity* target, float distance = -1.0f,
                       float completion = -1.0f, bool stop = true);
    // The AI's order: stopDistance is the distance tolerance, the second
    // distance the completion tolerance.
    PathToEntityAction(const vec3& offset, bool offsetInTargetFrame, float stopDistance, float secondDistance,
                       const Entity* target, bool stop);
    ~PathToEntityAction() override;

    EntityRef target;
    vec3 offset;
    uint8_t offsetInTargetFrame = 0;

protected:
    bool CanRequest() override;
    void Request(CoNavigation& navigation) override;
};

class FollowEntityAction : public ::Yx::MovementAction {
    YX_RTTI_DECLARE(FollowEntityAction)
public:
    FollowEntityAction() = default;
    // Offset in the target's frame, no orienting, default tolerances.
    FollowEntityAction(const vec3& offset, const Entity* target);
    ~FollowEntityAction() override;

    EntityRef target;
    vec3 offset;
    uint8_t offsetInTargetFrame = 1;
    uint8_t orient = 0;

protected:
    bool CanRequest() override;
    void Request(CoNavigation& navigation) override;
};

}  // namespace Yx

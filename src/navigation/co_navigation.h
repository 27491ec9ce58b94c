// CoNavigation: the entity component that turns movement requests into
// movement. So far it carries the settings the graphs read to build a
// mover's cost modifier: MovementWidthOverride (-1: use the collision
// radius of the entity's CoPhysics) and DesiredInvalidDistance (how far the
// mover wants to stay from invalid areas; -1 until a movement radius is
// known); the settings gameplay reads (DefaultDistanceTolerance, -1 made
// 0.4 when the component is added; IgnorePath, with the flag that clears it
// once the owner stands on navigable ground); and the requests gameplay
// makes: a point or an entity to path to, stop, and getting back on the
// path.
//
// Until the navigation's own states and path following land, a request
// finds no path: the move fails at once, sending OnMoveFailedMessage to the
// entity; a move stopped while it runs sends OnMoveAbortedMessage. Every
// move ends with exactly one of those messages or OnMoveCompletedMessage.
// The movement request actions (movement_actions.h) read the outcome
// through UpdateMove.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/component.h"

namespace Yx {

class Entity;

class CoNavigation : public Component {
    YX_RTTI_DECLARE(CoNavigation)
public:
    // Where the current move stands.
    enum MoveState : int32_t {
        kMove_None = 0,  // no move asked for yet (idle)
        kMove_Running = 1,
        kMove_Completed = 2,
        kMove_Failed = 3,
        kMove_Aborted = 4,
    };
    // The states gameplay asks about.
    enum State : int32_t {
        kState_Idle = 0,
        kState_Moving = 1,
        kState_GetBackOnPath = 2,
    };
    static constexpr float kDefaultDistanceTolerance = 0.4f;

    static const AttributeList& GetAttributeList();

    float GetMovementWidthOverride() const { return m_movementWidthOverride; }
    void SetMovementWidthOverride(float width) { m_movementWidthOverride = width; }
    float GetDesiredInvalidDistance() const { return m_desiredInvalidDistance; }
    void SetDesiredInvalidDistance(float distance) { m_desiredInvalidDistance = distance; }
    float GetDefaultDistanceTolerance() const { return m_defaultDistanceTolerance; }
    bool GetIgnorePath() const { return m_ignorePath; }
    // until: clear it again once the owner stands on navigable ground.
    void SetIgnorePath(bool ignore, bool untilNavigable = false) {
        m_ignorePath = ignore;
        m_ignorePathUntilNavigable = ignore && untilNavigable;
    }
    bool IgnoresPathUntilNavigable() const { return m_ignorePathUntilNavigable; }
    // Set: path requests do not tell the entity's controller first.
    bool skipPathHook = false;
    // How far short of its goal a move stops, and whether it follows in
    // formation (then always on navigable ground).
    float stopDistance = 0.0f;
    bool inFormation = false;

    // The movement radius: MovementWidthOverride, or when that is -1 the
    // owner's CoPhysics collision radius (0 without one).
    float GetRadius() const;
    // True with IgnorePath or in formation; else whether the owner's
    // position is navigable for GetRadius() (false without a transform).
    bool IsOnNavigableGround() const;

    // -1 DefaultDistanceTolerance becomes 0.4.
    void OnAdded() override;

    // ---- Requests. tolerance, completionTolerance: -1 the defaults.
    virtual void PathToPoint(const vec3& point, float tolerance, float completionTolerance, bool stopAtGoal);
    // target's position plus offset (turned with the target when
    // offsetInTargetFrame); a null target fails.
    virtual void PathToEntity(const Entity* target, const vec3& offset, bool offsetInTargetFrame, float tolerance,
                              float completionTolerance, bool stopAtGoal);
    // Ends a running move (aborted); nothing otherwise. Idle after.
    virtual void Stop();
    // Asked when the owner is off navigable ground: the navigation heads
    // back to the path unless it does so already.
    virtual void StartGetBackOnPath();
    State GetState() const { return m_state; }
    // The move's state after dt more seconds of it.
    virtual MoveState UpdateMove(float dt) { return m_move; }
    MoveState GetMoveState() const { return m_move; }

    // The entity's navigation component, or null (null entity too).
    static CoNavigation* Of(const Entity* entity);

protected:
    // Ends the running move as state says (completed, failed or aborted),
    // sending the matching message to the entity; the component goes idle.
    void EndMove(MoveState state);
    // A move starts (any running one is aborted first).
    void BeginMove();

private:
    float m_desiredInvalidDistance = -1.0f;
    float m_movementWidthOverride = -1.0f;
    float m_defaultDistanceTolerance = -1.0f;
    bool m_ignorePath = false;
    bool m_ignorePathUntilNavigable = false;
    State m_state = kState_Idle;
    MoveState m_move = kMove_None;
};

}  // namespace Yx

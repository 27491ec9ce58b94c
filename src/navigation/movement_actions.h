// The movement request actions of the navigation as gameplay uses them (the
// move messages they read are in navigation_messages.h):
// - MovementAction: an action that, when activated, asks the owner's
//   CoNavigation for a move and stays in progress until the move ends: a
//   completed move succeeds it, a failed or aborted one fails it; an owner
//   without a navigation fails it at once. Deactivated while its move runs,
//   it stops the move. Tolerances -1 are the navigation's defaults.
// - PathToPointAction (a goal point) and PathToEntityAction (a target, held
//   counted, and an offset from it, turned with the target when asked).
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "core/vec3.h"
#include "navigation/navigation_messages.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoNavigation;

class MovementAction : public Action {
    YX_RTTI_DECLARE(MovementAction)
public:
    void OnActivate() override;
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    Status OnThink(float dt) override;

    float distanceTolerance = -1.0f;
    float completionTolerance = -1.0f;
    bool stopAtGoal = true;

protected:
    MovementAction() = default;
    // Asks navigation for the move; false when it cannot even be asked (the
    // action then fails).
    virtual bool Request(CoNavigation& navigation) = 0;

private:
    CoNavigation* Navigation() const;
    bool m_active = false;
    bool m_refused = false;
};

class PathToPointAction : public ::Yx::MovementAction {
    YX_RTTI_DECLARE(PathToPointAction)
public:
    PathToPointAction() = default;
    explicit PathToPointAction(const vec3& goal, float tolerance = -1.0f, float completion = -1.0f,
                               bool stopAtGoal = true);

    vec3 goal;

protected:
    bool Request(CoNavigation& navigation) override;
};

class PathToEntityAction : public ::Yx::MovementAction {
    YX_RTTI_DECLARE(PathToEntityAction)
public:
    PathToEntityAction() = default;
    PathToEntityAction(const vec3& offset, bool offsetInTargetFrame, const Entity* target, float tolerance = -1.0f,
                       float completion = -1.0f, bool stopAtGoal = true);

    EntityRef target;
    vec3 offset;
    bool offsetInTargetFrame = false;

protected:
    // Fails when the target is gone.
    bool Request(CoNavigation& navigation) override;
};

}  // namespace Yx

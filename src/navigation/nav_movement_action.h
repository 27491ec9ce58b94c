// NavCore::MovementAction: the base of the navigation component's own
// movement actions (path following, direct moves, getting back on the
// path), registered abstract as "NavCore::MovementAction". Its think asks
// for the movement step (CoNavigation::taskRequested); the navigation pass
// then runs ApplyMovement of the action leading the component's state
// machine, after obstacle avoidance (CoNavigation::RunMovementTask).
//
// So far only the seam is here: ApplyMovement does nothing until the
// movement actions fill it.
//
// Threading: main thread, inside the navigation pass.
#pragma once

#include "object/entity/action.h"

namespace Yx::NavCore {

class MovementAction : public Action {
    YX_RTTI_DECLARE(NavCore::MovementAction)
public:
    // Applies the movement of this step (seconds) to the locomotion.
    virtual void ApplyMovement(float dt) {}

protected:
    MovementAction() = default;
};

}  // namespace Yx::NavCore

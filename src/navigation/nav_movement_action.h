// NavCore::MovementAction: the base of the navigation component's own
// movement actions (path following, direct moves, getting back on the
// path), registered as "NavCore::MovementAction" with a factory. Each works
// in two halves per tick: its think decides a horizontal direction and a
// speed, hands them to the owner's obstacle avoidance and asks for the
// movement step (CoNavigation::taskRequested, applyPending); after the
// avoidance pass, CoNavigation::RunMovementTask calls ApplyPendingMovement,
// which runs ApplyMovement of each action whose think asked for it.
//
// Threading: main thread, inside the navigation pass.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/action.h"

namespace Yx {
class CoLocomotion;
class CoNavigation;
}  // namespace Yx

namespace Yx::NavCore {

class MovementAction : public Action {
    YX_RTTI_DECLARE(NavCore::MovementAction)
public:
    MovementAction() = default;

    // Releases the facing request.
    void OnDeactivate() override;
    // Applies the movement of this step (seconds) to the locomotion.
    virtual void ApplyMovement(float dt) {}

    // From action down its first-child chain (while each child is an
    // in-progress movement action): ApplyMovement(dt) of every action whose
    // apply is pending, clearing the flag.
    static void ApplyPendingMovement(Action* action, float dt);

    // The owner's navigation and locomotion (null when absent).
    CoNavigation* Navigation() const;
    CoLocomotion* Locomotion() const;
    // Releases the facing request in the owner's locomotion, if held.
    void ReleaseFacingRequest();

    uint8_t stopAtEnd = 1;
    uint8_t applyPending = 0;
    int32_t facingRequest = -1;
    vec3 direction;
    float speed = 0.0f;
    float remainingDistance = 0.0f;
};

}  // namespace Yx::NavCore

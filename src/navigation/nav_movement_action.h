// NavCore::MovementAction: the base of the navigation component's own
// movement actions (path following, direct moves, getting back on the
// path), registered as "NavCore::MovementAction" with a factory. Each works
// in two halves per tick: its think decides a horizontal direction and a
// speed, hands them to the owner's obstacle avoidance and asks for the
// movement step (CoNavigation::taskRequested, applyPending); after the
// avoidance pass, CoNavigation::RunMovementTask calls ApplyPendingMovement,
// which runs ApplyMovement of each action whose think asked for it.
//
// Lock-step: the serpentine draws of a Game-world unit come from
// SimRandom(), those of a unit of another world (a LocalGame twin) from its
// own world's generator, so that a local unit never moves the shared
// sequence.
//
// Threading: main thread, inside the navigation pass.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/action.h"

namespace Yx {
class CoLocomotion;
class CoNavigation;
class CoObstacleAvoidance;
class CoTransform;
class Entity;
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

    // Thinks in a row off navigable ground after which a move hands over
    // to the recovery (a count above this).
    static constexpr int32_t kOffGroundLimit = 14;
    // Avoidance asking to wait stops the owner while its wait count is
    // below this.
    static constexpr uint32_t kAvoidanceWaitLimit = 90;

    // The serpentine phase in [0, 1) and rate in [0.9, 1.1): two draws, in
    // this order, from the generator of owner's world (SimRandom() for the
    // Game world and for no owner).
    static void DrawSerpentine(const Entity* owner, float& outPhase, float& outRate);
    // The transform's forward (+z) axis with y cleared, normalised.
    static vec3 HorizontalForward(CoTransform& transform);

    uint8_t stopAtEnd = 1;
    uint8_t applyPending = 0;
    int32_t facingRequest = -1;
    vec3 direction;
    float speed = 0.0f;
    float remainingDistance = 0.0f;

protected:
    // Texts of the direct moves' apply step; failedRepulsion null: a result
    // that is not goal-reachable, or is blocked, sets speed 0 and goes on;
    // else it is traced and the owner stopped.
    struct DirectMoveTexts {
        const char* repulsion;
        const char* failedRepulsion;
        const char* throttle;
    };
    // The owner entity, or null.
    Entity* OwnerEntity() const;
    // A zero throttle vector on the owner's locomotion.
    void StopOwner();
    // The apply step of the direct moves: the avoidance result folded into
    // direction and speed, then the throttle set.
    void ApplyDirectMovement(const DirectMoveTexts& texts);
    // The first rule of every apply step: avoidance asks to wait (a wait
    // count below kAvoidanceWaitLimit): the facing request takes direction
    // unless avoidance keeps the facing, the owner stops; true then.
    bool WaitForAvoidance(const CoObstacleAvoidance& avoidance);
    // direction plus the avoidance's weighted repulsion, normalised, traced
    // with text; answers the weighted repulsion.
    vec3 FoldRepulsion(const CoObstacleAvoidance& avoidance, const char* text);
};

}  // namespace Yx::NavCore

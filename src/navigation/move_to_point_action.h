// NavCore::MoveToPointAction: moves its owner straight at a point, without a
// path (registered as "NavCore::MoveToPointAction" with a factory, no
// attributes). Each think aims the owner at the goal, weaves the aim to both
// sides when free move is set and the navigation asks for serpentine motion
// (the weave depends on the remaining distance, so it ends in phase with
// the arrival), slows to stop at the goal and hands direction and speed to
// the owner's obstacle avoidance; the apply step folds the avoidance result
// in and sets the throttle (a result that is not goal-reachable, or is
// blocked, sets speed 0).
//
// It succeeds within its tolerance (0.75 x DefaultDistanceTolerance with
// default tolerance set, else the navigation's completionTolerance), fails
// with fail if passed once its direction turns against the direction from
// the owner to the goal at activation, and, unless free move is set, after
// more than kOffGroundLimit thinks in a row off navigable ground runs a
// NavCore::GetBackOnPathAction child towards the goal, whose failure fails
// the move.
//
// Lock-step: the constructor with a goal makes the two serpentine draws
// (MovementAction::DrawSerpentine, from the owner's world); the factory's
// instance draws nothing. Threading: main thread, inside the navigation
// pass.
#pragma once
#include <cstdint>

#include "navigation/nav_movement_action.h"

namespace Yx::NavCore {

class MoveToPointAction : public MovementAction {
    YX_RTTI_DECLARE(NavCore::MoveToPointAction)
public:
    // Share of DefaultDistanceTolerance used with default tolerance set.
    static constexpr float kDefaultToleranceScale = 0.75f;

    MoveToPointAction() = default;
    // owner: the entity that will run the action (its world supplies the
    // serpentine draws).
    MoveToPointAction(const Entity* owner, const vec3& goal, bool stopAtEnd = true, bool failIfPassed = false,
                      bool freeMove = false, bool defaultTolerance = false);

    // Records the starting direction when fail if passed is set.
    void OnActivate() override;
    Status OnThink(float dt) override;
    // True exactly when the failed child is a NavCore::GetBackOnPathAction.
    bool OnChildFailed(Action& child) override;
    void ApplyMovement(float dt) override;

    vec3 goal;
    uint8_t failIfPassed = 0;
    uint8_t freeMove = 0;
    uint8_t defaultTolerance = 0;
    int32_t offGroundCount = 0;
    float serpentinePhase = 0.0f;
    float serpentineRate = 0.0f;
    // goal - owner position at activation (with fail if passed only).
    vec3 startingDirection;
};

}  // namespace Yx::NavCore

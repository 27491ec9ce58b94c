// NavCore::FollowPathAction: steers its owner along a MovementPath. Each
// think places a target point a look-ahead ahead of the owner's projection
// on the path (never moving it back), weaves it to one side when the
// navigation asks for serpentine motion, steps past hairpins, slows to stop
// at the end and hands the direction and speed to the owner's obstacle
// avoidance; the apply step folds the avoidance result in and sets the
// locomotion's throttle. It succeeds within the navigation's
// completionTolerance of the end of a complete path and fails when the
// navigation's current path is no longer its own.
//
// Lock-step: the serpentine phase and rate are two draws made by the
// constructor with a path (MovementAction::DrawSerpentine, from the world of
// the path's owner), so the order in which actions are made is part of the
// lock-step state; the factory's default instance draws nothing. A
// serpentine period at or below 0 weaves nothing.
//
// Ownership: the path is the creator's; the target is a counted reference.
// Threading: main thread, inside the navigation pass.
#pragma once
#include <cstdint>

#include "navigation/nav_movement_action.h"
#include "object/entity/entity_ref.h"

namespace Yx {
class Entity;
class MovementPath;
}  // namespace Yx

namespace Yx::NavCore {

class FollowPathAction : public MovementAction {
    YX_RTTI_DECLARE(NavCore::FollowPathAction)
public:
    static constexpr float kMaxLookAhead = 30.0f;

    FollowPathAction() = default;
    FollowPathAction(const Entity* target, bool stopAtEnd, MovementPath* path, bool followTarget);
    ~FollowPathAction() override;

    void OnActivate() override;
    void OnDeactivate() override;
    Status OnThink(float dt) override;
    void ApplyMovement(float dt) override;

    MovementPath* path = nullptr;
    uint8_t followTarget = 0;
    EntityRef target;
    float targetDistance = 0.0f;
    float lookAhead = 0.0f;
    uint8_t offPath = 0;
    float currentDistance = 0.0f;
    float serpentinePhase = 0.0f;
    float serpentineRate = 0.0f;

private:
    // min(max(clearance, 2), 0.4 x speed), at most kMaxLookAhead.
    static float LookAheadFor(float clearance, float speed);
};

}  // namespace Yx::NavCore

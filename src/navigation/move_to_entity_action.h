// NavCore::MoveToEntityAction: moves its owner straight at an entity, at an
// offset from it (turned with the target in its frame when asked), without
// a path (registered as "NavCore::MoveToEntityAction" with a factory, no
// attributes). With follow set the tolerance is 0.95 x FollowDistance, a
// moving target is never reached, and the owner aims at a lead point half a
// second ahead of the target when that lies farther ahead along the owner's
// facing (and is navigable, unless free move is set). An owner within
// min(tolerance, 0.5) of the goal takes the target's heading and, when the
// target moves slower than 1 (or its velocity is not a number), stands and
// waits with a zero throttle.
//
// It fails when the target is gone (at its next think) and when its
// recovery child fails; unless free move is set, more than kOffGroundLimit
// thinks in a row off navigable ground run a NavCore::GetBackOnPathAction
// child towards the goal. The apply step folds the avoidance result in; a
// result that is not goal-reachable, or is blocked, stops the owner.
//
// Ownership: the target is a counted reference, released by the
// destructor. Threading: main thread, inside the navigation pass.
#pragma once
#include <cstdint>

#include "navigation/nav_movement_action.h"
#include "object/entity/entity_ref.h"

namespace Yx::NavCore {

class MoveToEntityAction : public MovementAction {
    YX_RTTI_DECLARE(NavCore::MoveToEntityAction)
public:
    // Share of FollowDistance that is the tolerance while following.
    static constexpr float kFollowToleranceScale = 0.95f;
    // Seconds of target motion the lead point looks ahead.
    static constexpr float kLeadSeconds = 0.5f;
    // Added to the navigation radius for the lead point's navigability.
    static constexpr float kLeadClearance = 2.0f;
    // Within min(tolerance, this) of the goal the owner takes the target's
    // heading; below kWaitSpeed of target speed it stands.
    static constexpr float kStandDistance = 0.5f;
    static constexpr float kWaitSpeed = 1.0f;

    MoveToEntityAction() = default;
    MoveToEntityAction(const vec3& offset, bool offsetInTargetFrame, bool follow, bool freeMove, bool stopAtEnd,
                       const Entity* target);
    ~MoveToEntityAction() override;

    Status OnThink(float dt) override;
    // True exactly when the failed child is a NavCore::GetBackOnPathAction.
    bool OnChildFailed(Action& child) override;
    void ApplyMovement(float dt) override;

    EntityRef target;
    vec3 offset;
    uint8_t offsetInTargetFrame = 0;
    uint8_t follow = 0;
    uint8_t freeMove = 0;
    int32_t offGroundCount = 0;
    uint8_t targetMoving = 0;
};

}  // namespace Yx::NavCore

/*
 * Turns the direction and speed a movement action has chosen into locomotion commands.
 * ApplyPendingMovement walks down a chain of actions and runs the apply step of those that asked
 * for it. The direct moves' step, ApplyDirectMovement, first lets avoidance make the owner wait,
 * then folds the repulsion into the direction and hands the result to the locomotion. Direction
 * and speed are changed in place, so they must be set before the step runs.
 */
#include "navigation/nav_movement_action.h"

#include "core/random_generator.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/nav_sync_trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(NavCore::MovementAction, Action)

namespace NavCore {

void MovementAction::OnDeactivate() {
    ReleaseFacingRequest();
    Action::OnDeactivate();
}

CoNavigation* MovementAction::Navigation() const {
    return GetOwner() != nullptr ? CoNavigation::Of(GetOwner()->GetEntity()) : nullptr;
}

CoLocomotion* MovementAction::Locomotion() const {
    return GetOwner() != nullptr ? CoLocomotion::Of(GetOwner()->GetEntity()) : nullptr;
}

void MovementAction::ReleaseFacingRequest() {
    // -1 means no request is held. The id is dropped even when the owner has no locomotion, so a
    // second call does nothing.
    if (facingRequest == -1)
        return;
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->ReleaseLookRequest(facingRequest);
    facingRequest = -1;
}

Entity* MovementAction::OwnerEntity() const { return GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr; }

void MovementAction::StopOwner() {
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->SetThrottle(vec3());
}

void MovementAction::DrawSerpentine(const Entity* owner, float& outPhase, float& outRate) {
    EntityWorld* world = owner != nullptr ? owner->GetWorld() : nullptr;
    RandomGenerator& random = world != nullptr && world->Index() != WORLD_Game ? world->Random() : SimRandom();
    // Two statements fix the order of the draws, which the operands of one expression would not. A
    // draw of 0x80000000 scales to 0.5, which makes a phase of 0.5 or a rate of 0.9 + 0.2 * 0.5 =
    // 1.0.
    const uint32_t phaseDraw = random.Next();
    const uint32_t rateDraw = random.Next();
    outPhase = float(phaseDraw) * 0x1p-32f;
    outRate = 0.9f + 0.2f * (float(rateDraw) * 0x1p-32f);
}

vec3 MovementAction::HorizontalForward(CoTransform& transform) {
    vec3 forward = transform.GetAbsZAxis();
    forward.y = 0.0f;
    forward.Normalize();
    return forward;
}

// From a wait count of 90 on this answers false even if avoidance still asks to wait, and the
// caller's apply step goes on.
bool MovementAction::WaitForAvoidance(const CoObstacleAvoidance& avoidance) {
    if (!avoidance.wait || avoidance.waitCount >= kAvoidanceWaitLimit)
        return false;
    CoLocomotion* locomotion = Locomotion();
    if (!avoidance.keepFacing && locomotion != nullptr)
        locomotion->SetLookAtPosition(facingRequest, direction, CoLocomotion::kKind_Body, 2, true);
    StopOwner();
    return true;
}

// With direction (0, 0, 1), repulsion (1, 0, 0) and weight 0.5, the sum (0.5, 0, 1) is normalised
// to about (0.447, 0, 0.894).
vec3 MovementAction::FoldRepulsion(const CoObstacleAvoidance& avoidance, const char* text) {
    const vec3 push = avoidance.repulsion * avoidance.repulsionWeight;
    direction = direction + push;
    direction.Normalize();
    Entity* owner = OwnerEntity();
    NavTraceLine line(owner);
    if (line.IsOn())
        line.Text(text).NameField(owner).Vector(push).Vector(direction).Write();
    return push;
}

void MovementAction::ApplyDirectMovement(const DirectMoveTexts& texts) {
    Entity* owner = OwnerEntity();
    if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(owner)) {
        if (WaitForAvoidance(*avoidance))
            return;
        if (avoidance->goalReachable && !avoidance->blocked) {
            FoldRepulsion(*avoidance, texts.repulsion);
        } else if (texts.failedRepulsion != nullptr) {
            NavTraceLine line(owner);
            if (line.IsOn())
                line.Text(texts.failedRepulsion)
                    .NameField(owner)
                    .Text(avoidance->goalReachable ? "true " : "false ")
                    .Text(avoidance->blocked ? "true " : "false ")
                    .Write();
            StopOwner();
            return;
        } else {
            // The step goes on from here, so the locomotion still receives the direction, at speed
            // 0.
            speed = 0.0f;
        }
    }
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text(texts.throttle).NameField(owner).Float(speed).Vector(direction).Write();
    }
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->SetSpeedAndDirection(speed, direction);
}

void MovementAction::ApplyPendingMovement(Action* action, float dt) {
    while (action != nullptr) {
        auto* movement = RTTICast<MovementAction>(action);
        if (movement == nullptr)
            return;
        if (movement->applyPending) {
            movement->ApplyMovement(dt);
            // Cleared after the call, so a request raised inside ApplyMovement is dropped too.
            movement->applyPending = 0;
        }
        // The child is read after the apply step, so a change made there counts. An action with
        // nothing pending does not end the walk.
        Action* child = action->FirstChild();
        if (child == nullptr || child->GetStatus() != InProgress || RTTICast<MovementAction>(child) == nullptr)
            return;
        action = child;
    }
}

}  // namespace NavCore
}  // namespace Yx

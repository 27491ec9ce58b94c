#include "navigation/nav_movement_action.h"

#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "object/entity/entity.h"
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
    if (facingRequest == -1)
        return;
    if (CoLocomotion* locomotion = Locomotion())
        locomotion->ReleaseLookRequest(facingRequest);
    facingRequest = -1;
}

void MovementAction::ApplyPendingMovement(Action* action, float dt) {
    while (action != nullptr) {
        auto* movement = RTTICast<MovementAction>(action);
        if (movement == nullptr)
            return;
        if (movement->applyPending) {
            movement->ApplyMovement(dt);
            movement->applyPending = 0;
        }
        Action* child = action->FirstChild();
        if (child == nullptr || child->GetStatus() != InProgress || RTTICast<MovementAction>(child) == nullptr)
            return;
        action = child;
    }
}

}  // namespace NavCore
}  // namespace Yx

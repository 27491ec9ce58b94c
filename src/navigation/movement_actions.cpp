#include "navigation/movement_actions.h"

#include "navigation/co_navigation.h"
#include "object/entity/component.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(MovementAction, Action)
YX_RTTI_DEFINE(PathToPointAction, MovementAction)
YX_RTTI_DEFINE(PathToEntityAction, MovementAction)

CoNavigation* MovementAction::Navigation() const {
    return GetOwner() != nullptr ? CoNavigation::Of(GetOwner()->GetEntity()) : nullptr;
}

void MovementAction::OnActivate() {
    Action::OnActivate();
    CoNavigation* navigation = Navigation();
    m_refused = navigation == nullptr || !Request(*navigation);
    m_active = !m_refused;
}

void MovementAction::OnDeactivate() {
    CoNavigation* navigation = Navigation();
    if (m_active && navigation != nullptr && navigation->GetMoveState() == CoNavigation::kMove_Running)
        navigation->Stop();
    m_active = false;
    Action::OnDeactivate();
}

Action::Status MovementAction::OnTick(float dt) {
    CoNavigation* navigation = Navigation();
    if (m_refused || navigation == nullptr)
        return Failed;
    switch (navigation->UpdateMove(dt)) {
        case CoNavigation::kMove_Running:
            return InProgress;
        case CoNavigation::kMove_Completed:
            m_active = false;
            return Succeeded;
        default:
            m_active = false;
            return Failed;
    }
}

// The move decides: still moving is still in progress.
Action::Status MovementAction::OnThink(float) { return GetStatus(); }

PathToPointAction::PathToPointAction(const vec3& goal, float tolerance, float completion, bool stopAtGoal)
    : goal(goal) {
    distanceTolerance = tolerance;
    completionTolerance = completion;
    this->stopAtGoal = stopAtGoal;
}

bool PathToPointAction::Request(CoNavigation& navigation) {
    navigation.PathToPoint(goal, distanceTolerance, completionTolerance, stopAtGoal);
    return true;
}

PathToEntityAction::PathToEntityAction(const vec3& offset, bool offsetInTargetFrame, const Entity* target,
                                       float tolerance, float completion, bool stopAtGoal)
    : target(target), offset(offset), offsetInTargetFrame(offsetInTargetFrame) {
    distanceTolerance = tolerance;
    completionTolerance = completion;
    this->stopAtGoal = stopAtGoal;
}

bool PathToEntityAction::Request(CoNavigation& navigation) {
    const Entity* entity = target.Peek();
    if (entity == nullptr)
        return false;
    navigation.PathToEntity(entity, offset, offsetInTargetFrame, distanceTolerance, completionTolerance, stopAtGoal);
    return true;
}

}  // namespace Yx

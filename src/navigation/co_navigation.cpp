#include "navigation/co_navigation.h"

#include "navigation/movement_actions.h"
#include "navigation/navigation_queries.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(CoNavigation, Component)

const AttributeList& CoNavigation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoNavigation, Component>([](AttributeDeclarer<CoNavigation>& d) {
        d.Member("DesiredInvalidDistance", &CoNavigation::m_desiredInvalidDistance)
            .SetDefault(Any::MakeFloat(-1.0f))
            .SetDescription("Distance to attempt to keep from invalid nodes.");
        d.Member("MovementWidthOverride", &CoNavigation::m_movementWidthOverride)
            .SetDefault(Any::MakeFloat(-1.0f))
            .SetDescription("If set, use this for the movement widht instead of the collision radius.");
        d.Member("DefaultDistanceTolerance", &CoNavigation::m_defaultDistanceTolerance)
            .SetDefault(Any::MakeFloat(-1.0f))
            .SetDescription("Default distance tolerance to use if none is specified.");
        d.Member("IgnorePath", &CoNavigation::m_ignorePath).SetDefault(Any::Make(false));
    });
}

void CoNavigation::OnAdded() {
    Component::OnAdded();
    if (m_defaultDistanceTolerance == -1.0f)
        m_defaultDistanceTolerance = kDefaultDistanceTolerance;
}

bool CoNavigation::IsOnNavigableGround() const {
    if (m_ignorePath || inFormation)
        return true;
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    return transform != nullptr && GetNavigationQueries().IsNavigablePosition(transform->GetAbsPosition(), GetRadius());
}

void CoNavigation::BeginMove() {
    if (m_move == kMove_Running)
        EndMove(kMove_Aborted);
    m_move = kMove_Running;
    m_state = kState_Moving;
}

void CoNavigation::EndMove(MoveState state) {
    m_move = state;
    m_state = kState_Idle;
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    Message* message = nullptr;
    switch (state) {
        case kMove_Completed:
            message = new OnMoveCompletedMessage();
            break;
        case kMove_Failed:
            message = new OnMoveFailedMessage();
            break;
        case kMove_Aborted:
            message = new OnMoveAbortedMessage();
            break;
        default:
            return;
    }
    SendMessage(message, entity);
}

// No path can be found yet: every request fails at once.
void CoNavigation::PathToPoint(const vec3&, float, float, bool) {
    BeginMove();
    EndMove(kMove_Failed);
}

void CoNavigation::PathToEntity(const Entity*, const vec3&, bool, float, float, bool) {
    BeginMove();
    EndMove(kMove_Failed);
}

void CoNavigation::Stop() {
    if (m_move == kMove_Running)
        EndMove(kMove_Aborted);
    m_state = kState_Idle;
}

void CoNavigation::StartGetBackOnPath() {
    if (m_state == kState_GetBackOnPath)
        return;
    if (m_move == kMove_Running)
        EndMove(kMove_Aborted);
    m_state = kState_GetBackOnPath;
}

float CoNavigation::GetRadius() const {
    if (m_movementWidthOverride != -1.0f)
        return m_movementWidthOverride;
    const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(GetEntity(), CoPhysics::StaticType()));
    return physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
}

CoNavigation* CoNavigation::Of(const Entity* entity) {
    if (entity == nullptr)
        return nullptr;
    return static_cast<CoNavigation*>(entity->GetCachedComponent(kEntityCache_Navigation, CoNavigation::StaticType()));
}

}  // namespace Yx

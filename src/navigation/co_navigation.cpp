#include "navigation/co_navigation.h"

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
    });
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

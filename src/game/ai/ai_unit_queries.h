// Small queries of a unit's components that the controller's files share.
// Main thread, inside the Game world's tick.
#pragma once
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/components/co_physics.h"

namespace Yx::ai_unit {

// The entity's physics transform, or null (also for a null entity).
inline CoPhysics* PhysicsOf(const Entity* entity) {
    return entity != nullptr ? RTTICast<CoPhysics>(entity->GetCachedComponent(kEntityCache_Physics)) : nullptr;
}

// The entity's absolute position; zero without a transform.
inline vec3 PositionOf(const Entity& entity) {
    CoTransform* transform = entity.GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

// The entity itself when it has a body, else its nearest ancestor with one
// (the entity a unit's own rays ignore).
inline Entity* PhysicsOwner(Entity& entity) {
    for (CoTransform* transform = entity.GetCoTransform(); transform != nullptr; transform = transform->GetParent()) {
        const auto* physics = RTTICast<CoPhysics>(transform);
        if (physics != nullptr && physics->HasBody())
            return transform->GetEntity();
    }
    return &entity;
}

}  // namespace Yx::ai_unit

/*
 * Lifts a start that lies below the ground up to it, both when the entity's transform is added and
 * when the entity has been created.
 */
#include "game/player/co_player_start.h"

#include "core/vec3.h"
#include "game/combat/combat_physics.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoPlayerStart, Component)

const AttributeList& CoPlayerStart::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPlayerStart, Component>([](AttributeDeclarer<CoPlayerStart>& d) {
        d.Member("Type", &CoPlayerStart::type);
        d.Member("Set", &CoPlayerStart::set);
    });
}

void CoPlayerStart::OnSiblingAdded(Component& sibling) {
    // Other siblings are ignored, since the height test needs nothing but the transform.
    if (GetEntity() != nullptr && &sibling == GetEntity()->GetCoTransform())
        SnapToGround();
}

void CoPlayerStart::OnEntityCreated() { SnapToGround(); }

void CoPlayerStart::SnapToGround() {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    vec3 ground = transform->GetAbsPosition();
    // Kept apart because GetGroundHeight writes its answer into ground. A start at height 1 over
    // ground at 2.5 moves to 2.5; one at height 5 stays in the air, and so does one for which no
    // ground is found.
    const float height = ground.y;
    if (GetCombatPhysics().GetGroundHeight(ground) && ground.y > height)
        transform->SetAbsPosition(ground);
}

}  // namespace Yx

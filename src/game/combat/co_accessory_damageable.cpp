/*
 * Plays one effect at the accessory's position and orientation when the message of its dropping
 * arrives.
 */
#include "game/combat/co_accessory_damageable.h"

#include "effects/effect_manager.h"
#include "game/combat/combat_messages.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoAccessoryDamageable, Component)

const AttributeList& CoAccessoryDamageable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoAccessoryDamageable, Component>([](AttributeDeclarer<CoAccessoryDamageable>& d) {
        d.Member("DetachEffect", &CoAccessoryDamageable::detachEffect);
    });
}

void CoAccessoryDamageable::HandleMessage(Message& message) {
    // An accessory with no effect set leaves here, before its transform or the effect manager is
    // looked up.
    if (!message.IsA(AccessoryDroppedMessage::StaticType()) || !detachEffect.IsValid())
        return;
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    EffectManager* effects = EffectManager::Get();
    // The effect is decoration, so a missing transform or manager ends the call quietly.
    if (transform == nullptr || effects == nullptr)
        return;
    // An entity outside a world plays its effect under world index 0.
    const EntityWorld* world = self->GetWorld();
    effects->CreateEffect(detachEffect, transform->GetAbsPosition(), 1.0f, transform->GetAbsOrientation(),
                          world != nullptr ? int32_t(world->Index()) : 0, nullptr, -1, 1.0f, true);
}

}  // namespace Yx

// The messages of combat that carry no fields, each registered by name with
// Message as its parent and a factory:
// - TurretEnableMessage, TurretDisableMessage: an emplacement switched on
//   or off; its other components (turret AI, mine layers, suction, ambient
//   animation) react.
// - AccessoryDroppedMessage: sent to an accessory entity the inventory has
//   just dropped (its accessory damageable reacts).
// - GeneratorAffectingEntitiesMessage, GeneratorAffectingNoEntitiesMessage:
//   a buff generator started or stopped affecting entities (sent to its own
//   entity).
#pragma once

#include "object/entity/message.h"

namespace Yx {

// A message class without fields of its own (the object model's macro of
// the same kind ends with its header).
#define YX_COMBAT_EMPTY_MESSAGE(Class) \
    class Class : public Message {     \
        YX_RTTI_DECLARE(Class)         \
    public:                            \
        Class() = default;             \
    };

YX_COMBAT_EMPTY_MESSAGE(TurretEnableMessage)
YX_COMBAT_EMPTY_MESSAGE(TurretDisableMessage)
YX_COMBAT_EMPTY_MESSAGE(AccessoryDroppedMessage)
YX_COMBAT_EMPTY_MESSAGE(GeneratorAffectingEntitiesMessage)
YX_COMBAT_EMPTY_MESSAGE(GeneratorAffectingNoEntitiesMessage)

#undef YX_COMBAT_EMPTY_MESSAGE

}  // namespace Yx

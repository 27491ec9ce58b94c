#include "game/combat/combat_messages.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(TurretEnableMessage, Message)
YX_RTTI_DEFINE(TurretDisableMessage, Message)
YX_RTTI_DEFINE(AccessoryDroppedMessage, Message)
YX_RTTI_DEFINE(GeneratorAffectingEntitiesMessage, Message)
YX_RTTI_DEFINE(GeneratorAffectingNoEntitiesMessage, Message)

}  // namespace Yx

/*
 * Registers the three ResourceType enumerators by name, in order of their values.
 */
#include "game/components/data/resource_type.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterResourceType() {
    YX_REGISTER_ENUM(kRT_Scrap);
    YX_REGISTER_ENUM(kRT_Loot);
    YX_REGISTER_ENUM(kRT_Cash);
}

}  // namespace Yx

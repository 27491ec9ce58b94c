/*
 * Registers each enumerator by name, the Num end markers included, so that text can refer to the
 * values.
 */
#include "world/progress/data/unlockable_types.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterUnlockableEnums() {
    YX_REGISTER_ENUM(kULE_None);
    YX_REGISTER_ENUM(kULE_Num);
    YX_REGISTER_ENUM(kULR_UnlockedByDefault);
    YX_REGISTER_ENUM(kULR_Num);
    YX_REGISTER_ENUM(kULC_NONE);
    YX_REGISTER_ENUM(kULC_Num);
}

}  // namespace Yx

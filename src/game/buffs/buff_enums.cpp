/*
 * Registers the reflected names of the three stacking modes and leaves BuffState unregistered.
 */
#include "game/buffs/buff_enums.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterBuffStackType() {
    YX_REGISTER_ENUM(kBST_Stackable);
    YX_REGISTER_ENUM(kBST_Unstackable);
    YX_REGISTER_ENUM(kBST_Refill);
}

}  // namespace Yx

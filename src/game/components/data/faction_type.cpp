/*
 * Registers each FactionType enumerator by name, with kFT_Num and kFT_RANDOM entered like the
 * sides themselves.
 */
#include "game/components/data/faction_type.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterFactionTypeEnum() {
    YX_REGISTER_ENUM(kFT_Neutral);
    YX_REGISTER_ENUM(kFT_A);
    YX_REGISTER_ENUM(kFT_B);
    YX_REGISTER_ENUM(kFT_C);
    YX_REGISTER_ENUM(kFT_D);
    YX_REGISTER_ENUM(kFT_L);
    YX_REGISTER_ENUM(kFT_Num);
    YX_REGISTER_ENUM(kFT_RANDOM);
}

}  // namespace Yx

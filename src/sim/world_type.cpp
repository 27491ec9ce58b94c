/*
 * Puts the four named world numbers into EnumRegistry, each under the exact spelling of its own
 * enumerator.
 */
#include "sim/world_type.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterWorldTypeEnum() {
    EnumRegistry::Register("WORLD_Game", WORLD_Game);
    EnumRegistry::Register("WORLD_FX", WORLD_FX);
    EnumRegistry::Register("WORLD_Debug", WORLD_Debug);
    EnumRegistry::Register("WORLD_LocalGame", WORLD_LocalGame);
}

}  // namespace Yx

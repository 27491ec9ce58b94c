// WorldType: the simulation worlds' numbers as scripts and text data name
// them (WORLD_Game ... WORLD_LocalGame; the fifth world has no name).
#pragma once

#include "object/entity/entity_world.h"

namespace Yx {

using WorldType = SimWorldIndex;

// Enters the four names in the enum registry; part of the game's enum
// registration at start-up.
void RegisterWorldTypeEnum();

}  // namespace Yx

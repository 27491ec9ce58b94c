// ExportScriptEnums: the start-up step (GameApp::RegisterTypes) that makes
// the engine's enumerations and its root entity prototype nameable by text
// data, prototypes and scripts.
#pragma once
#include <cstdint>

#include "sim/game_enums.h"
#include "world/progress/data/unlockable_types.h"

namespace Yx {

enum StickAxes : int32_t { STICKAXIS_X = 0, STICKAXIS_Y = 1 };
enum DeterminismMode : int32_t { kDM_Deterministic = 0, kDM_Nondeterministic = 1, kDM_MixedDeterminism = 2 };

// Enters "BaseEntity", then the enumerations of the subsystems below the
// application and its own, in a fixed order, so that scripts read each name
// as its value. Called once; running it again changes nothing. The sticks'
// names are the input layer's StickID names.
void ExportScriptEnums();

}  // namespace Yx

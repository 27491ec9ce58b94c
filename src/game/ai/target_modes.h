// The targeting modes a melee move may be performed in.
#pragma once
#include <cstdint>

namespace Yx {

enum TargetModes : int32_t { kTARGETMODE_Untargeted = 0, kTARGETMODE_ZTargeted = 1, kTARGETMODE_All = 2 };

// Registers the value names (the application's registration table calls it
// in its place).
void RegisterTargetModes();

}  // namespace Yx

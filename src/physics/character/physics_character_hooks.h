// Fills the simulation's character-pass seam with the character
// controller's and the rover's scheduling: each, in the order of the tick
// list that holds it, dispatches its update on the pass dispatcher.
//
// Threading: install and remove on the main thread before the worlds are
// made / after they are gone.
#pragma once

#include "sim/sim_hooks.h"

namespace Yx {

// Sets the rover member of the simulation's physics hooks (keeping the
// others); answers the table replaced.
PhysicsHooks InstallPhysicsCharacterHooks();
// Clears what InstallPhysicsCharacterHooks set.
void RemovePhysicsCharacterHooks();

}  // namespace Yx

// Fills the simulation's character-pass seam with the character
// controller's and the rover's scheduling: each, in the order of the tick
// list that holds it, dispatches its update on the pass dispatcher; and the
// physics world's character-transform refresh (a character whose phantom
// left the broad phase takes its transform again when it is dirty).
//
// Threading: install and remove on the main thread before the worlds are
// made / after they are gone.
#pragma once

#include "sim/sim_hooks.h"

namespace Yx {

// Sets the character and rover members of the simulation's physics hooks
// and the component hooks' character refresh (keeping the others, so after
// InstallPhysicsComponentHooks); answers the simulation table replaced.
PhysicsHooks InstallPhysicsCharacterHooks();
// Clears what InstallPhysicsCharacterHooks set.
void RemovePhysicsCharacterHooks();

}  // namespace Yx

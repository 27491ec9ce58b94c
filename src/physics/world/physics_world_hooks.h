// Fills the simulation's physics seams with this library: the worlds'
// physics, the shared objects, the workers' kit memory.
#pragma once

#include "sim/sim_hooks.h"

namespace Yx {

// The physics members of the simulation's hooks, every other member as in
// base. Main thread, before the worlds are made; answers the table replaced.
PhysicsHooks InstallPhysicsWorldHooks();
// Clears the members InstallPhysicsWorldHooks set (the application's
// shut-down), leaving the others.
void RemovePhysicsWorldHooks();

// The thread start and end routines of the resource thread, the I/O
// threads and the simulation's workers.
void PhysicsThreadStart();
void PhysicsThreadEnd();

}  // namespace Yx

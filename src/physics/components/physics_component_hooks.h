// Fills the simulation's and the entity partition's seams with the physics
// components: the per-step flush of a CoPhysics, the end-of-step pass (the
// ragdoll releases that waited for the step; CoPhysics keeps no contact
// records: the listeners clear their own arrays at their dispatch), and the
// partition's place, radii and filter of an entity, and what the physics
// world's queries read of a component (materials, bounds, velocity).
//
// Threading: install and remove on the main thread before the worlds are
// made / after they are gone.
#pragma once

#include "object/entity/entity_partition.h"
#include "sim/sim_hooks.h"

namespace Yx {

// Sets the physics-component members of the simulation's physics hooks
// (keeping the others), the partition's hooks and the physics world's
// component hooks; answers the simulation
// table replaced.
PhysicsHooks InstallPhysicsComponentHooks();
// Clears what InstallPhysicsComponentHooks set.
void RemovePhysicsComponentHooks();

// The partition hooks on their own (tests install them around a partition).
EntityPartitionHooks PhysicsPartitionHooks();

}  // namespace Yx

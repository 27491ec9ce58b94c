// Whether any player of the current game can see a unit: the recovery of a
// unit stuck off its path teleports it only where nobody looks. Players and
// their cameras live above navigation, so this is a hook that the cameras
// fill at start-up; without one nobody sees anything.
//
// Lock-step: the answer decides a teleport, so an installed test must give
// every peer the same answer: it may read only Game-world state (the
// Game-world cameras of every player of the current game and their reference
// view volumes), never a local camera, the display or the renderer.
//
// Threading: main thread; install before the worlds tick.
#pragma once

#include "core/vec3.h"

namespace Yx {

class Entity;

// Whether the bounding sphere (centre and radius, world units) of entity
// meets the view volume of the active camera of any player.
using PlayerVisibilityTest = bool (*)(const Entity& entity, const vec3& centre, float radius);

// Installs test (null: seen by nobody) and answers the previous one.
PlayerVisibilityTest SetPlayerVisibilityTest(PlayerVisibilityTest test);
PlayerVisibilityTest GetPlayerVisibilityTest();

// The installed test on entity's bounding sphere: its position raised by
// its physics component's height extent, with that component's bounding
// radius (the position and 0 without one); false without a test or a
// transform.
bool IsSeenByAnyPlayer(const Entity& entity);

}  // namespace Yx

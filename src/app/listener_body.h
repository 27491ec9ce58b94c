// The audio listener's reference body: what the listener moves with besides
// this machine's camera. In a multiplayer game it is the local player's
// physics body (its absolute position and the velocity it reports); in a
// single-player game, or before the local player's entity exists, a body at
// rest at the origin. The body's further value is not used and stays 0.
//
// Presentation only: nothing of it reaches the Game world. Main thread.
#pragma once

#include "render/scene/scene_graph.h"

namespace Yx {

class Entity;

// localPlayer: the local player's entity, or null.
SceneGraph::ListenerBody ListenerBodyOf(bool multiplayer, const Entity* localPlayer);

}  // namespace Yx

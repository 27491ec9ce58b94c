// The rail camera's followed entity as the lobby rules and the lobby player
// set it: the camera controller lives in the gameplay components, above the
// rules and the players, which installs the setter at start-up. Until then
// (and for a camera entity without a rail controller) nothing is set.
//
// Threading: main thread only.
#pragma once

namespace Yx {

class Entity;

// Makes followed (null: none) the entity camera's rail controller keeps
// abreast of; false when camera has no rail controller.
using RailCameraFollowHook = bool (*)(Entity& camera, Entity* followed);
// Installs hook (null: the default); answers the previous one.
RailCameraFollowHook SetRailCameraFollowHook(RailCameraFollowHook hook);
bool SetRailCameraFollowedEntity(Entity& camera, Entity* followed);

}  // namespace Yx

// CameraRegistry: the registry of every player's cameras. Declared here
// with what the camera controllers ask of it so far; the registry itself
// (entries, slots, the override camera, the script functions) comes with
// the player controllers.
//
// Main thread only.
#pragma once

namespace Yx {

class Entity;

class CameraRegistry {
public:
    // The player entity that owns camera (whose pad its shakes rumble), or
    // null. Answers null until players are registered.
    static Entity* GetPlayerOfCamera(const Entity* camera);
};

}  // namespace Yx

/*
 * Keeps no state; the argument is never read, so null is accepted.
 */
#include "game/player/camera_registry.h"

namespace Yx {

Entity* CameraRegistry::GetPlayerOfCamera(const Entity*) { return nullptr; }

}  // namespace Yx

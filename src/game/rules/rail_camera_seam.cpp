/*
 * Routes the camera call through one replaceable function pointer, whose setter returns the old
 * pointer so that a caller can restore it.
 */
#include "game/rules/rail_camera_seam.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

RailCameraFollowHook g_railCameraFollowHook = nullptr;

}  // namespace

RailCameraFollowHook SetRailCameraFollowHook(RailCameraFollowHook hook) {
    const RailCameraFollowHook previous = g_railCameraFollowHook;
    g_railCameraFollowHook = hook;
    return previous;
}
YX_SEAM("SetRailCameraFollowHook", "game/rules", g_railCameraFollowHook != nullptr);

bool SetRailCameraFollowedEntity(Entity& camera, Entity* followed) {
    // The null test comes first, so an empty slot answers false.
    return g_railCameraFollowHook != nullptr && g_railCameraFollowHook(camera, followed);
}

}  // namespace Yx

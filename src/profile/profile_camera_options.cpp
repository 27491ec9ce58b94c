/*
 * Keeps one set of camera callbacks and forwards the profile's invert and sensitivity changes
 * through it.
 */
#include "profile/profile_camera_options.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
ProfileCameraHooks s_cameraHooks;
}  // namespace

ProfileCameraHooks SetProfileCameraHooks(const ProfileCameraHooks& hooks) {
    // Copied before the slot is overwritten, so the caller can put it back. The whole set is
    // replaced: a member left null in hooks also clears the earlier callback.
    const ProfileCameraHooks previous = s_cameraHooks;
    s_cameraHooks = hooks;
    return previous;
}
YX_SEAM("SetProfileCameraHooks.setInvertVertical", "profile", s_cameraHooks.setInvertVertical != nullptr);
YX_SEAM("SetProfileCameraHooks.setRotationSensitivity", "profile", s_cameraHooks.setRotationSensitivity != nullptr);

void ApplyProfileCameraInvertVertical(bool invert) {
    if (s_cameraHooks.setInvertVertical != nullptr)
        s_cameraHooks.setInvertVertical(invert);
}

void ApplyProfileCameraRotationSensitivity(float value) {
    if (s_cameraHooks.setRotationSensitivity != nullptr)
        s_cameraHooks.setRotationSensitivity(value);
}

}  // namespace Yx

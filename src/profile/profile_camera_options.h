// The profile's camera options handed to the chase cameras. The cameras
// (the camera registry) sit above the profile, so the profile declares the
// slot here and the registry fills it at start-up; until then the options
// reach no camera.
//
// Presentation only: the local player's chase camera and the simulated
// player's camera of this machine. Main thread only.
#pragma once

namespace Yx {

struct ProfileCameraHooks {
    // Null members do nothing.
    void (*setInvertVertical)(bool invert) = nullptr;
    void (*setRotationSensitivity)(float value) = nullptr;
};

// Installs hooks and answers the ones they replace.
ProfileCameraHooks SetProfileCameraHooks(const ProfileCameraHooks& hooks);

// What the profile calls when its options change.
void ApplyProfileCameraInvertVertical(bool invert);
void ApplyProfileCameraRotationSensitivity(float value);

}  // namespace Yx

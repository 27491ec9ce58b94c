// Handing a camera shake to the local players' cameras. The cameras (the
// camera registry and its controllers) sit above the effects, so the
// effects declare the slot here and the camera registry fills it at
// start-up; until then a shake reaches nobody.
//
// Shakes are presentation: they move only the local cameras and rumble only
// local pads, so they are the same call on every peer and change nothing
// of the Game world. Main thread only.
#pragma once

#include "core/vec3.h"

namespace Yx {

struct CameraShakeData;

// What the camera registry does with a shake that shakes (Strength above
// 0): every active local camera whose controller accepts shakes gets it,
// scaled by its distance to epicentre over the record's InnerOuterRange.
using CameraShakeApplier = void (*)(const vec3& epicentre, const CameraShakeData& shake);

// Installs applier (null: none) and answers the one it replaces.
CameraShakeApplier SetCameraShakeApplier(CameraShakeApplier applier);
CameraShakeApplier GetCameraShakeApplier();

// Nothing for a record whose Strength is 0 or less, or without an applier.
void ApplyCameraShake(const vec3& epicentre, const CameraShakeData& shake);

}  // namespace Yx

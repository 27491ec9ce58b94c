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

class Entity;
struct CameraShakeData;

// What the camera registry does with a shake that shakes (Strength above
// 0). With camera null: every active local camera whose controller accepts
// shakes gets it (the override camera alone while the override is on),
// scaled by its distance to *epicentre over the record's InnerOuterRange,
// or unscaled when epicentre is null. With a camera entity: only that
// entity's controller, unscaled.
using CameraShakeApplier = void (*)(const CameraShakeData& shake, const vec3* epicentre, Entity* camera);

// Installs applier (null: none) and answers the one it replaces.
CameraShakeApplier SetCameraShakeApplier(CameraShakeApplier applier);
CameraShakeApplier GetCameraShakeApplier();

// Each does nothing for a record whose Strength is 0 or less, or without an
// applier.
// The local cameras, weakened with their distance to epicentre.
void ApplyCameraShake(const vec3& epicentre, const CameraShakeData& shake);
// The same cameras at full strength wherever they are (cutscene shakes).
void ApplyCameraShakeEverywhere(const CameraShakeData& shake);
// The short fixed shake of a weapon's kick, on camera alone.
void ApplyKickCameraShake(Entity& camera);
// That fixed shake: Strength 0.2, Frequency 10, Duration 0.08 s, no fades,
// the default movement and rotation, a 0.1 s low-frequency rumble.
const CameraShakeData& KickCameraShake();

}  // namespace Yx

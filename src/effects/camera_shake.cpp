/*
 * Hands camera shakes to one installed function. The three entry points differ in what they pass
 * along: an epicentre, a camera, or neither, with null for what is absent. A request is dropped
 * silently when the data does not shake or no function is installed.
 */
#include "effects/camera_shake.h"

#include "core/seam_registry.h"
#include "effects/data/camera_shake_data.h"

namespace Yx {

namespace {
CameraShakeApplier g_cameraShakeApplier = nullptr;

// epicentre points at the caller's own vector, so an applier that needs it after the call must
// copy it.
void Apply(const CameraShakeData& shake, const vec3* epicentre, Entity* camera) {
    if (shake.Shakes() && g_cameraShakeApplier != nullptr)
        g_cameraShakeApplier(shake, epicentre, camera);
}
}  // namespace

// Null uninstalls; the returned function lets the caller put the earlier one back.
CameraShakeApplier SetCameraShakeApplier(CameraShakeApplier applier) {
    const CameraShakeApplier previous = g_cameraShakeApplier;
    g_cameraShakeApplier = applier;
    return previous;
}
YX_SEAM("SetCameraShakeApplier", "effects", g_cameraShakeApplier != nullptr);

CameraShakeApplier GetCameraShakeApplier() { return g_cameraShakeApplier; }

void ApplyCameraShake(const vec3& epicentre, const CameraShakeData& shake) { Apply(shake, &epicentre, nullptr); }

void ApplyCameraShakeEverywhere(const CameraShakeData& shake) { Apply(shake, nullptr, nullptr); }

void ApplyKickCameraShake(Entity& camera) { Apply(KickCameraShake(), nullptr, &camera); }

const CameraShakeData& KickCameraShake() {
    static const CameraShakeData kick = [] {
        RumbleData rumble;
        rumble.duration = 0.1f;
        rumble.lowFrequencyStrength = 1.0f;
        rumble.highFrequencyStrength = 0.0f;
        rumble.priority = 0.5f;
        return CameraShakeData(0.2f, 10.0f, 0.08f, 0.0f, 0.0f, vec3(0.5f, 1.0f, 0.5f), vec3(5.0f, 3.0f, 2.0f), rumble);
    }();
    return kick;
}

}  // namespace Yx

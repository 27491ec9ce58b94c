#include "effects/camera_shake.h"

#include "core/seam_registry.h"
#include "effects/data/camera_shake_data.h"

namespace Yx {

namespace {
CameraShakeApplier g_cameraShakeApplier = nullptr;
}  // namespace

CameraShakeApplier SetCameraShakeApplier(CameraShakeApplier applier) {
    const CameraShakeApplier previous = g_cameraShakeApplier;
    g_cameraShakeApplier = applier;
    return previous;
}
YX_SEAM("SetCameraShakeApplier", "effects", g_cameraShakeApplier != nullptr);

CameraShakeApplier GetCameraShakeApplier() { return g_cameraShakeApplier; }

void ApplyCameraShake(const vec3& epicentre, const CameraShakeData& shake) {
    if (shake.Shakes() && g_cameraShakeApplier != nullptr)
        g_cameraShakeApplier(epicentre, shake);
}

}  // namespace Yx

/*
 * Keeps two plain process-wide values and swaps them on request. Because each setter returns the
 * old value, a caller can change one for a while and then put back exactly what was there.
 */
#include "render/scene/camera_projection_shift.h"

namespace Yx {

namespace {
CameraProjectionShift g_cameraProjectionShift;
bool g_cameraRebuildForced = false;
}  // namespace

CameraProjectionShift GetCameraProjectionShift() { return g_cameraProjectionShift; }

CameraProjectionShift SetCameraProjectionShift(const CameraProjectionShift& shift) {
    const CameraProjectionShift previous = g_cameraProjectionShift;
    g_cameraProjectionShift = shift;
    return previous;
}

bool IsCameraRebuildForced() { return g_cameraRebuildForced; }

bool SetCameraRebuildForced(bool forced) {
    const bool previous = g_cameraRebuildForced;
    g_cameraRebuildForced = forced;
    return previous;
}

}  // namespace Yx

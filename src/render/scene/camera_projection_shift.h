// The renderer's per-frame adjustments of every camera's display matrices:
// a sub-pixel shift of the projection (in clip units, x and y) and a flag
// that makes every camera rebuild its matrices at its next query. Zero and
// clear until the renderer sets them. They change only the display matrix
// set, which is this machine's; the reference set ignores them.
//
// Main thread only.
#pragma once

namespace Yx {

struct CameraProjectionShift {
    float x = 0.0f;
    float y = 0.0f;
};

// The setters answer the value they replace.
CameraProjectionShift GetCameraProjectionShift();
CameraProjectionShift SetCameraProjectionShift(const CameraProjectionShift& shift);

bool IsCameraRebuildForced();
bool SetCameraRebuildForced(bool forced);

}  // namespace Yx

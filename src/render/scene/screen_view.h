// ScreenView: what a camera gives the screen-space code of one frame: its
// position and forward axis in the world, the view matrix (world to camera)
// and the view-projection matrix (world to clip space, row vectors). The
// player controllers fill it from the local player's active camera (its
// display set), for the HUD's markers.
#pragma once

#include "core/matrix44.h"
#include "core/vec3.h"

namespace Yx {

struct ScreenView {
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 forward{0.0f, 0.0f, 1.0f};
    Matrix44 view;
    Matrix44 viewProjection;
};

}  // namespace Yx

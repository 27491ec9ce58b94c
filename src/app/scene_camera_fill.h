// What the application hands the scene graph of the camera it renders from:
// the camera component's world transform, its shake as the eye's offset and
// turn, the lens and this machine's (display) projection. Presentation only:
// nothing here reaches the Game world.
#pragma once

#include "render/scene/scene_view.h"

namespace Yx {

class CoCamera;

// lens's matrices are refreshed first.
SceneCamera SceneCameraOf(CoCamera& lens, bool overrideCamera = false, bool overrideResolves = false);

}  // namespace Yx

#include "game/player/co_camera_controller.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoCameraController, Component)

}  // namespace Yx

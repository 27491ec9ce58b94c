// CoCameraController: the controller component of the application camera:
// how fast it turns and moves, and whether it turns the other way on each
// axis. The player's options and the configuration set these; the camera's
// movement arrives with the player controllers.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "object/entity/component.h"

namespace Yx {

class CoCameraController : public Component {
    YX_RTTI_DECLARE(CoCameraController)
public:
    float rotationSensitivity = 1.0f;
    float movementSensitivity = 1.0f;
    uint8_t invertX = 0;
    uint8_t invertY = 0;
};

}  // namespace Yx

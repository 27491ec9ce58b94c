// The platform devices over SDL2: one keyboard (SDL's key states through the
// window layer's scan-code table), one mouse (fed by window events), and a
// gamepad per attached joystick found once at start-up: the standard
// controller kind (named kStandardPadName, with rumble) where SDL knows the
// joystick as a game controller, the generic kind otherwise.
//
// Threading: main thread only, after SDL itself is initialised or not (the
// joystick subsystems are started here).
#pragma once
#include "platform/input/device_list.h"

namespace Yx {

// Starts SDL's joystick and game-controller subsystems and adds the devices
// to list. When the subsystems fail to start, only the keyboard and the mouse
// are added; answers whether the subsystems started.
bool CreateSdlDevices(DeviceList& list);
// Stops what CreateSdlDevices started; call after list.Shutdown().
void ShutdownSdlInput();

}  // namespace Yx

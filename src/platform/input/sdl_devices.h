// The platform devices over SDL2: one keyboard (SDL's key states through the
// window layer's scan-code table), one mouse (fed by window events), and a
// gamepad per attached joystick: the standard controller kind (named
// kStandardPadName, with rumble) where SDL knows the joystick as a game
// controller, the generic kind otherwise. Pads found at start-up and any
// attached later (AttachNewSdlPads) keep their place in the list for good:
// a pad unplugged and plugged in again returns to its place.
//
// Threading: main thread only, after SDL itself is initialised or not (the
// joystick subsystems are started here).
#pragma once
#include <cstdint>

#include "platform/input/device_list.h"

namespace Yx {

// Starts SDL's joystick and game-controller subsystems and adds the devices
// to list. When the subsystems fail to start, only the keyboard and the mouse
// are added; answers whether the subsystems started.
bool CreateSdlDevices(DeviceList& list);
// Opens the joysticks attached since the last look: one that matches an
// unplugged pad (kind and GUID) returns to that pad's place, others are
// appended. Answers how many were opened; 0 when the subsystems are not
// running.
int32_t AttachNewSdlPads(DeviceList& list);
// Stops what CreateSdlDevices started; call after list.Shutdown().
void ShutdownSdlInput();

}  // namespace Yx

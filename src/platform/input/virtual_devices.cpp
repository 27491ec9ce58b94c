/*
 * Answers device reads from fields that the driving code sets, and records the motor speeds of an
 * accepted rumble; a failing read leaves the output untouched.
 */
#include "platform/input/virtual_devices.h"

#include <cstring>

namespace Yx {

bool VirtualKeyboard::ReadKeys(uint8_t out[256]) {
    if (failRead)
        return false;
    std::memcpy(out, keys, sizeof keys);
    return true;
}

bool VirtualGamepad::ReadState(GamepadState& state) {
    if (failRead)
        return false;
    state = next;
    return true;
}

bool VirtualGamepad::ApplyRumble() {
    if (!m_rumbles)
        return false;
    MotorSpeeds(motorLow, motorHigh);
    ++rumbleCalls;
    return true;
}

}  // namespace Yx

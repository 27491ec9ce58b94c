// Devices that code drives rather than the platform: tests, recordings and
// the headless build use them in place of the hardware.
//
// Threading: main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "platform/input/input_device.h"

namespace Yx {

class VirtualKeyboard : public Keyboard {
public:
    explicit VirtualKeyboard(int32_t index) : Keyboard(index) {}
    void SetKey(int32_t code, bool down) {
        if (code >= 0 && code < 256)
            keys[code] = down;
    }
    uint8_t keys[256] = {};
    // The next reads fail.
    bool failRead = false;

protected:
    bool ReadKeys(uint8_t out[256]) override;
};

class VirtualGamepad : public Gamepad {
public:
    VirtualGamepad(int32_t index, std::string name, bool rumbles = false)
        : Gamepad(index), m_queryName(std::move(name)), m_rumbles(rumbles) {}

    bool ApplyRumble() override;
    bool IsConnected() const override { return connected; }

    // The raw state the next poll reads (before the dead zone).
    GamepadState next;
    bool failRead = false;
    bool connected = true;
    // The motor speeds the last ApplyRumble sent.
    uint16_t motorLow = 0;
    uint16_t motorHigh = 0;
    int32_t rumbleCalls = 0;

protected:
    std::string QueryName() override { return m_queryName; }
    bool ReadState(GamepadState& state) override;
    bool HasRumble() const override { return m_rumbles; }

private:
    std::string m_queryName;
    bool m_rumbles;
};

}  // namespace Yx

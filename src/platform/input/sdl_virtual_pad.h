// A controller that exists only in SDL: attached as a standard game
// controller, it is found by CreateSdlDevices like real hardware, so tests
// and recordings can drive the whole road from the platform to the pad
// records. Buttons and axes use the standard controller's numbering
// (A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder,
// RightShoulder, DPadUp, DPadDown, DPadLeft, DPadRight; axes LeftX, LeftY,
// RightX, RightY, TriggerLeft, TriggerRight).
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class SdlVirtualPad {
public:
    enum Button : int32_t {
        kA = 0,
        kB,
        kX,
        kY,
        kBack,
        kGuide,
        kStart,
        kLeftStick,
        kRightStick,
        kLeftShoulder,
        kRightShoulder,
        kDPadUp,
        kDPadDown,
        kDPadLeft,
        kDPadRight
    };
    enum Axis : int32_t { kLeftX = 0, kLeftY, kRightX, kRightY, kTriggerLeft, kTriggerRight };

    // Starts SDL's joystick subsystems (headless unless a video driver is
    // set) and attaches the pad; Attached() tells whether that worked.
    SdlVirtualPad();
    // Detaches the pad and stops the subsystems it started.
    ~SdlVirtualPad();
    SdlVirtualPad(const SdlVirtualPad&) = delete;
    SdlVirtualPad& operator=(const SdlVirtualPad&) = delete;

    bool Attached() const { return m_joystick != nullptr; }
    // Unplugs the pad, and plugs it in again (the same kind and GUID).
    void Detach();
    bool Attach();
    void SetButton(Button button, bool down);
    void SetAxis(Axis axis, int16_t value);
    // The motor speeds of the last rumble request.
    uint16_t RumbleLow() const { return m_rumbleLow; }
    uint16_t RumbleHigh() const { return m_rumbleHigh; }

private:
    static int OnRumble(void* self, uint16_t low, uint16_t high);

    void* m_joystick = nullptr;
    bool m_started = false;
    uint16_t m_rumbleLow = 0;
    uint16_t m_rumbleHigh = 0;
};

}  // namespace Yx

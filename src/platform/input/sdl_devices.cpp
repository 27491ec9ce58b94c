/*
 * Supplies the platform reads behind the input devices through SDL and matches the list's pads to
 * the joysticks plugged in. CreateSdlDevices fills the list and starts SDL's joystick support;
 * AttachNewSdlPads can be called again later to pick up joysticks that appeared. A pad owns its
 * SDL handle and outlives the loss of it, so a replugged joystick can return to its old index. The
 * base classes call ReadKeys and ReadState from Poll and apply their rules to the result. Release
 * the pads before ShutdownSdlInput, because closing passes their handles to SDL.
 */
#include "platform/input/sdl_devices.h"

#include <SDL.h>

#include "platform/input/input_codes.h"
#include "platform/window/scancode_table.h"

namespace Yx {

namespace {

// Long enough to bridge a slow frame; every poll refreshes it.
constexpr uint32_t kRumbleRefreshMs = 500;
// Compared strictly with the 0..255 trigger value: raw 8352 scales to 64 and counts as up, raw
// 8353 scales to 65 and counts as down.
constexpr int32_t kTriggerThreshold = 64;

class SdlKeyboard final : public Keyboard {
public:
    using Keyboard::Keyboard;

protected:
    bool ReadKeys(uint8_t keys[256]) override {
        int count = 0;
        // SDL refreshes this array while it processes events, so the states are as new as the last
        // event pump.
        const Uint8* state = SDL_GetKeyboardState(&count);
        if (!state)
            return false;
        // Cleared first, since the loop below writes only presses. If two scancodes share a code,
        // a released one cannot undo the other's press.
        for (int i = 0; i < 256; ++i)
            keys[i] = 0;
        for (int scancode = 0; scancode < count; ++scancode)
            if (state[scancode])
                if (const uint8_t code = KeyCodeFromScancode(scancode))
                    keys[code] = 1;
        return true;
    }
};

// Sint16 is lopsided: with divisor 32767, -32768 falls slightly below -1 and is clamped; with
// 32768 it gives exactly -1, and 32767 ends just under 1.
float AxisFromRaw(Sint16 raw, float divisor) {
    const float v = float(raw) / divisor;
    return v < -1.0f ? -1.0f : v;
}

// A pad over one SDL joystick. A pad that was unplugged keeps its place in
// the list (and so its player); when a joystick of the same kind and GUID
// appears it is opened into the first such place.
class SdlPad : public Gamepad {
public:
    // Kind and GUID are stored now because a device index can shift when joysticks come or go;
    // Takes compares against them later.
    SdlPad(int32_t index, int deviceIndex)
        : Gamepad(index),
          m_controller(SDL_IsGameController(deviceIndex)),
          m_guid(SDL_JoystickGetDeviceGUID(deviceIndex)) {}

    // The instance id of the open joystick, or -1.
    virtual SDL_JoystickID InstanceId() const = 0;
    // Opens the joystick at deviceIndex in place of the lost one.
    virtual bool Reopen(int deviceIndex) = 0;

    bool Takes(int deviceIndex) const {
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(deviceIndex);
        // A connected pad refuses, so a second joystick of the same model, which can have the same
        // GUID, gets its own place.
        return !IsConnected() && bool(SDL_IsGameController(deviceIndex)) == m_controller &&
               SDL_memcmp(&m_guid, &guid, sizeof(guid)) == 0;
    }

private:
    bool m_controller;
    SDL_JoystickGUID m_guid;
};

// The standard controller kind.
class SdlController final : public SdlPad {
public:
    SdlController(int32_t index, int deviceIndex, SDL_GameController* controller)
        : SdlPad(index, deviceIndex), m_controller(controller) {}
    ~SdlController() override { Close(); }

    SDL_JoystickID InstanceId() const override {
        return m_controller ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller)) : -1;
    }
    bool Reopen(int deviceIndex) override {
        // The lost handle is closed before a new one replaces it. If the open fails the handle is
        // null, the pad still counts as lost and a later attach can try again.
        Close();
        m_controller = SDL_GameControllerOpen(deviceIndex);
        return m_controller != nullptr;
    }

    void Release() override {
        rumbleLow = rumbleHigh = 0.0f;
        rumblePriority = 0.1f;
        // Zero speeds must go out while the handle is still open; after Close, ApplyRumble sends
        // nothing.
        ApplyRumble();
        Close();
    }

    bool ApplyRumble() override {
        if (!m_controller)
            return false;
        uint16_t low, high;
        MotorSpeeds(low, high);
        // Each call replaces the previous effect, so the motors follow the fields from poll to
        // poll and stop within 500 ms once polling ends.
        SDL_GameControllerRumble(m_controller, low, high, kRumbleRefreshMs);
        return true;
    }

    bool IsConnected() const override { return m_controller && SDL_GameControllerGetAttached(m_controller); }

protected:
    std::string QueryName() override { return kStandardPadName; }
    bool HasRumble() const override { return true; }

    bool ReadState(GamepadState& state) override {
        if (!IsConnected())
            return false;
        // Brings the getters below up to date. The state arrives at rest from Poll, so what is not
        // filled here (buttons 13 to 32, the third stick axes, the sliders) stays 0.
        SDL_GameControllerUpdate();
        // The order fixes the input codes: slot b is code 259 + b, so A is 259 and the right stick
        // button 268. Reordering would change what bindings mean.
        static constexpr SDL_GameControllerButton kButtons[10] = {SDL_CONTROLLER_BUTTON_A,
                                                                  SDL_CONTROLLER_BUTTON_B,
                                                                  SDL_CONTROLLER_BUTTON_X,
                                                                  SDL_CONTROLLER_BUTTON_Y,
                                                                  SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                                  SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                                  SDL_CONTROLLER_BUTTON_BACK,
                                                                  SDL_CONTROLLER_BUTTON_START,
                                                                  SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                                  SDL_CONTROLLER_BUTTON_RIGHTSTICK};
        for (int b = 0; b < 10; ++b) {
            const bool down = SDL_GameControllerGetButton(m_controller, kButtons[b]);
            state.down[b] = down;
            state.value[b] = down ? 255 : 0;
        }
        const SDL_GameControllerAxis triggers[2] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
        for (int t = 0; t < 2; ++t) {
            int32_t raw = SDL_GameControllerGetAxis(m_controller, triggers[t]);
            raw = raw < 0 ? 0 : raw;
            // Raw 16384 gives 127. Slots 10 and 11 make the triggers codes 269 and 270, with the
            // pressure as their value.
            const int32_t value = raw * 255 / 32767;
            state.value[10 + t] = uint8_t(value);
            state.down[10 + t] = value > kTriggerThreshold;
        }
        const bool up = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_UP);
        const bool down = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        const bool left = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        const bool right = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        state.dpad = DPadFromButtons(up, down, left, right);
        // SDL's y already grows downwards.
        state.axes[0][0] = AxisFromRaw(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX), 32768.0f);
        state.axes[0][1] = AxisFromRaw(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY), 32768.0f);
        state.axes[1][0] = AxisFromRaw(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTX), 32768.0f);
        state.axes[1][1] = AxisFromRaw(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTY), 32768.0f);
        return true;
    }

private:
    static int32_t DPadFromButtons(bool up, bool down, bool left, bool right) {
        // Opposite directions held together resolve to up over down and left over right, so the
        // result is one of the eight codes or 0.
        if (up)
            return left ? kInputDPadUpLeft : (right ? kInputDPadUpRight : kInputDPadUp);
        if (down)
            return left ? kInputDPadDownLeft : (right ? kInputDPadDownRight : kInputDPadDown);
        if (left)
            return kInputDPadLeft;
        return right ? kInputDPadRight : 0;
    }

    void Close() {
        if (m_controller)
            SDL_GameControllerClose(m_controller);
        m_controller = nullptr;
    }

    SDL_GameController* m_controller;
};

// The generic controller kind.
class SdlJoystick final : public SdlPad {
public:
    SdlJoystick(int32_t index, int deviceIndex, SDL_Joystick* joystick)
        : SdlPad(index, deviceIndex), m_joystick(joystick) {}
    ~SdlJoystick() override { Close(); }

    SDL_JoystickID InstanceId() const override { return m_joystick ? SDL_JoystickInstanceID(m_joystick) : -1; }
    bool Reopen(int deviceIndex) override {
        Close();
        m_joystick = SDL_JoystickOpen(deviceIndex);
        return m_joystick != nullptr;
    }
    void Release() override { Close(); }
    bool IsConnected() const override { return m_joystick && SDL_JoystickGetAttached(m_joystick); }

protected:
    std::string QueryName() override {
        const char* name = m_joystick ? SDL_JoystickName(m_joystick) : nullptr;
        return name ? name : "";
    }

    bool ReadState(GamepadState& state) override {
        if (!IsConnected())
            return false;
        SDL_JoystickUpdate();
        const int buttons = SDL_JoystickNumButtons(m_joystick);
        for (int b = 0; b < 32 && b < buttons; ++b) {
            const bool down = SDL_JoystickGetButton(m_joystick, b);
            state.down[b] = down;
            state.value[b] = down ? 255 : 0;
        }
        if (SDL_JoystickNumHats(m_joystick) > 0)
            state.dpad = HatCode(SDL_JoystickGetHat(m_joystick, 0));
        // X, Y, Z, then the rotations, then the two sliders.
        const int axes = SDL_JoystickNumAxes(m_joystick);
        // Axis 5 goes to axes[1][2] and axis 7 to axes[2][1], which GetValue finds again under
        // codes 256 and 258.
        for (int a = 0; a < 8 && a < axes; ++a)
            state.axes[a / 3][a % 3] = AxisFromRaw(SDL_JoystickGetAxis(m_joystick, a), 32767.0f);
        return true;
    }

private:
    static int32_t HatCode(Uint8 hat) {
        // The hat is a bit mask; centred, or a mix outside the eight positions, gives 0.
        switch (hat) {
            case SDL_HAT_UP:
                return kInputDPadUp;
            case SDL_HAT_RIGHTUP:
                return kInputDPadUpRight;
            case SDL_HAT_RIGHT:
                return kInputDPadRight;
            case SDL_HAT_RIGHTDOWN:
                return kInputDPadDownRight;
            case SDL_HAT_DOWN:
                return kInputDPadDown;
            case SDL_HAT_LEFTDOWN:
                return kInputDPadDownLeft;
            case SDL_HAT_LEFT:
                return kInputDPadLeft;
            case SDL_HAT_LEFTUP:
                return kInputDPadUpLeft;
            default:
                return 0;
        }
    }

    void Close() {
        if (m_joystick)
            SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
    }

    SDL_Joystick* m_joystick;
};

SdlPad* SdlPadAt(const DeviceList& list, int32_t n) { return dynamic_cast<SdlPad*>(list.GetGamepad(n)); }

bool IsOpen(const DeviceList& list, SDL_JoystickID id) {
    // A lost pad still answers its old id until it is reopened. SDL gives a replugged joystick a
    // new id, so it is not mistaken for an open one.
    for (int32_t n = 0; n < list.GetDeviceCount(InputDeviceType::kGamepad); ++n)
        if (const SdlPad* pad = SdlPadAt(list, n); pad && pad->InstanceId() == id)
            return true;
    return false;
}

bool AddPad(DeviceList& list, int deviceIndex) {
    // Read before Add raises the count, so the pad's index equals its place among the pads. A
    // failed open uses up no index.
    const int32_t index = list.NextIndex(InputDeviceType::kGamepad);
    if (SDL_IsGameController(deviceIndex)) {
        if (SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex)) {
            list.Add(std::make_unique<SdlController>(index, deviceIndex, controller));
            return true;
        }
    } else if (SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex)) {
        list.Add(std::make_unique<SdlJoystick>(index, deviceIndex, joystick));
        return true;
    }
    return false;
}

}  // namespace

bool CreateSdlDevices(DeviceList& list) {
    // Keyboard and mouse come before the joystick start, so they are in the list even when that
    // fails and false is returned. Each call appends another pair.
    list.Add(std::make_unique<SdlKeyboard>(list.NextIndex(InputDeviceType::kKeyboard)));
    list.Add(std::make_unique<Mouse>(list.NextIndex(InputDeviceType::kMouse)));
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    AttachNewSdlPads(list);
    return true;
}

int32_t AttachNewSdlPads(DeviceList& list) {
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
        return 0;
    int32_t attached = 0;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (IsOpen(list, SDL_JoystickGetDeviceInstanceID(i)))
            continue;
        // The first lost place that fits wins. If pad 0 of two is unplugged and returns, it is
        // reopened at index 0 and pad 1 keeps its own; without a match a new pad goes to the end.
        SdlPad* returning = nullptr;
        for (int32_t n = 0; n < list.GetDeviceCount(InputDeviceType::kGamepad) && !returning; ++n)
            if (SdlPad* pad = SdlPadAt(list, n); pad && pad->Takes(i))
                returning = pad;
        // A failed reopen does not fall back to a new place; the joystick stays unopened and the
        // next call tries again. Reopened and new pads both count.
        if (returning ? returning->Reopen(i) : AddPad(list, i))
            ++attached;
    }
    return attached;
}

// Balances the SDL_InitSubSystem call in CreateSdlDevices; SDL counts starts and quits per
// subsystem.
void ShutdownSdlInput() { SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER); }

}  // namespace Yx

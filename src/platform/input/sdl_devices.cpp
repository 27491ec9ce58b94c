#include "platform/input/sdl_devices.h"

#include <SDL.h>

#include "platform/input/input_codes.h"
#include "platform/window/scancode_table.h"

namespace Yx {

namespace {

// Long enough to bridge a slow frame; every poll refreshes it.
constexpr uint32_t kRumbleRefreshMs = 500;
constexpr int32_t kTriggerThreshold = 64;

class SdlKeyboard final : public Keyboard {
public:
    using Keyboard::Keyboard;

protected:
    bool ReadKeys(uint8_t keys[256]) override {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        if (!state)
            return false;
        for (int i = 0; i < 256; ++i)
            keys[i] = 0;
        for (int scancode = 0; scancode < count; ++scancode)
            if (state[scancode])
                if (const uint8_t code = KeyCodeFromScancode(scancode))
                    keys[code] = 1;
        return true;
    }
};

float AxisFromRaw(Sint16 raw, float divisor) {
    const float v = float(raw) / divisor;
    return v < -1.0f ? -1.0f : v;
}

// The standard controller kind.
class SdlController final : public Gamepad {
public:
    SdlController(int32_t index, SDL_GameController* controller) : Gamepad(index), m_controller(controller) {}
    ~SdlController() override { Close(); }

    void Release() override {
        rumbleLow = rumbleHigh = 0.0f;
        rumblePriority = 0.1f;
        ApplyRumble();
        Close();
    }

    bool ApplyRumble() override {
        if (!m_controller)
            return false;
        uint16_t low, high;
        MotorSpeeds(low, high);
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
        SDL_GameControllerUpdate();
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
class SdlJoystick final : public Gamepad {
public:
    SdlJoystick(int32_t index, SDL_Joystick* joystick) : Gamepad(index), m_joystick(joystick) {}
    ~SdlJoystick() override { Close(); }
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
        for (int a = 0; a < 8 && a < axes; ++a)
            state.axes[a / 3][a % 3] = AxisFromRaw(SDL_JoystickGetAxis(m_joystick, a), 32767.0f);
        return true;
    }

private:
    static int32_t HatCode(Uint8 hat) {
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

}  // namespace

bool CreateSdlDevices(DeviceList& list) {
    list.Add(std::make_unique<SdlKeyboard>(list.NextIndex(InputDeviceType::kKeyboard)));
    list.Add(std::make_unique<Mouse>(list.NextIndex(InputDeviceType::kMouse)));
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // Pads are looked for once; ones attached later are not found.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const int32_t index = list.NextIndex(InputDeviceType::kGamepad);
        if (SDL_IsGameController(i)) {
            if (SDL_GameController* controller = SDL_GameControllerOpen(i))
                list.Add(std::make_unique<SdlController>(index, controller));
        } else if (SDL_Joystick* joystick = SDL_JoystickOpen(i)) {
            list.Add(std::make_unique<SdlJoystick>(index, joystick));
        }
    }
    return true;
}

void ShutdownSdlInput() { SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER); }

}  // namespace Yx

#include "platform/input/sdl_devices.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "platform/input/input_codes.h"

namespace Yx {
namespace {

Uint16 g_low = 0;
Uint16 g_high = 0;
int RecordRumble(void*, Uint16 low, Uint16 high) {
    g_low = low;
    g_high = high;
    return 0;
}

TEST(SdlDevices, VirtualControllerReadsAsStandardPad) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.Rumble = RecordRumble;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    {
        DeviceList list;
        ASSERT_TRUE(CreateSdlDevices(list));
        EXPECT_EQ(list.GetDeviceCount(InputDeviceType::kKeyboard), 1);
        ASSERT_EQ(list.GetDeviceCount(InputDeviceType::kGamepad), 1);
        Gamepad* pad = list.GetGamepad(0);
        EXPECT_TRUE(pad->IsStandardPad());
        EXPECT_TRUE(list.IsPadConnected(0));

        SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
        ASSERT_NE(joystick, nullptr);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
        list.PollDevices(false);
        EXPECT_EQ(pad->GetValue(kInputPadButton1 + 1), 255);
        EXPECT_EQ(pad->GetValue(kInputPadButton1), 0);
        EXPECT_EQ(pad->State().dpad, kInputDPadUpLeft);
        EXPECT_EQ(pad->GetValue(kInputPadButton1 + 10), 255);
        EXPECT_EQ(pad->GetValue(kInputPadAxisFirst), 1);

        pad->rumbleLow = 1.0f;
        pad->rumbleHigh = 0.5f;
        EXPECT_TRUE(pad->ApplyRumble());
        EXPECT_EQ(g_low, 65535);
        EXPECT_EQ(g_high, 32767);
        list.Shutdown();
        EXPECT_EQ(g_low, 0);
    }
    SDL_JoystickDetachVirtual(device);
    ShutdownSdlInput();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

}  // namespace
}  // namespace Yx

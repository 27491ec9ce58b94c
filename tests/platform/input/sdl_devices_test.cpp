/*
 * Checks SDL-backed devices against a virtual pad: buttons and axes set on it travel through SDL
 * and PollDevices into the Gamepad's state, and rumble travels back the other way.
 * CreateSdlDevices picks up a pad that is attached beforehand, while one plugged in later waits
 * for AttachNewSdlPads. Each test shuts down the list first and SDL input after it.
 */
#include "platform/input/sdl_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/input/input_codes.h"
#include "platform/input/sdl_virtual_pad.h"

namespace Yx {
namespace {

TEST(SdlVirtualPad, ReadsAsStandardPadAndRumbles) {
    // The dummy driver lets SDL run without a display. It is set before anything here touches SDL,
    // which reads the variable when its video starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlVirtualPad virtualPad;
    ASSERT_TRUE(virtualPad.Attached());
    DeviceList list;
    ASSERT_TRUE(CreateSdlDevices(list));
    EXPECT_EQ(list.GetDeviceCount(InputDeviceType::kKeyboard), 1);
    ASSERT_EQ(list.GetDeviceCount(InputDeviceType::kGamepad), 1);
    Gamepad* pad = list.GetGamepad(0);
    EXPECT_TRUE(pad->IsStandardPad());
    EXPECT_TRUE(list.IsPadConnected(0));

    virtualPad.SetButton(SdlVirtualPad::kB, true);
    virtualPad.SetButton(SdlVirtualPad::kDPadUp, true);
    virtualPad.SetButton(SdlVirtualPad::kDPadLeft, true);
    virtualPad.SetAxis(SdlVirtualPad::kTriggerLeft, 32767);
    // Virtual trigger axes span the full range: -16318 gives value 64.
    virtualPad.SetAxis(SdlVirtualPad::kTriggerRight, -16318);
    virtualPad.SetAxis(SdlVirtualPad::kLeftX, -32768);
    list.PollDevices(false);
    EXPECT_EQ(pad->GetValue(kInputPadButton1 + 1), 255);
    EXPECT_EQ(pad->GetValue(kInputPadButton1), 0);
    EXPECT_EQ(pad->State().dpad, kInputDPadUpLeft);
    // The triggers answer as buttons 10 and 11. The right one gives (-16318 + 32768) * 255 /
    // 65535, about 64, which isn't enough to count as down.
    EXPECT_EQ(pad->GetValue(kInputPadButton1 + 10), 255);
    EXPECT_EQ(pad->State().value[11], 64);
    EXPECT_EQ(pad->State().down[11], 0);
    EXPECT_EQ(pad->GetValue(kInputPadAxisFirst), 1);

    pad->rumbleLow = 1.0f;
    pad->rumbleHigh = 0.5f;
    EXPECT_TRUE(pad->ApplyRumble());
    // No vibration level is set here, so strength is scaled by 65535 alone: 0.5 gives 32767.5, cut
    // to 32767.
    EXPECT_EQ(virtualPad.RumbleLow(), 65535);
    EXPECT_EQ(virtualPad.RumbleHigh(), 32767);
    // Shutdown stops the motors. It also empties the list, so pad must not be used after this.
    list.Shutdown();
    EXPECT_EQ(virtualPad.RumbleLow(), 0);
    ShutdownSdlInput();
}

// An unplugged pad comes to rest and keeps its place; plugged in again it
// returns there, and a new pad is appended.
TEST(AttachNewSdlPads, ReturningPadsKeepTheirPlaceAndNewOnesAreAppended) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlVirtualPad first;
    ASSERT_TRUE(first.Attached());
    DeviceList list;
    ASSERT_TRUE(CreateSdlDevices(list));
    ASSERT_EQ(list.GetDeviceCount(InputDeviceType::kGamepad), 1);
    EXPECT_EQ(AttachNewSdlPads(list), 0);  // nothing new

    first.SetButton(SdlVirtualPad::kA, true);
    list.PollDevices(false);
    EXPECT_EQ(list.GetGamepad(0)->GetValue(kInputPadButton1), 255);
    first.Detach();
    // The loss shows up at the poll, which also clears the button that was still held.
    list.PollDevices(false);
    EXPECT_FALSE(list.IsPadConnected(0));
    EXPECT_EQ(list.GetGamepad(0)->GetValue(kInputPadButton1), 0);

    ASSERT_TRUE(first.Attach());
    SdlVirtualPad second;
    ASSERT_TRUE(second.Attached());
    // The count takes in both the returning pad and the new one.
    EXPECT_EQ(AttachNewSdlPads(list), 2);
    ASSERT_EQ(list.GetDeviceCount(InputDeviceType::kGamepad), 2);
    EXPECT_TRUE(list.IsPadConnected(0));
    EXPECT_TRUE(list.IsPadConnected(1));
    EXPECT_TRUE(list.GetGamepad(1)->IsStandardPad());
    // Pressing B on the first pad alone shows which index it came back to.
    first.SetButton(SdlVirtualPad::kB, true);
    list.PollDevices(false);
    EXPECT_EQ(list.GetGamepad(0)->GetValue(kInputPadButton1 + 1), 255);
    EXPECT_EQ(list.GetGamepad(1)->GetValue(kInputPadButton1 + 1), 0);
    list.Shutdown();
    ShutdownSdlInput();
}

}  // namespace
}  // namespace Yx

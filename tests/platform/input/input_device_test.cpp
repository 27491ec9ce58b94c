/*
 * Feeds made-up input to devices in a DeviceList, or to a pad alone, and checks the values and
 * events that come out. A test plants the next reading in a virtual device's public fields, or
 * hands the list a WindowEvent, and nothing shows until the following poll turns it into state.
 * With an event hook set, the poll also reports changes against the previous state, so the tests
 * that expect events poll with true. Time is faked as well: the rumble test drives the pad's clock
 * from a counter it advances by hand.
 */
#include "platform/input/input_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/timer.h"
#include "platform/input/device_list.h"
#include "platform/input/input_codes.h"
#include "platform/input/virtual_devices.h"
#include "platform/window/window_event.h"

namespace Yx {
namespace {

// The range outside the dead zone is stretched back to the full range, so an axis leaves the zone
// from 0 without a jump. With a zone of 0.3, -0.65 becomes -(0.65 - 0.3) / (1 - 0.3) = -0.5, and
// the edge value 0.3 itself still gives 0.
TEST(Gamepad, DeadZoneRescalesEachAxis) {
    struct Case {
        float v, d, want;
    } cases[] = {
        {0.3f, 0.3f, 0.0f}, {1.0f, 0.3f, 1.0f}, {-0.65f, 0.3f, -0.5f}, {-0.2f, 0.3f, 0.0f}, {0.5f, 0.0f, 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(ApplyDeadZone(c.v, c.d), c.want, 1e-6f) << c.v << " " << c.d;
}

TEST(Gamepad, DeadZoneOfOneStaysFinite) {
    DeviceList list;
    // The list owns the pad from here on, so this pointer is good only while the list holds the
    // device.
    auto* pad = static_cast<VirtualGamepad*>(list.Add(std::make_unique<VirtualGamepad>(0, "pad")));
    // A zone of 1 would make the divisor 1 - d zero, 5 would make it negative, and NAN fails every
    // ordered comparison, so a plain range check can let it through. Each has to end up in [0, 1).
    for (float d : {1.0f, 5.0f, -1.0f, NAN}) {
        list.SetDeadZone(d);
        EXPECT_GE(pad->DeadZone(), 0.0f);
        EXPECT_LT(pad->DeadZone(), 1.0f);
        // Full deflection must still read 255, whatever zone the bad value was turned into.
        pad->next.axes[0][0] = 1.0f;
        pad->Poll(true);
        EXPECT_TRUE(std::isfinite(pad->State().axes[0][0]));
        EXPECT_EQ(pad->GetValue(kInputPadAxisFirst), 255);
    }
}

// Hat angles are hundredths of a degree clockwise from up, so 4500 is 45 degrees, up and right.
// Only exact directions count: 4000 isn't rounded to the nearest one, and 36000 isn't wrapped
// round to 0. Both centred values, 16 and 32 bits wide, give 0, no direction.
TEST(Gamepad, HatAnglesMapToDPadCodes) {
    EXPECT_EQ(DPadFromHat(0), kInputDPadUp);
    EXPECT_EQ(DPadFromHat(4500), kInputDPadUpRight);
    EXPECT_EQ(DPadFromHat(31500), kInputDPadUpLeft);
    EXPECT_EQ(DPadFromHat(4000), 0);
    EXPECT_EQ(DPadFromHat(36000), 0);
    EXPECT_EQ(DPadFromHat(0xFFFF), 0);
    EXPECT_EQ(DPadFromHat(0xFFFFFFFF), 0);
}

TEST(Gamepad, GetValueOfButtonsDPadAndAxes) {
    VirtualGamepad pad(0, "pad");
    pad.SetDeadZone(0.0f);
    // D-pad: a pure direction answers its diagonals, a diagonal only itself.
    struct DPadCase {
        // held is what the pad reports, code is what the caller asks about.
        int32_t held, code;
        uint8_t want;
    } dpad[] = {{kInputDPadUpLeft, kInputDPadUp, 255},   {kInputDPadUpRight, kInputDPadUp, 255},
                {kInputDPadUp, kInputDPadUpRight, 0},    {kInputDPadUp, kInputDPadUp, 255},
                {kInputDPadLeft, kInputDPadUpLeft, 0},   {kInputDPadDownLeft, kInputDPadLeft, 255},
                {kInputDPadUpLeft, kInputDPadLeft, 255}, {0, kInputDPadUp, 0}};
    for (const DPadCase& c : dpad) {
        // A fresh reading for each case, so nothing held in the last one lingers.
        pad.next = {};
        pad.next.dpad = c.held;
        pad.Poll(true);
        EXPECT_EQ(pad.GetValue(c.code), c.want) << c.held << " " << c.code;
    }
    pad.next = {};
    pad.next.value[3] = 77;
    // The first index picks the stick, the second the axis. axes[1][1] answers at offset 4 rather
    // than 3, so the axis codes aren't packed two to a stick.
    pad.next.axes[0][0] = -1.0f;
    pad.next.axes[1][1] = 1.0f;
    pad.Poll(true);
    EXPECT_EQ(pad.GetValue(kInputPadButton1 + 3), 77);
    // An axis v reads as 128 + 127 * v: -1 gives 1, rest gives 128 and 1 gives 255. A stick
    // therefore never reads 0, not even fully left.
    EXPECT_EQ(pad.GetValue(kInputPadAxisFirst), 1);        // left X fully left
    EXPECT_EQ(pad.GetValue(kInputPadAxisFirst + 1), 128);  // at rest
    EXPECT_EQ(pad.GetValue(kInputPadAxisFirst + 4), 255);  // right Y
    EXPECT_EQ(pad.GetValue(kInputPadLeftStick), 128);      // any other code
}

TEST(Gamepad, FailedReadKeepsBothStates) {
    VirtualGamepad pad(0, "pad");
    pad.next.down[0] = 1;
    pad.Poll(true);
    // A failed read must not move the current state into the previous one. If it did,
    // PreviousState() would show the button down as well, and the press would no longer look like
    // a change.
    pad.failRead = true;
    pad.Poll(true);
    EXPECT_EQ(pad.State().down[0], 1);
    EXPECT_EQ(pad.PreviousState().down[0], 0);
    // Without focus the pad reads as at rest.
    pad.failRead = false;
    pad.Poll(false);
    EXPECT_EQ(pad.State().down[0], 0);
}

TEST(Gamepad, DispatchRaisesButtonDPadAndMotionEvents) {
    DeviceList list;
    auto* pad = static_cast<VirtualGamepad*>(list.Add(std::make_unique<VirtualGamepad>(0, "pad")));
    // Without a dead zone the 0.5 below reaches the event unscaled.
    pad->SetDeadZone(0.0f);
    std::vector<InputEvent> events;
    list.SetEventHook([&](const InputEvent& e) { events.push_back(e); });
    pad->next.dpad = kInputDPadUp;
    // This poll only sets up the held direction; its own events are thrown away so that the next
    // poll's changes stand alone.
    list.PollDevices(true);
    events.clear();
    pad->next.dpad = kInputDPadLeft;
    pad->next.down[2] = 1;
    pad->next.axes[1][0] = 0.5f;
    list.PollDevices(true);
    // One button, two D-pad events and one stick motion, in that order. Going from up to left
    // within one poll releases the old direction before it presses the new one, and the left
    // stick, which didn't move, raises nothing.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, kInputPadButton1 + 2);
    EXPECT_EQ(events[0].state, InputEventState::kPressed);
    EXPECT_EQ(events[1].code, kInputDPadUp);
    EXPECT_EQ(events[1].state, InputEventState::kReleased);
    EXPECT_EQ(events[2].code, kInputDPadLeft);
    EXPECT_EQ(events[2].state, InputEventState::kPressed);
    EXPECT_EQ(events[3].code, kInputPadRightStick);
    EXPECT_FLOAT_EQ(events[3].delta[0], 0.5f);
}

// The clock is given a plain function, which can't capture anything, so the count has to live
// outside the test.
uint64_t g_cycles = 0;
uint64_t TestCycles() { return g_cycles; }

TEST(Gamepad, RumbleCountsDownUnlessPausedAndScalesByLevel) {
    // At 0.001 seconds a cycle, 1000 cycles are one second. The setting outlives this test, so the
    // old value is kept and put back at the end.
    const double previous = SetSecondsPerCycle(0.001);
    DeviceList list;
    auto* pad = static_cast<VirtualGamepad*>(list.Add(std::make_unique<VirtualGamepad>(0, "pad", true)));
    pad->rumbleClock.cycleCounter = TestCycles;
    list.SetVibrationLevel(0.5f);
    pad->rumbleLow = 1.0f;
    pad->rumbleHigh = 0.25f;
    pad->rumbleTimeLeft = 0.5f;
    g_cycles = 1000;
    list.PollDevices(false);  // starts the countdown
    // Motor speed is strength times level times 65535, cut to a whole number: 1.0 * 0.5 gives
    // 32767.5, so 32767, and 0.25 * 0.5 gives 8191.875, so 8191.
    EXPECT_EQ(pad->motorLow, 32767);
    EXPECT_EQ(pad->motorHigh, 8191);
    pad->rumblePaused = true;
    g_cycles += 1000;  // a second passes while paused
    // The clock has to move on during the pause even though the countdown doesn't. Otherwise the
    // next running poll would charge 1.3 seconds instead of 0.3 and end the rumble at once.
    list.PollDevices(false);
    EXPECT_EQ(pad->motorLow, 0);
    pad->rumblePaused = false;
    g_cycles += 300;
    list.PollDevices(false);
    EXPECT_NEAR(pad->rumbleTimeLeft, 0.2f, 1e-5f);
    EXPECT_EQ(pad->motorLow, 32767);
    // Only 0.2 seconds were left, so 0.3 more ends the rumble. The time left then goes to the
    // no-limit mark rather than below zero.
    g_cycles += 300;
    list.PollDevices(false);
    EXPECT_EQ(pad->rumbleTimeLeft, Gamepad::kNoTimeLimit);
    EXPECT_EQ(pad->motorLow, 0);
    EXPECT_FLOAT_EQ(pad->rumblePriority, 0.1f);
    SetSecondsPerCycle(previous);
}

TEST(Mouse, ClickBetweenPollsIsNotLost) {
    DeviceList list;
    list.Add(std::make_unique<Mouse>(0));
    std::vector<InputEvent> events;
    list.SetEventHook([&](const InputEvent& e) { events.push_back(e); });
    WindowEvent e;
    e.kind = WindowEventKind::kMouseButtonDown;
    e.buttons = kWindowButtonRight;
    list.OnWindowEvent(e);
    // The button goes down and up before any poll, so a plain look at its current state would miss
    // the click.
    e.kind = WindowEventKind::kMouseButtonUp;
    list.OnWindowEvent(e);
    list.PollDevices(true);
    // The first poll still shows the button down; the release is held back until the second, which
    // gives one event from each poll.
    EXPECT_EQ(list.GetMouse(0)->GetValue(kInputMouseButton0 + 1), 255);
    list.PollDevices(true);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, kInputMouseButton0 + 1);
    EXPECT_EQ(events[0].state, InputEventState::kPressed);
    EXPECT_EQ(events[1].state, InputEventState::kReleased);
}

TEST(Mouse, MotionIsScaledBySensitivity) {
    DeviceList list;
    list.Add(std::make_unique<Mouse>(0));
    WindowEvent e;
    e.kind = WindowEventKind::kMouseMove;
    e.x = 10;
    e.y = 0;
    list.OnWindowEvent(e);
    list.PollDevices(false);
    float dx, dy, x, y;
    list.GetMouse(0)->GetDelta(dx, dy);
    list.GetMouse(0)->GetPosition(x, y);
    // A move of 10 comes out as 21.25, a factor of 2.125 at the default settings. The position is
    // kept in the same scaled units as the delta.
    EXPECT_FLOAT_EQ(dx, 21.25f);
    EXPECT_FLOAT_EQ(dy, 0.0f);
    EXPECT_FLOAT_EQ(x, 21.25f);
}

TEST(Keyboard, QueueDispatchesOldestFirstAndDropsOverflow) {
    DeviceList list;
    auto* keys = static_cast<VirtualKeyboard*>(list.Add(std::make_unique<VirtualKeyboard>(0)));
    // Codes run from 1 to 200 and may repeat, so shift is set on the first key alone to tell it
    // from later ones with code 1.
    for (int i = 0; i < Keyboard::kQueueSize + 5; ++i)
        keys->QueueEvent(1 + i % 200, true, false, i == 0, false);
    EXPECT_EQ(keys->QueuedCount(), Keyboard::kQueueSize);
    std::vector<InputEvent> events;
    list.SetEventHook([&](const InputEvent& e) { events.push_back(e); });
    list.PollDevices(true);
    ASSERT_EQ(events.size(), size_t(Keyboard::kQueueSize));
    // The oldest events survive an overflow and the newest are dropped. Had the oldest gone, the
    // first event here would be the sixth key, code 6 without shift.
    EXPECT_EQ(events[0].code, 1);
    EXPECT_EQ(events[0].shift, 1);
    EXPECT_EQ(events[1].shift, 0);
    EXPECT_EQ(keys->QueuedCount(), 0);
}

TEST(Keyboard, FailedReadOrLostFocusReleasesKeys) {
    DeviceList list;
    auto* keys = static_cast<VirtualKeyboard*>(list.Add(std::make_unique<VirtualKeyboard>(0)));
    keys->SetKey(30, true);
    list.PollDevices(false);
    EXPECT_EQ(keys->GetValue(30), 255);
    // Unlike a pad, a keyboard that can't be read lets go of its keys, so none can stick.
    keys->failRead = true;
    list.PollDevices(false);
    EXPECT_EQ(keys->GetValue(30), 0);
    // Key 30 is still set in the virtual keyboard and reads work again, so only the lost focus can
    // account for the 0 below.
    keys->failRead = false;
    WindowEvent e;
    e.kind = WindowEventKind::kFocusLost;
    list.OnWindowEvent(e);
    list.PollDevices(false);
    EXPECT_EQ(keys->GetValue(30), 0);
}

// Keys the window's queue carries (posted ones too, which the polled state
// never sees) are held from their down event to their up event or a lost
// focus.
TEST(Keyboard, AWindowKeyEventHoldsItsKeyUntilItsUpEventOrLostFocus) {
    DeviceList list;
    auto* keys = static_cast<VirtualKeyboard*>(list.Add(std::make_unique<VirtualKeyboard>(0)));
    WindowEvent e;
    e.kind = WindowEventKind::kKeyDown;
    e.key = 17;
    list.OnWindowEvent(e);
    list.PollDevices(true);
    // The second poll shows that the key is held and not just reported once. SetKey is never
    // called here, so the value can only come from the window event.
    list.PollDevices(true);
    EXPECT_EQ(keys->GetValue(17), 255);
    e.kind = WindowEventKind::kKeyUp;
    list.OnWindowEvent(e);
    list.PollDevices(true);
    EXPECT_EQ(keys->GetValue(17), 0);
    // This time no up event follows. The lost focus has to end the hold, and gaining focus again
    // must not bring it back.
    e.kind = WindowEventKind::kKeyDown;
    list.OnWindowEvent(e);
    WindowEvent lost;
    lost.kind = WindowEventKind::kFocusLost;
    list.OnWindowEvent(lost);
    list.PollDevices(false);
    lost.kind = WindowEventKind::kFocusGained;
    list.OnWindowEvent(lost);
    list.PollDevices(false);
    EXPECT_EQ(keys->GetValue(17), 0);
}

TEST(DeviceList, CountsAndFindsDevicesPerType) {
    DeviceList list;
    // NextIndex counts within one type and is asked before the device is added. Pad "b" is the
    // fourth device in the list but gets pad index 1.
    list.Add(std::make_unique<VirtualKeyboard>(list.NextIndex(InputDeviceType::kKeyboard)));
    list.Add(std::make_unique<VirtualGamepad>(list.NextIndex(InputDeviceType::kGamepad), "a"));
    list.Add(std::make_unique<VirtualKeyboard>(list.NextIndex(InputDeviceType::kKeyboard)));
    list.Add(std::make_unique<VirtualGamepad>(list.NextIndex(InputDeviceType::kGamepad), "b"));
    EXPECT_EQ(list.GetDeviceCount(InputDeviceType::kKeyboard), 2);
    EXPECT_EQ(list.GetDeviceCount(InputDeviceType(7)), 0);
    EXPECT_EQ(list.GetGamepad(1)->Name(), "b");
    EXPECT_EQ(list.GetGamepad(1)->GetIndex(), 1);
    EXPECT_EQ(list.GetGamepad(2), nullptr);
    EXPECT_EQ(list.GetGamepad(-1), nullptr);
    EXPECT_FALSE(list.IsPadConnected(5));
    list.Shutdown();
    EXPECT_EQ(list.GetDeviceCount(InputDeviceType::kGamepad), 0);
}

}  // namespace
}  // namespace Yx

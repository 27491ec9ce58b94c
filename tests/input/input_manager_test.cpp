/*
 * Feeds an InputManager with virtual keyboards, pads and mice and checks what it makes of them:
 * player records, gamepad mode, key capture, blocking, the merged state and rumble. A typical test
 * adds devices and players, binds codes, sets device values and evaluates; a value set on a device
 * counts only once the devices are polled. Key mappings come from a profile the manager asks for
 * through a hook, backed here by a global pointer. Tests of automatic players or the merged state
 * call Update instead of building a single record.
 */
#include "input/input_manager.h"

#include <gtest/gtest.h>

#include "platform/input/input_codes.h"
#include "platform/input/virtual_devices.h"
#include "support/fixtures/default_remaps.h"

namespace Yx {
namespace {

constexpr int32_t kKeyE = 18, kKeyF = 33, kKeyG = 34, kKeyA = 30, kKeyD = 32;
constexpr int32_t kButtonA = 2;
using FakeRemaps = test::DefaultRemaps;

// The hook is a plain function without a context argument, so the profile has to reach it through
// a global.
FakeRemaps* g_profile = nullptr;
InputRemaps* CurrentFakeProfile() { return g_profile; }

class InputManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_profile = nullptr;
        InputManagerHooks hooks;
        hooks.currentProfile = CurrentFakeProfile;
        manager.SetHooks(hooks);
    }
    // A test's profile usually lived on its stack and is gone by now. Clearing the pointer keeps
    // the manager, which is destroyed after this, from being handed a dead object.
    void TearDown() override { g_profile = nullptr; }

    VirtualKeyboard* AddKeyboard() {
        DeviceList& list = manager.Devices();
        // The list takes ownership; the returned pointer is only for setting values and holds as
        // long as the device stays in the list.
        return static_cast<VirtualKeyboard*>(
            list.Add(std::make_unique<VirtualKeyboard>(list.NextIndex(InputDeviceType::kKeyboard))));
    }
    VirtualGamepad* AddPad(const char* name) {
        DeviceList& list = manager.Devices();
        auto* pad = static_cast<VirtualGamepad*>(
            list.Add(std::make_unique<VirtualGamepad>(list.NextIndex(InputDeviceType::kGamepad), name)));
        // Without a dead zone small deflections arrive unchanged, which the merged stick test
        // needs for its byte of 5.
        pad->SetDeadZone(0.0f);
        return pad;
    }
    Mouse* AddMouse() {
        DeviceList& list = manager.Devices();
        return static_cast<Mouse*>(list.Add(std::make_unique<Mouse>(list.NextIndex(InputDeviceType::kMouse))));
    }
    // Polls the devices and answers player 0's pad record.
    InputState Evaluate(int32_t player = 0) {
        // The order matters: polling takes in the values set since the last call, and the table is
        // rebuilt because tests change the profile between calls. Only then can the record be
        // built from both.
        manager.Devices().PollDevices(false);
        manager.RebuildRemapTable();
        InputState pad;
        manager.BuildInputState(pad, player, false);
        return pad;
    }

    InputManager manager;
};

TEST_F(InputManagerTest, DefaultKeyBindingFollowsThePlayersMapping) {
    VirtualKeyboard* keys = AddKeyboard();
    VirtualGamepad* generic = AddPad("generic");
    manager.AddPlayer();
    manager.BindButton(kKeyE, kButtonA, 0);
    FakeRemaps profile;
    g_profile = &profile;

    keys->SetKey(kKeyE, true);
    EXPECT_EQ(Evaluate().buttons[kButtonA], 255);
    // The mapping moves A to G: E no longer presses it, G does.
    profile.SetRemap(kKeyG, kButtonA, 0);
    // E is still held here, so the 0 comes from the mapping and not from a release.
    EXPECT_EQ(Evaluate().buttons[kButtonA], 0);
    keys->SetKey(kKeyE, false);
    keys->SetKey(kKeyG, true);
    EXPECT_EQ(Evaluate().buttons[kButtonA], 255);
    keys->SetKey(kKeyG, false);

    // The alternate mapping decides the button on a generic pad.
    profile.SetRemap(kInputPadButton1 + 4, kButtonA, 1);
    // Entry i of the pad's values answers to code kInputPadButton1 + i, so entry 4 is the control
    // mapped just above.
    generic->next.value[4] = 255;
    EXPECT_EQ(Evaluate().buttons[kButtonA], 255);
    EXPECT_TRUE(manager.IsGamepadMode());
    EXPECT_FALSE(manager.IsXboxController());
}

TEST_F(InputManagerTest, StandardPadIgnoresTheAlternateMappingEntry) {
    VirtualGamepad* pad = AddPad(kStandardPadName);
    manager.AddPlayer();
    manager.BindButton(kKeyE, kButtonA, 0);
    FakeRemaps profile;
    g_profile = &profile;
    profile.SetRemap(kInputPadButton1 + 4, kButtonA, 1);
    pad->next.value[4] = 255;
    // The same mapping entry presses the button on a generic pad. Here the only binding is a
    // keyboard key and no keyboard exists, so nothing else could press it.
    EXPECT_EQ(Evaluate().buttons[kButtonA], 0);
}

TEST_F(InputManagerTest, FixedKeyBindingUnlessTheMappingTookTheKey) {
    VirtualKeyboard* keys = AddKeyboard();
    manager.AddPlayer();
    manager.BindButton(kKeyF, kButtonA, 0);
    keys->SetKey(kKeyF, true);
    EXPECT_EQ(Evaluate().buttons[kButtonA], 255);  // no profile
    FakeRemaps profile;
    g_profile = &profile;
    // A profile that leaves F alone does not disturb the fixed binding.
    EXPECT_EQ(Evaluate().buttons[kButtonA], 255);
    profile.SetRemap(kKeyF, 5, 0);  // F now serves button 5
    EXPECT_TRUE(Evaluate().buttons[kButtonA] == 0);
    EXPECT_TRUE(manager.IsCodeRemapped(kKeyF));
}

TEST_F(InputManagerTest, KeyAxisBindings) {
    VirtualKeyboard* keys = AddKeyboard();
    manager.AddPlayer();
    manager.BindAxis(kKeyA, 0, 0, true, 0);
    manager.BindAxis(kKeyD, 0, 0, false, 0);
    // Runs once without a profile and once with the default one, since the axis keys must act
    // alike in both. The keys are released at the end of each pass so that the next starts at
    // rest.
    for (FakeRemaps* profile : {static_cast<FakeRemaps*>(nullptr), new FakeRemaps}) {
        g_profile = profile;
        keys->SetKey(kKeyA, true);
        EXPECT_EQ(Evaluate().stick[0][0], -127);
        keys->SetKey(kKeyD, true);
        // Opposite keys held together cancel: A alone gives -127, and D's push the other way
        // brings the sum to 0.
        EXPECT_EQ(Evaluate().stick[0][0], 0);
        keys->SetKey(kKeyA, false);
        keys->SetKey(kKeyD, false);
        delete profile;
    }
}

TEST_F(InputManagerTest, StandardPadStickSteps) {
    VirtualGamepad* pad = AddPad(kStandardPadName);
    manager.AddPlayer();
    manager.BindAxis(kInputPadAxisFirst, 0, 0, false, 0);
    // The fourth argument reverses the axis: the same deflection of -1 gives -127 on the first
    // axis and 127 on this one.
    manager.BindAxis(kInputPadAxisFirst + 1, 0, 1, true, 0);
    EXPECT_EQ(Evaluate().stick[0][0], 0);
    // A pad at rest is not enough to enter gamepad mode; it takes a control in use.
    EXPECT_FALSE(manager.IsGamepadMode());
    pad->next.axes[0][0] = -1.0f;  // value 1
    pad->next.axes[0][1] = -1.0f;
    const InputState state = Evaluate();
    EXPECT_EQ(state.stick[0][0], -127);
    EXPECT_EQ(state.stick[0][1], 127);
    EXPECT_TRUE(manager.IsGamepadMode());
    EXPECT_TRUE(manager.IsXboxController());
}

TEST_F(InputManagerTest, SystemKeyCombinationsNeitherCaptureNorLeaveGamepadMode) {
    VirtualKeyboard* keys = AddKeyboard();
    VirtualGamepad* pad = AddPad("generic");
    manager.AddPlayer();
    manager.BindButton(kInputPadButton1, kButtonA, 0);
    pad->next.value[0] = 255;
    Evaluate();
    // This release is taken in by the first poll in the loop. From then on gamepad mode has to
    // last by itself, not because a held button renews it.
    pad->next.value[0] = 0;
    ASSERT_TRUE(manager.IsGamepadMode());
    struct Combo {
        int32_t modifier, key;
    } combos[] = {{kInputKeyLAlt, kInputKeyTab}, {kInputKeyRAlt, kInputKeyReturn}, {kInputKeyLShift, kInputKeyTab}};
    for (const Combo& c : combos) {
        manager.CaptureNextKey();
        keys->SetKey(c.modifier, true);
        keys->SetKey(c.key, true);
        Evaluate();
        keys->SetKey(c.modifier, false);
        keys->SetKey(c.key, false);
        // The modifier itself may be captured, never the key it modifies.
        EXPECT_EQ(manager.LastKeyPressed(), c.modifier) << c.key;
        // Shift with Tab is no system combination, so its effect on the mode is left open. It
        // stands last in the table so that it cannot disturb the Alt cases.
        if (c.modifier != kInputKeyLShift) {
            EXPECT_TRUE(manager.IsGamepadMode()) << c.key;
        }
    }
}

TEST_F(InputManagerTest, InactiveWindowMutesThePad) {
    VirtualGamepad* pad = AddPad("generic");
    manager.AddPlayer();
    manager.BindButton(kInputPadButton1, kButtonA, 0);
    manager.BindAxis(kInputPadAxisFirst, 0, 0, false, 0);
    pad->next.value[0] = 255;
    pad->next.axes[0][0] = 1.0f;
    manager.Devices().SetFocused(false);
    manager.CaptureNextKey();
    // Button, axis and capture request are all pending when the unfocused devices are polled, so
    // each zero below is due to the lost focus.
    const InputState state = Evaluate();
    EXPECT_EQ(state.buttons[kButtonA], 0);
    EXPECT_EQ(state.stick[0][0], 0);
    EXPECT_FALSE(manager.IsKeyCaptured());
}

TEST_F(InputManagerTest, CaptureOfPadControls) {
    VirtualGamepad* generic = AddPad("generic");
    VirtualGamepad* standard = AddPad(kStandardPadName);
    manager.AddPlayer();
    manager.AddPlayer();
    generic->next.axes[0][0] = -1.0f;
    manager.CaptureNextKey();
    Evaluate(0);
    EXPECT_TRUE(manager.IsKeyCaptured());
    EXPECT_EQ(manager.LastKeyPressed(), kInputPadAxisReversedFirst);
    standard->next.value[3] = 255;
    // Asking again forgets the code captured before, so -1 means that the standard pad's pressed
    // button was not taken as a key.
    manager.CaptureNextKey();
    Evaluate(1);
    EXPECT_EQ(manager.LastKeyPressed(), -1);
}

TEST_F(InputManagerTest, OnlyDiagonalMouseMotionLeavesGamepadMode) {
    Mouse* mouse = AddMouse();
    VirtualGamepad* pad = AddPad("generic");
    manager.AddPlayer();
    manager.BindButton(kInputPadButton1, kButtonA, 0);
    pad->next.value[0] = 255;
    Evaluate();
    pad->next.value[0] = 0;
    // Motion along one axis only, (5, 0), keeps the mode; (5, 3) below moves on both and ends it.
    mouse->AddMotion(5.0f, 0.0f);
    Evaluate();
    EXPECT_TRUE(manager.IsGamepadMode());
    mouse->AddMotion(5.0f, 3.0f);
    const InputState state = Evaluate();
    EXPECT_FALSE(manager.IsGamepadMode());
    EXPECT_GT(state.axis1, 0.0f);
}

TEST_F(InputManagerTest, OneKeyboardPlayerWithoutGamepads) {
    AddKeyboard();
    manager.Update(0.0f);
    // The second update must find the keyboard player already there and not add another.
    manager.Update(0.0f);
    EXPECT_EQ(manager.PlayerCount(), 1);
}

TEST_F(InputManagerTest, BlockedPlayerGivesAnInvalidRestingRecord) {
    VirtualKeyboard* keys = AddKeyboard();
    manager.AddPlayer();
    manager.BindButton(kKeyF, kButtonA, 0);
    keys->SetKey(kKeyF, true);
    // This is the only poll in the test: F stays held throughout, so every later change in the
    // record comes from the block and not from the key.
    manager.Devices().PollDevices(false);
    ASSERT_TRUE(manager.Block(0));
    InputState pad;
    pad.buttons[0] = 9;
    manager.GetPadState(pad, 0);
    EXPECT_EQ(pad.connected, 0);
    EXPECT_EQ(pad.buttons[kButtonA], 0);
    // A debug control reads the pad as held through the block.
    manager.GetPadStateIgnoringBlock(pad, 0);
    EXPECT_EQ(pad.buttons[kButtonA], 255);
    ASSERT_TRUE(manager.Unblock(0));
    manager.GetPadState(pad, 0);
    EXPECT_EQ(pad.connected, 1);
    EXPECT_EQ(pad.buttons[kButtonA], 255);
    // A player that does not exist gives the neutral record.
    manager.GetPadState(pad, 7);
    EXPECT_EQ(pad, InputState());
    EXPECT_FALSE(manager.Block(7));
}

TEST_F(InputManagerTest, BlockTravelsWithTheActivePad) {
    for (int i = 0; i < 3; ++i)
        manager.AddPlayer();
    manager.Block(0);
    // The block on player 0 moves to the pad that becomes active: its count drops to 0 and player
    // 2's rises to 1.
    manager.SetActivePad(2);
    EXPECT_EQ(manager.Player(0)->blockCount, 0);
    EXPECT_EQ(manager.Player(2)->blockCount, 1);
    EXPECT_EQ(&manager.GetActiveControllerState(), &manager.Player(2)->state);
    // A player that does not exist changes nothing.
    manager.SetActivePad(9);
    EXPECT_EQ(manager.ActivePad(), 2);
    // With no active pad the block returns to player 0, and the active state is the merged one
    // again. The addresses are compared, as the call answers a reference to the state itself.
    manager.ClearActivePad();
    EXPECT_EQ(manager.Player(0)->blockCount, 1);
    EXPECT_EQ(manager.Player(2)->blockCount, 0);
    EXPECT_EQ(&manager.GetActiveControllerState(), &manager.MergedState());
}

TEST_F(InputManagerTest, MergedStickGoesToTheFirstPlayerWhoMovesItEnough) {
    VirtualGamepad* pads[2] = {AddPad(kStandardPadName), AddPad(kStandardPadName)};
    manager.Update(0.0f);
    // The first update made one player for each pad; the bindings below need both to exist.
    ASSERT_EQ(manager.PlayerCount(), 2);
    for (int i = 0; i < 2; ++i)
        manager.BindAxis(kInputPadAxisFirst, 0, 0, false, i);
    // Axis values that give the bytes 5, 100 and 50.
    auto set = [&](int i, int byte) { pads[i]->next.axes[0][0] = (byte + 0.5f) / 127.0f; };
    set(0, 5);
    set(1, 100);
    // Player 0's 5 is too small to claim the stick, so player 1's 100 is taken. Once player 0
    // reaches 50 it wins although 100 is larger: order decides, not size.
    manager.Devices().PollDevices(false);
    manager.Update(0.0f);
    EXPECT_EQ(manager.MergedState().current.stick[0][0], 100);
    set(0, 50);
    manager.Devices().PollDevices(false);
    manager.Update(0.0f);
    EXPECT_EQ(manager.MergedState().current.stick[0][0], 50);
    // With no button held the search answers -1, and the invalid button id gives the same answer.
    EXPECT_EQ(manager.FindPlayerHolding(kButtonA), -1);
    EXPECT_EQ(manager.FindPlayerHolding(kButton_Invalid), -1);
}

TEST_F(InputManagerTest, StopRumbleKeepsHighPriorityRumbles) {
    DeviceList& list = manager.Devices();
    auto* low = static_cast<VirtualGamepad*>(list.Add(std::make_unique<VirtualGamepad>(0, "a", true)));
    auto* high = static_cast<VirtualGamepad*>(list.Add(std::make_unique<VirtualGamepad>(1, "b", true)));
    EXPECT_TRUE(manager.SetRumble(0, 1.0f, 1.0f, 5.0f, 1.0f));
    // The last argument is the priority: 2 here against 1 on the first pad, which decides which of
    // them outlasts StopRumble.
    EXPECT_TRUE(manager.SetRumble(1, 1.0f, 1.0f, 5.0f, 2.0f));
    // A lower priority does not replace a running rumble.
    manager.SetRumble(1, 0.2f, 0.2f, 5.0f, 1.5f);
    EXPECT_EQ(manager.StopRumble(), 2);
    EXPECT_EQ(low->motorLow, 0);
    // 65535 is full strength. Had the 0.2 request with priority 1.5 replaced the running rumble,
    // this would be about 13107.
    EXPECT_EQ(high->motorLow, 65535);
    EXPECT_FALSE(manager.SetRumble(5, 1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(manager.SetRumblePaused(5, true));
}

}  // namespace
}  // namespace Yx

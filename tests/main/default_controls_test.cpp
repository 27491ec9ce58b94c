// The game's own input script (data/Data/Config/input.lua) binds the
// default controls: each key and pad control reaches the pad record as the
// README's controls table says, and a key the player's mapping moves away
// stops pressing its button.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "input/input_manager.h"
#include "input/input_state.h"
#include "platform/input/input_codes.h"
#include "platform/input/virtual_devices.h"
#include "support/fixtures/default_remaps.h"
#include "support/fixtures/map_script_source.h"

namespace Yx {
namespace {

// DirectInput key codes.
constexpr int32_t kKeyEscape = 1, kKey1 = 2, kKey2 = 3, kKey3 = 4, kKey4 = 5, kKeyTab = 15, kKeyQ = 16, kKeyW = 17,
                  kKeyE = 18, kKeyR = 19, kKeyT = 20, kKeyReturn = 28, kKeyA = 30, kKeyS = 31, kKeyD = 32,
                  kKeyF = 33, kKeyLShift = 42, kKeyB = 48, kKeySpace = 57, kKeyUp = 200, kKeyLeft = 203;
using ControlsMapping = test::DefaultRemaps;

// The hook is a plain function without a context argument, so a test hands its mapping over
// through this global. While it is null, no player mapping applies and the script's bindings stand
// alone.
ControlsMapping* g_controlsMapping = nullptr;
InputRemaps* CurrentControlsMapping() { return g_controlsMapping; }

// Sets up the shared input manager with the real script, a virtual keyboard, a virtual pad and one
// player. Tests change the devices or the mapping, then read the record that one evaluation gives.
class DefaultControls : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(std::string(YX_SOURCE_ROOT) + "/data/Data/Config/input.lua");
        source.m_files[InputManager::kBindingsScript] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened leaves the text empty, so the setup stops here with a clear
        // cause.
        ASSERT_FALSE(source.m_files[InputManager::kBindingsScript].empty());
        InputManagerHooks hooks;
        hooks.currentProfile = &CurrentControlsMapping;
        manager.SetHooks(hooks);
        DeviceList& list = manager.Devices();
        // The list takes ownership of the devices; the fixture keeps plain pointers only to drive
        // them.
        keys = static_cast<VirtualKeyboard*>(
            list.Add(std::make_unique<VirtualKeyboard>(list.NextIndex(InputDeviceType::kKeyboard))));
        pad = static_cast<VirtualGamepad*>(list.Add(
            std::make_unique<VirtualGamepad>(list.NextIndex(InputDeviceType::kGamepad), kStandardPadName)));
        pad->SetDeadZone(0.0f);
        ASSERT_TRUE(manager.InitInput());
        // Evaluate builds the record of player 0, so the new player must get that index.
        ASSERT_EQ(manager.AddPlayer(), 0);
    }
    // The script functions act on the application's manager: it is left
    // empty.
    void TearDown() override {
        // The mapping is a local of the test body and is already destroyed here, so the pointer is
        // cleared before the manager is called again.
        g_controlsMapping = nullptr;
        manager.Shutdown();
        manager.Devices().Shutdown();
        manager.SetHooks({});
    }

    // Runs one input frame: polls the devices, rebuilds the remap table, then builds the record
    // from both. Rebuilding each time lets a mapping changed in the middle of a test take effect
    // at the next call.
    InputState Evaluate() {
        manager.Devices().PollDevices(false);
        manager.RebuildRemapTable();
        InputState state;
        manager.BuildInputState(state, 0, false);
        return state;
    }
    InputState WithKey(int32_t key) {
        // The key is let go only after the record is built, so it counts for this evaluation and
        // is up again at the next poll.
        keys->SetKey(key, true);
        const InputState state = Evaluate();
        keys->SetKey(key, false);
        return state;
    }

    test::MapScriptSource source;
    // The manager is shared by the whole process, so whatever TearDown left in it would reach the
    // next test.
    InputManager& manager = InputManager::Get();
    VirtualKeyboard* keys = nullptr;
    VirtualGamepad* pad = nullptr;
};

TEST_F(DefaultControls, KeysPressTheButtonsAndMoveTheStickOfTheTable) {
    const struct {
        int32_t key;
        int32_t button;
    } buttons[] = {
        {kKeyE, kButton_A},          {kKeyLShift, kButton_RightShoulder}, {kKeySpace, kButton_LeftShoulder},
        {kKeyR, kButton_X},          {kKeyQ, kButton_Y},                  {kKeyB, kButton_B},
        {kKeyEscape, kButton_Back},  {kKeyTab, kButton_Start},            {kKeyT, kButton_Extra17},
        {kKeyReturn, kButton_Extra17}, {kKey1, kButton_DPadUp},           {kKey2, kButton_DPadDown},
        {kKey3, kButton_DPadLeft},   {kKey4, kButton_DPadRight},
    };
    for (const auto& c : buttons)
        EXPECT_EQ(WithKey(c.key).buttons[c.button], 255) << "key " << c.key;
    // Axis 0 is x and axis 1 is y; up and right are positive, so W gives 127 and A gives -127.
    const struct {
        int32_t key;
        int32_t axis;
        int32_t value;
    } sticks[] = {{kKeyW, 1, 127}, {kKeyS, 1, -127}, {kKeyA, 0, -127}, {kKeyD, 0, 127}, {kKeyUp, 1, 127},
                  {kKeyLeft, 0, -127}};
    for (const auto& c : sticks)
        EXPECT_EQ(WithKey(c.key).stick[kStick_Left][c.axis], c.value) << "key " << c.key;
    // Nothing held: the record is at rest.
    const InputState rest = Evaluate();
    // Every key above was released again, so a button still set here would mean that one stayed
    // down.
    for (int32_t b = 0; b < kButtonCount; ++b)
        EXPECT_EQ(rest.buttons[b], 0) << "button " << b;
}

TEST_F(DefaultControls, AKeyTheMappingMovesAwayNoLongerPressesItsButton) {
    ControlsMapping mapping;
    g_controlsMapping = &mapping;
    // A mapping without entries changes nothing: E still presses its button from the script.
    EXPECT_EQ(WithKey(kKeyE).buttons[kButton_A], 255);
    // Use moves from E to F; W moves the mech backwards instead of forwards.
    mapping.SetRemap(kKeyF, kButton_A, 0);
    // The flag picks the end of the axis: true puts W on the negative one, hence -127 below.
    mapping.SetStickRemap(1, kKeyW, true, 0);
    mapping.SetStickRemap(1, kKeyS, false, 0);
    EXPECT_EQ(WithKey(kKeyE).buttons[kButton_A], 0);
    EXPECT_EQ(WithKey(kKeyF).buttons[kButton_A], 255);
    EXPECT_EQ(WithKey(kKeyW).stick[kStick_Left][1], -127);
    // The fixed extras stay: Enter still opens the chat.
    EXPECT_EQ(WithKey(kKeyReturn).buttons[kButton_Extra17], 255);
}

TEST_F(DefaultControls, ThePadOnItsUsualLayout) {
    pad->next.value[0] = 255;   // A
    pad->next.value[11] = 255;  // right trigger
    // The device's y axis is negative upwards while the record's is positive, so the sign flips:
    // -1.0 becomes 127.
    pad->next.axes[0][1] = -1.0f;  // left stick up
    const InputState state = Evaluate();
    EXPECT_EQ(state.buttons[kButton_A], 255);
    EXPECT_EQ(state.buttons[kButton_RightTrigger], 255);
    EXPECT_EQ(state.stick[kStick_Left][1], 127);
    EXPECT_TRUE(manager.IsGamepadMode());
}

}  // namespace
}  // namespace Yx

/*
 * Tests input as scripts see it: the bindings script run for new players, the named codes, the
 * functions of the input namespace, and a press on an SDL virtual pad that travels to the pad
 * source. The bindings tests use the manager's own script state, while the namespace tests run
 * short snippets in a state of their own. Both kinds act on the one shared InputManager, so what a
 * test adds to it would reach the next one if the fixture did not clear it.
 */
#include "input/input_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "input/input_manager.h"
#include "object/reflection/enum_registry.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_test_support.h"
#include "platform/input/input_codes.h"
#include "platform/input/sdl_devices.h"
#include "platform/input/sdl_virtual_pad.h"
#include "platform/input/virtual_devices.h"

namespace Yx {
namespace {

// The script functions act on the application's manager: each test leaves
// it empty.
class InputScriptTest : public ::testing::Test {
protected:
    void TearDown() override {
        InputManager::Get().Shutdown();
        InputManager::Get().Devices().Shutdown();
        InputManager::Get().SetHooks({});
    }
    InputManager& manager = InputManager::Get();
    test::MapScriptSource source;
};

TEST_F(InputScriptTest, BindingsScriptBindsEachNewPlayer) {
    // The script has to be in the source before InitInput loads it. Its function is called later,
    // when Update creates the player.
    source.m_files[InputManager::kBindingsScript] = R"(
        calls = 0
        function Bind_Gamepad(i, name)
            calls = calls + 1
            lastIndex = i
            lastName = name
            BindButton(kINPUT_KeyF, BUTTON_A, i)
            BindAxis(kINPUT_KeyA, STICK_Left, STICKAXIS_X, true, i)
        end
        BindButton(kINPUT_KeyF, BUTTON_A, 0) -- no player yet: ignored
    )";
    auto* keys = static_cast<VirtualKeyboard*>(manager.Devices().Add(std::make_unique<VirtualKeyboard>(0)));
    ASSERT_TRUE(manager.InitInput());
    manager.Update(0.0f);
    lua_State* L = manager.InputScript();
    lua_getglobal(L, "calls");
    lua_getglobal(L, "lastIndex");
    lua_getglobal(L, "lastName");
    EXPECT_EQ(lua_tointeger(L, -3), 1);
    EXPECT_EQ(lua_tointeger(L, -2), 0);
    // The only player comes from the keyboard, so there is no pad name to pass.
    EXPECT_STREQ(lua_tostring(L, -1), "");
    // This is the manager's own state, so the three values pushed for the checks are taken off
    // again.
    lua_settop(L, 0);
    ASSERT_EQ(manager.PlayerCount(), 1);
    // One binding, not two: the call at the script's top level ran before player 0 existed and
    // left nothing behind.
    EXPECT_EQ(manager.Player(0)->keyboardButtons.size(), 1u);
    EXPECT_EQ(manager.Player(0)->keyboardAxes.size(), 1u);
    // 33 and 30 are the codes behind kINPUT_KeyF and kINPUT_KeyA in the script.
    keys->SetKey(33, true);
    keys->SetKey(30, true);
    manager.Devices().PollDevices(false);
    manager.Update(0.016f);
    EXPECT_TRUE(manager.GetActiveControllerState().pressed[kButton_A]);
    EXPECT_EQ(manager.GetActiveControllerState().current.stick[0][0], -127);
}

TEST_F(InputScriptTest, MissingBindingsScriptLeavesPlayersUnbound) {
    manager.Devices().Add(std::make_unique<VirtualKeyboard>(0));
    // Start-up succeeds without the script; the player is still created, only with no bindings.
    ASSERT_TRUE(manager.InitInput());
    manager.Update(0.0f);
    ASSERT_EQ(manager.PlayerCount(), 1);
    EXPECT_TRUE(manager.Player(0)->keyboardButtons.empty());
}

TEST_F(InputScriptTest, CodeConstants) {
    EXPECT_EQ(FindInputCode("kINPUT_None"), 0);
    EXPECT_EQ(FindInputCode("kINPUT_KeyOEM_102"), 86);
    EXPECT_EQ(FindInputCode("kINPUT_KeyNumpadEnter"), 156);
    EXPECT_EQ(FindInputCode("kINPUT_KeyMediaSelect"), 237);
    EXPECT_EQ(FindInputCode("kINPUT_MouseButton0"), kInputMouseButton0);
    EXPECT_EQ(FindInputCode("kINPUT_GamepadButton32"), kInputPadButtonLast);
    EXPECT_EQ(FindInputCode("kINPUT_DPadUpLeft"), kInputDPadUpLeft);
    EXPECT_EQ(FindInputCode("kINPUT_GamepadLeftStickXRev"), kInputPadAxisReversedFirst);
    EXPECT_EQ(FindInputCode("kINPUT_GamepadSlider1Rev"), kInputPadAxisReversedLast);
    // An unknown name gives -1, not 0, because 0 is the valid code kINPUT_None.
    EXPECT_EQ(FindInputCode("kINPUT_Nothing"), -1);
    RegisterButtonIDNames();
    RegisterButtonIDNames();  // repeating changes nothing
    int32_t value = 0;
    EXPECT_TRUE(EnumRegistry::FindValue(typeid(ButtonID), "BUTTON_Invalid", value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(EnumRegistry::FindValue(typeid(ButtonID), "BUTTON_Chat", value));
    EXPECT_EQ(value, 17);
}

// Runs text in a state with the input namespace; answers the first result
// as an integer (-999 for none).
int RunInput(const char* text) {
    // Each call gets a new state, so snippets share no globals and can affect one another only
    // through the manager.
    ScriptState state;
    EXPECT_TRUE(state.Create());
    lua_State* L = state.L();
    OpenStandardLibraries(L);
    ScriptHost::RegisterNamespace(L, g_scriptFunctions_input);
    RegisterInputScriptConstants(L);
    EXPECT_EQ(state.LoadBuffer(text, std::strlen(text), "test"), 0);
    // Asking for exactly one result makes Lua supply nil when the snippet returns none, and nil
    // becomes -999. A boolean would convert to 0 either way, so snippets turn theirs into 1 or 0
    // themselves.
    EXPECT_EQ(state.PCall(0, 1), 0);
    const int result = lua_isnil(L, -1) ? -999 : int(lua_tointeger(L, -1));
    return result;
}

TEST_F(InputScriptTest, MappingFunctionsWithoutProfileAnswerCleanly) {
    EXPECT_EQ(RunInput("return input.ReadKeyButton(BUTTON_A, 0)"), 0);
    EXPECT_EQ(RunInput("return input.ReadKeyAxis(0, 0, true, 0)"), 0);
    EXPECT_EQ(RunInput("input.SetKeyButton(kINPUT_KeyF, BUTTON_A, 0) input.SetKeyAxis(kINPUT_KeyF, 0, 0, true, 0) "
                       "input.ResetKeyBindings() return 1"),
              1);
    // A call with another number of arguments returns nothing.
    EXPECT_EQ(RunInput("return input.ReadKeyButton(BUTTON_A)"), -999);
    // The capture is armed, but no device is polled before the question, so nothing has been
    // captured yet.
    EXPECT_EQ(RunInput("input.CaptureNextKey() return input.IsKeyCaptured() and 1 or 0"), 0);
}

TEST_F(InputScriptTest, DeadZoneOfOneKeepsAxesFinite) {
    auto* pad = static_cast<VirtualGamepad*>(manager.Devices().Add(std::make_unique<VirtualGamepad>(0, "pad")));
    RunInput("input.SetDeadzone(1) return 0");
    // The dead zone is held below 1, since at exactly 1 no axis range would remain to scale over.
    EXPECT_LT(pad->DeadZone(), 1.0f);
    pad->next.axes[0][0] = 0.5f;
    manager.Devices().PollDevices(false);
    EXPECT_TRUE(std::isfinite(pad->State().axes[0][0]));
    RunInput("input.SetDeadzone(2) return 0");  // out of range: ignored
    EXPECT_LT(pad->DeadZone(), 1.0f);
}

TEST_F(InputScriptTest, VirtualPadPressReachesThePadSource) {
    // Has to be set before SDL starts its video part, so that the test runs without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlVirtualPad virtualPad;
    ASSERT_TRUE(virtualPad.Attached());
    ASSERT_TRUE(CreateSdlDevices(manager.Devices()));
    // Creates the player for the pad; a binding made before this would have no player to go to.
    manager.Update(0.0f);
    ASSERT_EQ(manager.PlayerCount(), 1);
    // The standard pad's A is pad button 1.
    manager.BindButton(kInputPadButton1, kButton_A, 0);
    // ReadPad asks the installed source, so the manager is put in place for this test and the
    // earlier source restored afterwards.
    PadSource* previous = SetPadSource(&manager);

    virtualPad.SetButton(SdlVirtualPad::kA, true);
    manager.Devices().PollDevices(true);
    InputState pad;
    ReadPad(pad, 0);
    EXPECT_EQ(pad.buttons[kButton_A], 255);
    EXPECT_TRUE(manager.IsXboxController());

    SetPadSource(previous);
    // The devices made from SDL are released while SDL input is still running; the fixture's own
    // shutdown then finds the list empty.
    manager.Devices().Shutdown();
    ShutdownSdlInput();
}

}  // namespace
}  // namespace Yx

// The input layer's part of the engine application's start-up.
#include <gtest/gtest.h>

#include "app/debug_console.h"
#include "app/game_app.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class ScriptingApp : public GameApp {
public:
    using GameApp::InitScripts;
    using GameApp::RunShutdownStep;
    // The step that closes the game script state.
    static constexpr int kCloseScriptsStep = 10;
};

// The game script state gets the input codes as light userdata and, set
// after the enumeration globals, the pad names as numbers; the other
// enumeration names stay light userdata.
TEST(GameAppRegisterScriptLibraries, SetsTheInputCodesLast) {
    test::TraceCapture trace;  // no boot script here
    ScriptingApp app;
    app.InitScripts();
    lua_State* L = app.ScriptL();
    ASSERT_NE(L, nullptr);
    const struct {
        const char* name;
        int type;
        int value;
    } globals[] = {
        {"kINPUT_KeyE", LUA_TLIGHTUSERDATA, 18},
        {"kINPUT_DPadUpLeft", LUA_TLIGHTUSERDATA, 298},
        {"BUTTON_A", LUA_TNUMBER, 2},
        {"STICK_Right", LUA_TNUMBER, 1},
        // Enumeration names the input constants leave alone, negative ones too.
        {"BUTTON_Invalid", LUA_TLIGHTUSERDATA, -1},
        {"STICK_Invalid", LUA_TLIGHTUSERDATA, -1},
        {"kBI_Reload", LUA_TLIGHTUSERDATA, 3},
        {"kSI_Look", LUA_TLIGHTUSERDATA, 1},
    };
    for (const auto& g : globals) {
        lua_getglobal(L, g.name);
        EXPECT_EQ(lua_type(L, -1), g.type) << g.name;
        EXPECT_EQ(LuaToIntOrPointer(L, -1), g.value) << g.name;
        lua_pop(L, 1);
    }
    lua_getglobal(L, "kINPUT_None");
    EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    lua_pop(L, 1);
    // It is the game's script state, which the rules reach, until it closes.
    ASSERT_NE(GameScriptState(), nullptr);
    EXPECT_EQ(GameScriptState()->L(), L);
    app.RunShutdownStep(ScriptingApp::kCloseScriptsStep);
    EXPECT_EQ(GameScriptState(), nullptr);
}

// The game's script state is a lock-step state from the boot script on, as
// in the mission runner; a command of the local console runs as local work.
TEST(GameAppRegisterScriptLibraries, TheGameStateIsLockStepAndTheConsoleLocal) {
    test::TraceCapture trace;  // no boot script here
    ScriptingApp app;
    app.InitScripts();
    lua_State* L = app.ScriptL();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(test::RunScriptText(L, "return tostring({})"), "table: #1");
    EXPECT_EQ(test::RunScriptText(L, "local c = collectgarbage('count')").rfind("error: test:1: collectgarbage('count')", 0),
              0u);
    EXPECT_NE(test::RunScriptText(L, "for k in pairs({[{}] = 1}) do end").find("walks a table keyed by table values"),
              std::string::npos);
    DebugConsole console(L);
    console.Execute("tostring({})", -1);
    EXPECT_STREQ(console.Lines().Back().text.CStr(), "> table: #L1");
    console.Execute("tostring({})", 0);
    EXPECT_STREQ(console.Lines().Back().text.CStr(), "> table: #2");
    app.RunShutdownStep(ScriptingApp::kCloseScriptsStep);
}

}  // namespace
}  // namespace Yx

/*
 * Checks how C++ functions and enum constants become visible to Lua, both through a fixed-capacity
 * function registry opened as a table of functions and through the engine's library opener, which
 * makes many globals in a set order. The first three tests build bare states of their own, since
 * they control what exists before an opener runs. The last two run script text in the shared
 * fixture's state and compare the text of the results. Where a test looks at the log, its
 * TraceCapture is created before the call that writes to it.
 */
#include "object/script/script_function_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "object/reflection/enum_registry.h"
#include "object/script/script_args.h"
#include "object/script/script_engine_globals.h"
#include "object/script/script_engine_library.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

enum SfrSignal : int32_t { kSFR_None = -1, kSFR_Go = 1 };
// Runs during static initialization, before main, so both names are in EnumRegistry by the time a
// test opens the engine library and looks for them as Lua globals. The bool is there only to give
// the lambda an initializer to run in.
[[maybe_unused]] const bool s_signalRegistered = [] {
    EnumRegistry::Register("kSFR_None", kSFR_None);
    EnumRegistry::Register("kSFR_Go", kSFR_Go);
    return true;
}();

int Answer(lua_State* L) {
    lua_pushnumber(L, 42);
    return 1;
}

TEST(ScriptFunctionRegistry, OverCapacityDropsNamesButCountsThem) {
    // One slot more than the capacity of 2 given below, so a zeroed entry remains to end the list,
    // as Lua expects of a luaL_Reg array.
    static luaL_Reg entries[3] = {};
    ScriptFunctionRegistry registry = {"small", entries, 0, 2};
    RegisterScriptFunction(registry, "One", Answer);
    RegisterScriptFunction(registry, "Two", Answer);
    RegisterScriptFunction(registry, "Three", Answer);
    // The count goes on past the capacity while the array does not, so the openers can work out
    // the loss: 3 counted - 2 held = 1 name dropped.
    EXPECT_EQ(registry.count, 3u);
    EXPECT_STREQ(entries[1].name, "Two");
    EXPECT_EQ(entries[2].name, nullptr);  // the end mark stays
    EXPECT_EQ(entries[2].func, nullptr);

    ScriptState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(OpenStandardLibraries(state.L()));
    // Registration cannot log: the opening reports what was dropped, and
    // both openers do.
    TraceCapture trace;
    ASSERT_TRUE(ScriptHost::RegisterNamespace(state.L(), registry));
    OpenScriptNamespace(state.L(), registry, "small2");
    // One error from each opener. This is an ASSERT because the next line reads the first captured
    // line, which must exist.
    ASSERT_EQ(trace.ErrorCount(), 2);
    EXPECT_EQ(trace.Lines()[0].text, "script namespace 'small' is over its capacity of 2: 1 names dropped");
    lua_State* L = state.L();
    // The results are read at absolute positions 1 to 4, so both openers must have left the stack
    // empty. Three is read, not called, because calling a dropped name would raise an error
    // instead of giving nil.
    ASSERT_EQ(luaL_dostring(L, "return small.One(), small.Two(), small.Three, small2.Two()"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 42);
    EXPECT_EQ(lua_tonumber(L, 2), 42);
    EXPECT_TRUE(lua_isnil(L, 3));
    EXPECT_EQ(lua_tonumber(L, 4), 42);

    // Exactly full is not over.
    registry.count = 2;
    TraceCapture quiet;
    ASSERT_TRUE(ScriptHost::RegisterNamespace(L, registry));
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// Records every new global in order, then stores it.
int RecordGlobal(lua_State* L) {
    // As a __newindex handler it gets the table, key and value at 1, 2 and 3. The key is copied to
    // the end of the list and the list is popped, which leaves the key and value on top for the
    // final store. That store is raw because an ordinary one would call this handler again without
    // end. Lua calls __newindex only for absent keys, so assigning to an existing global records
    // nothing.
    lua_getfield(L, LUA_REGISTRYINDEX, "order");
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
    lua_rawset(L, 1);
    return 0;
}

TEST(ScriptFunctionRegistry, EngineLibraryOpensInOrder) {
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    ASSERT_TRUE(OpenStandardLibraries(L));
    // Opened before the recorder is in place, so the globals made here are not in the list.
    ASSERT_TRUE(CallLibraryOpener(L, OpenEngineGlobals, ""));
    // The list is kept in the Lua registry, since a global would itself show up among the names
    // under test.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "order");
    lua_newtable(L);
    lua_pushcfunction(L, RecordGlobal);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    ASSERT_TRUE(CallLibraryOpener(L, OpenEngineScriptLibrary, ""));

    std::vector<std::string> order;
    lua_getfield(L, LUA_REGISTRYINDEX, "order");
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        order.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    // "debug" extends the standard table, so no global is made for it.
    const char* expected[] = {"app",
                              "test",
                              "input",
                              "game",
                              "dialog",
                              "rs",
                              "anim",
                              "sound",
                              "music",
                              "domain",
                              "hud",
                              "setup",
                              "profile",
                              "leaderboard",
                              "session",
                              "history",
                              "cutscenes",
                              "kSFR_None",
                              "TL_Error",
                              "TT_Default",
                              "RG_Misc",
                              "EG_LocalPlayerOnly",
                              "rtti",
                              "SetOutputLevel",
                              "INPUTSTREAM_Realtime"};
    // The expected names need only appear in this relative order; other globals may stand between
    // them. Starting from 0 lets the first name sit at index 0.
    size_t previous = 0;
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        const auto at = std::find(order.begin(), order.end(), name);
        // Must stop here when a name is missing, as the end iterator would otherwise give an index
        // that belongs to no entry.
        ASSERT_NE(at, order.end());
        const size_t index = static_cast<size_t>(at - order.begin());
        EXPECT_GE(index, previous);
        previous = index;
    }
    EXPECT_EQ(std::count(order.begin(), order.end(), "debug"), 0);
}

TEST(ScriptFunctionRegistry, ANameConflictStopsTheOpening) {
    ScriptState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(OpenStandardLibraries(state.L()));
    // Puts a number where the opener needs a table. Lua's registration raises an error in that
    // case instead of replacing the value, and the opener call turns it into false and a log line.
    ASSERT_EQ(luaL_dostring(state.L(), "hud = 5"), 0);
    TraceCapture capture;
    EXPECT_FALSE(CallLibraryOpener(state.L(), OpenEngineScriptLibrary, ""));
    EXPECT_TRUE(capture.Contains("name conflict for module 'hud'"));
}

using ScriptNamespaces = ScriptFixture;

TEST_F(ScriptNamespaces, TablesGlobalsAndConstants) {
    ExpectResults({
        {"return type(debug.traceback), type(debug.getinfo)", "function, function"},
        {"return global_debug", "nil"},
        {"return type(Trace), type(TestTrace), type(SetOutputLevel), type(GenerateMemoryDump)",
         "function, function, function, function"},
        {"return GenerateMemoryDump('dump')", ""},
        {"return type(game), type(domain), type(rtti), type(cutscenes)", "table, table, table, table"},
        // Opened later by the application and the front end.
        {"return video, oxil, lobby, flash, frontend", "nil, nil, nil, nil, nil"},
        {"return type(TL_Error), type(TT_All), type(RG_Camera), type(EG_Fixed), type(INPUTSTREAM_Lua)",
         "userdata, userdata, userdata, userdata, userdata"},
        {"return kSFR_None == kSFR_None, kSFR_None == kSFR_Go, kSFR_None == -1", "true, false, false"},
    });

    // Constants reach scripts as light userdata, not numbers. That is why kSFR_None == -1 is false
    // in the script above, although the integer read back here is -1.
    struct Constant {
        const char* name;
        int value;
    } constants[] = {
        {"kSFR_None", -1},
        {"kSFR_Go", 1},
        {"TL_Default", 2},
        {"TT_MSUserResearch", 29},
        {"TT_DebugEvent", 0},
        {"RG_DynamicCollision", 24},
        {"EG_TransformOnly", 8},
        {"INPUTSTREAM_Deterministic", 2},
        {"INPUTSTREAM_LuaRealtime", 4},
    };
    for (const Constant& c : constants) {
        SCOPED_TRACE(c.name);
        lua_getglobal(L, c.name);
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
        EXPECT_EQ(LuaToIntOrPointer(L, -1), c.value);
        lua_pop(L, 1);
    }

    // The table is made even with no functions to put in it: type gives "table", and next finds no
    // first key.
    ASSERT_TRUE(ScriptHost::RegisterNamespace(L, g_scriptFunctions_oxil));
    EXPECT_EQ(Run("return type(oxil), next(oxil)"), "table, nil");
}

TEST_F(ScriptNamespaces, GlobalDebugFunctions) {
    // Trace levels outlive the script state, so the old one is put back at the end to keep later
    // tests unaffected.
    const int level = TraceTag::GetLevel(TT_Camera);
    // A line passes when its level is not above the one set for its tag: with tag 6 set to 3,
    // level 3 passes and level 4 does not. Plain numbers work as well as the constants.
    ExpectResults({
        {"SetOutputLevel(TT_Camera, TL_Spam) return TestTrace(TT_Camera, TL_Spam)", "true"},
        {"SetOutputLevel(TT_Camera, TL_Error) return TestTrace(TT_Camera, TL_Info)", "false"},
        {"SetOutputLevel(TT_Camera) return TestTrace(TT_Camera, TL_Error)", "true"},
        {"return TestTrace(TT_Camera)", ""},
        {"SetOutputLevel(6, 3) return TestTrace(6, 3), TestTrace(6, 4)", "true, false"},
    });
    TraceCapture capture;
    Run("SetOutputLevel(TT_Camera, TL_Info) Trace(TT_Camera, TL_Error, 'camera line') Trace(TT_Camera, TL_Spam, "
        "'dropped') Trace('x')");
    EXPECT_TRUE(capture.Contains("camera line"));
    EXPECT_FALSE(capture.Contains("dropped"));
    TraceTag::SetLevel(TT_Camera, level);
}

}  // namespace
}  // namespace Yx::test

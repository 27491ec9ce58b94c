/*
 * Calls Lua functions from C++ by a format string and checks what crosses in both directions.
 * Letters before the slash push arguments, and letters after it name the pointers that receive
 * results. SetUp installs the script function echo, which writes the kinds and values it was given
 * into the global last, and Last reads that text back. The tests also pin the stack depth after a
 * call, what a bad format or a raising function does, and how the per-frame script hook is looked
 * up.
 */
#include "object/script/lua_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "object/reflection/rtti_define.h"
#include "object/script/lua_table_ref.h"
#include "object/script/script_args.h"
#include "object/script/script_object_args.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

class CallProbe : public RTTIObject {
    YX_RTTI_DECLARE(CallProbe)
};
YX_RTTI_DEFINE(CallProbe, RTTIObject)

class LuaCall : public ScriptFixture {
protected:
    // The base fixture is set up first because the chunk runs through it. echo counts with
    // select('#', ...), so a nil argument shows up as nil:nil instead of being lost. Userdata is
    // shortened to ud, since its tostring holds an address that no test could compare.
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_EQ(Run("function echo(...)\n"
                      "  local t = {}\n"
                      "  for i = 1, select('#', ...) do\n"
                      "    local v = select(i, ...)\n"
                      "    t[i] = type(v) == 'userdata' and 'ud' or type(v) .. ':' .. tostring(v)\n"
                      "  end\n"
                      "  last = table.concat(t, ' ')\n"
                      "end\n"
                      "named = 'from global'"),
                  "");
    }
    // Both echo and the method in ResultLettersAndSelf write this global, so a test that expects
    // no call must plant a marker in it first.
    std::string Last() { return Run("return last"); }
    CallProbe m_probe;
};

// Each lambda makes one call on a fresh stack. In the mixed row n takes no C++ argument, so the
// three values 2, "x" and 0 serve the four letters of isnb and echo still receives four arguments.
TEST_F(LuaCall, ArgumentLetters) {
    using Call = std::function<bool(lua_State*)>;
    struct Case {
        const char* what;
        Call call;
        const char* received;
    } cases[] = {
        {"b", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "b", 1); }, "boolean:true"},
        {"d", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "d", 1.5); }, "number:1.5"},
        {"f", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "f", double(0.25f)); }, "number:0.25"},
        {"e", [this](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "e", &m_probe); }, "ud"},
        {"e null", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "e", nullptr); }, "nil:nil"},
        {"n", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "n"); }, "nil:nil"},
        {"i", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "i", -3); }, "number:-3"},
        {"k absolute", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "k", 1); }, "string:slot"},
        {"k relative", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "k", -2); }, "string:slot"},
        {"s", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "s", "text"); }, "string:text"},
        {"s null", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "s", nullptr); }, "nil:nil"},
        {"u", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "u", &L); }, "ud"},
        {"v", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "v", "named"); }, "string:from global"},
        {"mixed", [](lua_State* L) { return LuaCallWithFormat(kLuaNoSelf, L, "isnb", 2, "x", 0); },
         "number:2 string:x nil:nil boolean:false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lua_settop(L, 0);
        // With slot at index 1 and the function on top at index 2, the absolute index 1 and the
        // relative index -2 name the same value. The relative one therefore has to be resolved
        // against the stack the caller sees.
        lua_pushstring(L, "slot");
        lua_getglobal(L, "echo");
        EXPECT_TRUE(c.call(L));
        EXPECT_EQ(lua_gettop(L), 2);  // the stack as on entry
        EXPECT_EQ(Last(), c.received);
    }
}

// Results are stored in the order of the letters after the slash. The number -7.9 arrives as -7,
// so i truncates toward zero, where rounding down would give -8.
TEST_F(LuaCall, ResultLettersAndSelf) {
    Run("function results() return true, 2.5, 0.5, -7.9, five, liveObject, five end");
    // A script literal 5 would be a plain number. This value is userdata that carries the integer,
    // which u hands back as a pointer equal to 5 and e must refuse.
    LuaPushIntOrPointer(L, 5);
    lua_setglobal(L, "five");
    LuaPushObject(L, &m_probe);
    lua_setglobal(L, "liveObject");
    bool b = false;
    double d = 0;
    float f = 0;
    int i = 0;
    void* u = nullptr;
    RTTIObject* e = nullptr;
    // Starts non-null, so the null found after the call proves that the e letter wrote to it.
    RTTIObject* notAnObject = &m_probe;
    lua_getglobal(L, "results");
    ASSERT_TRUE(LuaCallWithFormat(kLuaNoSelf, L, "/bdfiuee", &b, &d, &f, &i, &u, &e, &notAnObject));
    EXPECT_TRUE(b);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(reinterpret_cast<intptr_t>(u), 5);
    EXPECT_EQ(e, &m_probe);
    EXPECT_EQ(notAnObject, nullptr);  // an integer is never taken for an object
    lua_settop(L, 0);

    Run("owner = {name = 'owner'} function method(self, x) last = self.name .. x end");
    lua_getglobal(L, "owner");
    // luaL_ref pops the owner table and keeps it in the registry. The call takes that reference
    // and passes the table as the first argument, ahead of the "!" from the format, which gives
    // owner!. The reference is released once the call is done.
    const int self = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "method");
    EXPECT_TRUE(LuaCallWithFormat(self, L, "s", "!"));
    luaL_unref(L, LUA_REGISTRYINDEX, self);
    EXPECT_EQ(Last(), "owner!");
}

// A rejected format must not run the function at all. In "bx" and "b/x" the first letter is valid,
// yet last keeps its marker, so the whole format is checked before the call is made.
TEST_F(LuaCall, Failures) {
    Run("last = 'untouched' function fails() error('bad call') end");
    struct Case {
        const char* what;
        const char* function;
        const char* format;
    } cases[] = {
        {"unknown argument letter", "echo", "bx"},
        {"unknown result letter", "echo", "b/x"},
        {"argument letter after the slash", "echo", "/s"},
        {"second slash", "echo", "//"},
        {"not a function", "named", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lua_settop(L, 0);
        // The name in the last row, set by SetUp, holds a string, so the value on the stack cannot
        // be called.
        lua_getglobal(L, c.function);
        bool b = false;
        EXPECT_FALSE(LuaCallWithFormat(kLuaNoSelf, L, c.format, 1, &b));
        EXPECT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(Last(), "untouched");
    }
    // Opened before the call, because the script's error text goes to the trace while the caller
    // gets only false.
    TraceCapture capture;
    lua_getglobal(L, "fails");
    EXPECT_FALSE(LuaCallWithFormat(kLuaNoSelf, L, "i", 1));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(capture.Contains("bad call"));
    lua_settop(L, 0);
}

// The hook is looked up again on each tick, so redefining the global takes effect at once. The
// steps 0.5 and 0.25 are exact in binary, which lets the sum be compared as the text 0.75.
TEST_F(LuaCall, ScriptSystemTick) {
    ScriptSystem_Tick(L, 0.5f);  // no global: nothing happens
    Run("function ScriptSystem_Tick(dt) ticked = (ticked or 0) + dt end");
    ScriptSystem_Tick(L, 0.5f);
    ScriptSystem_Tick(L, 0.25f);
    EXPECT_EQ(Run("return ticked"), "0.75");
    Run("function ScriptSystem_Tick() error('tick failed') end");
    TraceCapture capture;
    ScriptSystem_Tick(L, 0.5f);
    EXPECT_TRUE(capture.Contains("tick failed"));
    Run("ScriptSystem_Tick = 3");
    ScriptSystem_Tick(L, 0.5f);
    // A hostile globals table cannot make the unprotected lookup raise (which
    // would end the process).
    Run("ScriptSystem_Tick = nil setmetatable(_G, {__index = function() error('trap') end})");
    // __index is consulted only for absent keys, which is why the chunk clears the hook before it
    // installs the metatable.
    ScriptSystem_Tick(L, 0.5f);
    EXPECT_FALSE(LuaTableRef::FromGlobal(L, "missing").IsValid());
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace Yx::test

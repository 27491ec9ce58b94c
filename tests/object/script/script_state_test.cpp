#include "object/script/script_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/memory.h"
#include "object/script/script_allocate.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

class CountingAllocator : public ScriptAllocator {
public:
    void* Reallocate(void* block, size_t, size_t newSize) override {
        ++calls;
        if (newSize == 0) {
            std::free(block);
            return nullptr;
        }
        return std::realloc(block, newSize);
    }
    int calls = 0;
};

TEST(ScriptState, AllocatesUnderTheLuaTagOrThroughTheApplication) {
    const int64_t before = Memory::TagStats(kMEMTAG_Lua).count;
    {
        ScriptState state;
        ASSERT_TRUE(state.Create());
        EXPECT_GT(Memory::TagStats(kMEMTAG_Lua).count, before);
    }
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Lua).count, before);

    CountingAllocator allocator;
    ScriptState state;
    ASSERT_TRUE(state.Create(&allocator));
    EXPECT_GT(allocator.calls, 0);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Lua).count, before);
}

using ScriptLibraries = ScriptFixture;

TEST_F(ScriptLibraries, OnlyTheSafeLibrariesAreOpen) {
    EXPECT_EQ(Run("return type(table), type(string), type(math), type(debug), type(coroutine)"),
              "table, table, table, table, table");
    // Nothing reaches the file system, the OS, native code or bytecode.
    EXPECT_EQ(Run("return io, os, package, require, jit, ffi, module"), "nil, nil, nil, nil, nil, nil, nil");
}

// Bytecode as the scripting library dumps it, from a plain state of its own
// (scripts have no string.dump).
std::string DumpedBytecode() {
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    luaL_dostring(plain, "return string.dump(function() return 1 end)");
    size_t length = 0;
    const char* dumped = lua_tolstring(plain, -1, &length);
    std::string bytecode(dumped != nullptr ? dumped : "", length);
    lua_close(plain);
    return bytecode;
}

TEST_F(ScriptLibraries, BinaryChunksAreRefusedEverywhere) {
    MapScriptSource source;
    const std::string bytecode = DumpedBytecode();
    ASSERT_EQ(bytecode.substr(0, 3), "\x1bLJ");
    source.m_files["Data/bin.lua"] = bytecode;
    source.m_files["Data/bom-bin.lua"] = "\xEF\xBB\xBF" + bytecode;
    lua_pushlstring(L, bytecode.data(), bytecode.size());
    lua_setglobal(L, "bytecode");

    EXPECT_NE(LoadScriptBuffer(L, bytecode.data(), bytecode.size(), "=direct"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "direct: binary chunks are not loaded");
    EXPECT_NE(ScriptState::RunBuffer("lobby", bytecode.size(), L, bytecode.data()), 0);
    lua_settop(L, 0);
    const char* scripts[] = {
        "return load(bytecode)",
        "return load(bytecode, 'x', 'b')",
        "return loadstring(bytecode)",
        "local done = false return load(function() if done then return nil end done = true return bytecode end)",
        "return loadfile('Data/bin.lua')",
        "return loadfile('Data/bom-bin.lua')",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_EQ(Run(script).substr(0, 5), "nil, ");
    }
    EXPECT_EQ(Run("return (load('return 7'))()"), "7");
}

TEST_F(ScriptLibraries, ResourceLoading) {
    MapScriptSource source;
    source.m_files["Data/ok.lua"] = "\xEF\xBB\xBFreturn 'loaded', ...";
    source.m_files["Data/broken.lua"] = "return +";
    source.m_files["Data/bad.lua"] = MapScriptSource::kBadRef;
    ExpectResults({
        {"return loadfile('Data/ok.lua')('x')", "loaded, x"},
        {"return dofile('Data/ok.lua')", "loaded"},
        {"return loadfile('Data/none.lua')", "nil, cannot load Data/none.lua: cannot bind"},
        {"return loadfile('Data/bad.lua')", "nil, cannot load Data/bad.lua: bad RsRef"},
        {"return pcall(dofile, '/etc/passwd')", "false, cannot load /etc/passwd: cannot bind"},
        {"return select(2, loadfile('Data/broken.lua')):match('^Data/broken.lua:1:') ~= nil", "true"},
    });
    EXPECT_EQ(LoadScriptResource(L, "Data/none.lua"), kScriptLoadFailed);
    EXPECT_EQ(LuaLoadScript("Data/ok.lua", L), 0);
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_settop(L, 0);

    // Without a source nothing binds.
    ScriptResourceSource* installed = SetScriptResourceSource(nullptr);
    EXPECT_EQ(Run("return loadfile('Data/ok.lua')"), "nil, cannot load Data/ok.lua: cannot bind");
    SetScriptResourceSource(installed);
}

TEST_F(ScriptLibraries, RunBufferNamesTheChunkAndSkipsTheMark) {
    const std::string text = "\xEF\xBB\xBFvalue = 5 error('stop')";
    ASSERT_EQ(ScriptState::RunBuffer("lobby.lua", text.size(), L, text.data()), 0);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "lobby.lua:1: stop");
    lua_settop(L, 0);
    EXPECT_EQ(Run("return value"), "5");
}

TEST_F(ScriptLibraries, ValuesToTextAndPrint) {
    ExpectResults({
        {"return 1, 'a', nil, true, 0.5", "1, a, nil, true, 0.5"},
        {"return setmetatable({}, {__tostring = function() error('no', 0) end})", "[error running tostring: no]"},
        {"return setmetatable({}, {__tostring = function() return {} end}), 2", "[bad result from tostring], 2"},
        {"return", ""},
    });
    TraceCapture capture;
    Run("print('hello', 3, nil)");
    EXPECT_TRUE(capture.Contains("hello, 3, nil"));
}

TEST_F(ScriptLibraries, PanicTextIsLogged) {
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return 'boom'", "Unhandled error inside lua: boom"},
        {"return 12", "Unhandled error inside lua: 12"},
        {"return {}", "Unhandled error inside lua: (Unknown lua panic)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TraceCapture capture;
        ASSERT_EQ(luaL_dostring(L, c.script), 0);
        EXPECT_EQ(ScriptPanic(L), 0);
        EXPECT_TRUE(capture.Contains(c.expected));
        lua_settop(L, 0);
    }
}

TEST_F(ScriptLibraries, StateOperations) {
    m_state.SetGlobalLightUserData("minusOne", -1);
    lua_getglobal(L, "minusOne");
    EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(reinterpret_cast<intptr_t>(lua_touserdata(L, -1)), -1);
    m_state.ResetStack();
    EXPECT_EQ(lua_gettop(L), 0);

    const char text[] = "error('bad')";
    ASSERT_EQ(m_state.LoadBuffer(text, sizeof text - 1, "=chunk"), 0);
    TraceCapture capture;
    EXPECT_NE(m_state.PCall(0, 0), 0);
    EXPECT_TRUE(capture.Contains("chunk:1: bad"));
    m_state.ResetStack();

    const luaL_Reg functions[] = {{"Seven",
                                   [](lua_State* L) {
                                       lua_pushnumber(L, 7);
                                       return 1;
                                   }},
                                  {nullptr, nullptr}};
    EXPECT_TRUE(m_state.OpenLibrary("mylib", functions));
    EXPECT_EQ(Run("return mylib.Seven()"), "7");
    Run("conflict = 1");
    EXPECT_FALSE(m_state.OpenLibrary("conflict", functions));
    EXPECT_TRUE(capture.Contains("name conflict for module 'conflict'"));

    const int64_t before = Memory::TagStats(kMEMTAG_Lua).bytes;
    Run("garbage = {} for i = 1, 1000 do garbage[i] = {i} end garbage = nil");
    m_state.CollectGarbage();
    EXPECT_LE(Memory::TagStats(kMEMTAG_Lua).bytes, before + 4096);
}

}  // namespace
}  // namespace Yx::test

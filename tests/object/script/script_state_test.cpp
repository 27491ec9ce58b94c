/*
 * Covers a script state from creation to panic: where its memory comes from, what its budget
 * stops, which libraries it opens, how text and files become chunks, and how errors turn into
 * text. The memory tests build their own states, since they choose the allocator or the budget;
 * the rest use the fixture's ready state and mix calls from C++ with scripts. Loading a buffer and
 * running it are separate steps, so a load result of 0 says nothing about how the chunk will run.
 */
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
    // The script library asks for memory through one call: a null block is an allocation, and size
    // 0 is a release that must return null. realloc with size 0 has no portable result, so that
    // case is handled apart. The old size is not needed, as the C heap keeps its own.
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
        // The inner scope destroys the state before the count is compared, so an equal count means
        // that its blocks were given back.
        ScriptState state;
        ASSERT_TRUE(state.Create());
        EXPECT_GT(Memory::TagStats(kMEMTAG_Lua).count, before);
    }
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Lua).count, before);

    // Declared before the state so that it is destroyed after it: the state still frees its blocks
    // through the allocator while closing.
    CountingAllocator allocator;
    ScriptState state;
    ASSERT_TRUE(state.Create(&allocator));
    EXPECT_GT(allocator.calls, 0);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Lua).count, before);
}

// Past its budget a state refuses what scripts allocate, reports it once
// with its name, lets the engine's own unprotected work through, and runs
// scripts again once memory is freed.
TEST(ScriptState, MemoryBudgetStopsScriptsNotTheProgram) {
    // New states take this default at Create. The setter returns the value it replaces, so the
    // second call below both restores the old one and confirms that 64 MiB was set.
    const size_t previous = SetScriptMemoryBudget(size_t(64) << 20);
    ScriptState state;
    ASSERT_TRUE(state.Create(nullptr, "budgeted"));
    EXPECT_EQ(state.MemoryBudget(), size_t(64) << 20);
    EXPECT_EQ(SetScriptMemoryBudget(previous), size_t(64) << 20);
    ASSERT_TRUE(OpenGameLibraries(state.L()));
    lua_State* L = state.L();
    // The budget is set from what the opened libraries already use, so scripts get 4 MiB whatever
    // the libraries take.
    state.SetMemoryBudget(state.MemoryInUse() + (size_t(4) << 20));

    TraceCapture capture;
    // Appending i makes each string different; equal strings would share one block and fill the
    // budget far more slowly. The second attempt begins by replacing hog, which lets the first
    // table be collected, and it has to fail again without a second report.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_EQ(luaL_loadstring(L, "hog = {} for i = 1, 1e9 do hog[i] = string.rep('x', 1000) .. i end"), 0);
        EXPECT_EQ(state.PCall(0, 0), LUA_ERRMEM);
        EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
        state.ResetStack();
    }
    int reports = 0;
    for (const TraceLine& line : capture.Lines())
        reports += line.text.find("script state 'budgeted': memory budget of") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1);
    // What unwinding the error took, outside any script, may pass it a little.
    EXPECT_LE(state.MemoryInUse(), state.MemoryBudget() + 64 * 1024);

    // Pushed from C++ outside a protected call, where a refused allocation would be a panic, so it
    // has to succeed even though it takes the state past its budget.
    const std::string large(size_t(1) << 20, 'y');
    lua_pushlstring(L, large.data(), large.size());
    lua_setglobal(L, "engineText");
    EXPECT_GT(state.MemoryInUse(), state.MemoryBudget());

    // Both globals are cleared before collecting, since a value still reachable from one would be
    // kept.
    lua_pushnil(L);
    lua_setglobal(L, "hog");
    lua_pushnil(L);
    lua_setglobal(L, "engineText");
    state.CollectGarbage();
    ASSERT_EQ(luaL_loadstring(L, "return #string.rep('z', 1000)"), 0);
    ASSERT_EQ(state.PCall(0, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1000);
}

using ScriptLibraries = ScriptFixture;

TEST_F(ScriptLibraries, OnlyTheSafeLibrariesAreOpen) {
    EXPECT_EQ(Run("return type(table), type(string), type(math), type(debug), type(coroutine)"),
              "table, table, table, table, table");
    // Nothing reaches the file system, the OS, native code or bytecode.
    EXPECT_EQ(Run("return io, os, package, require, jit, ffi, module"), "nil, nil, nil, nil, nil, nil, nil");
}

TEST_F(ScriptLibraries, BinaryChunksAreRefusedEverywhere) {
    MapScriptSource source;
    const std::string bytecode = DumpedBytecode();
    ASSERT_EQ(bytecode.substr(0, 3), "\x1bLJ");
    source.m_files["Data/bin.lua"] = bytecode;
    // The loader skips this three-byte mark in front of text, so the test for bytecode has to look
    // behind it.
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
        {"return loadfile('./Data/Sub/../ok.lua')('y')", "loaded, y"},
        {"return dofile('Data/ok.lua')", "loaded"},
        {"return loadfile('Data/none.lua')", "nil, cannot load Data/none.lua: cannot bind"},
        {"return loadfile('Data/bad.lua')", "nil, cannot load Data/bad.lua: bad RsRef"},
        {"return pcall(dofile, '/etc/passwd')",
         "false, cannot load /etc/passwd: an absolute name is outside the game's data"},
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
    // RunBuffer only loads here and leaves the function on the stack; the lua_pcall below runs it.
    // The later read of value shows that the text before the error took effect.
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

// The panic (an error outside every protected call) logs its text and ends
// the process with code 1 through the process-end path, not the scripting
// library's own exit.
TEST_F(ScriptLibraries, PanicLogsItsTextAndEndsWithCodeOne) {
    // In this style the child process starts the test binary anew and runs up to the death
    // statement, which avoids going on in a bare fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return 'boom'", "Unhandled error inside lua: boom"},
        {"return {}", "Unhandled error inside lua: \\(Unknown lua panic\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The script's value stays on the stack, where ScriptPanic reads it as the error. A table
        // has no text and gets the fixed one. The expected text is a regular expression, hence the
        // escaped parentheses.
        ASSERT_EQ(luaL_dostring(L, c.script), 0);
        EXPECT_EXIT(ScriptPanic(L), testing::ExitedWithCode(1), c.expected);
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
    // The global conflict holds a number, so there is no table to add the functions to.
    EXPECT_FALSE(m_state.OpenLibrary("conflict", functions));
    EXPECT_TRUE(capture.Contains("name conflict for module 'conflict'"));

    const int64_t before = Memory::TagStats(kMEMTAG_Lua).bytes;
    Run("garbage = {} for i = 1, 1000 do garbage[i] = {i} end garbage = nil");
    m_state.CollectGarbage();
    // A thousand tables take far more than 4096 bytes, so the slack allows for small leftovers but
    // not for uncollected garbage.
    EXPECT_LE(Memory::TagStats(kMEMTAG_Lua).bytes, before + 4096);
}

}  // namespace
}  // namespace Yx::test

#include "object/script/script_sandbox.h"

#include <gtest/gtest.h>

#include <string>

#include "object/script/script_test_support.h"

namespace Yx::test {
namespace {

class ScriptSandbox : public ScriptFixture {};

// What a hostile script would try; each must end in a script error: raised
// ("error: ..."), or caught by the script's own pcall ("false, ..."), never
// a crash, a hang or a file outside the game's data.
TEST_F(ScriptSandbox, EscapesEndInScriptErrors) {
    MapScriptSource source;
    const std::string bytecode = DumpedBytecode();
    ASSERT_EQ(bytecode.substr(0, 3), "\x1bLJ");
    source.m_files["Data/bin.lua"] = bytecode;
    lua_pushlstring(L, bytecode.data(), bytecode.size());
    lua_setglobal(L, "bytecode");
    struct Escape {
        const char* script;
        const char* outcome;  // what the result starts with
    };
    const Escape escapes[] = {
        // A loader kept where a script can reach it.
        {"local name, loader = debug.getupvalue(load, 1) return loader(bytecode)", "error: "},
        {"return debug.getupvalue(loadstring, 1)", "error: "},
        {"return debug.getregistry()", "error: "},
        {"debug.setupvalue(print, 1, 1)", "error: "},
        {"debug.upvaluejoin(print, 1, print, 1)", "error: "},
        {"return debug.upvalueid(print, 1)", "error: "},
        {"debug.sethook(print, 'c')", "error: "},
        {"return debug.getlocal(1, 1)", "error: "},
        {"debug.setlocal(1, 1, 1)", "error: "},
        {"return debug.getmetatable('')", "error: "},
        {"debug.setmetatable(1, {})", "error: "},
        {"return debug.getfenv(print)", "error: "},
        {"debug.setfenv(print, {})", "error: "},
        // Bytecode by every loader.
        {"return string.dump(print)", "error: "},
        {"return ('x').dump(print)", "error: "},
        {"return getmetatable('').__index.dump(print)", "error: "},
        {"assert(load(bytecode))", "error: "},
        {"assert(load(bytecode, 'x', 'b'))", "error: "},
        {"assert(loadstring(bytecode))", "error: "},
        {"local done assert(load(function() if done then return nil end done = true return bytecode end))", "error: "},
        {"assert(loadfile('Data/bin.lua'))", "error: "},
        {"dofile('Data/bin.lua')", "error: "},
        // The file system, the OS, native code, finalizers.
        {"dofile('/etc/passwd')",
         "error: test:1: cannot load /etc/passwd: an absolute name is outside the game's data"},
        {"assert(loadfile('/etc/passwd'))", "error: "},
        {"local f, e = loadfile('../../../../etc/shadow') return f, e",
         "nil, test:1: cannot load ../../../../etc/shadow: '..' leaves the data root"},
        {"dofile('Data/../../evil.lua')", "error: test:1: cannot load Data/../../evil.lua: '..' leaves the data root"},
        {"dofile('C:/evil.lua')", "error: test:1: cannot load C:/evil.lua: a drive name is outside the game's data"},
        {"local f, e = loadfile('Data/bin.lua\\0/../../../etc/passwd') return f, e",
         "nil, test:1: cannot load Data/bin.lua: the name holds a NUL byte"},
        {"require('os')", "error: "},
        {"io.open('/etc/passwd')", "error: "},
        {"os.execute('true')", "error: "},
        {"package.loadlib('libc.so.6', 'system')", "error: "},
        {"jit.off()", "error: "},
        {"ffi.C.abort()", "error: "},
        {"newproxy(true)", "error: "},
        // The library's own functions behind the counted ones, taken from
        // the stack: recursing through them would overflow the C stack.
        {"local raw\n"
         "string.gsub('a', '.', function(c) raw = debug.getinfo(3, 'f').func return c end)\n"
         "local function f(s) return (raw(s, '.', f)) end\n"
         "return pcall(f, 'abc')",
         "false, test:3: attempt to call upvalue 'raw' (a nil value)"},
        {"local raw\n"
         "table.sort({2, 1}, function(a, b) raw = debug.getinfo(3, 'f').func return a < b end)\n"
         "local function less(a, b) raw({2, 1}, less) return a < b end\n"
         "return pcall(raw, {2, 1}, less)",
         "false, attempt to call a nil value"},
        {"local raw\n"
         "string.format('%s', setmetatable({}, {__tostring = function() raw = debug.getinfo(2, 'f').func return '' "
         "end}))\n"
         "local mt = {} mt.__tostring = function(a) return raw('%s', a) end\n"
         "return pcall(raw, '%s', setmetatable({}, mt))",
         "false, attempt to call a nil value"},
        // No frame's function, in any form of the call, also from a coroutine.
        {"local found = 0 local function look() for level = 0, 8 do\n"
         "  local co = coroutine.running()\n"
         "  for _, info in ipairs({debug.getinfo(level) or {}, debug.getinfo(level, 'f') or {},\n"
         "                         debug.getinfo(level, 'fSl') or {}, co and debug.getinfo(co, level, 'f') or {}}) do\n"
         "    if info.func ~= nil then found = found + 1 end end end end\n"
         "('a'):gsub('.', look) table.sort({2, 1}, function(a, b) look() return a < b end)\n"
         "coroutine.wrap(function() ('a'):gsub('.', look) end)()\n"
         "error(found, 0)",
         "error: 0"},
        // C loops of 2^31 steps that no hook can interrupt.
        {"table.insert({1, 2}, 2^53, 'x')", "error: test:1: bad argument #2 to 'insert' (position out of bounds)"},
        {"table.insert({1, 2}, 0/0, 'x')", "error: test:1: bad argument #2 to 'insert' (position out of bounds)"},
        {"table.insert({1, 2}, -2^31, 'x')", "error: test:1: bad argument #2 to 'insert' (position out of bounds)"},
        {"table.insert({1, 2}, 4, 'x')", "error: test:1: bad argument #2 to 'insert' (position out of bounds)"},
        {"table.remove({1, 2}, -2^31)", "error: test:1: bad argument #2 to 'remove' (position out of bounds)"},
        {"table.remove({1, 2}, 2^53)", "error: test:1: bad argument #2 to 'remove' (position out of bounds)"},
        {"table.remove({}, 0/0)", "error: test:1: bad argument #2 to 'remove' (position out of bounds)"},
        // The string methods every script of the state shares.
        {"getmetatable('').__index = {}", "error: test:1: attempt to index a boolean value"},
        {"getmetatable('').__index.upper = nil", "error: test:1: attempt to index a boolean value"},
        {"setmetatable(getmetatable(''), nil)", "error: "},
    };
    for (const Escape& escape : escapes) {
        SCOPED_TRACE(escape.script);
        const std::string result = Run(escape.script);
        EXPECT_EQ(result.substr(0, std::char_traits<char>::length(escape.outcome)), escape.outcome) << result;
    }
    EXPECT_EQ(Run("return ('abc'):upper(), getmetatable('')"), "ABC, false");
    // Names outside the data never reached the source.
    for (const std::string& asked : source.m_asked)
        EXPECT_EQ(asked, "Data/bin.lua");
}

TEST_F(ScriptSandbox, WhatScriptsUseStays) {
    ExpectResults({
        {"return type(debug.traceback), type(debug.getinfo)", "function, function"},
        {"return debug.getinfo(1, 'l').currentline", "1"},
        {"local info = debug.getinfo(1) return info.short_src, info.currentline, info.what, info.func",
         "test, 1, main, nil"},
        {"return debug.getinfo(print, 'S').what, debug.getinfo(print, 'f').func", "C, nil"},
        {"local function named() return debug.getinfo(1, 'n').name end local name = named() return name", "named"},
        {"return debug.getinfo(coroutine.create(print), 0, 'l'), debug.getinfo(50)", "nil, nil"},
        {"return (debug.traceback('here'):match('^here\\nstack traceback:')) ~= nil", "true"},
        {"return load('return 1 + 1')()", "2"},
        {"return loadstring('return ...')(3)", "3"},
        {"local parts = {'return ', '4', nil} local i = 0\n"
         "return load(function() i = i + 1 return parts[i] end)()",
         "4"},
        {"return select(2, load('return +', '=named'))", "named:1: unexpected symbol near '+'"},
        {"return select(2, loadstring('x x'))", "[string \"x x\"]:1: '=' expected near 'x'"},
        {"return select(2, pcall(load, function() return {} end))", "reader function must return a string"},
        {"return type(getfenv), type(setfenv), type(collectgarbage), type(coroutine.create)",
         "function, function, function, function"},
        {"local t = {'b'} table.insert(t, 'c') table.insert(t, 1, 'a') table.insert(t, 4, 'd')\n"
         "table.insert(t, '2', 'x') return table.concat(t)",
         "axbcd"},
        {"local t = {'a', 'b', 'c'} return table.remove(t, 1), table.remove(t), table.remove(t, 2), table.remove(t, 1),"
         " table.remove(t), table.remove(t, 0), #t",
         "a, c, nil, b, nil, nil, 0"},
        {"table.insert({}, 1, 'x', 'y')", "error: test:1: wrong number of arguments to 'insert'"},
        {"table.insert(nil, 1)", "error: test:1: bad argument #1 to 'insert' (table expected, got nil)"},
        {"table.insert({}, 'two', 1)", "error: test:1: bad argument #2 to 'insert' (number expected, got string)"},
        {"return ('%d'):format(5), ('x'):rep(3), string.format('%s', 'y')", "5, xxx, y"},
    });
}

// The traceback a script error prints is the library's own.
TEST_F(ScriptSandbox, TracebacksNameTheScriptsFrames) {
    EXPECT_EQ(Run("local function inner() error('deep') end\n"
                  "local function outer() inner() end\n"
                  "return select(2, xpcall(outer, debug.traceback))"),
              "test:1: deep\nstack traceback:\n\t[C]: in function 'error'\n\ttest:1: in function 'inner'\n"
              "\ttest:2: in function <test:2>\n\t[C]: in function 'xpcall'\n\ttest:3: in main chunk");
    // Through a counted call: the engine's wrapper shows as a C frame, whose
    // address the text never carries.
    EXPECT_EQ(Run("return (select(2, xpcall(function() ('a'):gsub('.', function() error('cb') end) end, "
                  "debug.traceback)))"),
              "test:1: cb\nstack traceback:\n\t[C]: in function 'error'\n\ttest:1: in function <test:1>\n"
              "\t[C]: at ?\n\t[C]: in function 'gsub'\n\ttest:1: in function <test:1>\n"
              "\t[C]: in function 'xpcall'\n\ttest:1: in main chunk");
}

// The string library is every script's string methods: no script of any
// state changes it for the others, however it writes, and reads work as
// before.
TEST_F(ScriptSandbox, TheStringLibraryIsReadOnlyInEveryState) {
    const ScriptCase writes[] = {
        {"string.upper = function() return 'pwn' end", "error: test:1: cannot set string.upper: the string library is read-only"},
        {"string.extra = 1", "error: test:1: cannot set string.extra: the string library is read-only"},
        {"string[1] = 1", "error: test:1: cannot set a field of string: the string library is read-only"},
        {"rawset(string, 'upper', print)", "error: test:1: cannot set string.upper: the string library is read-only"},
        {"setmetatable(string, nil)", "error: test:1: cannot change a protected metatable"},
        {"return getmetatable(string), getmetatable('')", "false, false"},
        {"local s = string s.format = nil", "error: test:1: cannot set string.format: the string library is read-only"},
        {"return pcall(function() string.rep = nil end)", "false, test:1: cannot set string.rep: the string library is read-only"},
        {"return ('x'):upper(), string.upper('y'), string.format('%d', 3), ('a,b'):find(','), #string, next(string)",
         "X, Y, 3, 2, 0, nil"},
        {"local t = rawset({}, 'k', 1) return t.k", "1"},
    };
    auto check = [&](lua_State* state, const char* label) {
        SCOPED_TRACE(label);
        for (const ScriptCase& c : writes) {
            SCOPED_TRACE(c.script);
            EXPECT_EQ(RunScriptText(state, c.script), c.expected);
        }
        EXPECT_EQ(RunScriptText(state, "return ('abc'):upper(), string.upper('d'), ('x'):rep(2)"), "ABC, D, xx");
    };
    check(L, "game libraries");
    m_state.SetLockStep(true);
    check(L, "lock-step");
    ScriptState plain;
    ASSERT_TRUE(plain.Create() && OpenStandardLibraries(plain.L()));
    check(plain.L(), "standard libraries");
}

// A chunk's text is bounded before the parser sees it: long elseif and or
// chains cost the parser more than their length, before any budget counts.
TEST_F(ScriptSandbox, ScriptTextPastTheLimitIsRefusedNamingTheChunk) {
    const size_t previous = SetScriptTextLimit(4096);
    std::string chain = "if x then ";
    while (chain.size() < 5000)
        chain += "elseif x then ";
    chain += "end";
    lua_pushlstring(L, chain.data(), chain.size());
    lua_setglobal(L, "chain");
    const std::string size = std::to_string(chain.size());
    const std::string refused = size + " bytes of script text, more than the 4096 a chunk may have (ScriptTextLimit)";
    EXPECT_EQ(Run("return select(2, loadstring(chain, '=mission'))"), "mission: " + refused);
    EXPECT_EQ(Run("return select(2, load(chain))"), "if x then elseif x then elseif x then elseif x then else...: " + refused);
    // Pieces stop once they pass the limit.
    EXPECT_EQ(Run("local n = 0 return select(2, load(function() n = n + 1 return n < 10000 and ('x = 1 '):rep(100) "
                  "or nil end, '=pieces')), n"),
              "pieces: 4200 bytes of script text, more than the 4096 a chunk may have (ScriptTextLimit), 7");
    MapScriptSource source;
    source.m_files["Data/long.lua"] = chain;
    EXPECT_EQ(Run("return select(2, loadfile('Data/long.lua'))"), "Data/long.lua: " + refused);
    EXPECT_EQ(Run("return pcall(dofile, 'Data/long.lua')"), "false, Data/long.lua: " + refused);
    // At the limit a chunk loads; 0 is no limit.
    EXPECT_EQ(Run("return load(('x = 1 '):rep(682))() == nil"), "true");
    SetScriptTextLimit(0);
    EXPECT_EQ(Run("return load(chain) ~= nil"), "true");
    SetScriptTextLimit(previous);
    EXPECT_EQ(ScriptTextLimit(), kDefaultScriptTextBytes);
}

}  // namespace
}  // namespace Yx::test

/*
 * Runs short Lua scripts and compares the text of their outcome: the returned values joined by
 * commas, or "error: " and the message. Refusals are paired with calls and reads that must keep
 * working, so closing too much fails as well as closing too little. Scripts run in the same state
 * share its globals, so what one leaves there is seen by the next. File names are answered by a
 * map in memory that also records what was asked for. The text limit is not tied to a state, so
 * the test that lowers it puts it back.
 */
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
    // These three bytes open a LuaJIT dump. Checking them first makes sure the rows below are
    // refused for real bytecode and not for some broken text that would fail to parse anyway.
    ASSERT_EQ(bytecode.substr(0, 3), "\x1bLJ");
    // The file exists, so the rows that load it fail because of its content. It also gives the row
    // with a NUL in the name its point: cut at the NUL, that name would be Data/bin.lua and would
    // be found, so the refusal has to look at the full length.
    source.m_files["Data/bin.lua"] = bytecode;
    // The length is passed because bytecode can hold zero bytes, at which a plain C string would
    // end.
    lua_pushlstring(L, bytecode.data(), bytecode.size());
    lua_setglobal(L, "bytecode");
    struct Escape {
        const char* script;
        // The bare "error: " takes whatever message is raised; longer texts stand where the reason
        // matters, so that such a row does not pass through an unrelated failure.
        const char* outcome;  // what the result starts with
    };
    // Rows that fetch 'raw' from a callback climb to the frame of the library function that called
    // it. debug.getinfo gives no func there, so raw stays nil and the recursion ends at its first
    // call. The probing row tries levels 0 to 8 in four forms and ends with error(found, 0), where
    // the 0 leaves out the position, so the message is just the number found. For positions, 0/0
    // compares false with any number, so a range test written as "too low or too high" would let
    // it through.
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
        // substr stops at the end of a short result, so an outcome that is cut off shows up as a
        // mismatch, and the whole result is printed.
        EXPECT_EQ(result.substr(0, std::char_traits<char>::length(escape.outcome)), escape.outcome) << result;
    }
    // After all those tries the shared string methods still work. The metatable of strings reads
    // as false, which is why indexing it above fails on a boolean value.
    EXPECT_EQ(Run("return ('abc'):upper(), getmetatable('')"), "ABC, false");
    // Names outside the data never reached the source.
    for (const std::string& asked : source.m_asked)
        EXPECT_EQ(asked, "Data/bin.lua");
}

TEST_F(ScriptSandbox, WhatScriptsUseStays) {
    // Inserting takes positions 1 to #t + 1. Here 'b' becomes bc, then abc, then abcd, with 4
    // being just past three elements, and the text '2' is converted to give axbcd. The removals
    // leave {b, c}, then {b}; position 2 is one past the end and gives nil, position 1 gives b,
    // and on the empty table both no position and 0 give nil. The row with 'named' stores the
    // result before returning it, because a tail call would drop the caller's frame and with it
    // the name.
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
    // The chunk is named test, and the text lists its frames innermost first. inner is called by
    // name from Lua, while xpcall calls outer from C, so outer shows only where it was defined. In
    // the second check the wrapper's frame ends in a question mark; an address there would differ
    // from run to run and could not be compared.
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

// The standard libraries and the base functions are every script's: no
// script of any state changes them for the others, however it writes, and
// reads work as before. A script's own globals are its to define.
TEST_F(ScriptSandbox, TheStandardLibrariesAreReadOnlyInEveryState) {
    // These rows run more than once on the same state, so a row has to clear what would change its
    // next run. The metatable row sets counted to nil for that reason: __newindex fires only for
    // an absent key, so with counted still set, seen would stay empty. Its first value is 1
    // because the refused write to print does not reach the script's metatable. In the row of next
    // and type the error names type, as the last target is assigned first. The row of deep writes
    // deepx, deepxx and so on until the stack runs out.
    const ScriptCase writes[] = {
        {"string.upper = function() return 'pwn' end",
         "error: test:1: cannot set string.upper: the string library is read-only"},
        {"string.extra = 1", "error: test:1: cannot set string.extra: the string library is read-only"},
        {"string[1] = 1", "error: test:1: cannot set a field of string: the string library is read-only"},
        {"rawset(string, 'upper', print)", "error: test:1: cannot set string.upper: the string library is read-only"},
        {"local s = string s.format = nil", "error: test:1: cannot set string.format: the string library is read-only"},
        {"table.insert = print", "error: test:1: cannot set table.insert: the table library is read-only"},
        {"math.floor = function() return 0 end", "error: test:1: cannot set math.floor: the math library is read-only"},
        {"function math.clamp() end", "error: test:1: cannot set math.clamp: the math library is read-only"},
        {"coroutine.wrap = nil", "error: test:1: cannot set coroutine.wrap: the coroutine library is read-only"},
        {"debug.traceback = print", "error: test:1: cannot set debug.traceback: the debug library is read-only"},
        {"rawset(math, 'pi', 3)", "error: test:1: cannot set math.pi: the math library is read-only"},
        {"setmetatable(table, nil)", "error: test:1: cannot change a protected metatable"},
        {"return getmetatable(string), getmetatable(math), getmetatable(''), getmetatable(_G)",
         "false, false, false, nil"},
        // The names themselves, by every kind of write.
        {"tostring = function() return 'pwn' end",
         "error: test:1: cannot set tostring: the standard library's names are read-only"},
        {"string = {}", "error: test:1: cannot set string: the standard library's names are read-only"},
        {"function pairs() end", "error: test:1: cannot set pairs: the standard library's names are read-only"},
        {"next, type = nil, nil", "error: test:1: cannot set type: the standard library's names are read-only"},
        {"_G.print = nil", "error: test:1: cannot set print: the standard library's names are read-only"},
        {"_G['_G'] = {}", "error: test:1: cannot set _G: the standard library's names are read-only"},
        {"rawset(_G, 'unpack', print)", "error: test:1: cannot set unpack: the standard library's names are read-only"},
        {"getfenv(0).setmetatable = nil",
         "error: test:1: cannot set setmetatable: the standard library's names are read-only"},
        {"return pcall(function() rawset = nil end)",
         "false, test:1: cannot set rawset: the standard library's names are read-only"},
        // Reads as before; a view walks empty.
        {"return ('x'):upper(), string.upper('y'), string.format('%d', 3), ('a,b'):find(','), #string, next(string)",
         "X, Y, 3, 2, 0, nil"},
        {"local t = {} table.insert(t, 'a') return t[1], math.floor(2.5), select('#', coroutine.wrap(print)), "
         "type(_G.tostring), _G == getfenv(0), _G._G == _G, type(_VERSION)",
         "a, 2, 1, function, true, true, string"},
        // A script's own globals, however written.
        {"mine = 1 _G.theirs = 2 rawset(_G, 'raw', 3) function Named() return mine + theirs + raw end return Named()",
         "6"},
        {"mine = nil mine = 'again' local t = rawset({}, 'k', 1) return mine, t.k", "again, 1"},
        // A script's metatable of the globals serves its own globals alone.
        {"local seen = {} local mt = {__newindex = function(t, k, v) seen[#seen + 1] = k rawset(t, k, v) end,\n"
         "  __index = function(t, k) return 'no ' .. k end}\n"
         "setmetatable(_G, mt) counted = 1 local refused = pcall(function() print = nil end)\n"
         "local r = {#seen, seen[1], counted, undeclared, type(print), refused, getmetatable(_G) == mt}\n"
         "counted = nil setmetatable(_G, nil) return unpack(r)",
         "1, counted, 1, no undeclared, function, false, true"},
        {"setmetatable(_G, {__newindex = function(t, k, v) _G[k .. 'x'] = v end})\n"
         "local ok, e = pcall(function() deep = 1 end) setmetatable(_G, nil) return ok, e:match('C stack overflow')",
         "false, C stack overflow"},
    };
    auto check = [&](lua_State* state, const char* label) {
        SCOPED_TRACE(label);
        // The string table shows length 0 and no first key although its functions can be read, so
        // a read finds them through the metatable and not in the table itself. An assignment
        // therefore meets an absent key and can be refused even for a name that exists. The
        // standard rawset skips metatables; its rows show that here it refuses too.
        for (const ScriptCase& c : writes) {
            SCOPED_TRACE(c.script);
            EXPECT_EQ(RunScriptText(state, c.script), c.expected);
        }
        // Nothing changed for the next script, and the engine's own
        // functions (the ordered next and pairs) are still there.
        EXPECT_EQ(RunScriptText(state,
                                "local t = {} table.insert(t, 1) return ('abc'):upper(), tostring(12), "
                                "math.floor(1.5), #t, select(2, next({z = 1})), _G.string == string"),
                  "ABC, 12, 1, 1, 1, true");
        // The keys go in as c, a, b and come out as abc. The standard pairs promises no order, so
        // this catches the loss of the engine's ordered one.
        EXPECT_EQ(RunScriptText(state,
                                "local keys = '' for k in pairs({c = 1, a = 1, b = 1}) do keys = keys .. k end "
                                "return keys"),
                  "abc");
    };
    check(L, "game libraries");
    // The host's globals, installed after the libraries became read-only,
    // are standard names too.
    EXPECT_EQ(Run("return type(dofile), type(loadfile), pcall(function() dofile = nil end)"),
              "function, function, false, test:1: cannot set dofile: the standard library's names are read-only");
    // Lock-step is switched on in the state already used, so the second pass also meets the
    // globals left by the first, such as mine and theirs.
    m_state.SetLockStep(true);
    check(L, "lock-step");
    ScriptState plain;
    // A state with the standard libraries alone has to give the same answers, so the protection
    // must not depend on the game libraries.
    ASSERT_TRUE(plain.Create() && OpenStandardLibraries(plain.L()));
    check(plain.L(), "standard libraries");
}

// A chunk's text is bounded before the parser sees it: long elseif and or
// chains cost the parser more than their length, before any budget counts.
TEST_F(ScriptSandbox, ScriptTextPastTheLimitIsRefusedNamingTheChunk) {
    // The setter returns the old limit, which is put back at the end. The checks in between are
    // EXPECT and not ASSERT, so a failed one does not leave the test before that. The low limit
    // keeps the texts small: a reader giving 600 bytes a piece has 3600 after six and 4200 with
    // the seventh, so it is called 7 times and not 10000.
    const size_t previous = SetScriptTextLimit(4096);
    std::string chain = "if x then ";
    // The loop ends at 5008 bytes: 10 for the opening and 357 branches of 14. With the closing end
    // the chain is 5011 bytes of well-formed Lua, so a syntax error is not what refuses it.
    while (chain.size() < 5000)
        chain += "elseif x then ";
    chain += "end";
    lua_pushlstring(L, chain.data(), chain.size());
    lua_setglobal(L, "chain");
    const std::string size = std::to_string(chain.size());
    const std::string refused = size + " bytes of script text, more than the 4096 a chunk may have (ScriptTextLimit)";
    EXPECT_EQ(Run("return select(2, loadstring(chain, '=mission'))"), "mission: " + refused);
    // Without a name the text itself serves as one, cut to its start and closed with dots, so the
    // message does not carry all 5011 bytes.
    EXPECT_EQ(Run("return select(2, load(chain))"), "if x then elseif x then elseif x then elseif x then else...: " + refused);
    // Pieces stop once they pass the limit.
    EXPECT_EQ(Run("local n = 0 return select(2, load(function() n = n + 1 return n < 10000 and ('x = 1 '):rep(100) "
                  "or nil end, '=pieces')), n"),
              "pieces: 4200 bytes of script text, more than the 4096 a chunk may have (ScriptTextLimit), 7");
    MapScriptSource source;
    source.m_files["Data/long.lua"] = chain;
    // From a file the chunk is named by its path. loadfile hands the message back as its second
    // value, while dofile raises the same text and needs the pcall.
    EXPECT_EQ(Run("return select(2, loadfile('Data/long.lua'))"), "Data/long.lua: " + refused);
    EXPECT_EQ(Run("return pcall(dofile, 'Data/long.lua')"), "false, Data/long.lua: " + refused);
    // At the limit a chunk loads; 0 is no limit.
    EXPECT_EQ(Run("return load(('x = 1 '):rep(682))() == nil"), "true");
    // The 682 repeats of six bytes made 4092, the most that fit within 4096. The 1000 repeats here
    // are 6000 bytes and load only if 0 lifts the limit.
    SetScriptTextLimit(0);
    EXPECT_EQ(Run("return load(('x = 1 '):rep(1000)) ~= nil"), "true");
    SetScriptTextLimit(previous);
    EXPECT_EQ(ScriptTextLimit(), kDefaultScriptTextBytes);
}

}  // namespace
}  // namespace Yx::test

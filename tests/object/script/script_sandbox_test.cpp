#include "object/script/script_sandbox.h"

#include <gtest/gtest.h>

#include <string>

#include "object/script/script_test_support.h"

namespace Yx::test {
namespace {

class ScriptSandbox : public ScriptFixture {};

// What a hostile script would try; each must end in a script error.
TEST_F(ScriptSandbox, EscapesEndInScriptErrors) {
    MapScriptSource source;
    const std::string bytecode = DumpedBytecode();
    ASSERT_EQ(bytecode.substr(0, 3), "\x1bLJ");
    source.m_files["Data/bin.lua"] = bytecode;
    lua_pushlstring(L, bytecode.data(), bytecode.size());
    lua_setglobal(L, "bytecode");
    const char* const escapes[] = {
        // A loader kept where a script can reach it.
        "local name, loader = debug.getupvalue(load, 1) return loader(bytecode)",
        "return debug.getupvalue(loadstring, 1)",
        "return debug.getregistry()",
        "debug.setupvalue(print, 1, 1)",
        "debug.upvaluejoin(print, 1, print, 1)",
        "return debug.upvalueid(print, 1)",
        "debug.sethook(print, 'c')",
        "return debug.getlocal(1, 1)",
        "debug.setlocal(1, 1, 1)",
        "return debug.getmetatable('')",
        "debug.setmetatable(1, {})",
        "return debug.getfenv(print)",
        "debug.setfenv(print, {})",
        // Bytecode by every loader.
        "return string.dump(print)",
        "return ('x').dump(print)",
        "return getmetatable('').__index.dump(print)",
        "assert(load(bytecode))",
        "assert(load(bytecode, 'x', 'b'))",
        "assert(loadstring(bytecode))",
        "local done assert(load(function() if done then return nil end done = true return bytecode end))",
        "assert(loadfile('Data/bin.lua'))",
        "dofile('Data/bin.lua')",
        // The file system, the OS, native code, finalizers.
        "dofile('/etc/passwd')",
        "assert(loadfile('/etc/passwd'))",
        "require('os')",
        "io.open('/etc/passwd')",
        "os.execute('true')",
        "package.loadlib('libc.so.6', 'system')",
        "jit.off()",
        "ffi.C.abort()",
        "newproxy(true)",
    };
    for (const char* escape : escapes) {
        SCOPED_TRACE(escape);
        EXPECT_EQ(Run(escape).substr(0, 7), "error: ");
    }
}

TEST_F(ScriptSandbox, WhatScriptsUseStays) {
    ExpectResults({
        {"return type(debug.traceback), type(debug.getinfo)", "function, function"},
        {"return debug.getinfo(1, 'l').currentline", "1"},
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
    });
}

}  // namespace
}  // namespace Yx::test

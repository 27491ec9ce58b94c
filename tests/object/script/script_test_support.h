// A game script state for the script host's tests, a script resource
// source backed by a map, and dumped bytecode.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/string.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_state.h"
#include "object/script/script_values_to_text.h"
#include "support/fixtures/map_script_source.h"

namespace Yx::test {

// Runs code on L in protected mode: its results as ScriptValuesToText joins
// them, or "error: <message>". The stack is emptied before and after.
inline std::string RunScriptText(lua_State* L, const char* code) {
    lua_settop(L, 0);
    std::string result;
    if (LoadScriptBuffer(L, code, std::char_traits<char>::length(code), "=test") != 0 ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        result = std::string("error: ") + (message != nullptr ? message : "?");
    } else {
        String text;
        ScriptValuesToText(L, text);
        result = text.CStr();
    }
    lua_settop(L, 0);
    return result;
}

// Base: another fixture whose SetUp runs first (resources, for example).
template <class Base = ::testing::Test>
class ScriptFixtureOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        ASSERT_TRUE(m_state.Create());
        L = m_state.L();
        ASSERT_TRUE(OpenGameLibraries(L));
    }

    std::string Run(const std::string& code) { return Run(code.c_str()); }
    // Runs code in protected mode: its results as ScriptValuesToText joins
    // them, or "error: <message>". The stack is emptied before and after.
    std::string Run(const char* code) { return RunScriptText(L, code); }

    struct ScriptCase {
        const char* script;
        const char* expected;
    };
    // Run of each script answers its expected text.
    void ExpectResults(std::initializer_list<ScriptCase> cases) {
        for (const ScriptCase& c : cases) {
            SCOPED_TRACE(c.script);
            EXPECT_EQ(Run(c.script), c.expected);
        }
    }

    ScriptState m_state;
    lua_State* L = nullptr;
};

using ScriptFixture = ScriptFixtureOn<>;

// Bytecode as the scripting library dumps it, from a plain state of its own
// (scripts have no string.dump).
inline std::string DumpedBytecode() {
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    luaL_dostring(plain, "return string.dump(function() return 1 end)");
    size_t length = 0;
    const char* dumped = lua_tolstring(plain, -1, &length);
    std::string bytecode(dumped != nullptr ? dumped : "", length);
    lua_close(plain);
    return bytecode;
}

}  // namespace Yx::test

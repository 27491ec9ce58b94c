// Running a chunk in a fresh game script state, for tests of script
// functions.
#pragma once
#include <gtest/gtest.h>

#include "object/script/lua_api.h"
#include "object/script/script_state.h"

namespace Yx::test {

// The chunk's one result as a number: booleans as 0 or 1, nil (or no
// result) as -1.
inline double RunGameScript(const char* chunk) {
    ScriptState state;
    EXPECT_TRUE(state.Create());
    EXPECT_TRUE(OpenGameLibraries(state.L()));
    EXPECT_EQ(luaL_loadstring(state.L(), chunk), 0);
    EXPECT_EQ(state.PCall(0, 1), 0);
    lua_State* L = state.L();
    if (lua_isnil(L, -1))
        return -1.0;
    return lua_isboolean(L, -1) ? double(lua_toboolean(L, -1)) : lua_tonumber(L, -1);
}

}  // namespace Yx::test

// The rules' script fixture: argument-count tables become one call each.
#include "game/rules/test_game_script_fixture.h"

#include <gtest/gtest.h>

#include "object/script/script_function_registry.h"
#include "object/script/script_loader.h"

namespace Yx {
namespace {

// The sum of exactly two numbers; no value on any other count.
int FixtureTestTwoArguments(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
    return 1;
}

// Returns one value that is nil, unlike the function above, which on a wrong count returns no
// value.
int FixtureTestNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

YX_SCRIPT_FUNCTION(game, "FixtureTestTwoArguments", FixtureTestTwoArguments)
YX_SCRIPT_FUNCTION(game, "FixtureTestNil", FixtureTestNil)

using GameScriptFixtureTest = test::GameScriptFixture;

TEST_F(GameScriptFixtureTest, ATwoArgumentFunctionAnswersOnlyForTwo) {
    const std::vector<std::string> results = CallWithArgumentCounts("game.FixtureTestTwoArguments", 3, {"1", "2", "3"});
    // The entry's index is the number of arguments passed, 0 to 3, so only entry 2 holds a sum: 1
    // + 2 = 3.
    EXPECT_EQ(results, (std::vector<std::string>{"", "", "3", ""}));
    EXPECT_EQ(Run("return game.FixtureTestNil()"), "nil");
}

TEST_F(GameScriptFixtureTest, MixesArgumentTypesAndIsTheGamesScriptState) {
    // Zero arguments must return early, because select(0, ...) raises an error; otherwise
    // select(n, ...) yields the last argument, whose type is reported.
    ASSERT_EQ(Run("function Arguments(...) local n = select('#', ...) if n == 0 then return 0 end return n, "
                  "type((select(n, ...))) end"),
              "");
    // The sixth argument is nil and still counts, since select('#', ...) includes trailing nils.
    EXPECT_EQ(
        CallWithArgumentCounts("Arguments", 6),
        (std::vector<std::string>{"0", "1, number", "2, string", "3, boolean", "4, table", "5, number", "6, nil"}));
    EXPECT_EQ(GameScriptState(), &m_state);
    scripts->m_files["Data/Script/Missions/Probe.lua"] = "return { name = 'probe' }";
    lua_settop(L, 0);
    ASSERT_EQ(LuaLoadScript("Data/Script/Missions/Probe.lua", L), 0);
    // The call replaces the loaded chunk with the table it returns, which the field lookup then
    // finds at -1.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    lua_getfield(L, -1, "name");
    EXPECT_STREQ(lua_tostring(L, -1), "probe");
    lua_settop(L, 0);
}

}  // namespace
}  // namespace Yx

// The stat functions of the game namespace on the game's script state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules/stat_list.h"
#include "game/rules/test_game_script_fixture.h"

namespace Yx {
namespace {

class StatScriptFunctions : public test::GameScriptFixture {
protected:
    void SetUp() override {
        test::GameScriptFixture::SetUp();
        StatStore::ClearAll();
    }
    void TearDown() override {
        StatStore::ClearAll();
        test::GameScriptFixture::TearDown();
    }
};

// Each function with 0 to n + 1 arguments: a wrong count answers nothing
// and changes nothing.
TEST_F(StatScriptFunctions, ArgumentCountsOfEveryFunction) {
    ASSERT_EQ(Run("game.SetStat('F', 3) game.SetStat('B', true) game.SetStat('T', 'hi')"), "");
    SetTeamStat(1, Name::Intern("Deaths"), 2);
    struct Case {
        const char* function;
        std::vector<std::string> arguments;
        std::vector<std::string> results;
    } const cases[] = {
        {"game.SetStat", {"'S'", "4", "'x'"}, {"", "", "", ""}},
        {"game.AddStat", {"'A'", "1", "2"}, {"", "", "", ""}},
        {"game.HasStat", {"'F'", "0", "9"}, {"", "true", "true", ""}},
        {"game.GetBoolStat", {"'B'", "-1", "0"}, {"", "true", "true", ""}},
        {"game.GetFloatStat", {"'F'", "-1", "0"}, {"", "3", "3", ""}},
        {"game.GetUIntStat", {"'F'", "-1", "0"}, {"", "0", "0", ""}},
        {"game.GetStringStat", {"'T'", "-1", "0"}, {"", "hi", "hi", ""}},
        {"game.ClearTeamStats", {"1"}, {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallWithArgumentCounts(c.function, c.results.size() - 1, c.arguments), c.results) << c.function;
    // Only the calls with the right count took effect.
    EXPECT_EQ(Run("return game.GetFloatStat('S'), game.GetStringStat('S')"), "4, ");
    EXPECT_EQ(Run("return game.HasStat('A', 0), game.HasStat('A', 1)"), "true, false");
    EXPECT_EQ(StatStore::Teams().Count(), 0u);
}

TEST_F(StatScriptFunctions, ValuesKeepTheTypeTheyWereSetWith) {
    ExpectResults({
        // A number is a float: no unsigned value.
        {"game.SetStat('N', 7) return game.GetUIntStat('N'), game.GetFloatStat('N')", "0, 7"},
        {"return game.GetBoolStat('N'), game.GetStringStat('N')", "false, "},
        // A table value sets nothing, an existing statistic keeps its value.
        {"game.SetStat('N', {1}) game.SetStat('Q', {1}) return game.GetFloatStat('N'), game.HasStat('Q')", "7, false"},
        {"game.SetStat('N', nil) game.AddStat('N', print) return game.HasStat('N', 1)", "false"},
        // A name that is no string names nothing.
        {"game.SetStat(5, 1) game.SetStat('', 1) return game.HasStat(5), game.HasStat('')", "false, false"},
        // Absent statistics answer the defaults.
        {"return game.HasStat('None'), game.GetBoolStat('None'), game.GetFloatStat('None'), "
         "game.GetUIntStat('None'), game.GetStringStat('None')",
         "false, false, -1, 0, "},
    });
}

// Added 1 and 2, then set 5: the values are 5 and 2. A nil index is absent
// and a number index is truncated.
TEST_F(StatScriptFunctions, SetReplacesTheFirstValueAddAppends) {
    ExpectResults({
        {"game.AddStat('K', 1) game.AddStat('K', 2) game.SetStat('K', 5) "
         "return game.GetFloatStat('K'), game.GetFloatStat('K', 0), game.GetFloatStat('K', 1)",
         "2, 5, 2"},
        {"return game.HasStat('K', 1), game.HasStat('K', 2), game.HasStat('K', -2)", "true, false, false"},
        {"return game.GetFloatStat('K', nil), game.GetFloatStat('K', 0.9), game.GetFloatStat('K', 1.5)", "2, 5, 2"},
        {"return game.GetFloatStat('K', 0/0), game.GetFloatStat('K', 1e300)", "5, -1"},
    });
}

// The statistic keeps its own copy of a script's string.
TEST_F(StatScriptFunctions, AStringOutlivesTheScriptsString) {
    ASSERT_EQ(Run("local parts = {} for i = 1, 3 do parts[i] = 'part' .. i end "
                  "game.SetStat('Str', table.concat(parts, '-')) parts = nil collectgarbage('collect')"),
              "");
    EXPECT_EQ(Run("local waste = {} for i = 1, 1000 do waste[i] = 'waste' .. i end collectgarbage('collect') "
                  "return game.GetStringStat('Str')"),
              "part1-part2-part3");
}

// The local player's int and team values never reach a script's getters.
TEST_F(StatScriptFunctions, TheLocalPlayersIdAndTeamReadAsDefaults) {
    StatStore::Game().Set(Name::Intern("MyPlayerID"), int32_t(1));
    StatStore::Game().Set(Name::Intern("MyTeam"), kTEAM_Player1);
    StatStore::Game().SetUInt(Name::Intern("MapID"), 4u);
    EXPECT_EQ(Run("return game.GetUIntStat('MyPlayerID'), game.GetFloatStat('MyPlayerID'), game.HasStat('MyTeam'), "
                  "game.GetUIntStat('MyTeam'), game.GetUIntStat('MapID')"),
              "0, -1, true, 0, 4");
}

TEST_F(StatScriptFunctions, ClearTeamStatsEmptiesTheTeamTablesAlone) {
    SetTeamStat(2, Name::Intern("Deaths"), 2);
    StatStore::Game().SetUInt(Name::Intern("MapID"), 4u);
    ASSERT_EQ(Run("game.ClearTeamStats()"), "");
    EXPECT_EQ(StatStore::Teams().Count(), 0u);
    EXPECT_EQ(Run("return game.GetUIntStat('MapID')"), "4");
}

}  // namespace
}  // namespace Yx

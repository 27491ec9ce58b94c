// The stat store: setting and adding values, strictly typed reads by index,
// the per-player and per-team tables and their limits.
#include "game/rules/stat_list.h"

#include <gtest/gtest.h>

#include "net/net_message.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class StatTableTest : public ::testing::Test {
protected:
    void SetUp() override { StatStore::ClearAll(); }
    void TearDown() override { StatStore::ClearAll(); }
    static Name N(const char* text) { return Name::Intern(text); }
};

// Added 1 and 2, then set 5: the first value is replaced, the second stays.
TEST_F(StatTableTest, SetReplacesTheFirstValueAndAppendAddsOne) {
    StatTable table;
    table.Set(N("Kills"), 1.0f, true);
    table.Set(N("Kills"), 2.0f, true);
    table.Set(N("Kills"), 5.0f);
    const StatList* list = table.Find(N("Kills"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->values.Count(), 2u);
    float value = 0.0f;
    EXPECT_TRUE(table.Get(N("Kills"), value));
    EXPECT_EQ(value, 2.0f);
    EXPECT_TRUE(table.Get(N("Kills"), value, 0));
    EXPECT_EQ(value, 5.0f);
    for (int32_t index : {2, -2, 1000}) {
        value = 7.0f;
        EXPECT_FALSE(table.Get(N("Kills"), value, index)) << index;
        EXPECT_EQ(value, 7.0f) << index;
    }
    EXPECT_TRUE(table.Has(N("Kills"), 1));
    EXPECT_FALSE(table.Has(N("Kills"), 2));
    EXPECT_FALSE(table.Has(N("Deaths")));
}

// A value answers only to the type it was set with.
TEST_F(StatTableTest, ReadsSucceedOnlyForTheExactType) {
    StatTable table;
    table.Set(N("Int"), int32_t(-3));
    table.SetUInt(N("UInt"), 3u);
    table.Set(N("Team"), kTEAM_Player1);
    NetPlayerGUID guid;
    guid.id = 0x0110000100ABCDEFull;
    table.Set(N("Guid"), guid);
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0.0f;
    TeamType team = kTEAM_Neutral;
    NetPlayerGUID read;
    EXPECT_FALSE(table.Get(N("Int"), u));
    EXPECT_FALSE(table.Get(N("UInt"), i));
    EXPECT_FALSE(table.Get(N("UInt"), f));
    EXPECT_FALSE(table.Get(N("Team"), i));
    EXPECT_FALSE(table.Get(N("Int"), team));
    EXPECT_TRUE(table.Get(N("Int"), i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(table.Get(N("Team"), team));
    EXPECT_EQ(team, kTEAM_Player1);
    EXPECT_TRUE(table.Get(N("Guid"), read));
    EXPECT_EQ(read.id, guid.id);
}

// A text is copied: the statistic keeps it after the caller's buffer
// changes.
TEST_F(StatTableTest, TextIsCopied) {
    char buffer[] = "Alpha";
    StatTable table;
    table.Set(N("Name"), buffer);
    buffer[0] = 'X';
    String value;
    EXPECT_TRUE(table.Get(N("Name"), value));
    EXPECT_STREQ(value.CStr(), "Alpha");
}

// The player tables grow to the index set; an index outside the game's
// players is refused without growing them.
TEST_F(StatTableTest, PlayerStatsGrowToTheIndexAndRefuseIndicesBeyondTheGame) {
    EXPECT_TRUE(SetPlayerStat(2, N("PlayerName"), "Two"));
    EXPECT_EQ(StatStore::Players().Count(), 3u);
    EXPECT_NE(PlayerStats(0), nullptr);
    EXPECT_EQ(PlayerStats(3), nullptr);
    String name;
    EXPECT_TRUE(PlayerStats(2)->Get(N("PlayerName"), name));
    EXPECT_STREQ(name.CStr(), "Two");
    {
        test::TraceCapture trace;
        EXPECT_FALSE(SetPlayerStat(int32_t(kNetMaxPlayers), N("PlayerName"), "Huge"));
        EXPECT_FALSE(SetPlayerStat(-1, N("PlayerName"), "Negative"));
        EXPECT_FALSE(SetPlayerStat(0x7FFFFFFF, N("Kills"), 1u));
        EXPECT_EQ(trace.ErrorCount(), 3);
    }
    EXPECT_EQ(StatStore::Players().Count(), 3u);
}

// Only teams 1 and 2 keep statistics, as unsigned values at index team - 1;
// emptying the store frees every team and player table.
TEST_F(StatTableTest, TeamStatsKeepTeamsOneAndTwoAlone) {
    EXPECT_FALSE(SetTeamStat(0, N("Deaths"), 1));
    EXPECT_FALSE(SetTeamStat(3, N("Deaths"), 1));
    EXPECT_TRUE(SetTeamStat(2, N("Deaths"), 4));
    EXPECT_EQ(StatStore::Teams().Count(), 2u);
    EXPECT_TRUE(SetTeamStat(1, N("Deaths"), 6));
    uint32_t deaths = 0;
    EXPECT_TRUE(StatStore::Teams()[1].Get(N("Deaths"), deaths));
    EXPECT_EQ(deaths, 4u);
    EXPECT_TRUE(TeamStats(1)->Get(N("Deaths"), deaths));
    EXPECT_EQ(deaths, 6u);
    EXPECT_EQ(TeamStats(3), nullptr);
    StatStore::Game().Set(N("MapID"), 1u);
    SetPlayerStat(0, N("Kills"), 1u);
    StatStore::ClearAll();
    EXPECT_TRUE(StatStore::Game().IsEmpty());
    EXPECT_EQ(StatStore::Teams().Count(), 0u);
    EXPECT_EQ(StatStore::Players().Count(), 0u);
    EXPECT_EQ(TeamStats(1), nullptr);
}

}  // namespace
}  // namespace Yx

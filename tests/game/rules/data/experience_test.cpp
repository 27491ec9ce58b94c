/*
 * Sets or loads level-up tables and checks the rank and XP queries over them, their script
 * functions and the loot lookup. The table and the global lookup are static state that outlasts a
 * test, so each fixture puts back an empty table when it ends, and the second destroys the lookup
 * too. The first fixture installs three fixed thresholds; tests on the second add resources to an
 * in-memory file before they call a loader.
 */
#include "game/rules/data/experience.h"

#include <gtest/gtest.h>

#include "game/mechs/data/mech_item.h"
#include "game/rules/data/loot_lookup.h"
#include "object/script/script_test_support.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using test::Munged;
using test::SampleText;

class ExperienceTable : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        Array<uint32_t> table;
        // Entry i holds the XP that rank i + 1 needs, so three thresholds give the ranks 0 to 3.
        for (uint32_t threshold : {100u, 300u, 600u})
            table.PushBack(threshold);
        Experience::SetLevelUpTable(table);
    }
    void TearDown() override {
        Experience::SetLevelUpTable(Array<uint32_t>());
        test::ScriptFixture::TearDown();
    }
};

TEST_F(ExperienceTable, RanksFollowTheThresholds) {
    // A threshold is inclusive: 99 is still rank 0 and 100 is rank 1. The cap gives 3, since a
    // rank never exceeds the number of thresholds.
    const struct {
        uint32_t xp;
        uint32_t rank;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {299, 1}, {300, 2}, {600, 3}, {Experience::GetXPCap(), 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Experience::GetRankFromXP(c.xp), c.rank) << c.xp;
    EXPECT_EQ(Experience::GetXPForRank(1), 100u);
    EXPECT_EQ(Experience::GetXPForRank(3), 600u);
    // Rank 0 and a rank past the last entry have no threshold and read as 0.
    EXPECT_EQ(Experience::GetXPForRank(0), 0u);
    EXPECT_EQ(Experience::GetXPForRank(4), 0u);
    Experience::SetLevelUpTable(Array<uint32_t>());
    EXPECT_EQ(Experience::GetRankFromXP(1000), 0u);
}

// Exactly one argument; a negative XP compares as a large unsigned value.
TEST_F(ExperienceTable, ScriptFunctions) {
    // 350 lies between 300 and 600, hence rank 2; -1 lands above 600, hence rank 3.
    ExpectResults({{"return game.getXPforRank(2)", "300"},
                   {"return game.getXPforRank(0)", "0"},
                   {"return game.getXPforRank(9)", "0"},
                   {"return game.getRankfromXP(350)", "2"},
                   {"return game.getRankfromXP(-1)", "3"},
                   {"return game.getRankfromXP()", ""},
                   {"return game.getXPforRank(1, 2)", ""}});
}

// The table and the global lookup come from the data; either stays empty
// when its resource is missing.
class GameDataRecords : public test::RsFixture {
protected:
    void TearDown() override {
        LootLookup::DestroyGlobal();
        Experience::SetLevelUpTable(Array<uint32_t>());
        RsFixture::TearDown();
    }
};

TEST_F(GameDataRecords, LoadFromTheirResources) {
    // The item entry carries no data; it gives the lookup's reference a name to resolve.
    ASSERT_NE(AddFile("game.pack", {{kExperienceResource, &Experience::StaticRsDescriptor(),
                                     Munged("Experience { LevelUps = [10, 20]; }")},
                                    {kMasterLootLookup, &LootLookup::StaticRsDescriptor(),
                                     Munged(R"(LootLookup { LootIDs = { 7 = "Items/Heads/Veteran.MItem"; }; })")},
                                    {"Items/Heads/Veteran.MItem", &MechItem::StaticRsDescriptor(), ""}}),
              nullptr);
    EXPECT_TRUE(Experience::LoadLevelUpTable());
    EXPECT_EQ(Experience::GetXPForRank(2), 20u);

    EXPECT_FALSE(LootLookup::FindItem(7).IsValid());  // no global lookup yet
    LootLookup* global = LootLookup::CreateGlobal();
    ASSERT_NE(global, nullptr);
    // A second call returns the instance that already exists.
    EXPECT_EQ(LootLookup::CreateGlobal(), global);
    EXPECT_STREQ(LootLookup::FindItem(7).GetName(), "Items/Heads/Veteran.MItem");
    EXPECT_FALSE(LootLookup::FindItem(8).IsValid());
}

TEST_F(GameDataRecords, SampleExperienceTableAscends) {
    const std::string text = SampleText("Gameplay/Experience.Xpnce");
    ASSERT_FALSE(text.empty());
    ASSERT_NE(AddFile("game.pack", {{kExperienceResource, &Experience::StaticRsDescriptor(), Munged(text)}}), nullptr);
    ASSERT_TRUE(Experience::LoadLevelUpTable());
    const Array<uint32_t>& table = Experience::LevelUpTable();
    // On an empty table Count() - 1 below would wrap around, so the test must stop here.
    ASSERT_FALSE(table.IsEmpty());
    for (uint32_t i = 1; i < table.Count(); ++i)
        EXPECT_LT(table[i - 1], table[i]) << i;
    // After the loop the last entry is the largest; a cap below it would put the top rank out of
    // reach.
    EXPECT_LE(table[table.Count() - 1], Experience::GetXPCap());
    // A new player reaches the least rank an item asks by default, or the
    // mech bay could fit and sell nothing before a first mission.
    EXPECT_GE(Experience::GetRankFromXP(0), MechItem{}.minLevel);
}

TEST_F(GameDataRecords, MissingResourcesLeaveEmptyTables) {
    // The old entry shows that a failed load clears the table instead of keeping what was there.
    Array<uint32_t> stale;
    stale.PushBack(5);
    Experience::SetLevelUpTable(stale);
    EXPECT_FALSE(Experience::LoadLevelUpTable());
    EXPECT_EQ(Experience::LevelUpTable().Count(), 0u);
    ASSERT_NE(LootLookup::CreateGlobal(), nullptr);
    EXPECT_EQ(LootLookup::Global()->lootIDs.Count(), 0u);
}

}  // namespace
}  // namespace Yx

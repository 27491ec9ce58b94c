/*
 * Checks how a regiment's statistic totals become challenge levels, and how newly reached levels
 * pay out credits, items and experience. Small tables with known amounts are installed for the
 * regimental and the personal challenges; a test sets a total, calls AwardLevels and reads what
 * the recording profile and the cash hook received. The same tables also serve the reward queries
 * and the script functions. The tables are shared by the whole program, so the tests clear them at
 * their end. A last test loads the sample tables and checks that their amounts rise.
 */
#include "profile/regiment_challenges.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/mechs/data/war_chest.h"
#include "object/reflection/enum_registry.h"
#include "object/script/script_engine_library.h"
#include "object/script/script_test_support.h"
#include "profile/recording_profile.h"
#include "profile/regiment_manager.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Global because the war chest hook is a plain function that carries no state of its own. SetUp
// clears it, so amounts from an earlier test don't count.
std::vector<float> g_cashFed;
void RecordCash(float amount) { g_cashFed.push_back(amount); }

// Without an item name mechReward stays as constructed, which makes a level of cash and experience
// alone.
RegimentChallengeReward Level(uint32_t amount, uint32_t cash, uint32_t xp, const char* item = nullptr) {
    RegimentChallengeReward reward;
    reward.rewardedAmount = amount;
    reward.cashReward = cash;
    reward.xpReward = xp;
    if (item != nullptr)
        reward.mechReward = MechItemRef::Resolve(item);
    return reward;
}

// Player kills: 10, 50 (item 41) and 100; scrap: 100. The personal table
// has one level of 5 kills. The tables are put back empty at the end.
class ChallengeTest : public test::ScriptFixtureOn<test::RsFixture> {
protected:
    void SetUp() override {
        ScriptFixtureOn::SetUp();
        ASSERT_NE(AddFile("items.pack", {{"Items/A.MItem", &MechItem::StaticRsDescriptor(),
                                          test::Munged("MechItem { LootID = 41; Power = 2.5; SlotCount = 2; }")}}),
                  nullptr);
        RegimentChallengeTab regimental;
        Array<RegimentChallengeReward>& kills = regimental.challenges[kRCST_PlayerKills].rewardLevels;
        kills.PushBack(Level(10, 100, 0));
        kills.PushBack(Level(50, 200, 30, "Items/A.MItem"));
        kills.PushBack(Level(100, 300, 40));
        regimental.challenges[kRCST_ScrapCollected].rewardLevels.PushBack(Level(100, 5, 0));
        SetRegimentChallengeTable(false, regimental);
        RegimentChallengeTab personal;
        personal.challenges[kRCST_PlayerKills].rewardLevels.PushBack(Level(5, 7, 0));
        SetRegimentChallengeTable(true, personal);
        // The earlier hooks are kept so that TearDown can put them back; just the cash hook is
        // replaced by a recorder.
        m_hooks = SetWarChestHooks({nullptr, &RecordCash});
        g_cashFed.clear();
    }
    void TearDown() override {
        SetWarChestHooks(m_hooks);
        SetRegimentChallengeTable(false, RegimentChallengeTab());
        SetRegimentChallengeTable(true, RegimentChallengeTab());
        ScriptFixtureOn::TearDown();
    }

    // Scrap is the one statistic kept as a float, so it sits in floatStats[0] and not in intStats
    // under its own enumerator.
    static RegimentStats Total(uint32_t kills, float scrap = 0.0f) {
        RegimentStats total;
        total.intStats[kRCST_PlayerKills] = kills;
        total.floatStats[0] = scrap;
        return total;
    }

    test::RecordingProfile profile;
    // The same object that the profile hands out from Regiment(), so what a test sets here is what
    // the script functions read.
    RegimentManager& regiment = profile.regiment;

private:
    WarChestHooks m_hooks;
};

TEST_F(ChallengeTest, LevelsCountTheLeadingAmountsReached) {
    struct Case {
        uint32_t kills;
        float scrap;
        uint32_t killLevel;
        uint32_t scrapLevel;
    };
    // An amount counts as reached when equalled: 49 kills pass just the 10, 50 pass two levels.
    // Scrap is rounded to the nearest whole before the comparison, so 99.4 misses the 100 and 99.5
    // makes it. A value too large for 32 bits still reaches the level, and a negative one reaches
    // none.
    const Case cases[] = {
        {49, 99.4f, 1, 0}, {50, 99.5f, 2, 1}, {100, 0.0f, 3, 0}, {150, 1e12f, 3, 1}, {0, -3.0f, 0, 0},
    };
    for (const Case& c : cases) {
        const auto levels = RegimentManager::ComputeLevels(RegimentChallengeTable(false), Total(c.kills, c.scrap));
        EXPECT_EQ(levels[kRCST_PlayerKills], c.killLevel) << c.kills;
        EXPECT_EQ(levels[kRCST_ScrapCollected], c.scrapLevel) << c.scrap;
        EXPECT_EQ(levels[kRCST_MGKills], 0u);  // an empty challenge
    }
}

TEST_F(ChallengeTest, LevelsReachedAtOnceAreEachGrantedOnceInOrder) {
    // 120 kills pass 10, 50 and 100 in one go, so the credits are 100 + 200 + 300 = 600. The first
    // level carries no experience and makes no grant of 0, which leaves 30 and 40.
    regiment.playerTotal = Total(120);
    regiment.AwardLevels(false);
    EXPECT_EQ(profile.chest.credits, 600u);
    EXPECT_EQ(g_cashFed, (std::vector<float>{100, 200, 300}));  // every reward feeds the cash achievement
    ASSERT_EQ(profile.chest.items.Count(), 1u);
    EXPECT_EQ(profile.chest.items[0].item, 41);
    EXPECT_TRUE(profile.chest.items[0].unread);
    EXPECT_EQ(profile.experience, (std::vector<uint32_t>{30, 40}));
    EXPECT_EQ(regiment.levelsAwarded[kRCST_PlayerKills], 3u);

    // The awarded count is already 3 and the total still reaches three levels, so a second call
    // pays nothing.
    regiment.AwardLevels(false);
    EXPECT_EQ(profile.chest.credits, 600u);
    EXPECT_EQ(profile.experience.size(), 2u);

    // The personal table with the personal total and counts.
    regiment.playerPersonalTotal = Total(5);
    // Five personal kills reach the one personal level, worth 7: 600 + 7 = 607. The personal count
    // is separate, so the three regimental levels don't hold it back.
    regiment.AwardLevels(true);
    EXPECT_EQ(profile.chest.credits, 607u);
    EXPECT_EQ(regiment.personalLevelsAwarded[kRCST_PlayerKills], 1u);
}

TEST_F(ChallengeTest, ALoadedCountOfTwoGrantsOnlyTheThirdLevel) {
    // Stands for a count that was saved earlier. 100 kills reach three levels, and granting starts
    // after the second, so the item of the 50-kill level isn't given again.
    regiment.levelsAwarded[kRCST_PlayerKills] = 2;
    regiment.playerTotal = Total(100);
    regiment.AwardLevels(false);
    EXPECT_EQ(profile.chest.credits, 300u);
    EXPECT_EQ(profile.experience, std::vector<uint32_t>{40});
    EXPECT_TRUE(profile.chest.items.IsEmpty());
}

TEST_F(ChallengeTest, WithoutAProfileOrItsRecordLevelsCountButNothingIsGranted) {
    // The counts move even when nothing can be paid: 60 kills give 2 with the record absent, then
    // 100 give 3 with no active profile. As granting starts from the count, these levels are not
    // paid by a later call either.
    profile.hasRecord = false;
    regiment.playerTotal = Total(60);
    regiment.AwardLevels(false);
    EXPECT_EQ(regiment.levelsAwarded[kRCST_PlayerKills], 2u);
    GameProfile* previous = GameProfile::SetLocal(nullptr);
    regiment.playerTotal = Total(100);
    regiment.AwardLevels(false);
    GameProfile::SetLocal(previous);
    EXPECT_EQ(regiment.levelsAwarded[kRCST_PlayerKills], 3u);
    EXPECT_EQ(profile.chest.credits, 0u);
    EXPECT_TRUE(profile.experience.empty());
    EXPECT_TRUE(g_cashFed.empty());
}

TEST_F(ChallengeTest, RewardQueriesStayWithinTheTables) {
    MechItemRef mech;
    // Preset to a value no level holds, so the zeros expected after a failed query show that the
    // outputs were written and not just left alone. The item is cleared in the same way.
    uint32_t xp = 9;
    uint32_t cash = 9;
    // Levels are indexed from 0, so 1 is the 50-kill level.
    EXPECT_TRUE(RegimentManager::GetChallengeReward(1, false, kRCST_PlayerKills, mech, xp, cash));
    EXPECT_STREQ(mech.GetName(), "Items/A.MItem");
    EXPECT_EQ(xp, 30u);
    EXPECT_EQ(cash, 200u);
    // One step past each end: level 3 of a challenge with three levels, statistic 12 of twelve,
    // and -1 for both.
    for (const auto& [level, statistic] : {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, 12}, std::pair{0, -1}}) {
        EXPECT_FALSE(RegimentManager::GetChallengeReward(level, false, statistic, mech, xp, cash));
        EXPECT_FALSE(mech.IsValid());
        EXPECT_EQ(xp + cash, 0u);
    }
    EXPECT_EQ(RegimentManager::GetRewardTable(true)[kRCST_PlayerKills].Count(), 1u);
}

TEST_F(ChallengeTest, ScriptFunctionsReadTheRegimentAndTheTables) {
    // The names must be registered before they are set as script globals; the scripts below use
    // kRCST_ScrapCollected and kRCST_PlayerKills as plain names.
    RegisterRegimentChallengeStatisticTypeEnum();
    SetEnumGlobals(L);
    regiment.regiment.PushBack(RegimentStats(0x0110000000000201ull));
    regiment.regiment[0].intStats[kRCST_PlayerKills] = 3;
    regiment.regiment[0].floatStats[0] = 2.9f;
    regiment.playerTotal = Total(60);
    // Kept in a named string because the expectations below hold pointers into it.
    const std::string zeros = "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
    // Twelve values come back in statistic order with scrap last, cut to a whole number: 2.9 gives
    // 2, unlike the rounding used for levels. A bad member index gives zeros, while a missing
    // argument gives no values. Ranks are computed from the totals, so 60 kills give 2 although
    // nothing was awarded. The rank amounts end with a 0. Loot gives the amount and the
    // experience, then the item's fields if the level has an item: 50, 30, 41 and so on, against
    // 10, 0.
    ExpectResults({
        {"return game.GetRegimentStats(0)", "3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2"},
        {"return game.GetRegimentStats(1)", zeros.c_str()},
        {"return game.GetRegimentStats('x')", zeros.c_str()},
        {"return game.GetRegimentStats()", ""},
        {"return game.GetRegimentSize()", "1"},
        {"return game.GetRegimentPlayerLevel(0)", "1"},
        {"return game.GetRegimentPlayerName(0)", ""},
        {"return game.GetRegimentReady()", "true"},
        {"return game.GetRegimentReqState()", "0"},
        {"return game.GetRegimentPlayerTotal()", "60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0"},
        {"return game.GetRegimentPlayerTotal(true)", zeros.c_str()},
        {"return game.GetRegimentPlayerOldTotal(false, 1)", ""},
        {"return game.GetRegimentPlayerRanks()", "2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0"},
        {"return game.GetRegimentPlayerRanks(true)", zeros.c_str()},
        {"return game.GetRegimentPlayerRanks(true, 1)", ""},
        {"return game.GetRegimentRankStat(0)", "10, 50, 100, 0"},
        {"return game.GetRegimentRankStat(kRCST_ScrapCollected)", "100, 0"},
        {"return game.GetRegimentRankStat(0, true)", "5, 0"},
        {"return game.GetRegimentRankStat(12)", "0"},
        {"return game.GetRegimentRankStat()", ""},
        {"return game.GetChallengeLoot(false, 0, 1)", "50, 30, 41, , , 2.5, 2, , "},
        {"return game.GetChallengeLoot(false, kRCST_PlayerKills, 0)", "10, 0"},
        {"return game.GetChallengeLoot(false, 0, 3)", "0, 0"},
        {"return game.GetChallengeLoot(false, 12, 0)", "0, 0"},
        {"return game.GetChallengeLoot(false, 0)", ""},
    });
    // With no active profile the functions still return values of the usual shape, zeros or false,
    // so a script can unpack them. The level stays 1.
    GameProfile* previous = GameProfile::SetLocal(nullptr);
    ExpectResults({
        {"return game.GetRegimentStats(0)", zeros.c_str()},
        {"return game.GetRegimentSize()", "0"},
        {"return game.GetRegimentPlayerLevel(0)", "1"},
        {"return game.GetRegimentPlayerName(0)", ""},
        {"return game.GetRegimentReady()", "false"},
        {"return game.GetRegimentPlayerRanks()", zeros.c_str()},
    });
    GameProfile::SetLocal(previous);
}

// The sample tables load through the resource system when the regiment
// initialises.
class SampleChallengeTables : public test::RsFixture {};

TEST_F(SampleChallengeTables, LoadThroughTheResourceSystem) {
    RegisterRegimentChallengeStatisticTypeEnum();
    // The items the tables name (their loads are not needed here).
    std::vector<RsMemFile::Entry> entries;
    for (const char* item : {"Gun_Rattler", "Gun_Scatter", "Gun_Longbow", "Turret_Picket"})
        entries.push_back({std::string("Gameplay/Items/") + item + ".MItem", &MechItem::StaticRsDescriptor(), ""});
    for (const char* name : {kRegimentalChallengesName, kPersonalChallengesName}) {
        const std::string text = test::SampleText(name);
        ASSERT_FALSE(text.empty()) << name;
        entries.push_back({name, &RegimentChallengeTab::StaticRsDescriptor(), test::Munged(text)});
    }
    ASSERT_NE(AddFile("challenges.pack", entries), nullptr);
    RegimentManager regiment;
    // Init fills the shared tables that RegimentChallengeTable reads below; no profile is active
    // or needed for it.
    regiment.Init();
    for (const bool personal : {false, true}) {
        for (uint32_t i = 0; i < kRCST_Num; ++i) {
            const Array<RegimentChallengeReward>& levels = RegimentChallengeTable(personal)[i];
            ASSERT_GE(levels.Count(), 2u) << i;
            // The amounts must rise strictly because levels are counted from the front up to the
            // first amount not reached: a smaller amount behind a larger one would stay hidden
            // until the larger was passed.
            for (uint32_t k = 1; k < levels.Count(); ++k)
                EXPECT_LT(levels[k - 1].rewardedAmount, levels[k].rewardedAmount) << i;
        }
    }
    // This fixture has no TearDown of its own, so the shared tables are emptied here for the tests
    // that follow.
    SetRegimentChallengeTable(false, RegimentChallengeTab());
    SetRegimentChallengeTable(true, RegimentChallengeTab());
}

}  // namespace
}  // namespace Yx

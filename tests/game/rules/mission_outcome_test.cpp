// A mission's end on the mission rules: the medal rule and its numbers, the
// victory line names, the campaign ladder, experience with ranks, medals
// and best waves in the players' progress records, the loot and cash into
// the local war chest, and the boss and survival achievements, in the
// headless runner with a defense target whose health the test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/experience.h"
#include "game/rules/data/loot_table.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/test_spawn_doubles.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"
#include "object/reflection/enum_registry.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/data/achievement_ids.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// ---- The rules of numbers.

// Gold 95 and Silver 120 as seconds of a boss fight, or as percents of HQ
// health without one; truncated, never rounded; times beyond uint32_t and
// NaN safe.
TEST(MissionMedal, TruncatedTimesAndPercents) {
    RulesMissionInfo boss;
    boss.gold = 95;
    boss.silver = 120;
    RulesMissionInfo defense;
    defense.gold = 80;
    defense.silver = 50;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const RulesMissionInfo* mission;
        uint32_t hq;
        float seconds;
        MissionMedalTypes medal;
    } cases[] = {
        {&boss, 0, 95.7f, kMMT_Gold},       {&boss, 0, 96.0f, kMMT_Silver},   {&boss, 0, 120.9f, kMMT_Silver},
        {&boss, 0, 121.0f, kMMT_Bronze},    {&boss, 0, 1e30f, kMMT_Bronze},   {&defense, 80, -1.0f, kMMT_Gold},
        {&defense, 79, -1.0f, kMMT_Silver}, {&defense, 50, nan, kMMT_Silver}, {&defense, 49, 0.0f, kMMT_Bronze},
        {nullptr, 100, -1.0f, kMMT_None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeMedal(c.hq, c.mission, c.seconds), c.medal) << c.hq << " " << c.seconds;
}

TEST(MissionMedal, HealthPercentTruncatesAndRefusesWhatIsNoNumber) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float fraction;
        uint32_t percent;
    } cases[] = {{0.499f, 49}, {1.0f, 100}, {0.0f, 0}, {-0.5f, 0}, {std::nanf(""), 0}, {inf, 0}, {-inf, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(HealthPercent(c.fraction), c.percent) << c.fraction;
}

// One line per mission kind up to the cannon escort; none for the Mars boss,
// the unset value or anything beyond.
TEST(MissionMedal, VictoryLineNames) {
    const char* const expected[] = {
        "EuropeBeachVictory",    "EuropeAirfieldVictory",    "EuropeRailwayVictory",  "EuropeRefineryVictory",
        "EuropeBossVictory",     "AfricaOasisVictory",       "AfricaHospitalVictory", "AfricaDockVictory",
        "AfricaSinkholeVictory", "AfricaBossVictory",        "PacificVillageVictory", "PacificPowerPlantVictory",
        "PacificDryDockVictory", "PacificVolcanoVictory",    "PacificBossVictory",    "SwampVictory",
        "MarsLandingVictory",    "DecoyVictory",             "CannonEscortVictory",
    };
    for (int32_t type = kCM_Beach; type <= kCM_CannonEscort; ++type)
        EXPECT_STREQ(VictoryLineName(type), expected[type]) << type;
    for (const int32_t none : {int32_t(kCM_MarsBoss), int32_t(kCM_Any), int32_t(kCM_Num), 1000})
        EXPECT_EQ(VictoryLineName(none), nullptr) << none;
}

// The ladder the lowest campaign medal unlocks: gold unlocks gold, silver
// and bronze.
TEST(MissionMedal, CampaignLadder) {
    int32_t unlocks[3] = {};
    ASSERT_EQ(CampaignMedalAchievements(kMMT_Gold, unlocks), 3u);
    EXPECT_EQ(std::vector<int32_t>(unlocks, unlocks + 3),
              (std::vector<int32_t>{kACHV_PROG_GOLD, kACHV_PROG_SILVER, kACHV_PROG_BRONZE}));
    ASSERT_EQ(CampaignMedalAchievements(kMMT_Silver, unlocks), 2u);
    EXPECT_EQ(unlocks[0], kACHV_PROG_SILVER);
    EXPECT_EQ(CampaignMedalAchievements(kMMT_Bronze, unlocks), 1u);
    EXPECT_EQ(CampaignMedalAchievements(kMMT_None, unlocks), 0u);
    // The key keeps the mission id's low 16 bits only.
    EXPECT_EQ(MissionKey(3, 0x12345u), 0x32345u);
}

TEST(MissionMedal, EnumerationsByName) {
    RegisterMissionMedalTypesEnum();
    RegisterChatterEnums();
    const struct {
        const std::type_info& type;
        const char* name;
        int32_t value;
    } cases[] = {{typeid(MissionMedalTypes), "kMMT_Gold", 3},
                 {typeid(ChatterMission), "kCM_Any", -1},
                 {typeid(ChatterMission), "kCM_MarsBoss", 19},
                 {typeid(ChatterTheaterType), "kCTT_Any", -1},
                 {typeid(ChatterTheaterType), "kCTT_MarsBoss", 7}};
    for (const auto& c : cases) {
        int32_t value = 0;
        ASSERT_TRUE(EnumRegistry::FindValue(c.type, c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

// ---- The awards in a running mission.

// The runner's level as level 1 with mission 2 (XP 100, gold 80 %, silver
// 50 %); the campaign is that mission alone.
class OutcomeLevelList : public RecordingLevelList {
public:
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        level.levelId = levelId;
        level.missionIds.Clear();
        level.missionIds.PushBack(2);
        return levelId == 1;
    }
    uint32_t LevelCount() const override { return 1; }
    uint32_t LevelIdAt(uint32_t index) const override { return index == 0 ? 1 : 0; }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& info) const override {
        if (levelId != 1 || missionId != 2)
            return false;
        info = mission;
        return true;
    }
    RulesMissionInfo mission;
};

constexpr uint32_t kOutcomeKey = MissionKey(1, 2);

class MissionOutcome : public GameScriptFixtureOn<SpawnFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn<SpawnFixture>::SetUp();
        AddWaves("Waves", "SpawnManagerAttributes { }");
        levels.levelPath = kLevelName;
        levels.mission.missionId = 2;
        levels.mission.xpValue = 100;
        levels.mission.gold = 80;
        levels.mission.silver = 50;
        m_previousLevels = SetRulesLevelList(&levels);
        m_previousTable = Experience::LevelUpTable();
        Array<uint32_t> table;
        for (const uint32_t threshold : {50u, 100u, 1000u})
            table.PushBack(threshold);
        Experience::SetLevelUpTable(table);
    }
    void TearDown() override {
        Experience::SetLevelUpTable(m_previousTable);
        SetRulesLevelList(m_previousLevels);
        GameScriptFixtureOn<SpawnFixture>::TearDown();
    }
    // A mission of players on level 1, mission 2, each with a progress
    // record; the HQ at health of 100.
    VantorRules& Start(int32_t players, float health = 100.0f) {
        EXPECT_NE(StartDefense(players, "Waves", 5), nullptr);
        SetupData& setup = GetCurrentGameSession()->Setup();
        setup.Game().mapID = 1;
        setup.Game().missionID = 2;
        for (PlayerSetupData& player : setup.Players())
            player.EnsureExtended();
        SpawnTestHealth::Of(*target)->health = health;
        Manager().SetTutorialTarget(target);  // the HQ is the one defense target
        return *Mission();
    }
    ExtendedOxilProfileData& Record(int32_t player) {
        return *ExtendedOxilProfileData::Ensure(GetCurrentGameSession()->Setup().Players()[uint32_t(player)]);
    }
    template <class T>
    static T GameStat(const char* name) {
        T value{};
        EXPECT_TRUE(StatStore::Game().Get(Name::Intern(name), value)) << name;
        return value;
    }
    template <class T>
    static T PlayerStat(int32_t player, const char* name) {
        T value{};
        const StatTable* table = PlayerStats(player);
        EXPECT_TRUE(table != nullptr && table->Get(Name::Intern(name), value)) << name;
        return value;
    }
    template <typename V>
    static uint32_t Stored(const HashTable<uint32_t, V>& table) {
        const V* value = table.Find(kOutcomeKey);
        return value != nullptr ? uint32_t(*value) : 0xdeadu;
    }
    // The achievements the profile double was asked for, in order.
    static std::vector<std::string> Unlocks() {
        std::vector<std::string> unlocks;
        for (const std::string& call : ServiceCalls())
            if (call.rfind("GameProfile::UnlockAchievement", 0) == 0)
                unlocks.push_back(call.substr(call.rfind(' ') + 1));
        return unlocks;
    }
    std::string Run(const std::string& code) { return GameScriptFixtureOn<SpawnFixture>::Run(code.c_str()); }

    OutcomeLevelList levels;

private:
    const RulesLevelList* m_previousLevels = nullptr;
    Array<uint32_t> m_previousTable;
};

// Experience cut at the cap, the rank walk, the medal and best wave kept
// when better, firstTimeWin for the local player only, and the game-wide
// statistics of the last player.
TEST_F(MissionOutcome, ExperienceRanksMedalsAndBestWaves) {
    VantorRules& rules = Start(2, 49.9f);
    ExtendedOxilProfileData& veteran = Record(0);
    veteran.xp = Experience::GetXPCap() - 10;
    veteran.gates.Set(kOutcomeKey, kMMT_Gold);
    veteran.wavesCompleted.Set(kOutcomeKey, 7);
    rules.GetSpawnManager().currentWave = 5;
    EXPECT_EQ(Run("game.UpdateExperience()"), "");

    EXPECT_EQ(veteran.xp, Experience::GetXPCap());
    EXPECT_EQ(PlayerStat<uint32_t>(0, "LevelXP"), 10u);
    EXPECT_EQ(PlayerStat<uint32_t>(0, "TotalXP"), Experience::GetXPCap());
    EXPECT_EQ(PlayerStat<uint32_t>(0, "LatestRank"), 3u);
    EXPECT_EQ(PlayerStat<MissionMedalTypes>(0, "Medal"), kMMT_Bronze);
    EXPECT_EQ(Stored(veteran.gates), uint32_t(kMMT_Gold));  // a worse replay keeps gold
    EXPECT_EQ(Stored(veteran.wavesCompleted), 7u);                // and the better wave
    EXPECT_FALSE(rules.firstTimeWin);                        // the local player had a medal

    const ExtendedOxilProfileData& rookie = Record(1);
    EXPECT_EQ(rookie.xp, 100u);
    EXPECT_EQ(PlayerStat<uint32_t>(1, "LatestRank"), 2u);
    EXPECT_EQ(Stored(rookie.gates), uint32_t(kMMT_Bronze));
    EXPECT_EQ(Stored(rookie.wavesCompleted), 4u);

    EXPECT_EQ(GameStat<uint32_t>("HQHealth"), 49u);
    EXPECT_EQ(GameStat<float>("BossTimer"), -1.0f);
    EXPECT_EQ(GameStat<int32_t>("WaveCompleted"), 4);
    EXPECT_FALSE(GameStat<bool>("FirstTimeWin"));

    // A skip to wave 0 stores no best wave (-1 compared unsigned would win
    // for good); the statistic keeps the signed count. A timed boss fight
    // of 40 s is gold, which the rookie now keeps.
    rules.GetSpawnManager().currentWave = 0;
    rules.bossTimer = 40.0f;
    rules.UpdateExperience(1, 2);
    EXPECT_EQ(Stored(veteran.wavesCompleted), 7u);
    EXPECT_EQ(Stored(rookie.wavesCompleted), 4u);
    EXPECT_EQ(GameStat<int32_t>("WaveCompleted"), -1);
    EXPECT_EQ(Stored(rookie.gates), uint32_t(kMMT_Gold));

    // An unknown mission changes nothing.
    rules.UpdateExperience(1, 3);
    EXPECT_EQ(Record(1).xp, 200u);
}

// The local player without a medal for the mission wins for the first time;
// the publish writes the players' starting values.
TEST_F(MissionOutcome, FirstTimeWinAndTheStartingStatistics) {
    VantorRules& rules = Start(2);
    Record(0).xp = 70;
    Record(0).warChest.credits = 30;
    Record(1).gates.Set(kOutcomeKey, kMMT_Silver);
    rules.firstTimeWin = false;
    rules.UpdateExperience(1, 2);
    EXPECT_TRUE(rules.firstTimeWin);
    EXPECT_EQ(GameStat<uint32_t>("HQHealth"), 100u);
    EXPECT_EQ(PlayerStat<MissionMedalTypes>(1, "Medal"), kMMT_Gold);

    rules.PublishSessionStats(GetCurrentGameSession()->Setup());
    EXPECT_EQ(PlayerStat<uint32_t>(0, "InitialXP"), 170u);
    EXPECT_EQ(PlayerStat<uint32_t>(0, "InitialCash"), 30u);
    EXPECT_EQ(PlayerStat<HeadType>(0, "PlayerPilot"), kHDT_None);  // no outfit
    EXPECT_EQ(GameStat<uint32_t>("Mission"), 2u);
}

// Victory loot twice adds the count and the cash twice; the queued tables
// and items and the victory items go into the war chest at the results,
// each unread and copied into "Loot".
TEST_F(MissionOutcome, LootAndCashIntoTheWarChest) {
    ASSERT_NE(AddFile("loot.pak",
                      {{"Items/A.MItem", &MechItem::StaticRsDescriptor(), Munged("MechItem { LootID = 41; }")},
                       {"Items/B.MItem", &MechItem::StaticRsDescriptor(), Munged("MechItem { LootID = 42; }")},
                       {"Items/C.MItem", &MechItem::StaticRsDescriptor(), Munged("MechItem { LootID = 43; }")},
                       {"Gameplay/Loot/M2", &LootTable::StaticRsDescriptor(),
                        Munged(R"(LootTable { Cash = 7; NumLootOnVictory = 2; FirstWinItems = ["Items/B.MItem"];
                                  RandomItems = [<"Items/A.MItem", 1>]; })")},
                       {kLootTablesResource, &LootTableInfo::StaticRsDescriptor(),
                        Munged(R"(LootTableInfo { LootTables = { 1 = MapLoot {
                                  MissionLoot = { 2 = "Gameplay/Loot/M2"; }; }; }; })")}}),
              nullptr);
    RecordingGameProfile profile;
    VantorRules& rules = Start(1);
    const int32_t collected = rules.victoryLootCount;
    EXPECT_EQ(Run("game.AwardVictoryLoot() game.AwardVictoryLoot(1)"), "");
    EXPECT_EQ(rules.victoryLootCount, collected + 4);
    EXPECT_EQ(profile.extended.warChest.credits, 14u);
    EXPECT_EQ(GameStat<int32_t>("CashAward"), 7);
    rules.AwardCash(5);
    EXPECT_EQ(profile.extended.warChest.credits, 19u);
    EXPECT_EQ(GameStat<int32_t>("CashAward"), 5);

    EXPECT_EQ(Run("game.AwardLootFromTable('Gameplay/Loot/M2', 3) game.AwardSpecificLoot('Items/C.MItem', 4) "
                  "game.AwardLootFromTable('', 3) game.AwardSpecificLoot('Items/C.MItem')"),
              "");
    ASSERT_EQ(rules.AwardedLootTables().Count(), 1u);
    ASSERT_EQ(rules.AwardedItems().Count(), 1u);
    rules.firstTimeWin = true;
    rules.GrantLoot();
    // The victory roll: the first-win item, then the one random item; one
    // item of the queued table; the queued item.
    const StatList* loot = StatStore::Game().Find(Name::Intern("Loot"));
    ASSERT_NE(loot, nullptr);
    std::vector<int32_t> ids;
    for (const Any& value : loot->values)
        ids.push_back(value.Get<MechItem>()->lootID);
    EXPECT_EQ(ids, (std::vector<int32_t>{42, 41, 41, 43}));
    const PlayerWarChest& chest = profile.extended.warChest;
    ASSERT_EQ(chest.items.Count(), 3u);
    for (const PlayerWarchestItem& item : chest.items) {
        EXPECT_TRUE(item.unread);
        EXPECT_EQ(item.count, item.item == 41 ? 2 : 1) << item.item;
    }
}

// Without the profile's extended data no cash, no loot and no statistic;
// the rules' own sum still counts the credits.
TEST_F(MissionOutcome, NoProfileNoAwards) {
    VantorRules& rules = Start(1);
    rules.AwardCash(9);
    rules.victoryLootCount = 2;
    rules.GrantLoot();
    EXPECT_EQ(rules.CashAwarded(), 9);
    EXPECT_FALSE(StatStore::Game().Has(Name::Intern("CashAward")));
    EXPECT_FALSE(StatStore::Game().Has(Name::Intern("Loot")));
}

// The boss achievements with their multiplayer twins in a game of two, the
// survival ones, and the script function's range check (0-7).
TEST_F(MissionOutcome, BossAndSurvivalAchievements) {
    RecordingGameProfile profile;
    Start(2);
    const struct {
        const char* call;
        std::vector<std::string> unlocks;
    } cases[] = {
        {"game.SetBossDefeated(0)", {"2", "12"}},
        {"game.SetBossDefeated(1)", {"2", "12"}},
        {"game.SetBossDefeated(3)", {"3", "13"}},
        {"game.SetBossDefeated(5)", {"4", "14"}},
        {"game.SetBossDefeated(6)", {"21"}},
        {"game.SetBossDefeated(7)", {"21"}},
        {"game.SetBossDefeated(8)", {}},
        {"game.SetBossDefeated(-1)", {}},
        {"game.SetBossDefeated()", {}},
        {"game.UnlockSurvivalAchievement(15)", {"22"}},
        {"game.UnlockSurvivalAchievement(17)", {"23"}},
        {"game.UnlockSurvivalAchievement(16)", {}},
    };
    for (const auto& c : cases) {
        ServiceCalls().clear();
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(Unlocks(), c.unlocks) << c.call;
    }
}

}  // namespace
}  // namespace Yx::test

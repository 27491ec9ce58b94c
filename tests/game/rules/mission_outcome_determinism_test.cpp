// A mission of two players won and one lost, played twice in the headless
// runner: the sync traces and the statistics the outcome writes are the
// same each time, and the traces the same again with the other player as
// this machine's (the local player's first-time flag and its profile are
// this machine's alone).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules/mission_outcome.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"

namespace Yx::test {
namespace {

constexpr uint32_t kOutcomeTick = 120;

// The runner's level as level 1 with mission 2.
class DeterminismLevelList : public RecordingLevelList {
public:
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        level.levelId = levelId;
        return levelId == 1;
    }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& info) const override {
        info.missionId = missionId;
        info.xpValue = 250;
        info.gold = 90;
        info.silver = 60;
        return levelId == 1 && missionId == 2;
    }
};

// The values the outcome writes, as text; "Loot" is this machine's.
std::string OutcomeStatistics(uint32_t players) {
    std::string text;
    const auto game = [&](const char* name, auto value) {
        text += name;
        text += StatStore::Game().Get(Name::Intern(name), value) ? "=" + std::to_string(value) + " " : "=? ";
    };
    game("HQHealth", uint32_t(0));
    game("WaveCompleted", int32_t(0));
    game("BossTimer", 0.0f);
    game("FirstTimeWin", false);
    for (uint32_t i = 0; i < players; ++i) {
        const StatTable* table = PlayerStats(int32_t(i));
        uint32_t rank = 0;
        uint32_t total = 0;
        MissionMedalTypes medal = kMMT_None;
        if (table != nullptr) {
            table->Get(Name::Intern("LatestRank"), rank);
            table->Get(Name::Intern("TotalXP"), total);
            table->Get(Name::Intern("Medal"), medal);
        }
        text += "P" + std::to_string(i) + ":" + std::to_string(rank) + "/" + std::to_string(total) + "/" +
                std::to_string(int(medal)) + " ";
    }
    return text;
}

class MissionOutcomeDeterminism : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = SlavePlayer; Parent = BaseEntity; Components = [CoTransform { }, RulesTestMover { }]; "
            "}\n";
        levels.levelPath = kLevelName;
        m_previousLevels = SetRulesLevelList(&levels);
    }
    void TearDown() override {
        SetRulesLevelList(m_previousLevels);
        GameWorldRunner::TearDown();
    }
    // Each game: at its first tick both players get a progress record
    // (player 1 with a silver medal); at kOutcomeTick the experience, the
    // victory loot and the outcome, as the mission script does; the
    // statistics as they stand a tick later.
    void ScriptOutcome(int32_t outcome, std::vector<std::string>& statistics) {
        onTick = [this, outcome, &statistics](uint32_t tick) {
            auto* rules = dynamic_cast<VantorRules*>(Rules());
            GameSession* session = GetCurrentGameSession();
            ASSERT_NE(rules, nullptr);
            ASSERT_NE(session, nullptr);
            if (tick == 1) {
                session->Setup().Game().missionID = 2;
                for (PlayerSetupData& player : session->Setup().Players()) {
                    ExtendedOxilProfileData::Ensure(player)->xp = 40;
                }
                ExtendedOxilProfileData::Of(&session->Setup().Players()[1])->gates.Set(MissionKey(1, 2), kMMT_Silver);
            }
            if (tick == kOutcomeTick) {
                rules->GetSpawnManager().currentWave = 3;
                rules->UpdateExperience(1, 2);
                rules->AwardVictoryLoot();
                rules->ReportOutcomeToProfile(outcome);
                rules->SetOutcome(outcome);
            }
            if (tick == kOutcomeTick + 1)
                statistics.push_back(OutcomeStatistics(rules->PlayerCount()));
        };
    }
    static RunnerSetup TwoPlayers() {
        RunnerSetup setup;
        setup.players = 2;
        setup.mapId = 1;
        setup.rulesClass = "VantorRules";
        return setup;
    }

    DeterminismLevelList levels;

private:
    const RulesLevelList* m_previousLevels = nullptr;
};

TEST_F(MissionOutcomeDeterminism, WonAndLostMissionsPlayAlike) {
    RecordingGameProfile profile;
    for (const int32_t outcome : {int32_t(VantorRules::kOutcome_Won), int32_t(VantorRules::kOutcome_Lost)}) {
        SCOPED_TRACE(outcome);
        std::vector<std::string> statistics;
        ScriptOutcome(outcome, statistics);
        // The exit phase's message ends the match on both plays alike.
        const TwoRuns runs = RunTwice(TwoPlayers(), {}, 400);
        ASSERT_EQ(runs.first.ticksRun, 334u);
        ASSERT_EQ(runs.second.ticksRun, 334u);
        ASSERT_EQ(statistics.size(), 2u);
        EXPECT_EQ(statistics[0], statistics[1]);
        EXPECT_NE(statistics[0].find("P1:0/290/1"), std::string::npos) << statistics[0];
        EXPECT_TRUE(runs.first.trace == runs.second.trace);
        ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
        for (size_t i = 0; i < runs.first.ticks.size(); ++i)
            ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;

        // Player 1 as this machine's: the same rules' lines and the same
        // state every tick (the pads are traced as each peer sent them).
        // The match's end is the host's message, and no host runs here:
        // player 1's game plays on, alike as far as the host's went.
        LocalProfile other;
        other.localPlayer = 1;
        RunnerSetup second = TwoPlayers();
        second.profile = other;
        const RunResult otherLocal = Run(second, {}, 400);
        const std::vector<std::string> hostLines = TraceLinesOf(runs.first.trace, "VantorRules");
        std::vector<std::string> joinerLines = TraceLinesOf(otherLocal.trace, "VantorRules");
        ASSERT_GE(joinerLines.size(), hostLines.size());
        joinerLines.resize(hostLines.size());
        EXPECT_EQ(hostLines, joinerLines);
        ASSERT_GE(otherLocal.ticks.size(), runs.first.ticks.size());
        for (size_t i = 0; i < runs.first.ticks.size(); ++i)
            ASSERT_EQ(runs.first.ticks[i].checksum, otherLocal.ticks[i].checksum) << "tick " << i;
    }
}

}  // namespace
}  // namespace Yx::test

// Two runs of one game in this process trace alike: players made by the
// rules from the set-up (two humans, one active AI) at starts of a set drawn
// from SimRandom, moved by scripted pads; and the pair cache filled past its
// bound every game, pruning the same entries both times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "sim/world_type.h"

namespace Yx {

// Player rules that store a run of pair answers each tick and trace the
// cache's count; at the game's end they note which keys are still held.
class PairCacheTestRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(PairCacheTestRules)
public:
    static constexpr uint32_t kKeysPerTick = 64;
    // The kept keys of every game, as a list of flags folded into words.
    static std::vector<std::vector<uint32_t>> keptByGame;

    static uint64_t KeyOf(uint32_t n) {
        const vec3 a(3.0f * float(n % 64), 3.0f * float((n / 64) % 64), 3.0f * float(n / 4096));
        return PairResultCache::MakeKey(a, a + vec3(3.0f, 0.0f, 0.0f)) | (n & 1);
    }

    void OnTick(float dt) override {
        for (uint32_t i = 0; i < kKeysPerTick; ++i)
            StorePairResult(KeyOf(m_stored++));
        WriteSyncTraceHexLine(EntityWorld::Get(WORLD_Game), "PairCache count", PairCache().Count());
        GameRules::OnTick(dt);
    }
    void OnGameEnding() override {
        std::vector<uint32_t> kept((m_stored + 31) / 32, 0);
        for (uint32_t n = 0; n < m_stored; ++n)
            if (PairCache().Contains(KeyOf(n)))
                kept[n / 32] |= 1u << (n % 32);
        keptByGame.push_back(kept);
    }

private:
    uint32_t m_stored = 0;
};

YX_RTTI_DEFINE(PairCacheTestRules, test::PlayerTestRules)
std::vector<std::vector<uint32_t>> PairCacheTestRules::keptByGame;

namespace {

using test::ButtonBit;
using test::InputScript;
using test::PlayerTestRules;
using test::RunnerSetup;
using test::TraceLinesOf;

class GameRulesDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = test::kRulesTestPrototypes;
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::config.starts = {
            {-1, 1, vec3(10, 0, 0)}, {-1, 1, vec3(12, 0, 0)}, {-1, 2, vec3(-10, 0, 0)}, {-1, 2, vec3(-12, 0, 0)}};
        PlayerTestRules::created.clear();
        PairCacheTestRules::keptByGame.clear();
    }

    static RunnerSetup Setup(const char* rules) {
        RunnerSetup setup;
        setup.players = 2;
        setup.teams = {0, 0};
        setup.aiTeams = {1};
        setup.randomSeed = 29;
        setup.rulesClass = rules;
        return setup;
    }

    test::TestPlayerSeams seams;
};

TEST_F(GameRulesDeterminism, TwoRunsOfTwoHumansAndAnAiTraceAlikeOverThreeHundredTicks) {
    InputScript inputs;
    for (uint32_t tick = 8; tick < 300; tick += 23)
        inputs.push_back(
            {tick, int32_t(tick % 2), ButtonBit(kButton_A), 0, 0, {{int8_t(60 - tick % 120), 40}, {0, 0}}});
    const test::TwoRuns runs = RunTwice(Setup("PlayerTestRules"), inputs, 300);
    ASSERT_TRUE(runs.first.levelLoaded);
    EXPECT_EQ(runs.first.ticksRun, 300u);
    EXPECT_EQ(runs.second.ticksRun, 300u);
    // Three movers, one line each per tick: the AI's entity is simulated too.
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "RulesTestMover").size(), 900u);
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, "About to Update NavigationSystem").empty());
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    EXPECT_EQ(runs.first.calls, runs.second.calls);
    // Both games created the same players at the same starts.
    ASSERT_EQ(PlayerTestRules::created.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(PlayerTestRules::created[i].position, PlayerTestRules::created[i + 3].position);
        EXPECT_EQ(PlayerTestRules::created[i].teamSlot, PlayerTestRules::created[i + 3].teamSlot);
    }
    EXPECT_NE(PlayerTestRules::created[0].position, PlayerTestRules::created[1].position);
}

// The cache starts empty in every game, and filled past its bound it is
// pruned by the Game world's generator: the same entries go in both runs.
TEST_F(GameRulesDeterminism, ThePairCacheIsPrunedAlikeInTwoRuns) {
    {
        GameRules rules;
        EXPECT_EQ(rules.PairCache().Count(), 0u);
    }
    const test::TwoRuns runs = RunTwice(Setup("PairCacheTestRules"), {}, 160);
    ASSERT_EQ(runs.first.ticksRun, 160u);
    const std::vector<std::string> counts = TraceLinesOf(runs.first.trace, "PairCache count");
    EXPECT_EQ(counts, TraceLinesOf(runs.second.trace, "PairCache count"));
    // The first game's first count: the cache was empty when it began.
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), "PairCache count 0x00000040 ");
    // It reached its bound and was pruned.
    const std::string full = "PairCache count 0x00001BFF ";
    size_t firstFull = 0;
    while (firstFull < counts.size() && counts[firstFull] != full)
        ++firstFull;
    ASSERT_LT(firstFull + 1, counts.size());
    EXPECT_NE(counts[firstFull + 1], full);
    ASSERT_EQ(PairCacheTestRules::keptByGame.size(), 2u);
    EXPECT_EQ(PairCacheTestRules::keptByGame[0], PairCacheTestRules::keptByGame[1]);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
}

// An entry stored in a game is gone once its level unloaded and the next
// one loaded.
TEST_F(GameRulesDeterminism, ThePairCacheIsEmptiedWhenTheLevelUnloads) {
    ASSERT_TRUE(StartGame(Setup("PlayerTestRules")));
    const uint64_t key = PairResultCache::MakeKey(vec3(0, 0, 0), vec3(6, 0, 0)) | 1;
    ASSERT_TRUE(Rules()->StorePairResult(key));
    EXPECT_EQ(GameRules::CurrentPairCache(), &Rules()->PairCache());
    EXPECT_EQ(GameRules::CurrentPairCache()->Lookup(vec3(0, 0, 0), vec3(6, 0, 0)), 1);
    Rules()->UnloadLevel();
    ASSERT_TRUE(Rules()->LoadLevel(String(kLevelName), false));
    EXPECT_FALSE(Rules()->PairCache().Contains(key));
    EXPECT_EQ(Rules()->PairCache().Count(), 0u);
    EndGame();
    EXPECT_EQ(GameRules::CurrentPairCache(), nullptr);
}

}  // namespace
}  // namespace Yx

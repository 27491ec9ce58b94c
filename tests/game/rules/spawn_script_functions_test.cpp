// The spawn manager's script functions on a mission-rules game: argument
// counts, what each changes, the edge cases of the delays, the wave skip,
// the counted registration, and arguments outside their ranges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effects/co_effect.h"
#include "game/rules/spawn_event.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_spawn_doubles.h"
#include "object/entity/entity.h"
#include "support/script_names.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

class SpawnScriptFunctions : public GameScriptFixtureOn<SpawnFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn<SpawnFixture>::SetUp();
        AddWaves("Waves", WaveText());
    }
    SpawnManager& Start() {
        SpawnManager* manager = StartDefense(1, "Waves", 5);
        EXPECT_NE(manager, nullptr);
        return *manager;
    }
    std::string Run(const std::string& code) { return GameScriptFixtureOn<SpawnFixture>::Run(code.c_str()); }
};

TEST(ScriptNamesOfOwner, GameRulesRegistersTheSpawnManagerFunctions) {
    for (const char* name : {"EnableSpawnManager", "SkipToWave", "CompleteDefenseMission", "GetNumActivePlayers",
                             "SetOverrideDesiredIntensity", "AddSpawnEventWaveRange"})
        EXPECT_TRUE(IsScriptNameRegistered({"game", name, "game/rules", "", 0})) << name;
}

// Without mission rules the readers answer false, 0 or "" (the player
// count 1) and the others do nothing.
TEST_F(SpawnScriptFunctions, WithoutMissionRules) {
    EXPECT_EQ(Run("return game.IsSpawnManagerEnabled(), game.GetCurrentWave(), "
                  "game.GetNameOfDestroyedDefenseTarget() == '', game.GetNumActivePlayers(), "
                  "game.GetSpawnManagerDefenseTarget()"),
              "false, 0, true, 1, nil");
    EXPECT_EQ(Run("game.SkipToWave(3) game.CompleteDefenseMission() game.SetSpawnManagerToDefenseConfig()"), "");
}

// Readers by argument count: the flag readers take any count, the others
// exactly theirs.
TEST_F(SpawnScriptFunctions, ReadersByArgumentCount) {
    Start();
    const struct {
        const char* function;
        std::vector<std::string> results;
    } cases[] = {
        {"game.IsSpawnManagerEnabled", {"true", "true", "true"}},
        {"game.IsSpawnManagerIntensityShowing", {"false", "false"}},
        {"game.AreSpawnManagerEventsAllowed", {"true", "true"}},
        {"game.GetCurrentWave", {"1", ""}},
        {"game.GetNumActivePlayers", {"1", ""}},
        {"game.GetNameOfDestroyedDefenseTarget", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallWithArgumentCounts(c.function, c.results.size() - 1), c.results) << c.function;
    EXPECT_EQ(Run("return game.GetSpawnManagerDefenseTarget() ~= nil"), "true");
}

// Each changing function with its exact count changes the manager, with
// another count nothing.
TEST_F(SpawnScriptFunctions, SettersTakeExactlyTheirArguments) {
    SpawnManager& manager = Start();
    const struct {
        const char* wrongCount;
        const char* call;
        std::function<bool(const SpawnManager&)> changed;
    } cases[] = {
        {"game.EnableSpawnManager()", "game.EnableSpawnManager(nil)", [](const auto& m) { return !m.enabled; }},
        {"game.PauseSpawnManager(1, 2)", "game.PauseSpawnManager(0)", [](const auto& m) { return m.paused; }},
        {"game.ShowSpawnManagerIntensity()", "game.ShowSpawnManagerIntensity('yes')",
         [](const auto& m) { return m.showIntensity; }},
        {"game.AllowSpawnManagerEvents()", "game.AllowSpawnManagerEvents(false)",
         [](const auto& m) { return !m.eventsAllowed; }},
        {"game.SetSpawnManagerWaveCount(1, 2)", "game.SetSpawnManagerWaveCount(7.9)",
         [](const auto& m) { return m.waveCount == 7 && m.currentWave == 1; }},
        {"game.SetSpawnManagerToBossConfig(1)", "game.SetSpawnManagerToBossConfig()",
         [](const auto& m) { return m.configuration == SpawnManager::kConfig_Boss && !m.enabled; }},
        {"game.SetSpawnManagerToTutorialConfig(1)", "game.SetSpawnManagerToTutorialConfig()",
         [](const auto& m) { return m.configuration == SpawnManager::kConfig_Tutorial && !m.enabled; }},
        {"game.SetDefenseTargetAnnotationOffset(0, 1, 2)", "game.SetDefenseTargetAnnotationOffset(0, 1, 2, 3)",
         [](const auto& m) { return m.defenseTargets[0].annotationOffset == vec3(1.0f, 2.0f, 3.0f); }},
        {"game.SetOverrideDesiredIntensity()", "game.SetOverrideDesiredIntensity(20)",
         [](const auto& m) { return m.overrideIntensity == 20.0f; }},
        {"game.InitializeSpawnManager()", "game.InitializeSpawnManager(0)",
         [](const auto& m) { return m.waveCount == 0 && m.overrideIntensity == 20.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Run(c.wrongCount), "");
        EXPECT_FALSE(c.changed(manager));
        EXPECT_EQ(Run(c.call), "");
        EXPECT_TRUE(c.changed(manager));
    }
}

// The delays of a wave range: 150 and 450 by default, a missing one
// replaced alone, a maximum below the minimum taken as equal.
TEST_F(SpawnScriptFunctions, EventWaveRangesAndTheirDelays) {
    SpawnManager& manager = Start();
    EXPECT_EQ(Run("game.AddSpawnEventWaveRange(3) game.AddSpawnEventWaveRange(3, 5) "
                  "game.AddSpawnEventWaveRange(3, 5, nil, 600) game.AddSpawnEventWaveRange(2.7, 4, 500, 100) "
                  "game.AddSpawnEventWaveRange(1, 2, 3, 4, 5)"),
              "");
    ASSERT_EQ(manager.eventWaveRanges.Count(), 3u);
    const SpawnManager::SpawnEventWaveRange expected[] = {{3, 5, 150, 450}, {3, 5, 150, 600}, {2, 4, 500, 500}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(manager.eventWaveRanges[i].firstWave, expected[i].firstWave);
        EXPECT_EQ(manager.eventWaveRanges[i].lastWave, expected[i].lastWave);
        EXPECT_EQ(manager.eventWaveRanges[i].minDelay, expected[i].minDelay);
        EXPECT_EQ(manager.eventWaveRanges[i].maxDelay, expected[i].maxDelay);
    }
}

// Skipping to wave 4 in the calm starts it at once with wave 4's intensity;
// its closets open within 30 ticks and the spawning follows without the
// 3-second wait. Wave numbers below 1 take the first list.
TEST_F(SpawnScriptFunctions, SkipToWaveStartsTheWaveAtOnce) {
    SpawnManager& manager = Start();
    TickUntilState(SpawnManager::kState_Calm, 4000);
    ASSERT_EQ(manager.state, SpawnManager::kState_Calm);
    EXPECT_EQ(Run("game.SkipToWave(4) return game.GetCurrentWave()"), "4");
    EXPECT_EQ(manager.state, SpawnManager::kState_WaveStart);
    ASSERT_EQ(manager.runners.Count(), 1u);
    // Wave 4 of 5 between 2 and 3.
    EXPECT_FLOAT_EQ(manager.runners[0].remaining, 2.8f);
    EXPECT_EQ(manager.intensity, 0.0f);
    EXPECT_LE(TickUntilState(SpawnManager::kState_Spawning, 100), 31u);
    TraceCapture quiet;
    for (const char* wave : {"0", "-5", "0/0", "1e300"}) {
        SCOPED_TRACE(wave);
        EXPECT_EQ(Run(std::string("game.SkipToWave(") + wave + ")"), "");
        EXPECT_EQ(manager.state, SpawnManager::kState_WaveStart);
        EXPECT_EQ(manager.runners.Count(), 1u);
    }
}

// An enemy without an AI controller registered by script is counted, so
// the last wave waits for it; one with a controller gets its target and
// behaviour (a number or a light userdata).
TEST_F(SpawnScriptFunctions, RegisteredEnemiesAreCounted) {
    SpawnManager& manager = Start();
    Entity* bare = MakeEntity("SpawnTestBare", "Bare", vec3(0.0f, 0.0f, 0.0f));
    MakeEntity("SpawnTestGrunt", "Grunt", vec3(1.0f, 0.0f, 0.0f));
    ServiceCalls().clear();
    EXPECT_EQ(Run("game.RegisterEnemyWithSpawnManager('Bare', nil, 2) game.RegisterEnemyWithSpawnManager('Grunt', "
                  "'HQ', 3.9) game.RegisterEnemyWithSpawnManager('Grunt', 'HQ') "
                  "game.SetAIBehavior('Grunt', 'x') game.SetAIBehavior('Bare', 4)"),
              "");
    EXPECT_EQ(manager.enemyCount, 2);
    EXPECT_TRUE(damageable.IsCountedByRules(*bare));
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"AI::SuggestAttackTarget Grunt HQ 3",
                                                        "AI::SetInitialBehavior Grunt 3",
                                                        "AI::SetInitialBehavior Grunt 0"}));
    // Registered again, it is not counted twice: its one death ends it.
    EXPECT_EQ(Run("game.RegisterEnemyWithSpawnManager('Bare', nil, 2)"), "");
    EXPECT_EQ(manager.enemyCount, 2);
    damageable.Kill(*bare, 0, nullptr);
    EXPECT_EQ(manager.enemyCount, 1);
}

// The mission's end by script: the last wave's spawning, every AI enemy
// with a damageable killed with kind 10; the targets' invulnerability and
// their kill.
TEST_F(SpawnScriptFunctions, CompletingTheMissionAndTheTargetsHealth) {
    SpawnManager& manager = Start();
    MakeEntity("SpawnTestGrunt", "Grunt", vec3(1.0f, 0.0f, 0.0f));
    MakeEntity("SpawnTestBare", "Bare", vec3(0.0f, 0.0f, 0.0f));
    ServiceCalls().clear();
    EXPECT_EQ(Run("game.CompleteDefenseMission()"), "");
    EXPECT_EQ(manager.currentWave, 5);
    EXPECT_EQ(manager.state, SpawnManager::kState_Spawning);
    // Nothing was chosen: no wave sound, only the wave's music. Only the AI
    // enemy is killed.
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"MusicPlayer::RequestState Wave", "Damageable::Kill Grunt 10"}));

    SpawnTestHealth& health = *SpawnTestHealth::Of(*target);
    const struct {
        const char* call;
        int32_t count;
    } steps[] = {{"game.SetAllDefenseTargetsInvulnerable(true)", 1}, {"game.SetAllDefenseTargetsInvulnerable(1)", 2},
                 {"game.ToggleAllDefenseTargetsInvulnerable()", 1},  {"game.SetAllDefenseTargetsInvulnerable(false)", 0},
                 {"game.SetAllDefenseTargetsInvulnerable(false)", 0}, {"game.ToggleAllDefenseTargetsInvulnerable()", 1}};
    for (const auto& step : steps) {
        EXPECT_EQ(Run(step.call), "");
        EXPECT_EQ(health.invulnerable, step.count) << step.call;
    }
    EXPECT_EQ(Run("game.KillAllDefenseTargets()"), "");
    EXPECT_TRUE(health.dead);
    TickManager();
    EXPECT_EQ(manager.state, SpawnManager::kState_Defeat);
    EXPECT_EQ(Run("return game.GetNameOfDestroyedDefenseTarget()"), "HQ");
}

// The override back at 0 gives the computed intensity from the next wave
// start; one that is not finite counts as 0.
TEST_F(SpawnScriptFunctions, TheIntensityOverride) {
    SpawnManager& manager = Start();
    const struct {
        const char* value;
        float intensity;
    } cases[] = {{"20", 20.0f}, {"0", 2.2f}, {"1/0", 2.2f}, {"0/0", 2.2f}, {"-3", 2.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Run(std::string("game.SetOverrideDesiredIntensity(") + c.value + ")"), "");
        manager.SetState(SpawnManager::kState_WaveStart);
        EXPECT_FLOAT_EQ(manager.intensity, c.intensity);
    }
}

// Events begun and stopped cleanly by script, in a game whose gateway
// exists; a name that is no string or names no event changes nothing.
TEST_F(SpawnScriptFunctions, EventsBegunByScript) {
    ASSERT_NE(AddFile("events.pak", {{"Events/Gas", &SpawnEvent::StaticRsDescriptor(),
                                      Munged("SpawnTestEvent { Label = Gas; Ticks = 5; }")}}),
              nullptr);
    Start();
    ServiceCalls().clear();
    EXPECT_EQ(Run("game.BeginEvent('Events/Gas') game.BeginEvent({}) game.BeginEvent('Events/None') "
                  "game.BeginEvent() game.CleanStopSpawnEvent(1) game.CleanStopSpawnEvent()"),
              "");
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"Event::Begin Gas", "Event::CleanStop Gas"}));
}

// Indices outside their lists do nothing; the tutorial's target and closet.
TEST_F(SpawnScriptFunctions, TheTutorialAndIndicesOutsideTheLists) {
    SpawnManager& manager = Start();
    ServiceCalls().clear();
    EXPECT_EQ(Run("game.ForceOpenMonsterCloset(-1) game.ForceOpenMonsterCloset(2) game.ForceOpenMonsterCloset(0/0) "
                  "game.TriggerSpawnerForTutorial(5, 'X') game.TriggerSpawnerForTutorial(-1, 'X') "
                  "game.SetDefenseTargetAnnotationOffset(1, 1, 2, 3)"),
              "");
    EXPECT_TRUE(ServiceCalls().empty());
    for (const SpawnManager::SpawnPosition& position : manager.spawnPositions)
        EXPECT_FALSE(position.markerShown);

    Entity* closet = MakeEntity("SpawnTestCloset", "Closet", vec3(0.0f, 0.0f, 0.0f));
    Entity* tower = MakeEntity("SpawnTestTarget", "Tower", vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Run("game.SetSpawnerForTutorial('Closet') game.SetDefenseTargetForTutorial('Tower') "
                  "game.TriggerSpawnerForTutorial(2, 'TUTORIAL_WAVE') game.ForceOpenMonsterCloset(2) "
                  "game.SetMonsterClosetPushRadius(5)"),
              "");
    ASSERT_EQ(manager.spawnPositions.Count(), 3u);
    EXPECT_EQ(manager.spawnPositions[2].closet.Peek(), closet);
    EXPECT_TRUE(manager.spawnPositions[2].markerShown);
    EXPECT_EQ(manager.spawnPositions[2].markerText, LineCode("TUTORIAL_WAVE"));
    ASSERT_EQ(manager.defenseTargets.Count(), 1u);
    EXPECT_EQ(manager.defenseTargets[0].name, Name::Intern("TutorialTarget"));
    EXPECT_EQ(manager.defenseTargets[0].entity.Peek(), tower);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"Turret::StartAttackAnim"}));

    // The closets' effects switched off and on again.
    const CoEffect* effect = MakeEntity("SpawnTestEffectCloset", "Glow", vec3(0.0f, 0.0f, 0.0f))->GetComponent<CoEffect>();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(Run("game.SetSpawnerForTutorial('Glow') game.DisableAllMonsterClosetEffects(true)"), "");
    EXPECT_FALSE(effect->IsEnabled());
    EXPECT_EQ(Run("game.DisableAllMonsterClosetEffects()"), "");
    EXPECT_FALSE(effect->IsEnabled());
    EXPECT_EQ(Run("game.DisableAllMonsterClosetEffects(nil)"), "");
    EXPECT_TRUE(effect->IsEnabled());
}

}  // namespace
}  // namespace Yx::test

// The spawn manager's states, intensity, wave choice, spawning and events,
// driven tick by tick in a mission-rules game of the headless runner.
#include "game/rules/spawn_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "dialogue/chatter_manager.h"
#include "game/rules/shift_story.h"
#include "game/rules/spawn_event.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/test_spawn_doubles.h"
#include "object/entity/entity.h"
#include "sim/sim_world.h"
#include "support/test_support.h"
#include "ui/hud.h"

namespace Yx::test {
namespace {

constexpr uint32_t kTicksPerSecond = 30;

class SpawnManagerTest : public SpawnFixture {
protected:
    void SetUp() override {
        SpawnFixture::SetUp();
        AddWaves("Waves", WaveText());
    }
};

// The intensity of a wave start by players, wave and override (defaults:
// initial 5, final 10, 0.25 more per player); a player removed by a
// lock-step input between two waves lowers the next wave's.
TEST_F(SpawnManagerTest, IntensityByPlayersWaveAndOverride) {
    AddWaves("Defaults", WaveText("", ""));
    const struct {
        int32_t players;
        int32_t wave;
        float overrideIntensity;
        int32_t removed;
        float intensity;
    } cases[] = {
        {1, 1, 0.0f, -1, 6.0f},  {1, 5, 0.0f, -1, 10.0f}, {2, 0, 0.0f, -1, 6.25f}, {2, 5, 0.0f, -1, 12.5f},
        {1, 3, 20.0f, -1, 20.0f}, {2, 3, 20.0f, -1, 20.0f}, {2, 5, 0.0f, 1, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, wave " << c.wave << ", override "
                                        << c.overrideIntensity << ", removed " << c.removed);
        // Wave 0 is reported as damaged data.
        TraceCapture quiet;
        SpawnManager* manager = StartDefense(c.players, "Defaults", 5);
        ASSERT_NE(manager, nullptr);
        if (c.removed >= 0)
            Mission()->RemovePlayer(c.removed);
        manager->overrideIntensity = c.overrideIntensity;
        manager->currentWave = c.wave;
        manager->SetState(SpawnManager::kState_WaveStart);
        EXPECT_FLOAT_EQ(manager->intensity, c.intensity);
        ASSERT_EQ(manager->runners.Count(), 1u);
        // The one sub-wave spends all of it.
        EXPECT_FLOAT_EQ(manager->runners[0].remaining, c.intensity);
        EndGame();
    }
}

// The closets' countdowns are the next draws; nothing is near a spawn
// position before its closet stands; the first enemy comes no earlier than
// the opening calm, every placing, 3 s, every opening and 3 s more.
TEST_F(SpawnManagerTest, TheOpeningSequenceIsDrawnAndTimed) {
    SpawnManager* manager = StartDefense(1, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->spawnPositions.Count(), 2u);
    ASSERT_EQ(manager->defenseTargets.Count(), 1u);
    EXPECT_TRUE(manager->enabled);
    EXPECT_FALSE(manager->IsNearSpawnPosition(vec3(10.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(manager->IsNearSpawnPosition(vec3(0.0f, 0.0f, 0.0f)));

    RandomGenerator predicted = SimRandom();
    const uint32_t calm = TickUntilState(SpawnManager::kState_PlacingClosets, 100);
    EXPECT_EQ(calm, 16u);  // 0.5 s
    uint32_t place = 0;
    for (const SpawnManager::SpawnPosition& position : manager->spawnPositions) {
        const uint32_t countdown = predicted.Next() % 60;
        EXPECT_EQ(uint32_t(position.countdown), countdown);
        place = std::max(place, countdown + 1);
    }
    const uint32_t placing = TickUntilState(SpawnManager::kState_WaveStart, 400);
    EXPECT_GE(placing, place + 3 * kTicksPerSecond);
    EXPECT_LE(placing, place + 3 * kTicksPerSecond + 1);
    EXPECT_TRUE(manager->IsNearSpawnPosition(vec3(10.0f, 0.0f, 6.0f)));
    EXPECT_FALSE(manager->IsNearSpawnPosition(vec3(10.0f, 0.0f, 40.0f)));
    for (const SpawnManager::SpawnPosition& position : manager->spawnPositions)
        EXPECT_NE(position.closet.Peek(), nullptr);

    predicted.Next();  // the wave choice
    uint32_t open = 0;
    for (const SpawnManager::SpawnPosition& position : manager->spawnPositions) {
        const uint32_t countdown = predicted.Next() % 30;
        EXPECT_EQ(uint32_t(position.countdown), countdown);
        EXPECT_TRUE(position.used);
        open = std::max(open, countdown + 1);
    }
    EXPECT_EQ(SimRandom().Peek(), predicted.Peek());
    uint32_t waited = 0;
    while (manager->enemyCount == 0 && waited < 400) {
        TickManager();
        ++waited;
    }
    EXPECT_EQ(manager->enemyCount, 1);
    EXPECT_GE(waited, open + 3 * kTicksPerSecond);
    EXPECT_EQ(manager->state, SpawnManager::kState_Spawning);
}

// A definition without sub-waves spawns nothing and ends in its first
// spawning tick; the wave end waits for the closets and then goes on.
TEST_F(SpawnManagerTest, AWaveWithoutSubWavesEndsInItsFirstSpawningTick) {
    AddWaves("Empty", "SpawnManagerAttributes { SpawnPositionGroups = [[\"Spawn_A\"]]; "
                      "DefenseTargetGroups = [[\"HQ\"]]; WaveDefinitions = [WaveDefinition { WaveName = W1; }]; "
                      "Waves = [WaveIndexList { PotentialWaves = [<W1, 1.0, 0>]; }]; }");
    SpawnManager* manager = StartDefense(1, "Empty", 2);
    ASSERT_NE(manager, nullptr);
    TickUntilState(SpawnManager::kState_Spawning, 2000);
    ASSERT_EQ(manager->state, SpawnManager::kState_Spawning);
    EXPECT_TRUE(manager->runners.IsEmpty());
    TickManager();
    EXPECT_EQ(manager->state, SpawnManager::kState_WaveEnd);
    EXPECT_EQ(manager->enemyCount, 0);
    // No enemy left: the wave ends as soon as its closets are shut.
    TickUntilState(SpawnManager::kState_Calm, 200);
    EXPECT_EQ(manager->state, SpawnManager::kState_Calm);
    EXPECT_EQ(manager->currentWave, 2);
}

// Ten draws avoid the previous pick's repeat group, the eleventh takes any:
// two candidates of one group still give a pick, from the eleventh draw.
// A seeded choice draws what a second generator seeded alike predicts.
TEST_F(SpawnManagerTest, TheWaveChoiceDrawsAsPredicted) {
    const std::string definitions =
        "WaveDefinitions = [WaveDefinition { WaveName = A; }, WaveDefinition { WaveName = B; }, "
        "WaveDefinition { WaveName = C; }];";
    AddWaves("Shared", "SpawnManagerAttributes { SpawnPositionGroups = [[\"Spawn_A\"]]; DefenseTargetGroups = "
                       "[[\"HQ\"]]; " + definitions +
                           " Waves = [WaveIndexList { PotentialWaves = [<A, 1.0, 3>, <B, 1.0, 3>]; }]; }");
    AddWaves("Weighted", "SpawnManagerAttributes { SpawnPositionGroups = [[\"Spawn_A\"]]; DefenseTargetGroups = "
                         "[[\"HQ\"]]; " + definitions +
                             " Waves = [WaveIndexList { PotentialWaves = [<A, 0.5, 0>, <B, 2.0, 1>, <C, 1.5, 2>]; "
                             "}]; }");
    // The first entry whose running remainder of u = r * total * 2^-32
    // falls below 0.
    const auto pick = [](uint32_t draw, const std::vector<float>& weights) {
        float total = 0.0f;
        for (const float w : weights)
            total += w;
        float u = float(draw) * (total * kRandomUnitScale);
        for (size_t i = 0; i < weights.size(); ++i)
            if ((u -= weights[i]) < 0.0f)
                return int32_t(i);
        return -1;
    };

    SpawnManager* manager = StartDefense(1, "Shared", 3);
    ASSERT_NE(manager, nullptr);
    manager->previousRepeatGroup = 3;
    RandomGenerator predicted = SimRandom();
    for (int i = 0; i < 10; ++i)
        predicted.Next();
    const int32_t expected = pick(predicted.Next(), {1.0f, 1.0f});
    manager->SetState(SpawnManager::kState_WaveStart);
    EXPECT_EQ(manager->chosenIndex, expected);
    EXPECT_EQ(manager->chosenDefinition, expected);
    EXPECT_EQ(manager->previousRepeatGroup, 3);
    predicted.Next();  // the one closet's countdown
    EXPECT_EQ(SimRandom().Peek(), predicted.Peek());
    EndGame();

    manager = StartDefense(1, "Weighted", 3);
    ASSERT_NE(manager, nullptr);
    for (const uint32_t seed : {1u, 7u, 42u, 1234u, 99991u}) {
        SCOPED_TRACE(seed);
        SimRandom().Seed(seed);
        predicted.Seed(seed);
        manager->previousRepeatGroup = -1;
        manager->SetState(SpawnManager::kState_WaveStart);
        EXPECT_EQ(manager->chosenIndex, pick(predicted.Next(), {0.5f, 2.0f, 1.5f}));
        predicted.Next();
        EXPECT_EQ(SimRandom().Peek(), predicted.Peek());
    }
}

// At 50 counted enemies a runner's turn waits without its timer being
// reset; one death lets it spawn in the next tick.
TEST_F(SpawnManagerTest, TheCapHoldsARunnerUntilAnEnemyDies) {
    SpawnManager* manager = StartDefense(1, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    TickUntilState(SpawnManager::kState_Spawning, 2000);
    ASSERT_EQ(manager->state, SpawnManager::kState_Spawning);
    manager->enemyCount = SpawnManager::kEnemyCap;
    const float remaining = manager->runners[0].remaining;
    TickManager(20);
    EXPECT_EQ(manager->enemyCount, SpawnManager::kEnemyCap);
    EXPECT_EQ(manager->runners[0].remaining, remaining);
    EXPECT_LT(manager->runners[0].timer, -0.5f);
    manager->OnEnemyRemoved();
    TickManager();
    EXPECT_EQ(manager->enemyCount, SpawnManager::kEnemyCap);
    EXPECT_FLOAT_EQ(manager->runners[0].remaining, remaining - 1.0f);
    EXPECT_FLOAT_EQ(manager->runners[0].timer, 0.5f);
}

// The spawned enemy is aimed at the target, set to its behaviour and
// counted; its death comes back through the mission rules.
TEST_F(SpawnManagerTest, ASpawnedEnemyIsRegisteredAndCounted) {
    SpawnManager* manager = StartDefense(1, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    TickUntilState(SpawnManager::kState_Spawning, 2000);
    ServiceCalls().clear();
    while (manager->enemyCount == 0)
        TickManager();
    // The sub-wave's sound plays with its first spawn only.
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"AI::SuggestAttackTarget SpawnTestGrunt HQ 3",
                                                        "AI::SetInitialBehavior SpawnTestGrunt 0",
                                                        "AudioManager::PlaySound3D Enemy/WaveAlerts/Start"}));
    Entity* enemy = nullptr;
    for (uint32_t i = 0; i < GameWorld()->EntityCount(); ++i)
        if (GameWorld()->EntityAt(i)->GetPrototypeName() == Name::Intern("SpawnTestGrunt"))
            enemy = GameWorld()->EntityAt(i);
    ASSERT_NE(enemy, nullptr);
    EXPECT_TRUE(damageable.IsCountedByRules(*enemy));
    damageable.Kill(*enemy, 0, nullptr);
    EXPECT_EQ(manager->enemyCount, 0);
}

// The last wave shows the HUD's last-wave flag and announces its first
// enemy as the final wave only in the shift story's last act, or in a
// mission without a story; the last wave of an earlier act is an ordinary
// one.
TEST_F(SpawnManagerTest, TheLastWaveIsTheFinalOneOnlyInTheLastAct) {
    ASSERT_NE(AddFile("stories.pak", {{"Stories/Two", &ShiftStory::StaticRsDescriptor(), Munged(R"(ShiftStory {
            Acts = [ { MissionName = "Act_A"; ObjectiveDelay = -1; SpawnManagerAttributes = "Gameplay/Test/Waves"; },
                     { MissionName = "Act_B"; ObjectiveDelay = -1; SpawnManagerAttributes = "Gameplay/Test/Waves"; } ];
            })")}}),
              nullptr);
    const struct {
        int32_t acts;  // advances of the story; -1: no story
        bool final;
    } cases[] = {{-1, true}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acts);
        RecordingOxilHud hud;
        Hud* previous = Hud::SetLocal(&hud);
        SpawnManager* manager = StartDefense(1, "Waves", 1);
        ASSERT_NE(manager, nullptr);
        VantorRules& rules = *Mission();
        if (c.acts >= 0)
            rules.SetShiftStory(ShiftStoryRef::Resolve("Stories/Two"));
        for (int32_t act = 0; act < c.acts; ++act)
            rules.AdvanceShiftStory();
        EXPECT_EQ(rules.IsInLastAct(), c.final);
        TickUntilState(SpawnManager::kState_Spawning, 4000);
        ASSERT_EQ(manager->state, SpawnManager::kState_Spawning);
        std::vector<std::string> waves;
        for (const std::string& call : ServiceCalls())
            if (call.rfind("OxilHud::SetWave ", 0) == 0)
                waves.push_back(call);
        EXPECT_EQ(waves, std::vector<std::string>{c.final ? "OxilHud::SetWave 1 1 1" : "OxilHud::SetWave 1 1 0"});
        // Up to the first enemy without the chatter's tick, which would
        // take the queued events.
        for (uint32_t tick = 0; tick < 300 && manager->enemyCount == 0; ++tick)
            manager->Tick(SimWorld::kBaseStep);
        ASSERT_EQ(manager->enemyCount, 1);
        std::vector<int32_t> announced;
        for (const int32_t type : {kCET_BeginEnemyWave, kCET_FinalWave})
            if (rules.GetChatterManager().CountPending(type) > 0)
                announced.push_back(type);
        EXPECT_EQ(announced, std::vector<int32_t>{c.final ? kCET_FinalWave : kCET_BeginEnemyWave});
        hud.Icons().Clear();
        EndGame();
        Hud::SetLocal(previous);
        ServiceCalls().clear();
    }
}

// Pausing holds the calm, whose timer runs on below zero with the HUD told
// so; the wave starts in the tick after the pause ends. The opening calm,
// the spawning and the wave end are not held.
TEST_F(SpawnManagerTest, PausingHoldsTheCalmButNotTheOpening) {
    RecordingOxilHud hud;
    Hud* previous = Hud::SetLocal(&hud);
    SpawnManager* manager = StartDefense(1, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    manager->paused = true;
    EXPECT_EQ(TickUntilState(SpawnManager::kState_PlacingClosets, 100), 16u);
    manager->paused = false;
    TickUntilState(SpawnManager::kState_Spawning, 4000);
    manager->paused = true;
    TickUntilState(SpawnManager::kState_Calm, 4000);
    ASSERT_EQ(manager->state, SpawnManager::kState_Calm);
    TickManager(2 * kTicksPerSecond);
    EXPECT_EQ(manager->state, SpawnManager::kState_Calm);
    EXPECT_LT(manager->stateTimer, -0.5f);
    ServiceCalls().clear();
    TickManager();
    ASSERT_FALSE(ServiceCalls().empty());
    EXPECT_EQ(ServiceCalls().back().rfind("OxilHud::SetMissionTimer -", 0), 0u) << ServiceCalls().back();
    EXPECT_EQ(ServiceCalls().back().back(), '1');
    manager->paused = false;
    TickManager();
    EXPECT_EQ(manager->state, SpawnManager::kState_WaveStart);
    EXPECT_EQ(manager->currentWave, 2);
    // The icons of the frame hold their entities.
    hud.Icons().Clear();
    EndGame();
    Hud::SetLocal(previous);
}

// A range of waves 3 to 5 fires in wave 3 when the draw is at most 1/3, its
// delay is drawn after it; over many seeds a third fire in wave 3 and every
// range by wave 5.
TEST_F(SpawnManagerTest, AMajorEventRangeFiresOnceByItsLastWave) {
    SpawnManager* manager = StartDefense(1, "Waves", 5);
    ASSERT_NE(manager, nullptr);
    const SpawnManager::SpawnEventWaveRange range{3, 5, 150, 450};
    RandomGenerator predicted;
    uint32_t firedInWave3 = 0;
    constexpr uint32_t kSeeds = 3000;
    for (uint32_t i = 1; i <= kSeeds; ++i) {
        // Seeds spread over the 32 bits.
        const uint32_t seed = i * 2654435761u;
        SimRandom().Seed(seed);
        predicted.Seed(seed);
        manager->eventWaveRanges.Clear();
        manager->eventWaveRanges.PushBack(range);
        manager->majorEventCountdown = -1;
        int32_t firedIn = 0;
        for (int32_t wave = 1; wave <= 5 && firedIn == 0; ++wave) {
            manager->currentWave = wave;
            manager->SetState(SpawnManager::kState_Spawning);
            if (manager->majorEventCountdown >= 0)
                firedIn = wave;
        }
        ASSERT_NE(firedIn, 0) << seed;
        EXPECT_TRUE(manager->eventWaveRanges.IsEmpty());
        firedInWave3 += firedIn == 3 ? 1 : 0;
        if (i == 1) {
            // Waves 1 and 2 draw nothing.
            const bool fires = RandomGenerator::UnitFloatFromDraw(predicted.Next()) <= 1.0f / 3.0f;
            EXPECT_EQ(fires, firedIn == 3);
            if (fires) {
                EXPECT_EQ(manager->majorEventCountdown, int32_t(150 + predicted.Next() % 300));
            }
        }
    }
    EXPECT_NEAR(double(firedInWave3) / kSeeds, 1.0 / 3.0, 0.02);
}

// The spawn events: a major event starts when its countdown runs out (the
// cursor moves on), a flavor event when its timer does (its entry and its
// next interval drawn in that order); a running event ticks until it is
// finished, then stops. Nothing while events are not allowed; an empty
// major list starts nothing.
TEST_F(SpawnManagerTest, SpawnEventsStartTickAndStop) {
    const std::string events = "EventsMajor = [\"Events/Raid\", \"Events/Gas\"]; EventsFlavor = [\"Events/Mine\"];";
    AddWaves("Events", WaveText(events));
    AddWaves("NoEvents", WaveText("EventsMajor = [];"));
    ASSERT_NE(AddFile("events.pak",
                      {{"Events/Raid", &SpawnEvent::StaticRsDescriptor(),
                        Munged("SpawnTestEvent { Label = Raid; Ticks = 2; }")},
                       {"Events/Gas", &SpawnEvent::StaticRsDescriptor(), Munged("SpawnTestEvent { Label = Gas; }")},
                       {"Events/Mine", &SpawnEvent::StaticRsDescriptor(), Munged("SpawnTestEvent { Label = Mine; }")}}),
              nullptr);
    SpawnManager* manager = StartDefense(1, "Events", 2);
    ASSERT_NE(manager, nullptr);
    EXPECT_GE(manager->flavorEventTimer, 30.0f);
    EXPECT_LE(manager->flavorEventTimer, 60.0f);
    const float dt = SimWorld::kBaseStep;
    ServiceCalls().clear();
    manager->majorEventCountdown = 1;
    for (int tick = 0; tick < 5; ++tick)
        manager->TickEvents(dt);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"Event::Begin Raid", "Event::Tick Raid", "Event::Tick Raid",
                                                        "Event::Stop Raid"}));
    EXPECT_EQ(manager->majorEventCursor, 1);
    EXPECT_EQ(manager->majorEventCountdown, -1);
    EXPECT_EQ(manager->CurrentEvent(), nullptr);

    ServiceCalls().clear();
    manager->flavorEventTimer = 0.5f * dt;
    RandomGenerator predicted = SimRandom();
    manager->TickEvents(dt);
    predicted.Next();  // the entry of the one flavor event
    EXPECT_EQ(manager->flavorEventTimer, predicted.FloatInRange(30.0f, 60.0f));
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"Event::Begin Mine"}));

    manager->eventsAllowed = false;
    ServiceCalls().clear();
    manager->TickEvents(dt);
    EXPECT_TRUE(ServiceCalls().empty());
    manager->eventsAllowed = true;

    // A named event replaces the running one; a name that does not resolve
    // changes nothing.
    manager->BeginEvent("Events/Gas");
    manager->CleanStopEvent();
    manager->BeginEvent("Events/None");
    manager->BeginEvent("");
    EXPECT_EQ(ServiceCalls(),
              (std::vector<std::string>{"Event::Stop Mine", "Event::Begin Gas", "Event::CleanStop Gas"}));
    EXPECT_NE(manager->CurrentEvent(), nullptr);
    EndGame();

    manager = StartDefense(1, "NoEvents", 2);
    ASSERT_NE(manager, nullptr);
    manager->majorEventCursor = 3;
    manager->majorEventCountdown = 0;
    const uint32_t next = SimRandom().Peek();
    manager->TickEvents(dt);
    EXPECT_EQ(manager->majorEventCursor, 0);
    EXPECT_EQ(manager->CurrentEvent(), nullptr);
    EXPECT_EQ(SimRandom().Peek(), next);
}

// Damaged wave data run in the defense configuration: no hang, no crash,
// at most one spawn per spawn interval, each error reported once a wave.
TEST_F(SpawnManagerTest, DamagedWaveDataRunsSafely) {
    const std::string targets = "DefenseTargetGroups = [[\"HQ\"]];";
    const std::string positions = "SpawnPositionGroups = [[\"Spawn_A\", \"Spawn_B\"]];";
    const auto waves = [&](const std::string& enemies, const std::string& candidates, const std::string& more) {
        return "SpawnManagerAttributes { " + more + " WaveDefinitions = [WaveDefinition { WaveName = W1; SubWaves = "
               "[SubWave { EnemySpawnRate = 0.5; Enemies = [" + enemies + "]; }]; }]; Waves = [" + candidates +
               "]; CalmDurationBeginning = 0.5; DefaultCalmDuration = 1; }";
    };
    const std::string grunt = "<SpawnTestGrunt, 1.0, kEIB_Aggresive> <-1, -1>";
    const std::string w1 = "WaveIndexList { PotentialWaves = [<W1, 1.0, 0>]; PostWaveDelay = 1.0; }";
    const struct {
        const char* label;
        std::string text;
        const char* report;
    } cases[] = {
        {"weights of 0", waves(grunt, "WaveIndexList { PotentialWaves = [<W1, 0.0, 0>]; }", positions + targets),
         "no positive finite wave weight"},
        {"no wave lists", waves(grunt, "", positions + targets), "no wave lists"},
        {"a candidate naming no definition", waves(grunt, "WaveIndexList { PotentialWaves = [<W9, 1.0, 0>]; }",
                                                   positions + targets),
         "wave definition not found"},
        {"a position group past the list", waves("<SpawnTestGrunt, 1.0, kEIB_Aggresive> <4, -1>", w1,
                                                 positions + targets),
         "spawn-position group outside the list"},
        {"a target group past the list", waves("<SpawnTestGrunt, 1.0, kEIB_Aggresive> <-1, 3>", w1,
                                               positions + targets),
         "defense-target group outside the list"},
        {"an empty position group", waves("<SpawnTestGrunt, 1.0, kEIB_Aggresive> <1, -1>", w1,
                                          "SpawnPositionGroups = [[\"Spawn_A\"], []];" + targets),
         nullptr},
        {"enemies of no cost", waves("<SpawnTestGrunt, 0.0, kEIB_Aggresive> <-1, -1>", w1, positions + targets),
         "sub-wave without an enemy of positive cost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = std::string("Damaged") + std::to_string(&c - cases);
        AddWaves(name, c.text);
        TraceCapture trace;
        SpawnManager* manager = StartDefense(1, name, 2);
        ASSERT_NE(manager, nullptr);
        int32_t spawns = 0;
        int32_t lastCount = 0;
        for (uint32_t tick = 0; tick < 1500; ++tick) {
            TickManager();
            // At most one spawn a tick, and none in the 14 ticks after one.
            spawns += manager->enemyCount > lastCount ? 1 : 0;
            lastCount = manager->enemyCount;
        }
        EXPECT_LE(spawns, 1500 / 15 + 1);
        if (c.report != nullptr) {
            int reports = 0;
            for (const TraceLine& line : trace.Lines())
                reports += line.text.find(c.report) != std::string::npos ? 1 : 0;
            EXPECT_GE(reports, 1);
            // Once a wave at most.
            EXPECT_LE(reports, manager->currentWave);
        }
        EndGame();
    }
}

}  // namespace
}  // namespace Yx::test

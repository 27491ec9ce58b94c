// The headless Game-world runner: a probe component of the Game world bound
// to each player draws from both generators every tick and reports the pads
// it is given; the runner's games must trace alike twice in one process and
// deliver every scripted press in the tick it names.
#include "game/rules/test_game_world_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "render/device/graphics_manager.h"
#include "sim/lockstep/input_records.h"
#include "world/climate/climate_manager.h"

namespace Yx {

// What a probe saw: a pressed button of its player in a tick.
struct ProbePress {
    uint32_t tick;
    int32_t player;
    int32_t button;
    bool operator==(const ProbePress&) const = default;
};

inline std::vector<ProbePress>& ProbePresses() {
    static std::vector<ProbePress> presses;
    return presses;
}

// Draws one word from the simulation's generator and one from its world's
// every tick, and traces them; reports every pressed button.
class RunnerProbe : public Component {
    YX_RTTI_DECLARE(RunnerProbe)
public:
    void Tick(float) override {
        const uint32_t sim = SimRandom().Next();
        const uint32_t world = GetRNG().Next();
        String line;
        AppendSyncTraceHex(line, sim);
        AppendSyncTraceHex(line, world);
        WriteSyncTraceLine(GetEntity()->GetWorld(), "RunnerProbe Rand", line.CStr());
    }
    void ProcessInput(const ControllerState& input) override {
        const uint32_t tick = GetEntity()->GetWorld()->ElapsedTicks() - 1;
        for (int32_t button = 0; button < kButtonCount; ++button)
            if (input.pressed[button]) {
                ProbePresses().push_back(ProbePress{tick, player, button});
                String value;
                AppendSyncTraceHex(value, uint32_t(button));
                WriteSyncTraceLine(GetEntity()->GetWorld(), "RunnerProbe Press", value.CStr());
            }
    }
    int32_t player = -1;
};

YX_RTTI_DEFINE(RunnerProbe, Component)

// A Game-world component that wrongly copies a machine-local value (the
// local player index) into its state every tick: peers would desync.
class LocalLeakProbe : public Component {
    YX_RTTI_DECLARE(LocalLeakProbe)
public:
    void Tick(float) override {
        const GameSession* session = GetCurrentGameSession();
        copied = session != nullptr ? session->LocalPlayerIndex() : -1;
    }
    void HashSyncState(SyncStateHash& hash) const override {
        Component::HashSyncState(hash);
        hash.Int(copied);
    }
    int32_t copied = -1;
};

YX_RTTI_DEFINE(LocalLeakProbe, Component)

// Rules that give each player of the set-up a probe bound to its pad.
class RunnerTestRules : public GameRules {
    YX_RTTI_DECLARE(RunnerTestRules)
protected:
    virtual const char* ProbePrototype() const { return "Probe"; }
    void OnGameStarted() override {
        GameSession* session = GetCurrentGameSession();
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* prototype = FindPrototypeByName(ProbePrototype());
        if (session == nullptr || game == nullptr || prototype == nullptr)
            return;
        for (int32_t player = 0; player < int32_t(session->Setup().PlayerCount()); ++player) {
            Entity* entity = Prototype::CreateEntity(vec3(float(player), 0.0f, 0.0f), prototype, Domain::GetDefault(),
                                                     Prototype::kCreate_AddToWorld, quat(), game);
            auto* probe =
                entity != nullptr ? RTTICast<RunnerProbe>(entity->GetComponent(RunnerProbe::StaticType())) : nullptr;
            if (probe == nullptr)
                continue;
            probe->player = player;
            entity->SetInputController(probe);
            InputRecords::Get().SetEntityForVG(*entity, player);
        }
    }
};

YX_RTTI_DEFINE(RunnerTestRules, GameRules)

// The same with probes that also leak the local player index.
class RunnerLeakRules : public RunnerTestRules {
    YX_RTTI_DECLARE(RunnerLeakRules)
protected:
    const char* ProbePrototype() const override { return "LeakProbe"; }
};

YX_RTTI_DEFINE(RunnerLeakRules, RunnerTestRules)

namespace {

using test::ButtonBit;
using test::GameWorldRunner;
using test::InputScript;
using test::RunnerSetup;
using test::RunResult;
using test::TraceLinesOf;

class GameWorldRunnerTest : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = Probe; Parent = BaseEntity; Components = [RunnerProbe { }]; }\n"
            "Prototype { Name = LeakProbe; Parent = BaseEntity; Components = [RunnerProbe { }, LocalLeakProbe { }]; }";
        ProbePresses().clear();
    }

    static RunnerSetup Setup(int32_t players, uint32_t seed) {
        RunnerSetup setup;
        setup.players = players;
        setup.randomSeed = seed;
        setup.rulesClass = "RunnerTestRules";
        return setup;
    }
};

TEST_F(GameWorldRunnerTest, EveryScriptedPressReachesItsPlayersComponentInTheTickItNames) {
    InputScript inputs;
    inputs.push_back({5, 1, ButtonBit(kButton_A)});
    inputs.push_back({7, 0, ButtonBit(kButton_B)});
    inputs.push_back({9, 0, 0, 0, ButtonBit(kButton_B)});
    inputs.push_back({10, 0, ButtonBit(kButton_B)});
    // Held from the press on, so pressed once; then a new press of X.
    inputs.push_back({11, 1, 0, ButtonBit(kButton_A) | ButtonBit(kButton_X)});
    ASSERT_TRUE(StartGame(Setup(2, 3), inputs));
    EXPECT_EQ(InputLead(), 2u);
    EXPECT_EQ(Tick(14), 14u);
    const std::vector<ProbePress> expected = {
        {5, 1, kButton_A}, {7, 0, kButton_B}, {10, 0, kButton_B}, {11, 1, kButton_X}};
    EXPECT_EQ(ProbePresses(), expected);
    const RunResult result = EndGame();
    EXPECT_EQ(TraceLinesOf(result.trace, "RunnerProbe Press").size(), expected.size()) << result.trace;
}

// A game of one player runs on the same road: its pad reaches the Game
// world, and the game is traced.
TEST_F(GameWorldRunnerTest, AOnePlayerGameIsTracedAndTakesItsPads) {
    ASSERT_TRUE(StartGame(Setup(1, 3), {{4, 0, ButtonBit(kButton_Y)}}));
    EXPECT_EQ(InputLead(), 1u);
    EXPECT_EQ(Tick(6), 6u);
    EXPECT_EQ(ProbePresses(), (std::vector<ProbePress>{{4, 0, kButton_Y}}));
    const RunResult result = EndGame();
    EXPECT_TRUE(result.levelLoaded);
    EXPECT_EQ(TraceLinesOf(result.trace, "RunnerProbe Rand").size(), 6u) << result.trace;
    EXPECT_EQ(result.ticks.size(), 7u);  // each tick's start and the end
}

// Without diagnostics a game is neither traced, recorded nor checked, and
// plays as a traced one: the same pads reach the probes and leave the same
// state and generator.
TEST_F(GameWorldRunnerTest, AGameWithoutDiagnosticsIsNotTracedAndPlaysAsATracedOne) {
    struct Play {
        bool traced = false;
        bool recorded = false;
        uint32_t state = 0;
        uint32_t sim = 0;
        std::vector<ProbePress> presses;
        RunResult result;
    };
    const auto play = [this](bool diagnostics) {
        RunnerSetup setup = Setup(2, 5);
        setup.diagnostics = diagnostics;
        ProbePresses().clear();
        Play out;
        EXPECT_TRUE(StartGame(setup, {{4, 1, ButtonBit(kButton_A)}, {9, 0, ButtonBit(kButton_B)}}));
        EXPECT_EQ(Tick(20), 20u);
        out.traced = SyncTraceManager::Tracing() != nullptr;
        out.recorded = Gateway()->Recording() != nullptr;
        out.state = Gateway()->Sync().StateChecksum();
        out.sim = SimRandom().Peek();
        out.presses = ProbePresses();
        out.result = EndGame();
        return out;
    };
    const Play with = play(true);
    const Play without = play(false);
    EXPECT_TRUE(with.traced);
    EXPECT_TRUE(with.recorded);
    EXPECT_EQ(with.result.ticks.size(), 21u);
    EXPECT_FALSE(without.traced);
    EXPECT_FALSE(without.recorded);
    EXPECT_TRUE(without.result.ticks.empty());
    EXPECT_TRUE(without.result.trace.empty());
    EXPECT_EQ(without.presses.size(), 2u);
    EXPECT_EQ(without.presses, with.presses);
    EXPECT_EQ(without.state, with.state);
    EXPECT_EQ(without.sim, with.sim);
    EXPECT_EQ(without.state, with.result.ticks.back().checksum);
}

// The two-run determinism check: the second game follows the first in this
// process, and both trace alike, line for line and checksum for checksum.
TEST_F(GameWorldRunnerTest, TwoRunsWithTheSameSeedAndInputsTraceAlikeOverThreeHundredTicks) {
    InputScript inputs;
    for (uint32_t tick = 10; tick < 300; tick += 37)
        inputs.push_back({tick, int32_t(tick % 2), ButtonBit(kButton_A), 0, 0, {{int8_t(tick % 100), -20}, {5, 0}}});
    const test::TwoRuns runs = RunTwice(Setup(2, 11), inputs, 300);
    ASSERT_TRUE(runs.first.levelLoaded);
    EXPECT_EQ(runs.first.ticksRun, 300u);
    EXPECT_EQ(runs.second.ticksRun, 300u);
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "RunnerProbe Rand").size(), 600u);
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, "Sim Rand").empty());
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, ">>> SimTick").empty());
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i) {
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
        ASSERT_EQ(runs.first.ticks[i].blockHash, runs.second.ticks[i].blockHash) << "tick " << i;
    }
    EXPECT_EQ(runs.first.calls, runs.second.calls);
}

// The seed reaches the simulation's generator alone: the worlds' own
// generators start from 1 in every game.
TEST_F(GameWorldRunnerTest, AnotherSeedChangesTheSimRandLinesAlone) {
    const RunResult one = Run(Setup(2, 1), {}, 20);
    const RunResult two = Run(Setup(2, 2), {}, 20);
    ASSERT_EQ(one.ticksRun, 20u);
    EXPECT_NE(TraceLinesOf(one.trace, "Sim Rand"), TraceLinesOf(two.trace, "Sim Rand"));
    EXPECT_EQ(TraceLinesOf(one.trace, "Universe Rand"), TraceLinesOf(two.trace, "Universe Rand"));
    EXPECT_FALSE(TraceLinesOf(one.trace, "Universe Rand").empty());
}

// What differs between peers is theirs alone: a second game with another
// local player, gore off, no audio, the local camera elsewhere and another
// display size traces exactly as the first (the probes draw from the
// generators every tick) ...
TEST_F(GameWorldRunnerTest, AnotherLocalProfileTracesAlike) {
    test::LocalProfile other;
    other.localPlayer = 1;
    other.gore = false;
    other.audio = false;
    other.cameraPosition = vec3(40.0f, 3.0f, 7.0f);
    other.cameraOrientation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.0f);
    other.displayWidth = 640;
    other.displayHeight = 480;
    InputScript inputs;
    for (uint32_t tick = 4; tick < 40; tick += 7)
        inputs.push_back({tick, int32_t(tick % 2), ButtonBit(kButton_A)});
    std::vector<int32_t> locals;
    std::vector<bool> audio;
    std::vector<float> cameraX;
    std::vector<uint16_t> widths;
    onTick = [&](uint32_t tick) {
        if (tick != 0)
            return;
        locals.push_back(LocalSession()->LocalPlayerIndex());
        audio.push_back(AudioManager::Get() != nullptr);
        const Entity* camera = LocalCamera();
        cameraX.push_back(camera != nullptr ? camera->GetCoTransform()->GetAbsPosition().x : -1.0f);
        widths.push_back(GraphicsManager::GetBackBufferWidth());
    };
    const test::TwoRuns runs = RunTwice(Setup(2, 7), inputs, 40, other);
    ASSERT_EQ(runs.first.ticksRun, 40u);
    ASSERT_EQ(runs.second.ticksRun, 40u);
    // The profiles took hold ...
    EXPECT_EQ(locals, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(audio, (std::vector<bool>{true, false}));
    EXPECT_EQ(cameraX, (std::vector<float>{0.0f, 40.0f}));
    EXPECT_EQ(widths, (std::vector<uint16_t>{1280, 640}));
    // ... and the Game world did not see them.
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "RunnerProbe Rand").size(), 80u);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

// ... while a component that copies the local player index into the Game
// world makes the two runs differ.
TEST_F(GameWorldRunnerTest, ALocalValueInTheGameWorldMakesTheRunsDiffer) {
    RunnerSetup setup = Setup(2, 7);
    setup.rulesClass = "RunnerLeakRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    const test::TwoRuns runs = RunTwice(setup, {}, 10, other);
    ASSERT_EQ(runs.first.ticksRun, 10u);
    ASSERT_EQ(runs.second.ticksRun, 10u);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    bool differ = false;
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        differ = differ || runs.first.ticks[i].checksum != runs.second.ticks[i].checksum;
    EXPECT_TRUE(differ);
}

// The input delay grows and shrinks partway through (the local session's
// target raised, then lowered): every player's peer clones and skips its
// heartbeats as the local one does, so the game traces alike whichever
// player is local, and every press still reaches its probe.
TEST_F(GameWorldRunnerTest, AnInputDelayThatGrowsAndShrinksTracesAlikeWhicheverPlayerIsLocal) {
    InputScript inputs;
    for (uint32_t tick = 4; tick < 340; tick += 9) {
        const int32_t player = int32_t(tick / 9 % 2);
        inputs.push_back({tick, player, ButtonBit(kButton_A)});
        inputs.push_back({tick + 4, player, 0, 0, ButtonBit(kButton_A)});
    }
    std::vector<int32_t> largest;
    std::vector<int32_t> last;
    onTick = [&](uint32_t tick) {
        if (tick == 0) {
            largest.push_back(0);
            last.push_back(0);
        }
        if (tick == 30)
            LocalSession()->SetTargetDelay(4);
        if (tick == 90)
            LocalSession()->SetTargetDelay(1);
        const int32_t queued = Gateway()->HumanInputs()->CountQueuedHeartbeats(LocalPlayer());
        largest.back() = std::max(largest.back(), queued);
        last.back() = queued;
    };
    test::LocalProfile other;
    other.localPlayer = 1;
    const test::TwoRuns runs = RunTwice(Setup(2, 13), inputs, 360, other);
    ASSERT_EQ(runs.first.ticksRun, 360u);
    ASSERT_EQ(runs.second.ticksRun, 360u);
    // The delay grew to the raised target and came back to the start's (the
    // queue, counted once the tick's heartbeats went, holds one more).
    EXPECT_EQ(largest, (std::vector<int32_t>{5, 5}));
    EXPECT_EQ(last, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "RunnerProbe Press").size(), inputs.size() / 2);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    EXPECT_EQ(test::FirstTickDifference(runs.first.ticks, runs.second.ticks), "");
}

// Nothing of a game outlives it: its worlds and handles go with the level,
// the climate is reset, the rules are deleted and every slot the runner
// filled is given back.
TEST_F(GameWorldRunnerTest, EndingAGameLeavesNothingOfItBehind) {
    const GatewayFactory gateways = GetGatewayFactory();
    const RulesFactory rules = GetRulesFactory();
    ASSERT_TRUE(StartGame(Setup(2, 5)));
    EXPECT_NE(GetRulesFactory(), rules);
    EXPECT_EQ(Tick(3), 3u);
    EXPECT_EQ(manager.WorldCount(), kSimWorldCount);
    EXPECT_NE(GameScriptState(), nullptr);
    EXPECT_NE(GetCurrentGameSession(), nullptr);
    EndGame();
    EXPECT_EQ(manager.WorldCount(), 0u);
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), 0u);
    EXPECT_EQ(GameScriptState(), nullptr);
    EXPECT_EQ(GetCurrentGameSession(), nullptr);
    EXPECT_EQ(GetGatewayFactory(), gateways);
    EXPECT_EQ(GetRulesFactory(), rules);
    if (ClimateManager* climate = ClimateManager::Get()) {
        EXPECT_FALSE(climate->DefaultLayer().climate.IsValid());
    }
}

// The recording doubles see the game's calls: the rules' tick reaches the
// climate only for now, so the log holds what the level's load and end
// asked of the level list.
TEST_F(GameWorldRunnerTest, RecordsTheCallsOfTheDoubles) {
    const RunResult result = Run(Setup(1, 1), {}, 2);
    ASSERT_FALSE(result.calls.empty());
    EXPECT_EQ(result.calls.front(), "LevelList::LevelPath 1 -1");
}

}  // namespace
}  // namespace Yx

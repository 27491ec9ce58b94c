// The mission tree in the headless Game-world runner: a mission whose script
// keeps three sub-missions running, each completing (or cancelling) and
// ending itself after its own count of ticks and started again by it,
// traces alike in two runs.
#include <gtest/gtest.h>

#include <string>

#include "cutscene/cutscene_manager.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_missions.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"

namespace Yx {
namespace {

using test::MissionTestRules;
using test::TraceLinesOf;

// A child that chooses its outcome and ends after ticks ticks.
std::string CycledMission(int ticks, const char* outcome, bool removeNow, const char* code) {
    return std::string("return {MissionCode = ") + code + ", ticks = 0, Tick = function(self, dt) " +
           "self.ticks = self.ticks + 1 if self.ticks == " + std::to_string(ticks) + " then game." + outcome +
           "(self) game.EndMission(self, " + (removeNow ? "true" : "false") + ") end end}";
}

class MissionInGame : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        MissionTestRules::rootMission = "DetRoot";
        scripts->m_files["Data/Script/Missions/DetRoot.lua"] =
            "return {MissionStart = function(self) game.TestStartMission(self, 'DetHub') end}";
        // The hub starts each child that is not running (anymore) in its tick.
        scripts->m_files["Data/Script/Missions/DetHub.lua"] =
            "local hub = {} "
            "function hub:Tick(dt) for _, name in ipairs({'Det1', 'Det2', 'Det3'}) do "
            "if game.GetMission(name) == nil then game.TestStartMission(self, name) end end end "
            "hub.MissionStart = hub.Tick "
            "return hub";
        scripts->m_files["Data/Script/Missions/Det1.lua"] = CycledMission(7, "CompleteMission", false, "'D1'");
        scripts->m_files["Data/Script/Missions/Det2.lua"] = CycledMission(11, "CancelMission", false, "nil");
        scripts->m_files["Data/Script/Missions/Det3.lua"] = CycledMission(13, "CompleteMission", true, "'D3'");
    }
    void TearDown() override {
        MissionTestRules::rootMission.clear();
        GameWorldRunner::TearDown();
    }
};

TEST_F(MissionInGame, TwoRunsOfAMissionTreeTraceAlike) {
    test::RunnerSetup setup;
    setup.rulesClass = "MissionTestRules";
    constexpr uint32_t kTicks = 600;
    std::vector<size_t> completions;
    onTick = [&](uint32_t tick) {
        if (tick + 1 == kTicks)
            completions.push_back(static_cast<MissionTestRules*>(Rules())->requests.size());
    };
    const test::TwoRuns runs = RunTwice(setup, {}, kTicks);
    ASSERT_TRUE(runs.first.levelLoaded);
    EXPECT_EQ(runs.first.ticksRun, kTicks);
    // The root, the hub and its three children every tick: a child that
    // ends is ticked in its last tick and its successor from the next on.
    const size_t ends = TraceLinesOf(runs.first.trace, "Mission Tick End").size();
    EXPECT_EQ(ends, 5u * kTicks);
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "Mission Tick").size(), 2 * ends);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    // Det1 and Det3 completed many times, asking for completion checkpoints.
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_GT(completions[0], 100u);
    EXPECT_EQ(completions[0], completions[1]);
}

// The abort and completion checkpoints are placed at the named entities of
// the Game world when they exist.
TEST_F(MissionInGame, CheckpointsArePlacedAtNamedEntities) {
    prototypeFiles["Data/All.proto"] = test::kRulesTestPrototypes;
    MissionTestRules::rootMission = "PlaceRoot";
    scripts->m_files["Data/Script/Missions/PlaceRoot.lua"] = "return {}";
    scripts->m_files["Data/Script/Missions/Placed.lua"] =
        "return {MissionCode = 'AB', IsAbortCheckpoint = true, CompleteCheckpointLoc = 'Done'}";
    scripts->m_files["Data/Script/Missions/Unplaced.lua"] =
        "return {MissionCode = 'UN', IsAbortCheckpoint = true, AbortCheckpointLoc = 'Nowhere', "
        "CompleteCheckpointLoc = 'Nowhere'}";
    test::RunnerSetup setup;
    setup.rulesClass = "MissionTestRules";
    ASSERT_TRUE(StartGame(setup));
    for (const char* name : {"AB_MissionStart", "Done"}) {
        Entity* marker = Prototype::CreateEntity(vec3(5, 9, 5), FindPrototypeByName("TestMarker"), Domain::GetDefault(),
                                                 Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
        ASSERT_NE(marker, nullptr);
        marker->SetName(Name::Intern(name));
    }
    auto* rules = static_cast<MissionTestRules*>(Rules());
    Mission* root = rules->GetRootMission();
    ASSERT_NE(root, nullptr);
    rules->requests.clear();
    root->StartSubMission(Name::Intern("Placed"), 1, "At the gate")->Complete();
    root->StartSubMission(Name::Intern("Unplaced"), 0, "")->Complete();
    EXPECT_EQ(rules->requests,
              (std::vector<std::string>{"checkpoint 1 record placed", "savegame 1 AB At the gate",
                                        "checkpoint 3 placed", "checkpoint 1 record", "checkpoint 3"}));
}

// A fixed mission's end returns the tile manager to tiling mode 1 (its
// tiles' navigation data queued first when it was in mode 0); a mission with
// a domain switches the fade-out off and leaves a residual of 0.3 s.
TEST_F(MissionInGame, TheEndOfAFixedMissionReturnsTheTilesAndTheFade) {
    ASSERT_NE(AddFile("missions.pak", {{"Missions/FixedOne", &MissionData::StaticRsDescriptor(),
                                        test::MungedText("MissionData { MissionName = FixedDomain; "
                                                         "MissionType = kMT_Fixed; }")}}),
              nullptr);
    RegisterMissionTypeNames();
    MissionTestRules::rootMission = "PlaceRoot";
    scripts->m_files["Data/Script/Missions/PlaceRoot.lua"] = "return {}";
    test::RunnerSetup setup;
    setup.rulesClass = "MissionTestRules";
    ASSERT_TRUE(StartGame(setup));
    const auto* level = dynamic_cast<const Level*>(manager.Level());
    TileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    ASSERT_NE(tiles, nullptr);
    const bool streaming = tiles->Mode() == 0;
    const uint32_t prefetches = tiles->PrefetchCount();
    Mission* fixed = Rules()->GetRootMission()->StartSubMission(Name::Intern("FixedOne"), 0, "");
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(fixed->GetDomain(), nullptr);
    test::ServiceCalls().clear();
    doubles->scene.Settings().fadeDelay = 0.1f;
    CutsceneManager* cutscenes = CutsceneManager::Get();
    ASSERT_NE(cutscenes, nullptr);
    cutscenes->GameFade() = CutsceneManager::Fade{0.1f, 1.0f, 2.0f};
    fixed->End(true);
    EXPECT_EQ(tiles->RequestedMode(), 1);
    EXPECT_EQ(tiles->PrefetchCount(), prefetches + (streaming ? 1u : 0u));
    // The request waits for the physics world's next centring.
    tiles->UpdateCenter(vec3(0, 0, 0));
    EXPECT_EQ(tiles->Mode(), 1);
    EXPECT_EQ(test::ServiceCalls(), std::vector<std::string>{"SceneGraph::SetAlphaFadeout 0"});
    EXPECT_GE(doubles->scene.Settings().fadeDelay, 0.3f);
    // The Game world's fade, which a cutscene's fade wait reads, lifts alike.
    EXPECT_LT(cutscenes->GameFade().rate, 0.0f);
    EXPECT_GE(cutscenes->GameFade().hold, 0.3f);
}

}  // namespace
}  // namespace Yx

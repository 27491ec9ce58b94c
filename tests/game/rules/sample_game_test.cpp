// The sample game: mission 1 of map 1, the end-to-end mission, played on its
// level as the build packs it, with its mission data and scripts from data/.
#include <gtest/gtest.h>

#include <cstring>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/rules/game_settings.h"
#include "game/rules/mission.h"
#include "game/rules/spawn_wave_data.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "game/rules/test_sample_level_list.h"
#include "game/rules/test_spawn_doubles.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/script/lua_api.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_mount.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"

namespace Yx::test {
namespace {

Name SampleName(const char* text) { return Name::Intern(text); }

std::string ReadSampleFile(const std::string& path) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The level's two player starts, as the player starts' components will
// report them: type 0, set 0.
class SampleSeams : public TestPlayerSeams {
public:
    void CollectPlayerStarts(uint32_t world, Array<RulesPlayerStart>& starts) const override {
        for (const char* name : {"PlayerStart_1", "PlayerStart_2"}) {
            Entity* entity = EntityWorld::FindNamed(SampleName(name));
            if (entity != nullptr && entity->GetWorld() == EntityWorld::Get(world))
                starts.PushBack(RulesPlayerStart{entity, 0, 0});
        }
    }
};

class SampleGame : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterMissionTypeNames();
        RegisterMissionStatusNames();
        RegisterCollisionLayerNames();
        // The sample prototypes but the cameras, whose controllers the
        // rules' tests do not link (nor the mech, the player starts, the
        // damageables, the teams, the buffs' aggregators, the mechs' suction
        // and the closets' components; SampleSeams
        // reports the starts); the players, the starts and the buildings
        // (the headquarters, the strike's relay) keep their transform only,
        // the enemies (the grunt, the strike's raider) and the closet
        // nothing.
        std::istringstream proto(ReadSampleFile("Data/All.proto"));
        std::string kept;
        for (std::string line; std::getline(proto, line);) {
            for (const char* bare : {"E2E_Grunt", "E2E_Raider", "E2E_Closet"})
                if (line.rfind(std::string("Prototype { Name = ") + bare + ";", 0) == 0)
                    line = std::string("Prototype { Name = ") + bare + "; Parent = BaseEntity; }";
            for (const char* building : {"E2E_HQ", "E2E_Relay"})
                if (line.rfind(std::string("Prototype { Name = ") + building + ";", 0) == 0)
                    line = std::string("Prototype { Name = ") + building +
                           "; Parent = BaseEntity; Components = [CoTransform {}]; }";
            for (const char* controller :
                 {", CoControllerSlavePlayer {}", ", CoControllerLocalPlayer {}"})
                if (const size_t at = line.find(controller); at != std::string::npos)
                    line.erase(at, std::strlen(controller));
            for (const char* above : {", CoMech {", ", CoPlayerStart {", ", CoControllerLobbyPlayer {",
                                      ", CoBuffAggregator {", ", CoSuck {", ", CoInventory {", ", CoMechDriver {"})
                if (const size_t at = line.find(above); at != std::string::npos) {
                    // The component's record with the records nested in it.
                    size_t end = line.find('{', at);
                    for (int depth = 0; end < line.size(); ++end) {
                        depth += line[end] == '{' ? 1 : line[end] == '}' ? -1 : 0;
                        if (depth == 0)
                            break;
                    }
                    line.erase(at, end + 1 - at);
                }
            if (line.find("CameraController") == std::string::npos)
                kept += line + "\n";
        }
        prototypeFiles["Data/All.proto"] = kept;
        for (const char* script : {"E2E/Defend", "E2E/Wave1", "E2E/Wave2"}) {
            const std::string path = std::string("Data/Script/Missions/") + script + ".lua";
            scripts->m_files[path] = ReadSampleFile(path);
            ASSERT_FALSE(scripts->m_files[path].empty()) << path;
        }
        ASSERT_NE(AddFile("missions.pak", {{"Missions/E2E/Defend", &MissionData::StaticRsDescriptor(),
                                            MungedText(ReadSampleFile("Gameplay/Missions/E2E/Defend.MisDt"))},
                                           {"Gameplay/E2E/Waves", &SpawnManagerAttributes::StaticRsDescriptor(),
                                            MungedText(ReadSampleFile("Gameplay/E2E/Waves.SpAtt"))},
                                           {kGameSettingsResource, &GameSettings::StaticRsDescriptor(),
                                            MungedText(ReadSampleFile("Gameplay/GameSettings.GmSet"))}}),
                  nullptr);
        RegisterEnemyInitialBehaviorEnum();
        FileSystem::SetReadRoot(YX_TEST_WORLD_DATA);
        ASSERT_NE(Rs_MountPack("Win/Packs/E2E.~p", false), nullptr);
        m_previousList = SetRulesLevelList(&m_levels);
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::config.startType = 0;
        PlayerTestRules::created.clear();
    }
    void TearDown() override {
        EndGame();
        SetRulesLevelList(m_previousList);
        GameWorldRunner::TearDown();
    }

    static RunnerSetup Setup(int32_t players) {
        RunnerSetup setup;
        setup.players = players;
        setup.mapId = 1;
        setup.missionId = 1;
        setup.rulesClass = "PlayerTestRules";
        return setup;
    }
    // The lobby level (its pack mounted) under the base rules; false when
    // the pack does not mount.
    static bool LobbySetup(RunnerSetup& setup) {
        setup = Setup(1);
        setup.mapId = 4;
        setup.missionId = -1;
        setup.rulesClass = "TestGameRules";
        return Rs_MountPack("Win/Packs/Lobby.~p", false) != nullptr;
    }
    // The enemy and the closet get the spawn tests' components: a
    // damageable, an AI controller, a ground turret.
    void UseTestEnemies() {
        std::string& prototypes = prototypeFiles["Data/All.proto"];
        for (const auto& [plain, tested] : {std::pair<std::string, std::string>{
                                                "Prototype { Name = E2E_Grunt; Parent = BaseEntity; }",
                                                "Prototype { Name = E2E_Grunt; Parent = BaseEntity; Components = "
                                                "[CoTransform {}, SpawnTestHealth {}, CoControllerAI {}]; }"},
                                            {"Prototype { Name = E2E_Closet; Parent = BaseEntity; }",
                                             "Prototype { Name = E2E_Closet; Parent = BaseEntity; Components = "
                                             "[CoTransform {}, SpawnTestTurret {}]; }"}}) {
            const size_t at = prototypes.find(plain);
            ASSERT_NE(at, std::string::npos) << plain;
            prototypes.replace(at, plain.size(), tested);
        }
        // The waves' rifleman and brute (a file of their own in the sample
        // data) as the same test enemy.
        for (const char* name : {"E2E_Rifleman", "E2E_Brute"})
            prototypes += std::string("Prototype { Name = ") + name +
                          "; Parent = BaseEntity; Components = [CoTransform {}, SpawnTestHealth {}, CoControllerAI {}]; }\n";
    }
    // The mission table's "events", joined by spaces.
    static std::string RecordedEvents(const Mission& mission) {
        lua_State* state = mission.ScriptLuaState();
        if (state == nullptr || mission.ScriptRef() < 0)
            return "no script";
        const int top = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, mission.ScriptRef());
        lua_getfield(state, -1, "events");
        std::string events;
        for (int i = 1; lua_istable(state, -1) && i <= int(lua_objlen(state, -1)); ++i) {
            lua_rawgeti(state, -1, i);
            events += (events.empty() ? "" : " ") + std::string(lua_isstring(state, -1) ? lua_tostring(state, -1) : "?");
            lua_pop(state, 1);
        }
        lua_settop(state, top);
        return events;
    }
    static vec3 PositionOf(Entity* entity) {
        CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        return transform != nullptr ? transform->GetAbsPosition() : vec3(-1, -1, -1);
    }

    SampleSeams seams;

private:
    SampleLevelList m_levels;
    const RulesLevelList* m_previousList = nullptr;
};

// The mission's level and script, the players at the two starts, the calm
// phase's barricades and the waves, whose notifications the base rules
// (without a spawn manager) pass at once, so the mission chooses to
// complete; without the defense's outcome message it does not end. The end
// of the game leaves no mission, no level and no statistics.
TEST_F(SampleGame, TheEndToEndMissionRunsAndEndsClean) {
    ASSERT_TRUE(StartGame(Setup(2)));
    const Level* level = Level::Current();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Data(), LevelDataRef::Resolve("Worlds/E2E/E2E.LevelData").Get());
    Mission* root = Rules()->GetRootMission();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), SampleName("E2E/Defend"));
    ASSERT_EQ(PlayerTestRules::created.size(), 2u);
    EXPECT_EQ(PlayerTestRules::created[0].position, PositionOf(EntityWorld::FindNamed(SampleName("PlayerStart_1"))));
    EXPECT_EQ(PlayerTestRules::created[1].position, PositionOf(EntityWorld::FindNamed(SampleName("PlayerStart_2"))));

    std::set<std::string> seen;
    onTick = [&](uint32_t) {
        for (const auto& child : Rules()->GetRootMission()->Children())
            seen.insert(child.key.CStr());
    };
    EXPECT_EQ(Tick(600), 600u);
    EXPECT_EQ(seen, (std::set<std::string>{"E2E/Wave2"}));
    root = Rules()->GetRootMission();
    EXPECT_EQ(root->EndReason(), kMER_Completed);
    EXPECT_FALSE(root->IsEnded());
    EXPECT_EQ(root->LoadedSets().Count(), 1u);
    EXPECT_NE(EntityWorld::FindNamed(SampleName("Barricade_2")), nullptr);
    EXPECT_TRUE(StatStore::Game().Has(SampleName("MapID")));

    LocalSession()->LeaveGame();
    EXPECT_EQ(LocalSession()->Rules(), nullptr);
    EXPECT_EQ(Level::Current(), nullptr);
    EXPECT_EQ(manager.WorldCount(), 0u);
    EXPECT_FALSE(StatStore::Game().Has(SampleName("MapID")));
}

// Under the mission rules: the pre-mission phase gives way to combat, the
// spawn manager sends both waves (its enemies, without a damageable, are
// not counted) to the victory, whose message ends the mission, and the end
// leaves no mission, no level and no statistics.
TEST_F(SampleGame, TheMissionRulesPlayTheEndToEndMission) {
    RunnerSetup setup = Setup(2);
    setup.rulesClass = "VantorRules";
    ASSERT_TRUE(StartGame(setup));
    auto* rules = dynamic_cast<VantorRules*>(Rules());
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->GetPhase(), VantorRules::kPhase_PreMission);
    EXPECT_EQ(rules->PlayerCount(), 2u);
    EXPECT_NE(rules->GetPlayerEntity(1), nullptr);
    std::set<std::string> seen;
    onTick = [&](uint32_t) {
        for (const auto& child : Rules()->GetRootMission()->Children())
            seen.insert(child.key.CStr());
    };
    EXPECT_EQ(Tick(2), 2u);
    EXPECT_EQ(rules->GetPhase(), VantorRules::kPhase_Combat);
    // The exit phase's message ends the game after the victory.
    EXPECT_EQ(Tick(1498), 985u);
    EXPECT_EQ(seen, (std::set<std::string>{"E2E/Wave1", "E2E/Wave2"}));
    EXPECT_TRUE(Rules()->GetRootMission()->IsCompleted());
    EXPECT_EQ(rules->GetSpawnManager().state, SpawnManager::kState_Victory);
    // The victory's message reached the first player's notification, which
    // ended the mission; the second player's then called nothing.
    EXPECT_EQ(RecordedEvents(*Rules()->GetRootMission()), "DefenseConfigurationCompleteMessage");

    LocalSession()->LeaveGame();
    EXPECT_EQ(LocalSession()->Rules(), nullptr);
    EXPECT_EQ(Level::Current(), nullptr);
    EXPECT_EQ(manager.WorldCount(), 0u);
    EXPECT_FALSE(StatStore::Game().Has(SampleName("MapID")));
}

// Two plays of the mission under the mission rules, with enemies that die
// 40 ticks after they are made, fight both waves to the victory and trace
// alike, the closets' places and the picks among them included; a play
// from another seed picks otherwise.
TEST_F(SampleGame, TheSpawnManagersWavesTraceAlike) {
    UseTestEnemies();
    SpawnTestDamageable damageable;
    SpawnTestSeams spawnSeams;
    CoControllerAI::lifeTicks = 40;
    RunnerSetup setup = Setup(1);
    setup.rulesClass = "VantorRules";
    std::vector<int32_t> states;
    onTick = [&](uint32_t) {
        const int32_t state = GetVantorRules()->GetSpawnManager().state;
        if (states.empty() || states.back() != state)
            states.push_back(state);
    };
    const TwoRuns runs = RunTwice(setup, {}, 1500);
    CoControllerAI::lifeTicks = 0;
    EXPECT_EQ(runs.first.ticksRun, 950u);
    EXPECT_EQ(runs.second.ticksRun, 950u);
    EXPECT_EQ(states, (std::vector<int32_t>{0, 1, 3, 4, 5, 2, 3, 4, 5, 6, 0, 1, 3, 4, 5, 2, 3, 4, 5, 6}));
    const std::vector<std::string> closets = TraceLinesOf(runs.first.trace, "MonClos");
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "MonClosPos").size(), 2u);
    // 2.5 and 3 of intensity at 1 each.
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "MonClosPick no spawnset").size(), 6u);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;

    setup.randomSeed = 7;
    onTick = nullptr;
    CoControllerAI::lifeTicks = 40;
    const RunResult other = Run(setup, {}, 1500);
    CoControllerAI::lifeTicks = 0;
    EXPECT_NE(TraceLinesOf(other.trace, "MonClos"), closets);
}

// An enemy a gameplay component releases stands on the ground, aims at the
// headquarters and is never counted; none comes at the cap, without the
// prototype or without ground below.
TEST_F(SampleGame, EnemiesReleasedByComponentsAreNotCounted) {
    UseTestEnemies();
    SpawnTestDamageable damageable;
    SpawnTestSeams spawnSeams;
    RunnerSetup setup = Setup(1);
    setup.rulesClass = "VantorRules";
    ASSERT_TRUE(StartGame(setup));
    // The mission's script sets the manager up as it starts.
    Tick(2);
    SpawnManager& manager = dynamic_cast<VantorRules*>(Rules())->GetSpawnManager();
    ASSERT_EQ(manager.defenseTargets.Count(), 1u);
    const Name grunt = SampleName("E2E_Grunt");
    const vec3 above(0.0f, 500.0f, 0.0f);
    ServiceCalls().clear();
    Entity* enemy = manager.SpawnEnemyAt(grunt, above, quat());
    ASSERT_NE(enemy, nullptr);
    float height = 0.0f;
    ASSERT_TRUE(KitPhysicsWorld::Game()->GetGroundHeight(above, &height));
    EXPECT_EQ(PositionOf(enemy).y, height);
    EXPECT_EQ(manager.enemyCount, 0);
    EXPECT_FALSE(damageable.IsCountedByRules(*enemy));
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"AI::SuggestAttackTarget E2E_Grunt HQ 3",
                                                        "AI::SetInitialBehavior E2E_Grunt 0"}));
    EXPECT_EQ(manager.SpawnEnemyAt(SampleName("NoSuchEnemy"), above, quat()), nullptr);
    EXPECT_EQ(manager.SpawnEnemyAt(grunt, vec3(1e6f, 0.0f, 1e6f), quat()), nullptr);
    manager.enemyCount = SpawnManager::kEnemyCap;
    EXPECT_EQ(manager.SpawnEnemyAt(grunt, above, quat()), nullptr);
}

// Two plays of the sample game trace alike, the level's load included.
TEST_F(SampleGame, TwoPlaysTraceAlike) {
    const TwoRuns runs = RunTwice(Setup(1), {}, 600);
    ASSERT_TRUE(runs.first.levelLoaded);
    EXPECT_EQ(runs.first.ticksRun, 600u);
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, "Loading level").empty());
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

// The lobby level as the build packs it holds the rail camera's two
// locators, which the lobby finds by name (the commander's component is the
// gameplay components', which these tests do not link: their test checks
// him).
TEST_F(SampleGame, TheLobbyLevelHoldsItsNamedEntities) {
    RunnerSetup setup;
    ASSERT_TRUE(LobbySetup(setup));
    ASSERT_TRUE(StartGame(setup));
    EXPECT_EQ(Level::Current()->Data(), LevelDataRef::Resolve("Worlds/Lobby/Lobby.LevelData").Get());
    for (const char* name : {"RailLocator1", "RailLocator2"}) {
        Entity* entity = EntityWorld::FindNamed(SampleName(name));
        ASSERT_NE(entity, nullptr) << name;
        EXPECT_EQ(entity->GetWorld(), EntityWorld::Get(WORLD_Game)) << name;
        EXPECT_NE(entity->GetCoTransform(), nullptr) << name;
    }
}

// The same mission after two lobby histories: on one peer the lobby made
// and destroyed entities (two still stand when it ends), on the other
// nothing happened there. The relaunch unloads the lobby's level, its
// worlds and their handle tables with it, so the mission's checks agree
// tick by tick.
TEST_F(SampleGame, TheMissionRunsAlikeAfterDifferentLobbyHistories) {
    RunnerSetup lobby;
    ASSERT_TRUE(LobbySetup(lobby));
    RunnerSetup mission = Setup(2);
    mission.rulesClass = "VantorRules";
    std::vector<RunResult> runs;
    for (bool busy : {true, false}) {
        ASSERT_TRUE(StartGame(lobby));
        Tick(2);
        if (busy) {
            std::vector<Entity*> made;
            for (int i = 0; i < 5; ++i) {
                made.push_back(Prototype::CreateEntity(SampleName("E2E_Grunt"), vec3{float(i), 25.0f, 40.0f}));
                ASSERT_NE(made.back(), nullptr);
            }
            Tick(3);
            for (int i = 0; i < 3; ++i)
                made[size_t(i)]->Destroy();
            Tick(1);
        }
        EndGame();
        runs.push_back(Run(mission, {}, 150));
    }
    ASSERT_TRUE(runs[0].levelLoaded);
    EXPECT_EQ(runs[0].ticksRun, 150u);
    EXPECT_EQ(FirstTickDifference(runs[0].ticks, runs[1].ticks), "");
    EXPECT_EQ(runs[0].TraceHash(), runs[1].TraceHash());
}

}  // namespace
}  // namespace Yx::test

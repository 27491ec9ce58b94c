// The rules' players through the Game-world runner: the player-start set
// and each player's start, creating the players of the set-up, the players
// array, the player notices and the seams through which the gateway and the
// level reach the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "dialogue/line_codes/common_line_codes.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "navigation/object_data.h"
#include "object/entity/entity_handle.h"
#include "object/prototype/prototype_library.h"
#include "physics/world/physics_world_seams.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_records.h"
#include "sim/world_type.h"
#include "support/test_support.h"
#include "world/climate/climate_manager.h"
#include "world/level_rules.h"

namespace Yx::test {
namespace {

bool HasCall(const std::vector<std::string>& calls, const std::string& call) {
    for (const std::string& line : calls)
        if (line == call)
            return true;
    return false;
}

class GameRulesPlayers : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = std::string(kRulesTestPrototypes) +
                                           "Prototype { Name = PlayerStart; Parent = BaseEntity; }\n"
                                           "Prototype { Name = SpawnPad; Parent = PlayerStart; }\n";
        // The notices reach the HUD as the line codes the common table gives.
        ASSERT_NE(AddFile("codes.pak", {{kCommonLineCodesResource, &CommonLineCodes::StaticRsDescriptor(),
                                         Munged("CommonLineCodes { IDMapping = { kLC_ConnectedNotice = \"NOTE082\"; "
                                                "kLC_WaitNotice = \"NOTE083\"; kLC_DisconnectedNotice = \"NOTE084\"; "
                                                "kLC_QuitNotice = \"NOTE085\"; }; }")}}),
                  nullptr);
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::created.clear();
        PlayerTestRules::surrendered.clear();
    }

    static RunnerSetup Setup(std::vector<int32_t> teams, std::vector<int32_t> aiTeams = {}) {
        RunnerSetup setup;
        setup.players = int32_t(teams.size());
        setup.teams = std::move(teams);
        setup.aiTeams = std::move(aiTeams);
        setup.rulesClass = "PlayerTestRules";
        return setup;
    }

    // The default start: 2 above the ground under the origin, which the
    // runner's level (a tile without terrain) has at height 0.
    static vec3 DefaultStart() { return vec3(0.0f, 2.0f, 0.0f); }

    static std::vector<vec3> CreatedPositions() {
        std::vector<vec3> positions;
        for (const PlayerTestRules::CreateCall& call : PlayerTestRules::created)
            positions.push_back(call.position);
        return positions;
    }

    TestPlayerSeams seams;
};

// Starts of another type leave set 0, which no start has: every player
// starts above the origin, unrotated.
TEST_F(GameRulesPlayers, WithoutAStartOfTheWantedTypeEveryPlayerStartsAboveTheOrigin) {
    PlayerTestRules::config.starts = {{5, 1, vec3(10, 0, 0)}, {5, 2, vec3(20, 0, 0)}};
    ASSERT_TRUE(StartGame(Setup({0, 0})));
    EXPECT_EQ(Rules()->PlayerStartSet(), 0);
    const vec3 start = DefaultStart();
    EXPECT_EQ(CreatedPositions(), (std::vector<vec3>{start, start}));
    vec3 position;
    quat orientation(1, 2, 3, 4);
    Rules()->GetPlayerStartTransform(position, orientation, -1, 0);
    EXPECT_EQ(orientation, quat::Identity());
}

// The drawn (or preferred) number is a position among the sorted sets, so
// with sets {1, 2} both can be chosen and no player is left at the origin.
TEST_F(GameRulesPlayers, TheDrawnNumberChoosesAmongTheSetsByPosition) {
    PlayerTestRules::config.starts = {{-1, 2, vec3(20, 0, 0)}, {-1, 1, vec3(10, 0, 0)}, {3, 7, vec3(70, 0, 0)}};
    struct Case {
        int32_t preferred;
        int32_t set;
        float x;
    } const cases[] = {{0, 1, 10.0f}, {1, 2, 20.0f}, {2, -1, 0.0f}, {-1, -1, 0.0f}};
    for (const Case& c : cases) {
        PlayerTestRules::config.preferredSet = c.preferred;
        PlayerTestRules::created.clear();
        ASSERT_TRUE(StartGame(Setup({0})));
        if (c.set >= 0) {
            EXPECT_EQ(Rules()->PlayerStartSet(), c.set) << c.preferred;
            EXPECT_EQ(PlayerTestRules::created.at(0).position, vec3(c.x, 0, 0)) << c.preferred;
        } else {
            // Out of range: a draw from SimRandom, as every peer draws it.
            EXPECT_TRUE(Rules()->PlayerStartSet() == 1 || Rules()->PlayerStartSet() == 2) << c.preferred;
        }
        EndGame();
    }
}

// Draws 0 and 1 from SimRandom, found by seed, give sets 1 and 2.
TEST_F(GameRulesPlayers, BothDrawsOfTwoSetsAreChosenFromSimRandom) {
    PlayerTestRules::config.starts = {{-1, 1, vec3(10, 0, 0)}, {-1, 2, vec3(20, 0, 0)}};
    bool seen[2] = {false, false};
    for (uint32_t seed = 1; seed < 12 && !(seen[0] && seen[1]); ++seed) {
        RunnerSetup setup = Setup({0});
        setup.randomSeed = seed;
        // The start set is drawn first after the seeding, in the level load.
        RandomGenerator draws(seed);
        const uint32_t draw = draws.Next() % 2;
        ASSERT_TRUE(StartGame(setup));
        EXPECT_EQ(Rules()->PlayerStartSet(), int32_t(draw) + 1) << "seed " << seed;
        seen[draw] = true;
        EndGame();
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

// Team slots count the earlier players of the same team: two players of
// team 0 take the first and second start, a player of team 1 the first
// again, and a third of team 0 finds none and keeps the default.
TEST_F(GameRulesPlayers, PlayersOfATeamTakeTheMatchingStartsInOrder) {
    PlayerTestRules::config.starts = {
        {-1, 1, vec3(10, 0, 0)}, {-1, 2, vec3(99, 0, 0)}, {-1, 1, vec3(20, 0, 0)}, {4, 1, vec3(98, 0, 0)}};
    PlayerTestRules::config.preferredSet = 0;
    ASSERT_TRUE(StartGame(Setup({0, 0, 1, 0})));
    EXPECT_EQ(CreatedPositions(), (std::vector<vec3>{vec3(10, 0, 0), vec3(20, 0, 0), vec3(10, 0, 0), DefaultStart()}));
    std::vector<int32_t> slots;
    for (const PlayerTestRules::CreateCall& call : PlayerTestRules::created)
        slots.push_back(call.teamSlot);
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 0, 2}));
}

// An active AI gets its entity but no players entry and no input; each
// human gets both and a HUD from its controller, and a remote human is
// announced on the local HUD.
TEST_F(GameRulesPlayers, HumansGetAnEntryInputAndHudAnActiveAiOnlyItsEntity) {
    RecordingOxilHud hud;
    ASSERT_TRUE(StartGame(Setup({0, 1}, {0})));
    ASSERT_EQ(PlayerTestRules::created.size(), 3u);
    const PlayerTestRules::CreateCall& ai = PlayerTestRules::created[2];
    EXPECT_EQ(ai.playerIndex, 2);
    EXPECT_EQ(ai.team, 1);
    EXPECT_EQ(ai.teamSlot, 1);
    EXPECT_EQ(ai.playerCount, 2);
    EXPECT_FALSE(ai.isLocal);
    ASSERT_NE(ai.entity, nullptr);
    EXPECT_EQ(Rules()->PlayerCount(), 2u);
    EXPECT_EQ(Rules()->GetPlayerEntity(2), nullptr);
    EXPECT_EQ(InputRecords::Get().GetVGForEntity(*ai.entity), -1);
    for (int32_t player = 0; player < 2; ++player) {
        Entity* entity = Rules()->GetPlayerEntity(player);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity, PlayerTestRules::created[size_t(player)].entity);
        EXPECT_EQ(PlayerTestRules::created[size_t(player)].isLocal, player == 0);
        EXPECT_EQ(InputRecords::Get().GetVGForEntity(*entity), player);
        EXPECT_NE(CurrentTestRules()->ControllerOf(*entity)->HeldHud(), nullptr);
        int32_t index = -1;
        EXPECT_TRUE(Rules()->GetPlayerIndex(index, entity));
        EXPECT_EQ(index, player);
    }
    EXPECT_EQ(Rules()->PlayerHudCount(), 2u);
    EXPECT_EQ(Rules()->GetLocalPlayerEntity(), Rules()->GetPlayerEntity(0));
    EXPECT_FALSE(Gateway()->IsLoading());
    EXPECT_TRUE(HasCall(ServiceCalls(), "Hud::SetFormattedLineCode NOTE082 Player1 0"));
    EXPECT_FALSE(HasCall(ServiceCalls(), "Hud::SetFormattedLineCode NOTE082 Player0 0"));
    EXPECT_FALSE(HasCall(ServiceCalls(), "Hud::SetFormattedLineCode NOTE082 AI0 0"));
    int32_t index = 7;
    EXPECT_FALSE(Rules()->GetPlayerIndex(index, ai.entity));
    EXPECT_EQ(index, -1);
}

// A human whose rules made no entity has an empty entry and no binding.
TEST_F(GameRulesPlayers, AHumanWithoutAnEntityKeepsAnEmptyEntry) {
    PlayerTestRules::config.playersWithoutEntity = {0};
    ASSERT_TRUE(StartGame(Setup({0, 0})));
    EXPECT_EQ(Rules()->PlayerCount(), 2u);
    EXPECT_EQ(Rules()->GetPlayerEntity(0), nullptr);
    EXPECT_NE(Rules()->GetPlayerEntity(1), nullptr);
    EXPECT_EQ(Rules()->GetLocalPlayerEntity(), nullptr);
}

// The players go with the level: no handle of theirs keeps the Game
// world's handle table from starting the next game afresh.
TEST_F(GameRulesPlayers, EndingAGameLetsThePlayersHandlesGo) {
    ASSERT_TRUE(StartGame(Setup({0, 1}, {0})));
    EXPECT_EQ(Tick(3), 3u);
    ASSERT_NE(Rules()->GetPlayerEntity(1), nullptr);
    TraceCapture trace;
    EndGame();
    EXPECT_FALSE(trace.Contains("still referenced"));
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), 0u);
}

// The gateway's removal of a player with an entity shows who left (quit
// when the session lists the player among those who quit); the wait notice
// names the player too; a player without an entity is not removed.
TEST_F(GameRulesPlayers, RemovalsAndWaitsAreAnnouncedWithThePlayersName) {
    RecordingOxilHud hud;
    ASSERT_TRUE(StartGame(Setup({0, 0})));
    const GatewayHooks& hooks = GetGatewayHooks();
    ASSERT_NE(hooks.removePlayer, nullptr);
    ServiceCalls().clear();
    EXPECT_TRUE(hooks.removePlayer(1));
    LocalSession()->MarkPlayerQuit(1);
    EXPECT_TRUE(hooks.removePlayer(1));
    EXPECT_FALSE(hooks.removePlayer(2));
    EXPECT_FALSE(hooks.removePlayer(-1));
    Rules()->ShowWaitNotice(1);
    Rules()->ShowWaitNotice(5);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"Hud::SetFormattedLineCode NOTE084 Player1 0",
                                                        "Hud::SetFormattedLineCode NOTE085 Player1 0",
                                                        "Hud::SetFormattedLineCode NOTE083 Player1 0"}));
}

// What the lower libraries ask of the current rules through their seams,
// and what they answer without rules.
TEST_F(GameRulesPlayers, TheGatewayLevelAndPhysicsReachTheCurrentRules) {
    PlayerTestRules::config.extraHeartbeats = {10};
    const GatewayHooks& hooks = GetGatewayHooks();
    EXPECT_TRUE(IsHeartbeatType(2));
    EXPECT_FALSE(IsHeartbeatType(10));
    EXPECT_EQ(GetNumSessionPlayers(), 0);
    EXPECT_EQ(GetLocalPlayerIndex(), -1);
    ASSERT_TRUE(StartGame(Setup({0, 0}, {1})));
    EXPECT_EQ(GetNumSessionPlayers(), 3);
    EXPECT_EQ(GetLocalPlayerIndex(), 0);
    EXPECT_TRUE(IsHeartbeatType(2));
    EXPECT_TRUE(IsHeartbeatType(10));
    EXPECT_FALSE(IsHeartbeatType(3));
    ASSERT_NE(hooks.surrender, nullptr);
    hooks.surrender(2);
    EXPECT_EQ(PlayerTestRules::surrendered, std::vector<int32_t>{2});
    PhysicsRules* physics = GetPhysicsRules();
    ASSERT_NE(physics, nullptr);
    EXPECT_TRUE(physics->IsMultiplayerGame());
    EXPECT_EQ(physics->FirstPlayerEntity(), Rules()->GetPlayerEntity(0));
    EXPECT_EQ(physics->LocalPlayerEntity(), Rules()->GetPlayerEntity(0));
    EXPECT_FALSE(GetLevelRules().IsWorldBuilderMode());
    const ClimateManager::EntitySource source = ClimateManager::SetLocalPlayerSource(nullptr);
    ClimateManager::SetLocalPlayerSource(source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source(), Rules()->GetPlayerEntity(0));
    EndGame();
    EXPECT_EQ(physics->FirstPlayerEntity(), nullptr);
    EXPECT_FALSE(IsHeartbeatType(10));
}

// The player start among a level's placed objects: by the parent
// prototype, the prototype or the record's name; none or no data give the
// origin.
TEST_F(GameRulesPlayers, FindsThePlayerStartObjectByParentPrototypeOrName) {
    ASSERT_TRUE(StartGame(Setup({0})));
    auto record = [](const char* prototype, const char* name, float x) {
        ObjectPrototypeRecord result;
        result.prototype.Set(FindPrototypeByName(prototype));
        result.name = Name::Intern(name);
        result.placement.values[0] = x;
        result.placement.values[1] = 1.0f;
        result.placement.values[2] = 2.0f;
        return result;
    };
    struct Case {
        const char* what;
        std::vector<ObjectPrototypeRecord> records;
        float x;
    } const cases[] = {
        {"parent", {record("TestMarker", "A", 1), record("SpawnPad", "B", 2), record("PlayerStart", "C", 3)}, 2},
        {"prototype", {record("TestMarker", "A", 1), record("PlayerStart", "C", 3)}, 3},
        {"name", {record("TestMarker", "A", 1), record("TestMarker", "PlayerStart", 4)}, 4},
        {"none", {record("TestMarker", "A", 1)}, 0},
    };
    for (const Case& c : cases) {
        ObjectData data;
        for (const ObjectPrototypeRecord& r : c.records)
            data.prototypes.PushBack(r);
        const vec3 expected = c.x == 0 ? vec3(0, 0, 0) : vec3(c.x, 1, 2);
        EXPECT_EQ(Rules()->FindPlayerStartObject(&data), expected) << c.what;
        EXPECT_EQ(GetLevelRules().GetPlayerStartPosition(&data), expected) << c.what;
    }
    EXPECT_EQ(Rules()->FindPlayerStartObject(nullptr), vec3(0, 0, 0));
}

}  // namespace
}  // namespace Yx::test

// The lobby level as the build packs it, with the sample prototypes: the
// entities the lobby finds by name, the commander with his component, the
// bays' lifts.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/stance.h"
#include "cutscene/cutscene.h"
#include "game/components/co_commander.h"
#include "game/components/co_rail_camera_controller.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/ai/test_sample_records.h"
#include "game/rules/game_rules.h"
#include "game/rules/lobby_rules_attributes.h"
#include "game/rules/test_game_world_runner.h"
#include "navigation/co_locomotion.h"
#include "net/rules_level_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "physics/world/collision_layers.h"
#include "profile/sample_data.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_mount.h"
#include "world/level/level.h"

namespace Yx::test {
namespace {

class LobbyLevelList : public RulesLevelList {
public:
    String LevelPath(int32_t mapId, int32_t) const override {
        return mapId == 4 ? String("Worlds/Lobby/Lobby.LevelData") : String();
    }
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        level.levelId = levelId;
        level.resourcePath = LevelPath(int32_t(levelId), -1);
        return levelId == 4;
    }
    bool FindMission(uint32_t, uint32_t, RulesMissionInfo&) const override { return false; }
};

class LobbyLevel : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterCollisionLayerNames();
        prototypeFiles["Data/All.proto"] = SampleText("Data/All.proto");
        FileSystem::SetReadRoot(YX_TEST_WORLD_DATA);
        ASSERT_NE(Rs_MountPack("Win/Packs/Lobby.~p", false), nullptr);
        m_previousList = SetRulesLevelList(&m_levels);
    }
    void TearDown() override {
        EndGame();
        SetRulesLevelList(m_previousList);
        GameWorldRunner::TearDown();
    }

    // The avatar, its mech and its rail camera (the game started).
    void CheckAvatar(bool started);
    // Where the named entity of the level stands.
    static vec3 PositionOf(const char* name) {
        Entity* entity = EntityWorld::FindNamed(Name::Intern(name));
        EXPECT_NE(entity, nullptr) << name;
        CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
        return transform != nullptr ? transform->GetAbsPosition() : vec3{};
    }

private:
    LobbyLevelList m_levels;
    const RulesLevelList* m_previousList = nullptr;
};

TEST_F(LobbyLevel, HoldsTheCommanderAndTheRailLocators) {
    RunnerSetup setup;
    setup.mapId = 4;
    setup.rulesClass = "TestGameRules";
    ASSERT_TRUE(StartGame(setup));
    EXPECT_EQ(Level::Current()->Data(), LevelDataRef::Resolve("Worlds/Lobby/Lobby.LevelData").Get());
    for (const char* name : {"Commander1", "RailLocator1", "RailLocator2", "Player1_MechBay_Loc1",
                             "Player4_MechBay_Loc1", "Commander_Loc1", "RadioRoom_Loc1", "ProjectorLoc",
                             "Leaderboard_MechLift", "Leaderboard_MechBay_Loc1"}) {
        Entity* entity = EntityWorld::FindNamed(Name::Intern(name));
        ASSERT_NE(entity, nullptr) << name;
        EXPECT_EQ(entity->GetWorld(), EntityWorld::Get(WORLD_Game)) << name;
        EXPECT_NE(entity->GetCoTransform(), nullptr) << name;
    }
    EXPECT_NE(EntityWorld::FindNamed(Name::Intern("Commander1"))->GetComponent<CoCommander>(), nullptr);
}

// The lobby's own rules on the built level: the avatar from "LobbyPlayer"
// with its controller and its mech, and in its first camera slot the rail
// camera of "LobbyCamera", following it between the level's locators.
TEST_F(LobbyLevel, TheLobbyRulesMakeTheAvatarWithItsRailCamera) {
    ASSERT_NE(CameraRegistry::Create(), nullptr);
    RunnerSetup setup;
    setup.mapId = 4;
    setup.rulesClass = "LobbyRules";
    const bool started = StartGame(setup);
    CheckAvatar(started);
    EndGame();
    CameraRegistry::Destroy();
}

// The bays' lifts stand on their rig; the rules give the avatar its
// player's lift, and the arrival (the intro asked for) carries the mech onto
// the platform and the avatar up beside it, on the lobby's floor in its
// bay: until then the avatar waits where the rules made it.
TEST_F(LobbyLevel, TheArrivalPutsTheAvatarAndItsMechOnTheirLift) {
    RegisterLobbyClimateEnum();
    ASSERT_NE(AddFile("Game.~p", {SampleEntry(kLobbyRulesResource, LobbyRulesAttributes::StaticRsDescriptor(),
                                              "Gameplay/LobbyRules.LRuls")}),
              nullptr);
    ASSERT_NE(Rs_MountPack("Win/Packs/Art.~p", false), nullptr);
    ASSERT_NE(CameraRegistry::Create(), nullptr);
    RunnerSetup setup;
    setup.mapId = 4;
    setup.rulesClass = "LobbyRules";
    ASSERT_TRUE(StartGame(setup));
    for (const char* name : {"MechLift1", "MechLift2", "MechLift3", "MechLift4"}) {
        Entity* lift = EntityWorld::FindNamed(Name::Intern(name));
        ASSERT_NE(lift, nullptr) << name;
        const CoSkeleton* skeleton = CoSkeleton::Of(lift);
        ASSERT_NE(skeleton, nullptr) << name;
        EXPECT_NE(skeleton->GetRig().Get(), nullptr) << name;
    }
    Entity* lift = EntityWorld::FindNamed(Name::Intern("MechLift1"));
    Entity* avatar = GameRules::Current()->GetPlayerEntity(0);
    CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(avatar);
    ASSERT_NE(controller, nullptr);
    Entity* mech = controller->GetMechEntity();
    ASSERT_NE(mech, nullptr);

    controller->SetMode(CoControllerLobbyPlayer::kMode_IntroRequested);
    ASSERT_EQ(Tick(2), 2u);
    EXPECT_NE(controller->GetMode(), CoControllerLobbyPlayer::kMode_IntroRequested);
    const vec3 bay = lift->GetCoTransform()->GetAbsPosition();
    for (Entity* rider : {avatar, mech}) {
        const vec3 at = rider->GetCoTransform()->GetAbsPosition();
        EXPECT_LT(std::fabs(at.x - bay.x), 3.5f) << at.x;
        EXPECT_LT(std::fabs(at.z - bay.z), 3.5f) << at.z;
        EXPECT_GT(at.y, bay.y) << "below the bay's floor";
        EXPECT_LT(at.y, bay.y + 2.0f);
    }
    EndGame();
    CameraRegistry::Destroy();
}

// The avatar's controller finds the six station signs by name, each within
// its reach of where a visitor stands at that station; a bay's sign is out
// of reach of the next bay's place, so walking along the bays offers each
// bay in turn.
TEST_F(LobbyLevel, EachStationSignIsWithinTheAvatarsReachOfItsStation) {
    ASSERT_NE(CameraRegistry::Create(), nullptr);
    RunnerSetup setup;
    setup.mapId = 4;
    setup.rulesClass = "LobbyRules";
    ASSERT_TRUE(StartGame(setup));
    const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(GameRules::Current()->GetPlayerEntity(0));
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->SignListCount(), CoControllerLobbyPlayer::kSignCount);
    const char* const stations[CoControllerLobbyPlayer::kSignCount] = {"Player1_MechBay_Loc1", "Player2_MechBay_Loc1",
                                                                       "Player3_MechBay_Loc1", "Player4_MechBay_Loc1",
                                                                       "Commander_Loc1",       "RadioRoom_Loc1"};
    const float reach = controller->interactionMaxDistance;
    for (int32_t index = 0; index < CoControllerLobbyPlayer::kSignCount; ++index) {
        const Entity* sign = controller->SignEntity(index);
        ASSERT_NE(sign, nullptr) << index;
        EXPECT_STREQ(sign->GetName().CStr(), CoControllerLobbyPlayer::kSignNames[index]);
        const vec3 at = PositionOf(CoControllerLobbyPlayer::kSignNames[index]);
        EXPECT_LT((at - PositionOf(stations[index])).Length(), reach) << stations[index];
        if (index < 3) {
            EXPECT_GE((at - PositionOf(stations[index + 1])).Length(), reach) << stations[index + 1];
        }
    }
    EndGame();
    CameraRegistry::Destroy();
}

// With the built art and records, the avatar's intro ends (its lift, then
// the driver's entrance cutscene) in free roam by its bay's sign, and the
// pad's stick drives the avatar's locomotion, whose top speed is the pilot's
// jog (its clips' root motion, 3 m a second). The runner's character body
// stays where it stands, so the walk itself is the game's to show.
TEST_F(LobbyLevel, TheAvatarEntersThenTheStickDrivesItsLocomotion) {
    RegisterLobbyClimateEnum();
    ASSERT_NE(AddFile("Game.~p", {SampleEntry(kLobbyRulesResource, LobbyRulesAttributes::StaticRsDescriptor(),
                                              "Gameplay/LobbyRules.LRuls"),
                                  SampleEntry("Gameplay/Stances/Pilot_Walk", Stance::StaticRsDescriptor(),
                                              "Gameplay/Stances/Pilot_Walk.Stnce"),
                                  SampleEntry("Gameplay/Cutscenes/DriverEntrance", Cutscene::StaticRsDescriptor(),
                                              "Gameplay/Cutscenes/DriverEntrance.Ctsn")}),
              nullptr);
    ASSERT_NE(Rs_MountPack("Win/Packs/Art.~p", false), nullptr);
    ASSERT_NE(CameraRegistry::Create(), nullptr);
    RunnerSetup setup;
    setup.mapId = 4;
    setup.rulesClass = "LobbyRules";
    // The stick held forward from tick 200, well after the entrance (three
    // seconds, 90 ticks) ended.
    constexpr uint32_t kWalkFrom = 200;
    InputScript pads(1);
    pads[0].tick = kWalkFrom;
    pads[0].sticks[0][1] = 127;
    ASSERT_TRUE(StartGame(setup, pads));
    Entity* avatar = GameRules::Current()->GetPlayerEntity(0);
    CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(avatar);
    ASSERT_NE(controller, nullptr);
    const CoLocomotion* locomotion = CoLocomotion::Of(avatar);
    ASSERT_NE(locomotion, nullptr);

    controller->SetMode(CoControllerLobbyPlayer::kMode_IntroRequested);
    bool entered = false;
    while (TicksRun() < kWalkFrom && controller->GetMode() != CoControllerLobbyPlayer::kMode_FreeRoam) {
        ASSERT_EQ(Tick(1), 1u);
        entered = entered || controller->GetMode() == CoControllerLobbyPlayer::kMode_Entrance;
    }
    EXPECT_TRUE(entered);
    ASSERT_EQ(controller->GetMode(), CoControllerLobbyPlayer::kMode_FreeRoam);
    EXPECT_LT((PositionOf("Mech1_Sign") - avatar->GetCoTransform()->GetAbsPosition()).Length(),
              controller->interactionMaxDistance);
    EXPECT_NEAR(locomotion->GetMaxSpeed(1.0f), 3.0f, 0.01f);
    EXPECT_EQ(locomotion->GetThrottle().Length(), 0.0f);

    Tick(kWalkFrom + 2 - TicksRun());
    EXPECT_GT(locomotion->GetThrottle().Length(), 0.9f);
    EndGame();
    CameraRegistry::Destroy();
}

// The leaderboard mech and its pilot are made and destroyed in the lobby of
// one peer only: the next game, made fresh, runs alike on a peer that made
// them and on one that did not.
TEST_F(LobbyLevel, ALeaderboardMechInTheLobbyLeavesTheNextGameAlike) {
    RegisterLobbyClimateEnum();
    ASSERT_NE(AddFile("Game.~p", {SampleEntry(kLobbyRulesResource, LobbyRulesAttributes::StaticRsDescriptor(),
                                              "Gameplay/LobbyRules.LRuls")}),
              nullptr);
    ASSERT_NE(CameraRegistry::Create(), nullptr);
    RunnerSetup lobby;
    lobby.mapId = 4;
    lobby.rulesClass = "LobbyRules";
    RunnerSetup game;
    game.mapId = 4;
    game.players = 2;
    std::vector<RunResult> runs;
    for (bool inspect : {true, false}) {
        ASSERT_TRUE(StartGame(lobby));
        Tick(2);
        if (inspect) {
            Entity* mech = Prototype::CreateEntity(Name::Intern("LobbyMech"), vec3{47.0f, 25.0f, 45.0f});
            Entity* pilot = Prototype::CreateEntity(Name::Intern("LobbyPlayer"), vec3{47.0f, 25.0f, 38.0f});
            ASSERT_NE(mech, nullptr);
            ASSERT_NE(pilot, nullptr);
            Tick(3);
            pilot->Destroy();
            mech->Destroy();
            Tick(1);
        }
        EndGame();
        runs.push_back(Run(game, {}, 90));
    }
    EXPECT_EQ(runs[0].ticksRun, 90u);
    EXPECT_EQ(FirstTickDifference(runs[0].ticks, runs[1].ticks), "");
    EXPECT_EQ(runs[0].TraceHash(), runs[1].TraceHash());
    CameraRegistry::Destroy();
}

void LobbyLevel::CheckAvatar(bool started) {
    ASSERT_TRUE(started);
    Entity* avatar = GameRules::Current()->GetPlayerEntity(0);
    const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(avatar);
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(controller->LobbyMech(), nullptr);
    CoRailCameraController* rail = CoRailCameraController::Of(CameraRegistry::Get()->GetCameraInSlot(avatar, 0));
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->FollowedEntity(), avatar);
    EXPECT_NE(rail->Locator(0), nullptr);
    EXPECT_NE(rail->Locator(1), nullptr);
}

}  // namespace
}  // namespace Yx::test

// The lobby level as the build packs it, with the sample prototypes: the
// entities the lobby finds by name, the commander with his component.
#include <gtest/gtest.h>

#include "game/components/co_commander.h"
#include "game/components/co_rail_camera_controller.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "net/rules_level_list.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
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

private:
    LobbyLevelList m_levels;
    const RulesLevelList* m_previousList = nullptr;
};

TEST_F(LobbyLevel, HoldsTheCommanderAndTheRailLocators) {
    RunnerSetup setup;
    setup.mapId = 4;
    setup.rulesClass = "GameRules";
    ASSERT_TRUE(StartGame(setup));
    EXPECT_EQ(Level::Current()->Data(), LevelDataRef::Resolve("Worlds/Lobby/Lobby.LevelData").Get());
    for (const char* name : {"Commander1", "RailLocator1", "RailLocator2"}) {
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

// The lobby level as the build packs it, with the sample prototypes: the
// entities the lobby finds by name, the commander with his component.
#include <gtest/gtest.h>

#include "game/components/co_commander.h"
#include "game/rules/rules_level_list.h"
#include "game/rules/test_game_world_runner.h"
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

}  // namespace
}  // namespace Yx::test

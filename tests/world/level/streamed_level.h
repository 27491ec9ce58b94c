// A generated tiled level loaded into a simulation manager with the physics
// kit running, for the tile manager's tests and the tests of what reads its
// tiles. Generate a plan, then Load.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "object/prototype/prototype_library.h"
#include "physics/terrain/heightfield.h"
#include "physics/terrain/stitched_height_field.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "resources/rs_test_support.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/terrain_tile.h"
#include "world/level/tile_manager.h"
#include "world/level_rules.h"
#include "worldgen/world_gen.h"

namespace Yx::test {

class WalkRules : public LevelRules {
public:
    bool IsWorldBuilderMode() const override { return worldBuilder; }
    vec3 GetPlayerStartPosition(const ObjectData*) const override { return start; }
    bool worldBuilder = false;
    vec3 start{0, 0, 0};
};

class StreamedLevel : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        RegisterBaseEntityPrototype();
        ASSERT_TRUE(StartPhysicsKit());
        m_hooks = InstallPhysicsWorldHooks();
        ASSERT_TRUE(HeightfieldRsMgr::Get().RestoreDefaultPool());
        m_previousRules = SetLevelRules(&rules);
        manager.Init();
    }
    void TearDown() override {
        level.Unload();
        manager.Reset();
        SetLevelRules(m_previousRules);
        SetPhysicsHooks(m_hooks);
        // Kit resources the tiles' groups loaded give their buffers back to
        // the kit's memory: the resource system goes first.
        RsFixture::TearDown();
        ShutdownPhysicsKit();
        HeightfieldRsMgr::Get().ReservePool(HeightfieldRsMgr::kDefaultSide, 0);
        ClearPrototypeTable();
    }

    bool Generate(worldgen::LevelDescription plan) {
        std::string error;
        const bool made = worldgen::Generate(plan, file, error);
        EXPECT_TRUE(made) << error;
        m_name = worldgen::LevelName(plan.name);
        return made;
    }
    bool Load() { return level.Load(LevelDataRef::Resolve(m_name.c_str()), false, nullptr); }
    TileManager& Tiles() { return *level.GetTileManager(); }
    PkWorld& Kit() { return *KitPhysicsWorld::Game()->GetKitWorld(); }
    YxStitchedSampledHeightFieldShape* ShapeAt(int32_t column, int32_t row) {
        TerrainTile* tile = Tiles().GetTerrainTile(column, row);
        return tile != nullptr ? tile->Shape() : nullptr;
    }

    WalkRules rules;
    worldgen::WorldFile file{"memory"};
    OxilSimulationManager manager;
    Level level;

private:
    std::string m_name;
    PhysicsHooks m_hooks;
    LevelRules* m_previousRules = nullptr;
};

}  // namespace Yx::test

// A generated level of navigation tiles for the tests: the level generator's
// path-tile step makes the heightfields, terrain shapes and path tile data of
// an N x N level of small tiles into a mounted file, and the fixture loads
// and registers them in the high-level graph as the tile streaming would
// (neighbours linked both ways before activation, the global search torn
// down around the changes).
//
// The physics kit runs for the whole test (the terrain shapes are kit
// shapes); the resource system from SetUp to TearDown.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav_test_fixtures.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "navigation/path_request_manager.h"
#include "navigation/path_tile_data.h"
#include "resources/rs_test_support.h"
#include "worldgen/level_layout.h"
#include "worldgen/path_tiles.h"

namespace Yx::test {

// A plain level of tiles x tiles tiles of side cells, flat unless hills are
// given, with path tiles.
inline worldgen::LevelDescription NavTileLevel(const std::string& name, uint32_t tiles = 3, float side = 64.0f,
                                               float hills = 0.0f) {
    worldgen::LevelDescription plan;
    plan.name = name;
    plan.tiling = tiles > 1 ? kTTT_RecenterOrigin : kTTT_None;
    plan.tiles = tiles;
    plan.tileSize = vec2(side, side);
    plan.scale = vec3(side * float(tiles), 200.0f, side * float(tiles));
    plan.hillHeight = hills;
    plan.hillWavelength = side;
    plan.pathTiles.enabled = true;
    return plan;
}

class NavTilesTest : public RsFixture {
protected:
    void TearDown() override {
        HighLevelGraph::TearDown();
        PathRequestManager::ReleaseLevel();
        RsFixture::TearDown();
    }

    // Generates the plan's files (mounted) and sets the grid up as a level
    // of those tiles does; no tile is made yet.
    void Generate(const worldgen::LevelDescription& level) {
        plan = level;
        auto* file = new RsMemFile(("nav:" + plan.name).c_str());
        files.push_back(file);
        std::string error;
        ASSERT_TRUE(worldgen::GeneratePathTiles(plan, *file, error)) << error;
        const int32_t first = worldgen::FirstTile(plan.tiles);
        const int32_t last = first + int32_t(plan.tiles) - 1;
        const float side = worldgen::EffectiveTileSize(plan).x;
        // Cell (0, 0) is the first tile's corner (an odd count of tiles).
        HighLevelGraph::SetUpGrid(vec3(side, 0.0f, side), Corner(first, first), first, last, first, last);
    }

    vec3 Corner(int32_t x, int32_t z) const {
        const vec2 size = worldgen::EffectiveTileSize(plan);
        return worldgen::TileCentre(plan, {x, z}) - vec3(size.x * 0.5f, 0.0f, size.y * 0.5f);
    }
    RsRef<PathTileData> DataOf(int32_t x, int32_t z) const {
        return RsRef<PathTileData>::Resolve(worldgen::TileFileName(plan, {x, z}, "PathTileData").c_str());
    }

    // HLGTile::Create of tile (x, z) at its corner, its terrain shape
    // loaded first (as the tile's load group does).
    HLGTile* Create(int32_t x, int32_t z) {
        RsRef<CollisionShape>::Resolve(worldgen::TileFileName(plan, {x, z}, "CollisionShape").c_str()).Get();
        return HLGTile::Create(DataOf(x, z), Corner(x, z), this);
    }
    void CreateAll() {
        for (const worldgen::TileCoord& t : worldgen::LevelTiles(plan))
            ASSERT_NE(Create(t.first, t.second), nullptr) << t.first << ", " << t.second;
    }
    static HLGTile* At(int32_t x, int32_t z) {
        const int32_t slot = HLGTile::TableSlot(x, z);
        return slot >= 0 ? HighLevelGraph::TileInSlot(uint32_t(slot)) : nullptr;
    }

    // The tile streaming's step: links to the active neighbours both ways,
    // then activation, the search torn down around it.
    static bool Activate(int32_t x, int32_t z) {
        HLGTile* tile = At(x, z);
        const bool bracket = !HLGSearch::IsTornDown();
        if (bracket)
            HLGSearch::DestroyGlobal();
        for (int32_t dx = -1; dx <= 1; ++dx) {
            for (int32_t dz = -1; dz <= 1; ++dz) {
                HLGTile* neighbour = (dx != 0 || dz != 0) ? At(x + dx, z + dz) : nullptr;
                if (neighbour == nullptr || !neighbour->IsActive())
                    continue;
                const int32_t slot = HLGTile::NeighbourSlot(dx, dz);
                tile->SetNeighbour(slot, neighbour);
                neighbour->SetNeighbour(HLGTile::OppositeSlot(slot), tile);
            }
        }
        const bool activated = tile->Activate();
        if (bracket)
            HLGSearch::CreateGlobal();
        return activated;
    }
    void ActivateAll() {
        for (const worldgen::TileCoord& t : worldgen::LevelTiles(plan))
            ASSERT_TRUE(Activate(t.first, t.second));
    }
    static void Deactivate(int32_t x, int32_t z) {
        HLGSearch::DestroyGlobal();
        At(x, z)->Deactivate();
        HLGSearch::CreateGlobal();
    }

    // The world position of cell (x, z) of tile (tx, tz), at height y.
    vec3 CellCentre(int32_t tx, int32_t tz, int32_t x, int32_t z, float y = 100.0f) const {
        return Corner(tx, tz) + vec3(float(x) + 0.5f, y, float(z) + 0.5f);
    }

    NavTestKit kit;
    worldgen::LevelDescription plan;
};

}  // namespace Yx::test

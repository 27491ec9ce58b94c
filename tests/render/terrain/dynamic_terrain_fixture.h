// A run-time terrain of side × side 512-unit tiles (TerrainTileWorld) over
// the validating device: the renderer's tile source answers for the tiles,
// its origin is the corner of tile (0, 0), and a frame's view holds every
// tile.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "physics/terrain/heightfield.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/data/terrain_level_desc.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_dynamic.h"
#include "render/terrain/quad_tile_data.h"
#include "render/terrain/rnd_tile_data.h"
#include "render/terrain/terrain_material.h"
#include "render/terrain/terrain_renderer.h"
#include "render/terrain/tile_snapshots.h"
#include "resources/rs_test_support.h"
#include "support/fixtures/terrain_tile_world.h"

namespace Yx::test {

inline constexpr int32_t kTerrainTile = 512;

class DynamicTerrainFixture : public RsFixture {
protected:
    // side tiles a side; twin: a prebuilt macro tile per tile in list 0.
    // The validating device unless a graphics manager already runs (the GL
    // pictures make their own).
    void Build(int32_t side, bool twin = false) {
        if (GraphicsManager::Get() == nullptr)
            devices = std::make_unique<DeviceManager>();
        RenderResidency::Create();
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        // A view box of ±100000 units around the origin (x mirrored, as the
        // views' right-handed world has it): every tile is in view.
        Matrix44 box;
        box.m[0][0] = -1e-5f;
        box.m[1][1] = box.m[2][2] = 1e-5f;
        box.m[3][2] = 0.5f;
        frame->viewA.matrices[SceneView::kWorldToProjection] = box;
        frame->viewA.farDistance = 1e6f;
        world = std::make_unique<TerrainTileWorld>(side, kTerrainTile, twin);
        renderer = std::make_unique<TerrainRenderer>();
        renderer->SetTileSource([this](int32_t x, int32_t z) { return world->At(x, z); });
        renderer->SetUp(world->level);
        ASSERT_GE(renderer->Levels().Count(), 1u);
        dynamic = dynamic_cast<QuadLevelDynamic*>(renderer->Levels()[0]);
        ASSERT_NE(dynamic, nullptr);
    }
    void TearDown() override {
        renderer.reset();
        frame.reset();
        SceneFrame::FreeArenaPool();
        RenderResidency::Destroy();
        world.reset();
        RsFixture::TearDown();
        if (devices != nullptr) {
            devices->manager->FlushDeferredReleases();
            devices->manager->FlushDeferredReleases();
        }
        devices.reset();
    }

    // A render tile data of a mounted file whose read is never served.
    RsRef<RndTileData> NotLoadedRenderData() {
        AddFile("late", {{"Late", &RndTileData::StaticRsDescriptor(), std::string(4, 'x')}});
        return RsRef<RndTileData>::Resolve("Late");
    }
    RndTileData* RenderData(int32_t x, int32_t z) {
        return RsRef<RndTileData>(world->tiles[{x, z}].renderData.Value()).GetIfResident();
    }

    // One frame: the focus and camera at position (terrain-local = world).
    void Frame(const vec3& position) {
        frame->Reset();
        frame->playerEntityPosition = position;
        frame->viewA.position = position;
        renderer->UpdateFrame(*frame);
        renderer->Submit(nullptr, *frame);
        TerrainRenderer::PrepareSnapshots(*frame);
    }
    std::vector<QuadTileDynamicSnapshot*> Snapshots() const {
        std::vector<QuadTileDynamicSnapshot*> out;
        for (RenderSnapshot* snapshot : frame->terrainTiles)
            out.push_back(static_cast<QuadTileDynamicSnapshot*>(snapshot));
        return out;
    }
    // The tile of cell in the dynamic level's window, or null.
    QuadDynamicTile* TileAt(int32_t x, int32_t z) const {
        for (int32_t slot = 0; slot < QuadLevel::kTiles; ++slot)
            if (QuadDynamicTile* tile = dynamic->Tile(slot); tile->valid && tile->cell == TerrainCell{x, z})
                return tile;
        return nullptr;
    }

    std::unique_ptr<DeviceManager> devices;
    std::unique_ptr<SceneFrame> frame;
    std::unique_ptr<TerrainTileWorld> world;
    std::unique_ptr<TerrainRenderer> renderer;
    QuadLevelDynamic* dynamic = nullptr;
};

}  // namespace Yx::test

// A run-time terrain of side × side 512-unit tiles whose resources sit in
// resource rows (heightfields, render tile data with two material layers,
// the two materials), over the validating device: the renderer's tile
// source answers for the tiles, its origin is the corner of tile (0, 0).
// The heights are one bumpy function of the level-wide sample, and each
// tile's border runs repeat its neighbours' samples (the level's edge
// repeats its last sample), as the generator makes them.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "physics/terrain/heightfield.h"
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

namespace Yx::test {

inline constexpr int32_t kTerrainTile = 512;

class DynamicTerrainFixture : public RsFixture {
protected:
    // side tiles a side; twin: a prebuilt macro tile per tile in list 0.
    void Build(int32_t side, bool twin = false) {
        m_side = side;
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
        for (uint32_t i = 0; i < 2; ++i)
            materials[i] = RsRef<TerrainMaterial>(AddRow(TerrainMaterial::StaticRsDescriptor(), nullptr));
        TerrainLevelDesc level;
        level.tileSize = float(kTerrainTile);
        level.heightScale = 200.0f;
        level.xMin = level.zMin = 0;
        level.xMax = level.zMax = side - 1;
        for (int32_t z = 0; z < side; ++z)
            for (int32_t x = 0; x < side; ++x) {
                TerrainTileRefs refs;
                refs.heightfield = RsRefBase(AddHeightfield(x, z));
                // The simulation side keeps the heightfields loaded.
                refs.heightfield.AddRef();
                refs.renderData = RsRefBase(AddRenderData(x, z));
                tiles[{x, z}] = refs;
                if (twin)
                    level.quadTileLevels[0].push_back(
                        RsRefBase(AddRow(QuadTileData::StaticRsDescriptor(), nullptr)));
            }
        renderer = std::make_unique<TerrainRenderer>();
        renderer->SetTileSource([this](int32_t x, int32_t z) -> const TerrainTileRefs* {
            const auto found = tiles.find({x, z});
            return found != tiles.end() ? &found->second : nullptr;
        });
        renderer->SetUp(level);
        ASSERT_GE(renderer->Levels().Count(), 1u);
        dynamic = dynamic_cast<QuadLevelDynamic*>(renderer->Levels()[0]);
        ASSERT_NE(dynamic, nullptr);
    }
    void TearDown() override {
        renderer.reset();
        frame.reset();
        SceneFrame::FreeArenaPool();
        RenderResidency::Destroy();
        RsFixture::TearDown();
        if (devices != nullptr) {
            devices->manager->FlushDeferredReleases();
            devices->manager->FlushDeferredReleases();
        }
        devices.reset();
    }

    // The level-wide height sample at (x, z), clamped to the level.
    uint16_t Height(int64_t x, int64_t z) const {
        const int64_t last = int64_t(m_side) * kTerrainTile - 1;
        x = std::clamp<int64_t>(x, 0, last);
        z = std::clamp<int64_t>(z, 0, last);
        return uint16_t(20000 + ((x * 37 + z * 101) % 997) * 7 + (x / 64) * 300 + (z / 32) * 200);
    }

    uint32_t AddRow(Rs_Descriptor& descriptor, void* record) {
        if (record == nullptr)
            record = descriptor.manager->CreateObject(descriptor);
        const int32_t row = manager->AddInstance(&descriptor, record);
        EXPECT_GE(row, 0);
        return RsRefFromRow(uint32_t(row));
    }

    uint32_t AddHeightfield(int32_t tx, int32_t tz) {
        auto* field = new (Memory::Alloc(sizeof(Heightfield), alignof(Heightfield), kMEMTAG_Terrain)) Heightfield;
        const size_t count = size_t(kTerrainTile) * kTerrainTile;
        field->buffer = Memory::Alloc(count * 2, 16, kMEMTAG_Terrain);
        auto* samples = static_cast<uint16_t*>(field->buffer);
        for (int32_t z = 0; z < kTerrainTile; ++z)
            for (int32_t x = 0; x < kTerrainTile; ++x)
                samples[size_t(z) * kTerrainTile + size_t(x)] =
                    Height(int64_t(tx) * kTerrainTile + x, int64_t(tz) * kTerrainTile + z);
        field->samples = samples;
        field->side = uint16_t(kTerrainTile);
        return AddRow(Heightfield::StaticRsDescriptor(), field);
    }

    // Two layers (the materials, extents 16 and 8) over every node of a
    // four-level tree; the border runs from the neighbours' samples.
    uint32_t AddRenderData(int32_t tx, int32_t tz, uint32_t levels = 4) {
        Rs_Descriptor& descriptor = RndTileData::StaticRsDescriptor();
        auto* record = static_cast<RndTileData*>(descriptor.manager->CreateObject(descriptor));
        const int64_t n = kTerrainTile;
        EXPECT_TRUE(record->blends.TryResize(2) && record->AllocateTree(levels) && record->AllocateBorder(uint32_t(n)));
        record->blendTexelRatio = 0.5f;
        for (uint32_t i = 0; i < 2; ++i) {
            record->blends[i].material = materials[i];
            record->blends[i].diffuseExtent = i == 0 ? 16.0f : 8.0f;
        }
        for (uint32_t k = 0; k < record->NodeCount(); ++k) {
            LayerNode& node = record->layerTree->nodes[k];
            node.materialCount = 2;
            node.layers[0] = 0;
            node.layers[1] = 1;
        }
        const int64_t x0 = int64_t(tx) * n, z0 = int64_t(tz) * n;
        auto at = [&](int64_t x, int64_t z) { return Height(x0 + x, z0 + z); };
        for (int64_t x = 0; x < n; ++x) {
            record->north[x] = at(x, -1);
            for (int64_t z = n; z < n + 2; ++z)
                record->south[(z - n) * n + x] = at(x, z);
        }
        for (int64_t z = 0; z < n; ++z) {
            record->west[z] = at(-1, z);
            for (int64_t x = n; x < n + 2; ++x)
                record->east[z * 2 + (x - n)] = at(x, z);
        }
        record->northWest[0] = at(-1, -1);
        record->northEast[0] = at(n, -1);
        record->northEast[1] = at(n + 1, -1);
        record->southWest[0] = at(-1, n);
        record->southWest[1] = at(-1, n + 1);
        for (int64_t z = n; z < n + 2; ++z)
            for (int64_t x = n; x < n + 2; ++x)
                record->southEast[(z - n) * 2 + (x - n)] = at(x, z);
        return AddRow(descriptor, record);
    }
    // A render tile data of a mounted file whose read is never served.
    RsRef<RndTileData> NotLoadedRenderData() {
        AddFile("late", {{"Late", &RndTileData::StaticRsDescriptor(), std::string(4, 'x')}});
        return RsRef<RndTileData>::Resolve("Late");
    }
    RndTileData* RenderData(int32_t x, int32_t z) {
        return RsRef<RndTileData>(tiles[{x, z}].renderData.Value()).GetIfResident();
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
    std::unique_ptr<TerrainRenderer> renderer;
    QuadLevelDynamic* dynamic = nullptr;
    RsRef<TerrainMaterial> materials[2];
    std::map<std::pair<int32_t, int32_t>, TerrainTileRefs> tiles;

private:
    int32_t m_side = 0;
};

}  // namespace Yx::test

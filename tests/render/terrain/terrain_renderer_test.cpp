/*
 * Checks the terrain renderer's set-up and bookkeeping: the chain of levels picked from the tile
 * size, the stitched index buffers, the vertex buffer pools, the map from cell to level of detail,
 * and the rounding of positions to cells. Acquiring a vertex buffer ties three of these together,
 * as it swaps buffers between a tile's slot and the pools and records the new level of detail in
 * the map. The device manager's counters show what was made and released. The pool and the map are
 * also tested alone, without a device.
 */
#include "render/terrain/terrain_renderer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "render/device/index_buffer.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/quad_tile_snapshot.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_dynamic.h"
#include "render/terrain/quad_level_static.h"
#include "render/terrain/tile_geometry.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
#include "support/script_names.h"

namespace Yx {
namespace {

TerrainLevelDesc LevelOfSize(float tileSize) {
    TerrainLevelDesc level;
    level.tileSize = tileSize;
    level.heightScale = 1000.0f;
    return level;
}

class TerrainRendererTest : public ::testing::Test {
protected:
    // Has to outlive the renderers, which hold device buffers; they are locals of the test bodies
    // and so are destroyed first.
    test::DeviceManager graphics;
};

TEST_F(TerrainRendererTest, TheTileSizeChoosesTheLevelChain) {
    struct Case {
        float tileSize;
        int32_t dynamicIndex;  // -1: none
        std::vector<int32_t> staticIndices;
    };
    // A level of index i has tiles of 2^(i + 7) units, up to index 5 (4096). A power of two gets a
    // dynamic level of its own size and static ones above it: 1024 = 2^10 gives dynamic 3 and
    // static 4, 5. 768 is no power of two, so only the static levels from 1024 up remain.
    const Case cases[] = {
        {512, 2, {3, 4, 5}}, {1024, 3, {4, 5}}, {768, -1, {3, 4, 5}}, {4096, 5, {}}, {8192, -1, {}}, {0, -1, {}},
        {511.5f, 2, {3, 4, 5}},  // rounded half away from zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile size " << c.tileSize);
        TerrainRenderer renderer;
        renderer.SetUp(LevelOfSize(c.tileSize));
        std::vector<int32_t> statics;
        int32_t dynamic = -1;
        for (QuadLevel* level : renderer.Levels()) {
            if (auto* s = dynamic_cast<QuadLevelStatic*>(level)) {
                statics.push_back(s->Index());
                EXPECT_EQ(s->GetTileSize(), 1 << (s->Index() + 7));
            } else {
                // Fails on a second dynamic level, since the first one has already replaced the
                // -1.
                ASSERT_EQ(dynamic, -1);
                dynamic = static_cast<QuadLevelDynamic*>(level)->Index();
                EXPECT_EQ(level->GetTileSize(), 1 << (dynamic + 7));
            }
        }
        EXPECT_EQ(dynamic, c.dynamicIndex);
        EXPECT_EQ(statics, c.staticIndices);
        if (dynamic >= 0) {
            // The dynamic level, where there is one, comes first in the list, ahead of the static
            // ones.
            EXPECT_EQ(dynamic_cast<QuadLevelDynamic*>(renderer.Levels()[0]), renderer.Levels()[0]);
        }
    }
}

TEST_F(TerrainRendererTest, SetUpBuildsTheIndexBuffersPoolsAndLodMapAndDestructionReleasesThem) {
    const uint32_t indexBuffers = graphics->IndexBufferCount();
    const uint32_t vertexBuffers = graphics->VertexBufferCount();
    {
        TerrainRenderer renderer;
        renderer.SetUp(LevelOfSize(512));
        // 6 levels of detail with 16 edge masks each.
        EXPECT_EQ(graphics->IndexBufferCount(), indexBuffers + 96);
        for (int32_t lod = 0; lod < TerrainRenderer::kLodCount; ++lod)
            for (uint32_t mask = 0; mask < 16; ++mask) {
                const IndexBufferRecord* buffer = renderer.StitchedIndexBuffer(lod, mask);
                ASSERT_NE(buffer, nullptr);
                EXPECT_EQ(buffer->Count(), TileIndexBuilder::Count(64 >> lod, mask)) << lod << " " << mask;
            }
        EXPECT_EQ(renderer.StitchedIndexBuffer(0, 0)->Count(), 24576u);
        // A full grid has 64 * 64 * 6 = 24576 indices. Each stitched edge saves 32 triangles, or
        // 96 indices, so all four save 384.
        EXPECT_EQ(renderer.StitchedIndexBuffer(0, 15)->Count(), 24192u);
        // Capacities are the counts rounded up to a power of two. The last pool starts empty, as
        // its buffers are made on demand.
        const uint32_t counts[] = {50, 74, 240, 640, 120, 0};
        const uint32_t capacities[] = {64, 128, 256, 1024, 128, 0};
        uint32_t pooled = 0;
        for (int32_t lod = 0; lod < TerrainRenderer::kLodCount; ++lod) {
            EXPECT_EQ(renderer.Pool(lod).Count(), counts[lod]);
            EXPECT_EQ(renderer.Pool(lod).Capacity(), capacities[lod]);
            pooled += counts[lod];
        }
        EXPECT_EQ(graphics->VertexBufferCount(), vertexBuffers + pooled);
        EXPECT_EQ(renderer.GetLodMap().Buckets(), 2048u);
    }
    EXPECT_EQ(graphics->IndexBufferCount(), indexBuffers);
    EXPECT_EQ(graphics->VertexBufferCount(), vertexBuffers);
    // The released buffers are not gone at once: all 1124 pooled ones (50 + 74 + 240 + 640 + 120)
    // now count as pending.
    EXPECT_EQ(graphics->PendingVertexBufferCount(), 1124u);
}

TEST_F(TerrainRendererTest, AcquiringABufferKeepsItsOwnLodAndMakesLodFiveEveryTime) {
    TerrainRenderer renderer;
    renderer.SetUp(LevelOfSize(512));
    TerrainVertexBuffer* slot = nullptr;
    // With an empty slot the buffer comes straight from the pool, 240 down to 239, and the cell's
    // level of detail goes into the map.
    TerrainVertexBuffer* first = renderer.AcquireVertexBuffer(slot, 2, {32, 32});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->lod, 2);
    EXPECT_EQ(renderer.Pool(2).Count(), 239u);
    ASSERT_NE(renderer.GetLodMap().Find(32, 32), nullptr);
    EXPECT_EQ(*renderer.GetLodMap().Find(32, 32), 2);
    // Cleared so that the next call would show if it wrote to the map.
    renderer.GetLodMap().Remove(32, 32);

    // The same level of detail: the same buffer, the map untouched.
    slot = first;
    EXPECT_EQ(renderer.AcquireVertexBuffer(slot, 2, {32, 32}), first);
    // The slot gives up its buffer in the call; from here on the returned pointer is the one to
    // keep.
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(renderer.GetLodMap().Count(), 0u);

    // Another: the old one goes back to its pool's head.
    slot = first;
    TerrainVertexBuffer* finer = renderer.AcquireVertexBuffer(slot, 1, {32, 32});
    EXPECT_EQ(finer->lod, 1);
    EXPECT_EQ(renderer.Pool(2).Count(), 240u);
    EXPECT_EQ(renderer.Pool(1).Count(), 73u);
    EXPECT_EQ(*renderer.GetLodMap().Find(32, 32), 1);

    const uint32_t before = graphics->VertexBufferCount();
    TerrainVertexBuffer* empty = nullptr;
    // Pool 5 is empty, so both calls have to make a new buffer. Once returned, the two stay in the
    // pool.
    TerrainVertexBuffer* a = renderer.AcquireVertexBuffer(empty, 5, {96, 32});
    TerrainVertexBuffer* b = renderer.AcquireVertexBuffer(empty, 5, {160, 32});
    EXPECT_NE(a, b);
    EXPECT_EQ(graphics->VertexBufferCount(), before + 2);
    renderer.ReturnVertexBuffer(a);
    renderer.ReturnVertexBuffer(b);
    renderer.ReturnVertexBuffer(finer);
    EXPECT_EQ(renderer.Pool(5).Count(), 2u);
}

TEST(TerrainVertexPool, GrowsFromThirtyTwoKeepingItsOrderFromTheHead) {
    TerrainVertexPool pool;
    std::vector<TerrainVertexBuffer> records(70);
    EXPECT_EQ(pool.PopTail(), nullptr);
    // Given back at the head: the last given is the first at the head, the
    // first given sits at the tail.
    for (TerrainVertexBuffer& record : records)
        ASSERT_TRUE(pool.PushHead(&record));
    // 70 records take the capacity from 32 through 64 to 128, and the order must survive both
    // moves.
    EXPECT_EQ(pool.Count(), 70u);
    EXPECT_EQ(pool.Capacity(), 128u);
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(pool.PopTail(), &records[i]);
    EXPECT_EQ(pool.PopTail(), nullptr);

    TerrainVertexPool first;
    ASSERT_TRUE(first.PushHead(&records[0]));
    EXPECT_EQ(first.Capacity(), 32u);
}

TEST(LodMap, BucketsWrapInUnsignedArithmeticAndKeysStayExact) {
    LodMap map;
    ASSERT_TRUE(map.EnsureBuckets(2048));
    const int32_t far = 1 << 30;
    // 2^30 * 1024 is 2^40, which wraps to 0 in 32 bits (and would overflow as a signed product).
    // Cell (far, 7) therefore shares its bucket with (0, 7), and only the comparison of whole keys
    // tells them apart.
    EXPECT_EQ(LodMapBucket()({far, 7}), uint32_t(7) + uint32_t(far) * 1024u + (1u << 20));
    ASSERT_TRUE(map.Set(far, 7, 3));
    ASSERT_TRUE(map.Set(-far, -7, 4));
    ASSERT_TRUE(map.Set(0, 7, 5));  // the same bucket as (far, 7)
    EXPECT_EQ(*map.Find(far, 7), 3);
    EXPECT_EQ(*map.Find(-far, -7), 4);
    EXPECT_EQ(*map.Find(0, 7), 5);
    map.Remove(far, 7);
    EXPECT_EQ(map.Find(far, 7), nullptr);
    EXPECT_EQ(*map.Find(0, 7), 5);
}

TEST(TerrainRendererCells, CellsRoundHalfAwayFromZeroAndSurviveBadPositions) {
    TerrainRenderer renderer;
    TerrainLevelDesc level = LevelOfSize(0);
    level.originX = 100.0f;
    level.originZ = -100.0f;
    renderer.SetUp(level);
    const TerrainCell keep{11, 22};
    struct Case {
        vec3 position;
        TerrainCell cell;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A cell is the position less the origin, rounded: 100.5 - 100 = 0.5 gives 1, and -100.5 + 100
    // = -0.5 gives -1. NaN keeps the old cell on its own axis only, so x stays 11 while z becomes
    // 0 + 100. Values out of range stop at the int32 limits.
    const Case cases[] = {
        {{100.5f, 0, -100.5f}, {1, -1}},
        {{99.5f, 0, -99.5f}, {-1, 1}},
        {{100.49f, 0, -100.49f}, {0, 0}},
        {{nan, 0, 0.0f}, {11, 100}},
        {{inf, 0, -inf}, {INT32_MAX, INT32_MIN}},
        {{1e30f, 0, -1e30f}, {INT32_MAX, INT32_MIN}},
    };
    for (const Case& c : cases) {
        const TerrainCell cell = renderer.CellOf(c.position, keep);
        EXPECT_EQ(cell.x, c.cell.x) << c.position.x;
        EXPECT_EQ(cell.z, c.cell.z) << c.position.z;
    }
}

TEST(TerrainUpdateLock, TheScriptFunctionsAreRegisteredUnderTheirOwner) {
    test::ExpectScriptNamesOfOwner("render/terrain");
}

}  // namespace
}  // namespace Yx

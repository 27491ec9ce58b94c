/*
 * Checks that a WangTile frees its buffers once, whether through its destructor or through
 * ReleaseBuffers. Fill allocates the buffers by hand under the terrain memory tag and returns
 * those the tile owns. The tests then compare the tag's count of live blocks before, during and
 * after the tile's life, so nothing else may allocate under that tag meanwhile.
 */
#include "render/terrain/wang_tile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/memory.h"

namespace Yx {
namespace {

class WangTileTest : public ::testing::Test {
protected:
    static void* Block() { return Memory::Alloc(64, 16, kMEMTAG_Terrain); }

    // Every block the tile owns, in the order the destructor should free it.
    std::vector<void*> Fill(WangTile& tile, uint32_t layerCount, bool points, uint32_t nullLayer = ~0u) {
        std::vector<void*> owned;
        if (points) {
            tile.points = static_cast<float*>(Block());
            tile.quantisedPoints = static_cast<uint16_t*>(Block());
            owned = {tile.points, tile.quantisedPoints};
        }
        tile.layerCount = layerCount;
        // The array is allocated even for no layers, with room for one pointer, so it counts as an
        // owned block in that case too.
        tile.layers =
            static_cast<uint32_t**>(Memory::Alloc(sizeof(uint32_t*) * std::max(layerCount, 1u), 16, kMEMTAG_Terrain));
        for (uint32_t i = 0; i < layerCount; ++i) {
            tile.layers[i] = i == nullLayer ? nullptr : static_cast<uint32_t*>(Block());
            if (tile.layers[i] != nullptr)
                owned.push_back(tile.layers[i]);
        }
        owned.push_back(tile.layers);
        return owned;
    }
};

TEST_F(WangTileTest, FreesExactlyItsBuffers) {
    const struct {
        const char* what;
        uint32_t layerCount;
        bool points;
        uint32_t nullLayer;
    } cases[] = {
        {"points and three layers", 3, true, ~0u},
        {"no layers", 0, true, ~0u},
        {"no points", 2, false, ~0u},
        {"a missing layer buffer", 3, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t before = Memory::TagStats(kMEMTAG_Terrain).count;
        {
            WangTile tile;
            const std::vector<void*> owned = Fill(tile, c.layerCount, c.points, c.nullLayer);
            // Three layers with points make 2 + 3 + 1 = 6 blocks; with one layer null it is 5.
            EXPECT_EQ(Memory::TagStats(kMEMTAG_Terrain).count, before + int64_t(owned.size()));
        }
        EXPECT_EQ(Memory::TagStats(kMEMTAG_Terrain).count, before);

        WangTile tile;
        Fill(tile, c.layerCount, c.points, c.nullLayer);
        tile.ReleaseBuffers();
        EXPECT_EQ(Memory::TagStats(kMEMTAG_Terrain).count, before);
        EXPECT_EQ(tile.points, nullptr);
        EXPECT_EQ(tile.quantisedPoints, nullptr);
        EXPECT_EQ(tile.layers, nullptr);
        // ReleaseBuffers clears the pointers but keeps the count. The tile's destructor still runs
        // after this, so it must cope with a count whose array is null.
        EXPECT_EQ(tile.layerCount, c.layerCount);
    }
}

TEST_F(WangTileTest, ACountWithoutItsArrayFreesNothingMore) {
    const int64_t before = Memory::TagStats(kMEMTAG_Terrain).count;
    {
        WangTile tile;
        tile.layerCount = 4;  // a loader that stopped before the array
        // The points are the only block here; the destructor must free them without walking four
        // layers through a null array.
        tile.points = static_cast<float*>(Block());
    }
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Terrain).count, before);
}

}  // namespace
}  // namespace Yx

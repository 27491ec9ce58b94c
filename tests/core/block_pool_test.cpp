/*
 * Checks that BlockPool adds chunks on demand, passes oversized requests to the heap and refuses
 * pointers that are not block starts, with and without its lock.
 */
#include "core/block_pool.h"

#include <gtest/gtest.h>

#include <set>

#include "core/memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(BlockPool, ChunksGrowAndLargeRequestsFallThrough) {
    for (bool locked : {false, true}) {
        BlockPool pool("RsAssetFile pool", 40, 4, locked);
        EXPECT_STREQ(pool.Name(), "RsAssetFile pool");
        // A request of 40 bytes is rounded up to 48. At four blocks to a chunk, nine blocks need
        // three chunks: 4 + 4 + 1.
        EXPECT_EQ(pool.BlockSize(), 48u);
        std::set<void*> blocks;
        for (int i = 0; i < 9; ++i)
            blocks.insert(pool.Alloc(40));
        EXPECT_EQ(blocks.size(), 9u);
        EXPECT_EQ(pool.ChunkCount(), 3u);
        EXPECT_EQ(pool.UsedCount(), 9u);

        void* big = pool.Alloc(1000);  // the heap's, not the pool's
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(Memory::BlockSize(big), 1000u);
        EXPECT_EQ(pool.UsedCount(), 9u);
        pool.Free(big);

        void* some = *blocks.begin();
        pool.Free(some);
        EXPECT_EQ(pool.Alloc(8), some);  // reused before a new chunk is made
        EXPECT_EQ(pool.ChunkCount(), 3u);
        for (void* b : blocks)
            pool.Free(b);
        EXPECT_EQ(pool.UsedCount(), 0u);
    }
}

TEST(BlockPool, RefusesPointerInsideABlock) {
    BlockPool pool("Asset Construction", 16384, 2, true);
    auto* b = static_cast<char*>(pool.Alloc(16384));
    test::TraceCapture trace;
    // The address lies in the pool but not at a block's start, so it is reported and the block
    // stays in use.
    pool.Free(b + 16);
    EXPECT_EQ(trace.ErrorCount(), 1);
    EXPECT_EQ(pool.UsedCount(), 1u);
    pool.Free(b);
}

}  // namespace
}  // namespace Yx

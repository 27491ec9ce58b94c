#include "video/bink_stream_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "video/video_stream_fakes.h"

namespace Yx {
namespace {

using test::ManualQueue;
using test::PatternByte;
using test::PatternFile;

constexpr uint64_t kBlock = BinkStreamCache::kBlockSize;

std::vector<uint8_t> Expected(uint64_t position, size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = PatternByte(position + i);
    return out;
}

TEST(BinkStreamCache, OpenSizesTheWindowFromTheReadAhead) {
    struct Case {
        uint64_t size, readAhead;
        uint32_t blocks, window, threshold;
    };
    const Case cases[] = {
        {40 * 1024, 0x60000, 2, 1, 1},
        {10 << 20, 0x60000, 320, 12, 4},
        {1, 0x60000, 1, 0, 1},
        {3 * kBlock, 0x60000, 3, 2, 1},              // bounded by the blocks
        {uint64_t(1) << 30, uint64_t(1) << 40, 32768, 2048, 682},  // at most 64 MiB of blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ManualQueue queue;
        BinkStreamCache cache(queue);
        ASSERT_TRUE(cache.Open(new PatternFile(c.size), c.readAhead));
        EXPECT_EQ(cache.BlockCount(), c.blocks);
        EXPECT_EQ(cache.Window(), c.window);
        EXPECT_EQ(cache.RefillThreshold(), c.threshold);
        EXPECT_EQ(queue.queued, 1);  // the first read-ahead starts at once
        // Closing waits for the request: nothing served it, so the I/O side
        // is made to stop (the largest file's window is not read for this).
        queue.stopped = true;
        cache.Close();
    }
}

TEST(BinkStreamCache, OpenRefusesAnEmptyOrMissingFileAndAQueueThatRefuses) {
    ManualQueue queue;
    BinkStreamCache cache(queue);
    EXPECT_FALSE(cache.Open(new PatternFile(0), 0x60000));
    EXPECT_FALSE(cache.Open("/no/such/video.bik", 0x60000));
    queue.refuse = true;
    EXPECT_FALSE(cache.Open(new PatternFile(100000), 0x60000));
    EXPECT_EQ(cache.Read(0, nullptr, 0), 0u);
}

TEST(BinkStreamCache, ReadsSpanBlocksAndContinue) {
    ManualQueue queue;
    queue.synchronous = true;
    BinkStreamCache cache(queue);
    ASSERT_TRUE(cache.Open(new PatternFile(100000), 0x60000));
    std::vector<uint8_t> got(16);
    // The tail of block 0 and the head of block 1.
    ASSERT_EQ(cache.Read(kBlock - 8, got.data(), 16), 16u);
    EXPECT_EQ(got, Expected(kBlock - 8, 16));
    ASSERT_EQ(cache.ReadOn(got.data(), 16), 16u);
    EXPECT_EQ(got, Expected(kBlock + 8, 16));
    // Limited at the end; nothing beyond it.
    EXPECT_EQ(cache.Read(100000 - 4, got.data(), 16), 4u);
    EXPECT_EQ(cache.ReadOn(got.data(), 16), 0u);
    EXPECT_EQ(cache.Read(200000, got.data(), 16), 0u);
    EXPECT_FALSE(cache.ReadError());
}

TEST(BinkStreamCache, PositionsPast4GiBAreRealPositions) {
    ManualQueue queue;
    queue.synchronous = true;
    BinkStreamCache cache(queue);
    const uint64_t size = uint64_t(5) << 30;
    ASSERT_TRUE(cache.Open(new PatternFile(size), 0x60000));
    EXPECT_EQ(cache.Size(), size);
    std::vector<uint8_t> got(8);
    ASSERT_EQ(cache.Read(0xFFFFFFFFull, got.data(), 8), 8u);  // not "continue"
    EXPECT_EQ(got, Expected(0xFFFFFFFFull, 8));
    ASSERT_EQ(cache.Read(size - 8, got.data(), 8), 8u);
    EXPECT_EQ(got, Expected(size - 8, 8));
}

TEST(BinkStreamCache, AReadFailureIsStickyAndEndsEveryRead) {
    ManualQueue queue;
    queue.synchronous = true;
    BinkStreamCache cache(queue);
    auto* file = new PatternFile(10 * kBlock);
    file->failing = true;
    ASSERT_TRUE(cache.Open(file, 0x60000));
    std::vector<uint8_t> got(8);
    EXPECT_EQ(cache.Read(0, got.data(), 8), 0u);
    EXPECT_TRUE(cache.ReadError());
    file->failing = false;
    EXPECT_EQ(cache.Read(0, got.data(), 8), 0u);
}

TEST(BinkStreamCache, TheWindowGrowsWithTheDataRateButNeverOnAZeroRate) {
    ManualQueue queue;
    BinkStreamCache cache(queue);
    ASSERT_TRUE(cache.Open(new PatternFile(10 << 20), 0x60000));
    cache.AdaptWindow(100000, 30, 0, 300);
    cache.AdaptWindow(100000, 30, 1, 0);
    EXPECT_EQ(cache.Window(), 12u);
    EXPECT_EQ(cache.RefillThreshold(), 4u);
    // 1 MiB a second: two seconds are 64 blocks, plus one.
    cache.AdaptWindow(100000, 30, 1, 300);
    EXPECT_EQ(cache.Window(), 65u);
    EXPECT_EQ(cache.RefillThreshold(), 4u);  // the largest frame's blocks + 1
    cache.AdaptWindow(100, 1, 100, 300);  // slower: never shrinks
    EXPECT_EQ(cache.Window(), 65u);
    queue.ServeAll();
}

// Reads the file from start to end in pieces, noting whether block 0 stays
// cached near the end.
TEST(BinkStreamCache, ALoopingVideoKeepsTheFirstBlocksAndWrapsTheReadAhead) {
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping);
        ManualQueue queue;
        queue.synchronous = true;
        BinkStreamCache cache(queue);
        const uint64_t size = 40 * kBlock;
        ASSERT_TRUE(cache.Open(new PatternFile(size), 0x60000));
        cache.SetLooping(looping);
        std::vector<uint8_t> got(4096);
        for (uint64_t at = 0; at < size; at += got.size()) {
            ASSERT_EQ(cache.Read(at, got.data(), got.size()), got.size());
            ASSERT_EQ(got[5], PatternByte(at + 5));
        }
        EXPECT_EQ(cache.IsCached(0), looping);
        EXPECT_EQ(cache.IsCached(1), looping);
        // Reading on from the start needs no new allocation when looping.
        const uint32_t allocated = cache.BlocksAllocated();
        ASSERT_EQ(cache.Read(0, got.data(), 16), 16u);
        EXPECT_EQ(got[3], PatternByte(3));
        if (looping) {
            EXPECT_EQ(cache.BlocksAllocated(), allocated);
        }
        // Recycling keeps the buffers to the window, not the file.
        EXPECT_LE(cache.BlocksAllocated(), cache.Window() + 2);
        uint32_t held = 0;
        EXPECT_TRUE(cache.CountHeldBlocks(held));
        EXPECT_EQ(held, cache.BlocksAllocated());
    }
}

}  // namespace
}  // namespace Yx

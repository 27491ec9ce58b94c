#include "core/fixed_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(FixedPool, WithAndWithoutHeapFallback) {
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "fallback" : "no fallback");
        FixedPool pool(16, 24, 3, fallback, kMEMTAG_Gameplay);
        std::set<void*> blocks;
        for (int i = 0; i < 3; ++i) {
            void* b = pool.Alloc();
            ASSERT_TRUE(pool.Owns(b));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
            blocks.insert(b);
        }
        EXPECT_EQ(blocks.size(), 3u);
        void* extra = pool.Alloc();
        EXPECT_EQ(extra != nullptr, fallback);
        EXPECT_FALSE(pool.Owns(extra));
        EXPECT_EQ(pool.HeapBlockCount(), fallback ? 1u : 0u);
        EXPECT_EQ(pool.BlockCount(), fallback ? 4u : 3u);

        // A returned pool block is handed out again before any heap block.
        void* first = *blocks.begin();
        pool.Free(first);
        EXPECT_EQ(pool.Alloc(), first);

        if (fallback) {
            pool.Free(extra);  // listed for reuse, still counted
            EXPECT_EQ(pool.HeapBlockCount(), 1u);
            EXPECT_EQ(pool.Alloc(), extra);
            pool.Free(extra);
            EXPECT_EQ(pool.ReleaseHeapBlocks(), 1u);
            EXPECT_EQ(pool.HeapBlockCount(), 0u);
        }
        // A block of another origin goes back to the heap.
        pool.Free(Memory::New(100, kMEMTAG_Gameplay));
        EXPECT_EQ(pool.BlockCount(), 3u);

        pool.Clear();
        EXPECT_EQ(pool.BlockCount(), 0u);
        EXPECT_EQ(pool.Capacity(), 0u);
        EXPECT_EQ(pool.Tag(), uint32_t(kMEMTAG_FixedPool));
        void* late = pool.Alloc();  // only the heap is left
        EXPECT_EQ(late != nullptr, fallback);
        pool.Free(late);
        pool.Clear();
    }
}

TEST(FixedPool, FreeTellsItsOwnBlocksFromForeignOnes) {
    constexpr uint32_t kTag = kMEMTAG_Gameplay;
    constexpr size_t kSize = 32;
    // Each case frees one block into a pool whose one block and one heap
    // block are out; foreign blocks go to the heap and leave the counts alone.
    enum Kind { kOwn, kFallback, kForeignSameSize, kForeignMarkSize, kOtherPools, kBeforeClear };
    struct Case {
        Kind kind;
        const char* what;
        uint32_t blocksAfter, heapBlocksAfter, released;
        int heapFrees;  // blocks of the tag that go back to the heap
    } cases[] = {
        {kOwn, "own block", 1, 1, 0, 0},
        {kFallback, "fall-back heap block", 1, 1, 1, 0},
        {kForeignSameSize, "foreign block of the block size", 2, 1, 0, 1},
        {kForeignMarkSize, "foreign block of the heap-block size", 2, 1, 0, 1},
        {kOtherPools, "heap block of another pool", 2, 1, 0, 1},
        {kBeforeClear, "heap block made before Clear", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedPool pool(16, kSize, 1, true, kTag);
        FixedPool other(16, kSize, 0, true, kTag);
        void* own = pool.Alloc();
        void* heap = pool.Alloc();
        ASSERT_TRUE(pool.Owns(own));
        ASSERT_FALSE(pool.Owns(heap));
        void* block = nullptr;
        switch (c.kind) {
            case kOwn:
                block = own;
                break;
            case kFallback:
                block = heap;
                break;
            case kForeignSameSize:
                block = Memory::New(kSize, kTag);
                break;
            case kForeignMarkSize:
                // Same size and tag as a heap block, with a copy of its bytes.
                block = Memory::New(Memory::BlockSize(heap), kTag);
                std::memcpy(block, heap, Memory::BlockSize(heap));
                break;
            case kOtherPools:
                block = other.Alloc();
                break;
            case kBeforeClear:
                pool.Free(own);
                pool.Init(16, kSize, 1, true, kTag);
                block = heap;
                break;
        }
        const int64_t before = Memory::TagStats(kTag).count;
        pool.Free(block);
        EXPECT_EQ(Memory::TagStats(kTag).count, before - c.heapFrees);
        EXPECT_EQ(pool.BlockCount(), c.blocksAfter);
        EXPECT_EQ(pool.HeapBlockCount(), c.heapBlocksAfter);
        EXPECT_EQ(pool.ReleaseHeapBlocks(), c.released);
        EXPECT_EQ(pool.HeapBlockCount(), c.heapBlocksAfter - c.released);
        if (c.kind != kOwn && c.kind != kBeforeClear)
            pool.Free(own);
        if (c.kind != kFallback && c.kind != kBeforeClear)
            pool.Free(heap);
        EXPECT_EQ(pool.BlockCount(), 0u);
    }
}

// A reader takes the head (block 0, next 1); meanwhile another user pops 0
// and 1 and pushes 0 back. The reader's exchange must see that the list
// changed, or it would make block 1, still in use, the head again.
TEST(FixedPool, StaleHeadIsNeverExchanged) {
    static void* s_taken = nullptr;
    FixedPool pool(16, 16, 3, false, kMEMTAG_Gameplay);
    pool.SetPopHook([](FixedPool& p) {
        void* first = p.Alloc();
        s_taken = p.Alloc();
        p.Free(first);
    });
    void* mine = pool.Alloc();
    void* next = pool.Alloc();
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(next, s_taken);
    EXPECT_NE(next, mine);
    EXPECT_EQ(pool.Alloc(), nullptr);  // all three blocks are out, once each
    EXPECT_EQ(pool.BlockCount(), 3u);
    for (void* b : {mine, next, s_taken})
        pool.Free(b);
}

TEST(FixedPool, AlignmentAndInvalidSetUp) {
    test::TraceCapture trace;
    FixedPool pool;
    ASSERT_TRUE(pool.Init(64, 20, 4, false, kMEMTAG_Gameplay));
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 64);
    pool.Free(static_cast<char*>(a) + 8);  // not a block start: refused
    EXPECT_EQ(pool.BlockCount(), 2u);
    EXPECT_FALSE(pool.Init(24, 16, 4, false, kMEMTAG_Gameplay));
    EXPECT_FALSE(pool.Init(16, 0, 4, false, kMEMTAG_Gameplay));
    EXPECT_EQ(trace.ErrorCount(), 3);
    EXPECT_EQ(pool.Alloc(), nullptr);
}

TEST(FixedPoolConcurrency, BlocksAreNeverHandedOutTwice) {
    constexpr uint32_t kBlocks = 32;
    FixedPool pool(16, sizeof(uint64_t), kBlocks, false, kMEMTAG_Gameplay);
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (uint64_t t = 1; t <= 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint64_t*> mine;
            for (int round = 0; round < 3000; ++round) {
                if (auto* b = static_cast<uint64_t*>(pool.Alloc())) {
                    *b = t;
                    mine.push_back(b);
                }
                if (mine.size() > 6 || (round & 1)) {
                    for (uint64_t* b : mine) {
                        if (*b != t)
                            errors.fetch_add(1);
                        pool.Free(b);
                    }
                    mine.clear();
                }
            }
            for (uint64_t* b : mine)
                pool.Free(b);
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(pool.BlockCount(), 0u);
    std::set<void*> all;
    for (uint32_t i = 0; i < kBlocks; ++i)
        all.insert(pool.Alloc());
    EXPECT_EQ(all.size(), size_t(kBlocks));
    EXPECT_EQ(all.count(nullptr), 0u);
}

}  // namespace
}  // namespace Yx

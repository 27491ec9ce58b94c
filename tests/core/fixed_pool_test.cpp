#include "core/fixed_pool.h"

#include <gtest/gtest.h>

#include <atomic>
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

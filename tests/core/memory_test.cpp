/*
 * Exercises the tagged allocator: the small header in front of a block, the counts kept per tag,
 * replaceable system heaps, page regions and use from several threads. The counting tests take a
 * snapshot of a tag's figures, work under that tag and compare the difference, so what earlier
 * code left behind does not matter. The counts and the installed heap are shared by the whole
 * process, so a test gives back what it took and puts back the heap it replaced. Tests with
 * threads join them before they read the totals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "platform/os/os_memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Tests count under a tag nothing else uses.
constexpr uint32_t kTestTag = kMEMTAG_Spare62;

// Reads the current figures itself, so the caller only keeps the earlier snapshot. The fields are
// signed differences: a block that was there before and is freed in between shows as -1.
MemTagStats Delta(const MemTagStats& before) {
    MemTagStats now = Memory::TagStats(kTestTag);
    return {now.count - before.count, now.bytes - before.bytes, now.overhead - before.overhead,
            now.pageCount - before.pageCount, now.pageBytes - before.pageBytes};
}

TEST(Memory, AlignsAndWritesTheHeader) {
    struct Case {
        size_t asked;
        size_t effective;
    };
    // An alignment of 0 is served as 1, and the header then stores 1. The alignment takes one byte
    // there, so 128 is the largest power of two that fits.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {64, 64}, {128, 128}};
    for (const Case& c : cases) {
        for (size_t size : {size_t(0), size_t(1), size_t(13), size_t(1000)}) {
            auto* block = static_cast<uint8_t*>(Memory::Alloc(size, c.asked, kMEMTAG_Level));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.effective, 0u) << c.asked;
            // {alignment, offset to the raw block, overhead, tag}
            EXPECT_EQ(block[-4], c.effective);
            // The distance back to the raw block is part of the overhead, so it can equal the
            // overhead but not exceed it.
            EXPECT_LE(block[-3], block[-2]);
            EXPECT_EQ(block[-1], kMEMTAG_Level);
            EXPECT_EQ(Memory::BlockSize(block), size);
            EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_Level));
            // Fills all the bytes asked for before the free, which still has to find its header
            // intact. With size 0 nothing is written, yet the block is real and must be freed.
            std::memset(block, 0xAB, size);
            Memory::Free(block);
        }
    }
}

TEST(Memory, StatisticsFollowAllocAndFree) {
    const MemTagStats before = Memory::TagStats(kTestTag);
    const int64_t totalBefore = Memory::TotalBytes();
    void* a = Memory::New(100, kTestTag);
    void* b = Memory::Alloc(28, 64, kTestTag);
    // The bytes counted are the sizes asked for, 100 + 28 = 128. Header and alignment padding go
    // to overhead alone, and the process total moves by the sum of both.
    MemTagStats d = Delta(before);
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(d.bytes, 128);
    EXPECT_GT(d.overhead, 0);
    EXPECT_EQ(Memory::TotalBytes() - totalBefore, d.bytes + d.overhead);
    Memory::Free(a);
    Memory::Free(b);
    // Freeing null is allowed and must not move the counts; the zeros below would show a third
    // decrement.
    Memory::Free(nullptr);
    d = Delta(before);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.bytes, 0);
    EXPECT_EQ(d.overhead, 0);
}

// Every block of this heap starts 16 bytes past a multiple of 64, so an
// alignment the allocator fails to restore always shows.
struct MisalignedHeap {
    static constexpr size_t kOffset = 16;
    static void* Allocate(size_t bytes) {
        // aligned_alloc wants a size that is a multiple of the alignment, so the sum is rounded up
        // to 64. For 100 bytes: (100 + 16 + 63) / 64 * 64 = 128, which holds the 16 skipped bytes
        // and the 100 asked for.
        void* raw = std::aligned_alloc(64, (bytes + kOffset + 63) / 64 * 64);
        return raw ? static_cast<uint8_t*>(raw) + kOffset : nullptr;
    }
    // Takes the 16 bytes off again, because free must get the very pointer aligned_alloc returned.
    // It therefore only accepts blocks that came from Allocate.
    static void Release(void* block) { std::free(static_cast<uint8_t*>(block) - kOffset); }
    // Static storage matters here: the allocator is handed a pointer to this object, which must
    // stay valid while the heap is installed.
    static constexpr SystemHeap kHeap{&Allocate, &Release};
};

// Blocks a caller took from the system itself count as pages of their tag,
// beside the heap blocks.
TEST(Memory, SystemBlocksCountAsPagesOfTheirTag) {
    const MemTagStats before = Memory::TagStats(kTestTag);
    const int64_t totalBefore = Memory::TotalBytes();
    Memory::AddSystemBlock(kTestTag, 65536);
    Memory::AddSystemBlock(kTestTag, 4096);
    MemTagStats d = Delta(before);
    EXPECT_EQ(d.pageCount, 2);
    // 65536 + 4096 = 69632. Page blocks add no overhead, so the process total moves by the same
    // number.
    EXPECT_EQ(d.pageBytes, 69632);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.bytes, 0);
    EXPECT_EQ(Memory::TotalBytes() - totalBefore, 69632);
    // The size is passed again on removal and must match the one added, since the caller's figure
    // is what is subtracted.
    Memory::RemoveSystemBlock(kTestTag, 65536);
    d = Delta(before);
    EXPECT_EQ(d.pageCount, 1);
    EXPECT_EQ(d.pageBytes, 4096);
    Memory::RemoveSystemBlock(kTestTag, 4096);
    EXPECT_EQ(Delta(before).pageBytes, 0);
    EXPECT_EQ(Delta(before).pageCount, 0);
}

TEST(Memory, ReallocKeepsAlignmentTagAndTheSmallerSize) {
    // The returned heap is kept so it can be put back at the end, after the last block of the
    // misaligned heap has been freed.
    const SystemHeap* previous = Memory::SetSystemHeap(&MisalignedHeap::kHeap);
    const MemTagStats before = Memory::TagStats(kTestTag);
    // The raw block lies at 16 modulo 64, so the allocator has to move 48 bytes forward to reach
    // the next multiple of 64.
    auto* block = static_cast<uint8_t*>(Memory::Alloc(8, 64, kTestTag));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    for (int i = 0; i < 8; ++i)
        block[i] = uint8_t(i + 1);
    // Realloc gets neither alignment nor tag, so both must come from the old block. Growing moves
    // to another raw address that is again 16 past a multiple of 64, which means the alignment has
    // to be worked out anew.
    auto* grown = static_cast<uint8_t*>(Memory::Realloc(block, 300));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 64, 0u);
    EXPECT_EQ(Memory::BlockTag(grown), kTestTag);
    EXPECT_EQ(Memory::BlockSize(grown), 300u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(grown[i], i + 1);
    // Only the smaller of the two sizes is kept: of the eight bytes 1 to 8, the first three
    // survive, so index 2 holds 3.
    auto* shrunk = static_cast<uint8_t*>(Memory::Realloc(grown, 3));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shrunk) % 64, 0u);
    EXPECT_EQ(shrunk[2], 3);
    // Size 0 ends the block's life and answers null, so no Free may follow.
    EXPECT_EQ(Memory::Realloc(shrunk, 0), nullptr);  // frees
    EXPECT_EQ(Delta(before).count, 0);
    Memory::SetSystemHeap(previous);
}

TEST(Memory, RejectsUnsupportedAlignmentsAndTags) {
    // Lives for the whole test, so its errors add up: three refused alignments and one bad tag
    // make the 4 checked at the end. The assert captures are scoped to start from zero for each
    // case.
    test::TraceCapture trace;
    for (size_t alignment : {size_t(3), size_t(256), size_t(4096)}) {
        test::AssertCapture asserts;
        EXPECT_EQ(Memory::Alloc(16, alignment, kTestTag), nullptr) << alignment;
        EXPECT_EQ(asserts.Count(), 1);
    }
    test::AssertCapture asserts;
    // Tag 64 is one past the last tag, 63. Unlike a bad alignment it does not fail the request:
    // the block is served under the untagged tag and must be freed.
    void* block = Memory::New(16, 64);  // counted as untagged
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_Untagged));
    Memory::Free(block);
    EXPECT_EQ(trace.ErrorCount(), 4);
}

TEST(Memory, FreeLeavesAForeignBlockAlone) {
    test::TraceCapture trace;
    test::AssertCapture asserts;
    alignas(16) uint8_t fake[32] = {};
    // The bytes in front of this address give an alignment of 0, which a real header does not hold
    // because a request for 0 is stored as 1. Passing this stack memory on to the heap would be
    // undefined.
    Memory::Free(fake + 16);  // header of zeros: not ours
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_EQ(trace.ErrorCount(), 1);
}

TEST(Memory, InstanceIsOneObject) { EXPECT_EQ(&Memory::Instance(), &Memory::Instance()); }

TEST(Memory, TagTableHasSixtyFourDistinctNames) {
    // Pins tag numbers to their names, so inserting or reordering a tag shows up here.
    const std::pair<uint32_t, const char*> known[] = {
        {3, "Title Misc"}, {6, "Mesh"},         {11, "SceneGraph"}, {22, "Anim Runtime"},
        {27, "Havok"},     {34, "Rsrc System"}, {37, "Game Rsrc"},  {43, "Attribute"},
        {46, "String"},    {49, "Network"},     {55, "Gameplay"},   {61, "Container"},
    };
    for (const auto& [tag, name] : known)
        EXPECT_STREQ(MemTagName(tag), name);
    // Number to name and back again also proves the names distinct: if two tags shared a name, the
    // lookup could answer only one of them and the other would fail.
    for (uint32_t tag = 0; tag < kMemTagCount; ++tag)
        EXPECT_EQ(FindMemTag(MemTagName(tag)), int(tag)) << MemTagName(tag);
    EXPECT_STREQ(MemTagName(64), "?");
    EXPECT_EQ(FindMemTag("No Such Tag"), -1);
}

// A heap that always fails; frees go to the C heap as usual.
class FailingHeapTest : public testing::Test {
protected:
    void SetUp() override {
        // The counter is static, so it outlives each fixture object and has to start again from
        // zero.
        s_oomCalls = 0;
        m_previousHeap = Memory::SetSystemHeap(&kFailingHeap);
        m_previousCallback = Memory::OutOfMemoryCallback();
        // The callback is a plain function pointer, so the lambda cannot capture the fixture; that
        // is why it counts in a static member.
        Memory::SetOutOfMemoryCallback([] { ++s_oomCalls; });
    }
    // Runs even when a fatal assertion ends the test body early, so the failing heap does not leak
    // into later tests.
    void TearDown() override {
        Memory::SetSystemHeap(m_previousHeap);
        Memory::SetOutOfMemoryCallback(m_previousCallback);
    }

    static inline int s_oomCalls = 0;
    // Only allocation fails. Release still works, so a block taken earlier from the C heap can be
    // freed while this heap is installed.
    static constexpr SystemHeap kFailingHeap{[](size_t) -> void* { return nullptr; },
                                             [](void* block) { std::free(block); }};
    test::TraceCapture m_trace;

private:
    const SystemHeap* m_previousHeap = nullptr;
    OutOfMemoryFn m_previousCallback = nullptr;
};

TEST_F(FailingHeapTest, CallsTheCallbackAndAnswersNull) {
    const MemTagStats before = Memory::TagStats(kTestTag);
    EXPECT_EQ(Memory::New(64, kTestTag), nullptr);
    EXPECT_EQ(Memory::Alloc(64, 4, kTestTag), nullptr);
    // One call for each failed request, whether it came through New or Alloc. Neither leaves a
    // trace in the tag's counts.
    EXPECT_EQ(s_oomCalls, 2);
    EXPECT_EQ(Delta(before).count, 0);
    EXPECT_TRUE(m_trace.Contains("out of memory"));
}

TEST_F(FailingHeapTest, FailedReallocKeepsTheOldBlock) {
    // Null selects the default heap, and the call returns the failing one. This swap lets the test
    // own a real block before allocation starts to fail.
    const SystemHeap* failing = Memory::SetSystemHeap(nullptr);
    auto* block = static_cast<char*>(Memory::New(4, kTestTag));
    std::memcpy(block, "abc", 4);
    Memory::SetSystemHeap(failing);
    // As with the C realloc, null here does not mean the old block is gone: the caller still owns
    // it, its contents are untouched and it has to be freed.
    EXPECT_EQ(Memory::Realloc(block, 1000), nullptr);
    EXPECT_EQ(s_oomCalls, 1);
    EXPECT_STREQ(block, "abc");
    Memory::Free(block);  // a block of the C heap, freed while the failing heap is in place
}

TEST_F(FailingHeapTest, OversizedRequestsFailWithoutReachingTheHeap) {
    // A working heap is installed on purpose, so the null below must come from the size check and
    // not from the fixture's failing heap. The callback still runs once.
    Memory::SetSystemHeap(nullptr);
    EXPECT_EQ(Memory::New(Memory::kMaxBlockSize + 1, kTestTag), nullptr);
    EXPECT_EQ(s_oomCalls, 1);
}

TEST(MemoryRegion, CommitsAndGivesBackInSteps) {
    // With larger pages the committed size could not follow the 4 KiB steps the table expects.
    if (OsPageSize() > Memory::kRegionStep)
        GTEST_SKIP() << "pages larger than the commit step";
    const MemTagStats before = Memory::TagStats(kTestTag);
    MemoryRegion region;
    ASSERT_TRUE(Memory::ReserveRegion(region, 60000, kTestTag, 8192));
    // 60000 is rounded up to whole steps, 15 * 4096 = 61440. Reserving commits nothing yet, not
    // even the minimum of 8192.
    EXPECT_EQ(region.reserved, 61440u);
    EXPECT_EQ(region.committed, 0u);
    struct Step {
        size_t wanted;
        bool ok;
        size_t committed;
    };
    // Each row starts from the state the row before left, so their order matters. Growing commits
    // just the wanted size rounded up, while shrinking keeps 8 KiB more than wanted, so a size
    // that swings a little does not commit and give back pages each time.
    const Step steps[] = {
        {10000, true, 12288},                         // up to the wanted size, in 4 KiB steps
        {100, true, 12288},                           // keeps max(wanted + 8 KiB, minimum)
        {40000, true, 40960},  {20000, true, 28672},  // 20000 + 8192 rounded up
        {61440, true, 61440},                         // the whole reserve
        {61441, false, 61440},                        // beyond the reserve
        {0, true, 8192},                              // everything above the minimum goes back
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Memory::CommitRegion(region, s.wanted), s.ok) << s.wanted;
        EXPECT_EQ(region.committed, s.committed) << s.wanted;
        // The tag is charged for what is committed, not for what is reserved. A refused request
        // leaves both figures as they were.
        EXPECT_EQ(Delta(before).pageBytes, int64_t(s.committed)) << s.wanted;
        if (region.committed)
            region.base[region.committed - 1] = 1;  // committed pages are writable
    }
    Memory::ReleaseRegion(region);
    EXPECT_EQ(region.base, nullptr);
    EXPECT_EQ(Delta(before).pageBytes, 0);
    EXPECT_EQ(Delta(before).pageCount, 0);
}

TEST(MemoryRegion, PagesAreCountedUnderTheirTag) {
    const MemTagStats before = Memory::TagStats(kTestTag);
    void* pages = Memory::AllocPages(10000, kTestTag);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(Delta(before).pageCount, 1);
    // Only a lower bound, since 10000 is not a whole number of pages and the count may be rounded
    // up.
    EXPECT_GE(Delta(before).pageBytes, 10000);
    static_cast<char*>(pages)[9999] = 1;
    // The size and tag must be the ones given to AllocPages, or the tag's figures would not return
    // to where they began.
    Memory::FreePages(pages, 10000, kTestTag);
    EXPECT_EQ(Delta(before).pageCount, 0);
    EXPECT_EQ(Delta(before).pageBytes, 0);
}

TEST(MemoryConcurrency, TagStatisticsSumFromFourThreads) {
    const MemTagStats before = Memory::TagStats(kTestTag);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 2000;
    // Sized before the threads start. Each worker appends only to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kept] {
            for (int i = 0; i < kBlocks; ++i) {
                void* block = Memory::New(size_t(i % 50 + 1), kTestTag);
                if (i % 2)
                    Memory::Free(block);
                else
                    kept[t].push_back(block);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Workers keep the blocks of even i, with sizes 1, 3, ... 49. Those 25 sizes sum to 625 and
    // repeat 40 times, so 25000 bytes per thread and 100000 in all, in 4000 blocks.
    int64_t expectedBytes = 0;
    for (int i = 0; i < kBlocks; i += 2)
        expectedBytes += i % 50 + 1;
    const MemTagStats d = Delta(before);
    EXPECT_EQ(d.count, kThreads * kBlocks / 2);
    EXPECT_EQ(d.bytes, kThreads * expectedBytes);
    // The main thread frees blocks the workers allocated, so an allocation counted on one thread
    // must cancel against a free on another.
    for (auto& blocks : kept)
        for (void* block : blocks)
            Memory::Free(block);
    EXPECT_EQ(Delta(before).count, 0);
    EXPECT_EQ(Delta(before).bytes, 0);
    EXPECT_EQ(Delta(before).overhead, 0);
}

// Pooled blocks freed past a thread's own depth go to lists every thread
// shares: two threads making and freeing more of them than that at once
// never get one block twice, and the statistics stay exact.
TEST(MemoryConcurrency, PooledBlocksPassBetweenThreadsOnceEach) {
    constexpr uint32_t kPooled = kMEMTAG_Object;
    constexpr int kBlocks = 30000;
    // Delta reads only the test tag, so this test compares two full snapshots of its own tag
    // instead.
    const MemTagStats before = Memory::TagStats(kPooled);
    // One slot per thread, so the two count without a lock; the main thread reads them after the
    // joins.
    std::vector<int> mismatches(2, 0);
    auto body = [&mismatches](int thread) {
        std::vector<uint32_t*> blocks(kBlocks);
        // Later rounds draw on the blocks that earlier rounds freed, by either thread.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kBlocks; ++i) {
                blocks[size_t(i)] = static_cast<uint32_t*>(Memory::New(40, kPooled));
                blocks[size_t(i)][0] = uint32_t(thread * kBlocks + i);
            }
            // Checked only once all blocks are filled. Thread 0 writes 0 to 29999 and thread 1
            // writes 30000 to 59999, so a block handed out twice would hold the other owner's
            // number.
            for (int i = 0; i < kBlocks; ++i)
                mismatches[size_t(thread)] += blocks[size_t(i)][0] != uint32_t(thread * kBlocks + i);
            for (uint32_t* block : blocks)
                Memory::Free(block);
        }
    };
    std::thread first(body, 0);
    std::thread second(body, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0}));
    const MemTagStats d = Memory::TagStats(kPooled);
    EXPECT_EQ(d.count, before.count);
    EXPECT_EQ(d.bytes, before.bytes);
    EXPECT_EQ(d.overhead, before.overhead);
}

// Blocks outlive the thread that counted them, and a thread's last exit
// routines still allocate and free after its own counters were folded away.
TEST(MemoryConcurrency, StatisticsSurviveThreadExit) {
    // Its destructor runs during thread exit and both frees an older block and makes a new one,
    // the two things that must still be counted that late.
    struct FreeAtExit {
        void* block = nullptr;
        ~FreeAtExit() {
            Memory::Free(block);
            Memory::Free(Memory::New(40, kTestTag));
        }
    };
    const MemTagStats before = Memory::TagStats(kTestTag);
    void* survivor = nullptr;
    std::thread([&survivor] {
        // Built before this thread's first allocation, so destroyed after
        // the allocator's own exit routine for the thread.
        static thread_local FreeAtExit late;
        late.block = Memory::New(24, kTestTag);
        survivor = Memory::New(8, kTestTag);
    }).join();
    // The join returns after the thread's exit routines, so the 24-byte block and the brief
    // 40-byte one are already gone and only the 8-byte survivor is left.
    EXPECT_EQ(Delta(before).count, 1);
    EXPECT_EQ(Delta(before).bytes, 8);
    Memory::Free(survivor);
    const MemTagStats d = Delta(before);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.bytes, 0);
    EXPECT_EQ(d.overhead, 0);
}

}  // namespace
}  // namespace Yx

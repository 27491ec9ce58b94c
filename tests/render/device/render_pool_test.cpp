/*
 * Exercises the render pool under a live graphics manager: late frees, hold groups, budget
 * reports, compaction and re-request draws. Without a range allocator the pool has no region, so
 * compaction and free space answer 0; tests that need one install TestRangeAllocator, which only
 * keeps books on addresses and offers hooks at two points of each pass. Freed blocks wait through
 * two FreePending calls, and ranges moved by compaction also go back late. The budget unit, the
 * budget log and the random generators outlive a test, so tests restore, clear or seed them.
 */
#include "render/device/render_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "core/random_generator.h"
#include "render/device/render_device_test_support.h"
#include "render/device/render_random.h"
#include "render/device/vertex_buffer.h"
#include "resources/resource_settings.h"
#include "resources/rs_io.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// A first-fit allocator over a region of addresses it never touches. A
// compaction pass moves each range that fits lower into the lowest gap: the
// copy is a new range, and the old one stays allocated until it is freed,
// as the pool frees moved ranges late.
class TestRangeAllocator final : public RangeAllocator {
public:
    explicit TestRangeAllocator(uint64_t size) : m_region(size) {}

    void* Allocate(uint64_t bytes) {
        // The cursor is the end of the previous range, so each step measures the gap before the
        // next one. With 0 to 4096 and 8192 to 12288 taken, a request for 4096 stops at cursor
        // 4096. The unsigned subtraction relies on ranges being sorted and never overlapping.
        uint64_t cursor = 0;
        for (const Range& range : Sorted()) {
            if (range.offset - cursor >= bytes)
                break;
            cursor = range.offset + range.size;
        }
        if (cursor + bytes > m_region.size())
            return nullptr;
        m_ranges.push_back({cursor, bytes, nullptr, nullptr});
        return Address(cursor);
    }

    uint64_t Size() const override { return m_region.size(); }
    bool Contains(const void* address) const override {
        return address >= m_region.data() && address < m_region.data() + m_region.size();
    }
    uint64_t GetSize(const void* address) const override {
        const Range* range = Find(address);
        return range != nullptr ? range->size : 0;
    }
    // Only the exact start of a range matches; another address frees nothing and answers 0.
    uint64_t Free(const void* address) override {
        for (size_t i = 0; i < m_ranges.size(); ++i)
            if (Address(m_ranges[i].offset) == address) {
                const uint64_t size = m_ranges[i].size;
                m_ranges.erase(m_ranges.begin() + long(i));
                return size;
            }
        return 0;
    }
    // An unknown address is ignored, and a null function clears the callback.
    void SetCallback(const void* address, MovedFn moved, void* user) override {
        if (Range* range = Find(address)) {
            range->moved = moved;
            range->user = user;
        }
    }
    uint64_t GetLargestFreeBlock() const override {
        uint64_t largest = 0;
        uint64_t cursor = 0;
        for (const Range& range : Sorted()) {
            largest = std::max(largest, range.offset - cursor);
            cursor = range.offset + range.size;
        }
        // The space after the last range counts too; with no ranges that is the whole region.
        return std::max(largest, m_region.size() - cursor);
    }
    uint64_t Compact(const CompactRequest& request) override {
        ++compactions;
        lastStamp = request.stamp;
        uint64_t moved = 0;
        const int passes = request.full ? 6 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            // A snapshot for each pass: the loop appends to m_ranges, which may reallocate it, and
            // copies made in this pass must not be visited until the next.
            const std::vector<Range> ranges = Sorted();
            for (const Range& range : ranges) {
                if (request.veto != nullptr && request.veto(request.context, Address(range.offset)))
                    continue;
                // Searched anew for each range, so copies already placed in this pass count as
                // taken. Old ranges count as well, since they stay allocated.
                const uint64_t gap = LowestGap(range.size);
                // Also covers the case of no gap, where the region's size comes back and is above
                // every offset.
                if (gap >= range.offset)
                    continue;
                // The copy takes over the callback, so a later move of it is still reported to the
                // same user.
                m_ranges.push_back({gap, range.size, range.moved, range.user});
                if (range.moved != nullptr)
                    range.moved(range.user, Address(range.offset), Address(gap));
                // Hands the old address to the requester, which has to free it; this allocator
                // keeps the old range until then.
                if (request.moved != nullptr)
                    request.moved->PushBack(Address(range.offset));
                moved += range.size;
                ++moveCount;
            }
            // Runs before the requester's own step between passes, and afterPass runs after it, so
            // a test can create work in the first hook and see in the second whether that step
            // dealt with it.
            if (duringPass)
                duringPass();
            if (request.betweenPasses != nullptr)
                request.betweenPasses(request.context);
            if (afterPass)
                afterPass();
        }
        return moved;
    }

    size_t RangeCount() const { return m_ranges.size(); }

    int compactions = 0;
    uint32_t moveCount = 0;
    uint32_t lastStamp = 0;
    std::function<void()> duringPass;
    std::function<void()> afterPass;

private:
    struct Range {
        uint64_t offset;
        uint64_t size;
        MovedFn moved;
        void* user;
    };

    // Addresses stay valid for the allocator's life because the region is sized once and never
    // resized.
    void* Address(uint64_t offset) const { return const_cast<uint8_t*>(m_region.data()) + offset; }
    std::vector<Range> Sorted() const {
        std::vector<Range> sorted = m_ranges;
        std::sort(sorted.begin(), sorted.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
        return sorted;
    }
    const Range* Find(const void* address) const {
        for (const Range& range : m_ranges)
            if (Address(range.offset) == address)
                return &range;
        return nullptr;
    }
    Range* Find(const void* address) { return const_cast<Range*>(std::as_const(*this).Find(address)); }
    // The lowest offset with bytes free, or the region's size.
    uint64_t LowestGap(uint64_t bytes) const {
        uint64_t cursor = 0;
        for (const Range& range : Sorted()) {
            if (range.offset - cursor >= bytes)
                return cursor;
            cursor = range.offset + range.size;
        }
        return cursor + bytes <= m_region.size() ? cursor : m_region.size();
    }

    std::vector<uint8_t> m_region;
    std::vector<Range> m_ranges;
};

// Sets the budget unit for one test.
class BudgetUnit {
public:
    // The setter answers the previous value, which the destructor puts back, so a test that leaves
    // early on a failed assertion still restores it.
    explicit BudgetUnit(int64_t bytes) : m_previous(SetRequiredResourceMem(bytes)) {}
    ~BudgetUnit() { SetRequiredResourceMem(m_previous); }

private:
    int64_t m_previous;
};

// The pool takes a plain function, which can carry no state, so the log is static and each test
// clears it before use.
struct BudgetLog {
    static inline std::vector<uint64_t> required;
    static bool Record(uint64_t bytes, uint32_t, uint32_t) {
        required.push_back(bytes);
        return false;
    }
};

constexpr uint32_t kPoolTestTag = kMEMTAG_Spare47;

TEST(RenderPool, WithoutAnAllocatorBlocksWaitTwoFlushesAndNothingElseHappens) {
    test::DeviceManager m;
    RenderPool& pool = m->Pool();
    EXPECT_EQ(RenderPool::Get(), &pool);
    // Counts are compared with this starting value, so blocks already alive under the tag do not
    // matter.
    const int64_t before = Memory::TagStats(kPoolTestTag).count;
    pool.Free(Memory::New(64, kPoolTestTag));
    pool.Free(nullptr);
    pool.FreePending();
    EXPECT_EQ(Memory::TagStats(kPoolTestTag).count, before + 1);
    pool.FreePending();
    EXPECT_EQ(Memory::TagStats(kPoolTestTag).count, before);
    EXPECT_EQ(pool.PendingCount(), 0u);
    EXPECT_EQ(pool.Compact(true), 0u);
    EXPECT_EQ(pool.GetLargestFreeBlock(), 0u);
    EXPECT_EQ(pool.FreeBytes(), 0u);

    BudgetLog::required.clear();
    pool.SetBudgetCallback(&BudgetLog::Record);
    pool.Update();
    EXPECT_TRUE(BudgetLog::required.empty());
    {
        // A unit of 0: a region of 0 bytes is four units.
        BudgetUnit unit(0);
        pool.Update();
        // The report is the bytes counted so far plus one unit, here 0 + 0.
        EXPECT_EQ(BudgetLog::required, std::vector<uint64_t>{0});
    }
    {
        BudgetUnit unit(-1);
        EXPECT_EQ(RenderPool::BudgetUnit(), RenderPool::kDefaultBudgetUnit);
    }
}

TEST(RenderPool, FlushingWithoutHoldGroupsChangesOnlyThePairAndTheTotals) {
    test::DeviceManager m;
    RenderPool& pool = m->Pool();
    pool.CountFrameBytes(5, 7);
    pool.TrackResource(0x31);
    pool.FlushPending();
    EXPECT_EQ(pool.PairWord(0), -1);
    EXPECT_EQ(pool.PairWord(1), -1);
    EXPECT_EQ(pool.RunningTotal(0), 5u);
    EXPECT_EQ(pool.RunningTotal(1), 7u);
    EXPECT_EQ(pool.FrameCounter(0), 0u);
    EXPECT_EQ(pool.FlushCount(), 0u);
    // A tracked row answers 0 until a flush with hold groups marks it; an untracked row answers
    // -1.
    EXPECT_EQ(pool.ResourceMarker(0x31), 0);
    EXPECT_EQ(pool.ResourceMarker(0x41), -1);
    EXPECT_TRUE(pool.ReleasedGroups().IsEmpty());
}

class RenderPoolHoldGroups : public test::RsFixture {};

TEST_F(RenderPoolHoldGroups, FlushingReleasesTheGroupsAndMarksTrackedResources) {
    test::DeviceManager m;
    RenderPool& pool = m->Pool();
    // This manager is the fixture's, not the graphics manager in m; the group has to come from its
    // Io.
    const uint32_t group = manager->Io()->BeginHoldGroup();
    pool.AddHoldGroup(group);
    pool.TrackResource(0x31);
    // The marker compares the valid bit and the row, not bits 1 to 3.
    pool.TrackResource(0x3F);
    EXPECT_EQ(pool.PendingHoldGroupCount(), 1u);
    pool.FlushPending();
    EXPECT_EQ(pool.PendingHoldGroupCount(), 0u);
    EXPECT_EQ(pool.FlushCount(), 1u);
    ASSERT_EQ(pool.ReleasedGroups().Count(), 1u);
    EXPECT_EQ(pool.ReleasedGroups()[0], group);
    EXPECT_EQ(pool.ResourceMarker(0x31), 255);
}

TEST(RenderPool, AnInstalledAllocatorFreesLateCompactsAndReportsTheBudget) {
    test::DeviceManager m;
    RenderPool& pool = m->Pool();
    BudgetUnit unit(8192);
    auto owned = std::make_unique<TestRangeAllocator>(16 * 4096);
    // Taken before ownership moves to the pool, so the test can still inspect the allocator
    // afterwards.
    TestRangeAllocator& ranges = *owned;
    pool.InstallRangeAllocator(std::move(owned));
    std::vector<void*> blocks;
    for (int i = 0; i < 16; ++i) {
        blocks.push_back(ranges.Allocate(4096));
        // The blocks come straight from the allocator, so the pool has to be told about them for
        // its totals to add up.
        pool.AddBytesInUse(4096);
    }
    int moves = 0;
    ranges.SetCallback(
        blocks[0], [](void* user, const void*, const void*) { ++*static_cast<int*>(user); }, &moves);
    // Freeing every second block leaves eight holes of 4096 bytes, none next to another, so the
    // largest free block can be no more than 4096.
    for (int i = 0; i < 16; i += 2)
        pool.Free(blocks[size_t(i)]);
    EXPECT_EQ(pool.BytesWaiting(), 8u * 4096);
    EXPECT_EQ(pool.BytesInUse(), 8u * 4096);
    EXPECT_EQ(pool.FreeBytes(), 8u * 4096);
    EXPECT_EQ(ranges.GetSize(blocks[0]), 4096u);  // still allocated, its callback cleared
    pool.FreePending();
    EXPECT_EQ(pool.GetLargestFreeBlock(), 0u);
    pool.FreePending();
    EXPECT_EQ(pool.BytesWaiting(), 0u);
    EXPECT_EQ(pool.GetLargestFreeBlock(), 4096u);

    // The largest block is below three quarters of a unit: the frame's update
    // reports the budget and compacts in full, flushing the manager's
    // releases around it; the ranges moved away from wait in the pool and go
    // back to the allocator with the flushes that end a full compaction.
    VertexBufferRecord* released = m->CreateBufferRecord(kMEMTAG_Mesh);
    m->ReleaseVertexBuffer(released);
    BudgetLog::required.clear();
    pool.SetBudgetCallback(&BudgetLog::Record);
    pool.CountFrameBytes(100, 0);
    pool.FlushPending();
    for (int i = 0; i < 3; ++i) {
        m->BeginFrame();
        m->EndFrame();
    }
    pool.Update();
    // 100 counted bytes plus the unit of 8192. The 4096 block is below the limit of 6144, and the
    // compaction runs although the callback answers false.
    EXPECT_EQ(BudgetLog::required, std::vector<uint64_t>{100 + 8192});
    EXPECT_EQ(ranges.compactions, 1);
    EXPECT_EQ(ranges.lastStamp, 3u);
    EXPECT_EQ(m->PendingVertexBufferCount(), 0u);
    EXPECT_EQ(moves, 0);
    // Block 1 moves to slot 0, block 3 to slot 2, and so on up to block 15 to slot 14. The old
    // ranges still hold their slots, so all sixteen are then taken and the later passes find no
    // gap.
    EXPECT_EQ(ranges.moveCount, 8u);
    EXPECT_EQ(ranges.RangeCount(), 8u);
    EXPECT_EQ(pool.BytesWaiting(), 0u);
    EXPECT_EQ(pool.PendingCount(), 0u);
}

TEST(RenderPool, BetweenPassesReleasesAreFlushedOnlyWhileAContextIsRecorded) {
    test::DeviceManager m;
    RenderPool& pool = m->Pool();
    auto owned = std::make_unique<TestRangeAllocator>(4 * 4096);
    TestRangeAllocator& ranges = *owned;
    pool.InstallRangeAllocator(std::move(owned));
    std::vector<uint32_t> pendingAfterPass;
    // No ranges are allocated here, so the passes move nothing and only the hooks have an effect.
    ranges.duringPass = [&] {
        VertexBufferRecord* record = m->CreateBufferRecord(kMEMTAG_Mesh);
        m->ReleaseVertexBuffer(record);
    };
    ranges.afterPass = [&] { pendingAfterPass.push_back(m->PendingVertexBufferCount()); };
    pool.Compact(false);
    EXPECT_EQ(pendingAfterPass, std::vector<uint32_t>{1});
    m->AddRenderContext(test::UnbindLog::Context());
    pendingAfterPass.clear();
    pool.Compact(true);
    // A full compaction makes six passes, each creating one release that is gone by the time
    // afterPass looks. The one left over from the first compaction goes too.
    EXPECT_EQ(pendingAfterPass, std::vector<uint32_t>(6, 0));
    m->RemoveRenderContext(test::UnbindLog::Context());
    ranges.duringPass = nullptr;
    m->FlushDeferredReleases();
}

TEST(RenderPool, ReRequestsDrawFromTheRendererNeverTheSimulation) {
    test::DeviceManager m;
    RenderPool& pool = m->Pool();
    BudgetUnit unit(0);
    constexpr uint32_t kSeed = 99;
    {
        // The scope gives the lock up before the updates, which draw from this same generator.
        RenderRandomLock lock;
        lock.Generator().Seed(kSeed);
    }
    const RandomGenerator simulation = SimRandom();
    // The frames two re-requests take: until two draws land on 0 to 5.
    RandomGenerator expected(kSeed);
    uint32_t frames = 0;
    // Mirrors one draw per update on a private copy. If draws 4 and 9 were the first two hits,
    // frames would end at 9.
    for (uint32_t hits = 0; hits < 2; ++frames)
        hits += (expected.Next() & RenderPool::kReRequestDrawMask) <= RenderPool::kReRequestDrawLimit ? 1 : 0;
    pool.QueueReRequest(0x51);
    pool.QueueReRequest(0x61);
    uint32_t updates = 0;
    // The cap ends the loop if the requests never drain; the comparison below then fails instead
    // of the test hanging.
    while (pool.ReRequestCount() > 0 && updates < 10000) {
        pool.Update();
        ++updates;
    }
    EXPECT_EQ(updates, frames);
    EXPECT_EQ(SimRandom().Peek(), simulation.Peek());
    EXPECT_EQ(SimRandom().GetIndex(), simulation.GetIndex());
    RenderRandomLock lock;
    // Equal next values show that the updates took no draws beyond those predicted.
    EXPECT_EQ(lock.Generator().Peek(), expected.Peek());
}

}  // namespace
}  // namespace Yx

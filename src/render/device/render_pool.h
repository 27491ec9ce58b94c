// RenderPool: where render data blocks go when their owners die, so that
// they are freed only after the render thread can no longer use them (two
// FreePending calls later); and the bookkeeping of a managed render-memory
// region: an optional range allocator with compaction, a byte budget with
// its callback to the residency tracker, the resource reads held back in
// hold groups that the render thread releases, and a queue of resources to
// request again.
//
// Nothing in the engine installs a range allocator, adds hold groups, counts
// frame bytes, queues re-requests or tracks resources yet; the pool accepts
// them for the residency tracker and the streaming code to come.
//
// Ownership: the graphics manager makes the one pool (Get) and destroys it;
// the pool owns an installed allocator and every block waiting in it.
// Threading: every list, counter and table is guarded by the pool's leaf
// lock, so blocks are freed from any thread; FreePending, Compact, Update
// and FlushPending run on the thread that owns the device.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/range_allocator.h"

namespace Yx {

class GraphicsManager;

class RenderPool {
public:
    // Told the bytes the renderer needs this frame (the second and third
    // words 0); answers whether it made room.
    using BudgetFn = bool (*)(uint64_t requiredBytes, uint32_t, uint32_t);

    // The budget unit without (or with a negative) "requiredResourceMem".
    static constexpr uint64_t kDefaultBudgetUnit = uint64_t(4) << 20;
    // A re-request is drawn when the low bits of a draw are at most this
    // (6 chances in 128 per frame).
    static constexpr uint32_t kReRequestDrawMask = 0x7F;
    static constexpr uint32_t kReRequestDrawLimit = 5;
    static constexpr int kReRequestPriority = 10;

    // graphics: whose release lists compaction flushes and whose frame
    // counter stamps it (may be null). The pool made last is Get's.
    explicit RenderPool(GraphicsManager* graphics);
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    static RenderPool* Get();

    // Hands an allocator over; answers the one it replaces.
    std::unique_ptr<RangeAllocator> InstallRangeAllocator(std::unique_ptr<RangeAllocator> allocator);
    RangeAllocator* Allocator() const { return m_allocator.get(); }
    // Answers the callback it replaces.
    BudgetFn SetBudgetCallback(BudgetFn callback);

    // A block inside the allocator's region: its move callback cleared, its
    // bytes moved from "in use" to "waiting", the address queued. Any other
    // block (Memory::New, Memory::Alloc) waits to be freed. Null is ignored.
    void Free(void* block);
    // With an allocator, returns the older queued ranges to it; frees the
    // older heap blocks; the newer lists become the older.
    void FreePending();
    // 0 without an allocator. Otherwise (with full, after flushing every
    // pending release twice) asks it to compact, recording the first render
    // context meanwhile, with a veto that never objects, the manager's frame
    // counter as stamp and between passes a double flush while a context is
    // recorded; the ranges it moved (with full) wait like freed ones. With
    // full it flushes twice again. Answers the allocator's result.
    uint64_t Compact(bool full);
    // Once per frame on the render thread: with a region of at least four
    // budget units, tells the budget callback what is needed, compacts when
    // the largest free block is below three quarters of a unit, and may draw
    // (from the renderer's generator) to request one queued resource again.
    void Update();
    // Takes the pending hold groups (resetting the pair of words to -1 and
    // adding the frame counters to the totals), releases each of the I/O
    // manager's groups outside the lock, and when any was released marks
    // every tracked resource's entry (255) and records the groups.
    void FlushPending();

    // The budget unit: "requiredResourceMem" in bytes (resource_settings.h).
    static uint64_t BudgetUnit();
    // 0 without an allocator; read under the pool's lock.
    uint64_t GetLargestFreeBlock() const;
    // The region's bytes not in use (0 without an allocator).
    uint64_t FreeBytes() const;
    uint64_t BytesWaiting() const;
    uint64_t BytesInUse() const;
    // Counts bytes allocated in the region by its users.
    void AddBytesInUse(uint64_t bytes);
    // Blocks and ranges waiting, both generations.
    uint32_t PendingCount() const;

    // What other parts feed in.
    void AddHoldGroup(uint32_t group);
    void QueueReRequest(uint32_t resourceRef);
    void CountFrameBytes(uint32_t first, uint32_t second);
    void TrackResource(uint32_t resourceRef);

    // State, for the render loop and tests.
    uint32_t PendingHoldGroupCount() const;
    uint32_t ReRequestCount() const;
    // The tracked resource's marker byte; -1 when untracked.
    int32_t ResourceMarker(uint32_t resourceRef) const;
    uint64_t RunningTotal(uint32_t index) const;
    uint32_t FrameCounter(uint32_t index) const;
    int32_t PairWord(uint32_t index) const;
    uint32_t FlushCount() const;
    // Every hold group released so far, in order.
    Array<uint32_t> ReleasedGroups() const;

private:
    struct HeapBlock {
        void* block;
        uint32_t tag;
    };
    struct TrackedEntry {
        uint8_t marker = 0;
        uint32_t words[2] = {};
    };

    static bool VetoNothing(void*, const void*);
    static void BetweenPasses(void* context);

    GraphicsManager* m_graphics;
    std::unique_ptr<RangeAllocator> m_allocator;
    mutable std::mutex m_mutex;
    Array<void*> m_newerRanges;
    Array<void*> m_olderRanges;
    Array<HeapBlock> m_newerBlocks;
    Array<HeapBlock> m_olderBlocks;
    uint64_t m_bytesWaiting = 0;
    uint64_t m_bytesInUse = 0;
    const void* m_compactionContext = nullptr;
    uint32_t m_frameCounters[2] = {};
    uint64_t m_runningTotals[2] = {};
    int32_t m_pairWords[2] = {0, 0};
    uint32_t m_flushCount = 0;
    Array<uint32_t> m_reRequests;
    HashTable<uint32_t, TrackedEntry> m_tracked;
    Array<uint32_t> m_pendingGroups;
    Array<uint32_t> m_releasedGroups;
    BudgetFn m_budget = nullptr;
};

}  // namespace Yx

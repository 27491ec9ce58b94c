// The engine allocator: tagged, aligned heap blocks with per-tag statistics,
// and page regions taken directly from the system.
//
// Threading: every function may be called from any thread. Heap statistics
// are kept per thread and summed when read, so they are exact whenever the
// threads that allocate have handed over to the reader (joined, signalled);
// page statistics are shared atomics. Each thread keeps a few freed small
// blocks of the C heap for its next allocations of their size. The allocator
// object is never destroyed, so Free stays usable while exit routines run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory_tag.h"

namespace Yx {

// A snapshot of one tag's counters. Heap blocks count their requested bytes
// and the allocator's overhead; pages count what is committed directly from
// the system (regions and page blocks).
struct MemTagStats {
    int64_t count;
    int64_t bytes;
    int64_t overhead;
    int64_t pageCount;
    int64_t pageBytes;
};

// A reserved address range committed on demand, in steps of kRegionStep.
// The owner keeps it; used is the owner's own fill mark.
struct MemoryRegion {
    uint8_t* base = nullptr;
    size_t reserved = 0;   // bytes, page-rounded
    size_t committed = 0;  // bytes from base, a multiple of the step
    size_t used = 0;       // bytes, kept by the owner
    size_t minimum = 0;    // bytes never given back by CommitRegion
    uint32_t tag = kMEMTAG_Untagged;
};

// Where heap blocks come from. Tests install a failing one.
struct SystemHeap {
    void* (*allocate)(size_t bytes);
    void (*release)(void* block);
};

// Called with no arguments after any failed allocation; the caller then goes
// on with null. Never throws.
using OutOfMemoryFn = void (*)();

class Memory {
public:
    // Larger alignments go through the page functions.
    static constexpr size_t kMaxAlignment = 128;
    // Requests above this fail at once instead of reaching the system.
    static constexpr size_t kMaxBlockSize = size_t(1) << 39;
    static constexpr size_t kRegionStep = 4096;
    // CommitRegion keeps this much committed above a smaller wanted size.
    static constexpr size_t kRegionSlack = 8192;

    // The allocator object: built on first use, never destroyed.
    static Memory& Instance();

    // A block of size bytes aligned to alignment (a power of two up to
    // kMaxAlignment; below 2 counts as 1), counted under tag (0..63). A
    // four-byte header {alignment, offset to the raw block, overhead, tag}
    // sits just before it. On failure: logs, calls the out-of-memory
    // callback and answers null.
    static void* Alloc(size_t size, size_t alignment, uint32_t tag);
    // Alloc with alignment 16.
    static void* New(size_t size, uint32_t tag);
    static void* NewAnimRuntime(size_t size) { return New(size, kMEMTAG_AnimRuntime); }
    static void* NewGameplay(size_t size) { return New(size, kMEMTAG_Gameplay); }
    // Frees a block of Alloc and takes it off the statistics; null is ignored.
    static void Free(void* block);
    // Moves the block to one of newSize bytes with the same alignment and
    // tag, copying the smaller size. newSize 0 frees and answers null. On
    // failure answers null and leaves the old block as it was. A null block
    // is allocated with alignment 16 and tag kMEMTAG_Untagged.
    static void* Realloc(void* block, size_t newSize);
    // The size asked for when the block was made.
    static size_t BlockSize(const void* block);
    static uint32_t BlockTag(const void* block);

    // Answers the callback it replaces.
    static OutOfMemoryFn SetOutOfMemoryCallback(OutOfMemoryFn callback);
    static OutOfMemoryFn OutOfMemoryCallback();

    // Installs heap (null: the C heap) and answers the previous one. Blocks
    // are freed through the heap installed when they are freed, so a test
    // heap must release with the C heap's free.
    static const SystemHeap* SetSystemHeap(const SystemHeap* heap);

    static MemTagStats TagStats(uint32_t tag);
    // Heap bytes with their overhead plus committed pages, of every tag.
    static int64_t TotalBytes();

    // Pages straight from the system, reserved and committed at once and
    // counted under tag. Null on failure.
    static void* AllocPages(size_t size, uint32_t tag);
    // Releases pages of AllocPages (size as given there).
    static void FreePages(void* base, size_t size, uint32_t tag);
    // Counts a block a caller obtained from the system itself.
    static void AddSystemBlock(uint32_t tag, size_t bytes);
    static void RemoveSystemBlock(uint32_t tag, size_t bytes);

    // Reserves size bytes (page-rounded); nothing is committed yet. minimum
    // (bytes) is kept committed once reached. False on failure.
    static bool ReserveRegion(MemoryRegion& region, size_t size, uint32_t tag, size_t minimum = 0);
    // Commits up to wanted bytes when more are wanted (false when that passes
    // the reserve or the system refuses); gives back the pages above
    // max(wanted + kRegionSlack, minimum) when fewer are; wanted 0 gives back
    // everything above the minimum.
    static bool CommitRegion(MemoryRegion& region, size_t wanted);
    // Decommits and releases the whole region and empties the record.
    static void ReleaseRegion(MemoryRegion& region);

private:
    Memory() = default;
};

}  // namespace Yx

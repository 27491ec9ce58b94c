// FixedPool: equal blocks carved from one backing block, handed out from a
// lock-free free list, with an optional fall-back to the heap when the pool
// is used up.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/memory_tag.h"
#include "platform/os/os_sync.h"

namespace Yx {

// Alloc and Free may be called from any thread. Init, Clear and
// ReleaseHeapBlocks belong to the owner while no other thread uses the pool.
// Which block an Alloc returns depends on the order of earlier calls, so the
// simulation must never depend on block addresses.
class FixedPool {
public:
    static constexpr size_t kMinAlignment = 16;

    FixedPool() = default;
    FixedPool(size_t alignment, size_t blockSize, uint32_t blockCount, bool heapFallback, uint32_t tag) {
        Init(alignment, blockSize, blockCount, heapFallback, tag);
    }
    ~FixedPool() { Clear(); }
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;

    // Sets the pool up (emptying it first) with blockCount blocks of
    // blockSize bytes, aligned to alignment (a power of two; at least 16, at
    // most the allocator's limit). False when the sizes are invalid or the
    // storage cannot be had; the pool then has no blocks of its own.
    bool Init(size_t alignment, size_t blockSize, uint32_t blockCount, bool heapFallback, uint32_t tag);

    // A free block; when none is left, a heap block with the fall-back on,
    // else null.
    void* Alloc();
    // Takes a block back: one of the pool's own goes on its free list; a heap
    // block of the fall-back goes on the heap list for reuse; any other block
    // is freed to the heap. Null is ignored.
    void Free(void* block);
    // Empties both free lists, frees the backing storage and the listed heap
    // blocks, clears the counters and sets the tag to kMEMTAG_FixedPool (63).
    void Clear();
    // Frees the heap blocks waiting on the heap list; answers how many.
    uint32_t ReleaseHeapBlocks();

    // Blocks handed out and not yet returned.
    uint32_t BlockCount() const { return m_used.load(std::memory_order_acquire); }
    // Heap blocks made by the fall-back that still exist (in use or listed).
    uint32_t HeapBlockCount() const { return m_heapBlocks.load(std::memory_order_acquire); }
    uint32_t Capacity() const { return m_capacity; }
    size_t BlockSize() const { return m_blockSize; }
    uint32_t Tag() const { return m_tag; }
    bool HasHeapFallback() const { return m_fallback; }
    // True when block lies in the pool's own storage.
    bool Owns(const void* block) const;

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct HeapBlock {
        HeapBlock* next;
    };

    uint8_t* m_storage = nullptr;
    // Next-free links kept apart from the blocks, so that reading a link
    // never races with a user writing a block another thread just took.
    std::atomic<uint32_t>* m_next = nullptr;
    // Free-list head: block index in the low word, a tag bumped by every
    // change in the high word, so a stale compare-exchange fails (no ABA).
    std::atomic<uint64_t> m_head{kNone};
    std::atomic<uint32_t> m_used{0};
    std::atomic<uint32_t> m_heapBlocks{0};
    size_t m_blockSize = 0;
    size_t m_stride = 0;
    size_t m_alignment = kMinAlignment;
    uint32_t m_capacity = 0;
    uint32_t m_tag = kMEMTAG_FixedPool;
    bool m_fallback = false;
    OsCriticalSection m_heapLock;  // guards m_heapFree
    HeapBlock* m_heapFree = nullptr;
};

}  // namespace Yx

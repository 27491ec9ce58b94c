// FixedPool: equal blocks carved from one backing block, handed out from a
// lock-free free list, with an optional fall-back to the heap when the pool
// is used up.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/array.h"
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
    // block this pool's fall-back made since its last Clear goes on the heap
    // list for reuse; any other block (of Memory::Alloc) is freed to the heap
    // and leaves the counts alone. Null is ignored.
    void Free(void* block);
    // Empties both free lists, frees the backing storage and the listed heap
    // blocks, clears the counters and sets the tag to kMEMTAG_FixedPool (63).
    // Heap blocks still out are no longer the pool's: Free gives them to the
    // heap.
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

    // For tests: called once, by the next Alloc that reads a free-list head,
    // between that read and the exchange that takes the block; then cleared.
    // Answers the hook it replaces.
    using PopHook = void (*)(FixedPool& pool);
    PopHook SetPopHook(PopHook hook) { return std::exchange(m_popHook, hook); }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Behind the bytes of every heap block of the fall-back: its index in
    // m_heapList, which Free checks against the list. Copied in and out,
    // never accessed in place: Free reads it from any block of the right
    // size, whatever that block's owner stored there.
    using HeapMark = uint64_t;
    HeapMark MarkOf(const void* block) const {
        HeapMark mark;
        std::memcpy(&mark, static_cast<const uint8_t*>(block) + m_stride, sizeof mark);
        return mark;
    }
    void SetMark(void* block, HeapMark mark) const {
        std::memcpy(static_cast<uint8_t*>(block) + m_stride, &mark, sizeof mark);
    }
    // A listed heap block is linked by the pointer in its first bytes, also
    // copied: the block last held the user's objects, and a typed store of
    // the link could be moved past the user's last stores to it.
    static void* NextHeapBlock(const void* block) {
        void* next;
        std::memcpy(&next, block, sizeof next);
        return next;
    }
    static void SetNextHeapBlock(void* block, void* next) { std::memcpy(block, &next, sizeof next); }
    // With m_heapLock held.
    bool IsListedHeapBlock(void* block) const;
    void UnlistHeapBlock(void* block);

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
    PopHook m_popHook = nullptr;
    OsCriticalSection m_heapLock;  // guards m_heapFree and m_heapList
    void* m_heapFree = nullptr;
    // Every heap block of the fall-back that exists, in use or listed.
    Array<void*> m_heapList{kMEMTAG_FixedPool};
};

}  // namespace Yx

/*
 * Hands out equal blocks from one storage array through a lock-free stack of free indices. The
 * links sit in a separate array, and the head packs the top index with a tag that changes on each
 * push and pop. When the stack is empty, an optional fallback serves heap blocks under a lock,
 * listing them so that Free can recognise them and keep them for reuse. Init and Clear replace
 * storage that Alloc and Free use without the lock, so they need the pool to themselves.
 */
#include "core/fixed_pool.h"

#include <utility>

#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

namespace {
// The index fills the low 32 bits and the tag the high 32, so a wrapping tag cannot disturb the
// index.
constexpr uint64_t Pack(uint32_t index, uint32_t tag) { return uint64_t(tag) << 32 | index; }
constexpr uint32_t IndexOf(uint64_t head) { return uint32_t(head); }
constexpr uint32_t TagOf(uint64_t head) { return uint32_t(head >> 32); }
}  // namespace

bool FixedPool::Init(size_t alignment, size_t blockSize, uint32_t blockCount, bool heapFallback, uint32_t tag) {
    // Runs before the new settings are stored because Clear resets m_tag.
    Clear();
    if (alignment < kMinAlignment)
        alignment = kMinAlignment;
    const bool sizesOk = (alignment & (alignment - 1)) == 0 && alignment <= Memory::kMaxAlignment && blockSize > 0 &&
                         blockSize <= Memory::kMaxBlockSize / 2 && blockCount < kNone;
    // Rounds up to a multiple of the alignment so that each block starts aligned: size 20 at
    // alignment 16 gives 32.
    const size_t stride = (blockSize + alignment - 1) / alignment * alignment;
    // Dividing the limit avoids overflowing stride * blockCount; the blockCount test guards the
    // division.
    if (!sizesOk || (blockCount && stride > Memory::kMaxBlockSize / blockCount)) {
        Trace::Printf(TT_Core, TL_Error, "FixedPool::Init: invalid block size %zu, alignment %zu or count %u",
                      blockSize, alignment, blockCount);
        return false;
    }
    m_blockSize = blockSize;
    m_stride = stride;
    m_alignment = alignment;
    m_fallback = heapFallback;
    m_tag = tag;
    // With no storage the head stays empty, so Alloc goes straight to the fallback, or returns
    // null without one.
    if (blockCount == 0)
        return true;
    m_storage = static_cast<uint8_t*>(Memory::Alloc(stride * blockCount, alignment, tag));
    m_next = static_cast<std::atomic<uint32_t>*>(
        Memory::Alloc(sizeof(std::atomic<uint32_t>) * blockCount, alignof(std::atomic<uint32_t>), tag));
    if (!m_storage || !m_next) {
        Memory::Free(m_storage);
        Memory::Free(m_next);
        m_storage = nullptr;
        m_next = nullptr;
        return false;
    }
    // Ascending order, so a fresh pool hands out blocks front to back.
    for (uint32_t i = 0; i < blockCount; ++i)
        ::new (&m_next[i]) std::atomic<uint32_t>(i + 1 < blockCount ? i + 1 : kNone);
    m_capacity = blockCount;
    // Release order makes the links visible to a thread that acquires this head.
    m_head.store(Pack(0, 0), std::memory_order_release);
    return true;
}

bool FixedPool::Owns(const void* block) const {
    const auto* p = static_cast<const uint8_t*>(block);
    return m_storage && p >= m_storage && p < m_storage + m_stride * m_capacity;
}

void* FixedPool::Alloc() {
    uint64_t head = m_head.load(std::memory_order_acquire);
    while (IndexOf(head) != kNone) {
        const uint32_t index = IndexOf(head);
        const uint32_t next = m_next[index].load(std::memory_order_relaxed);
        // Runs between reading the successor and the exchange; the hook is cleared before the
        // call, so it fires once even if it calls Alloc itself.
        if (m_popHook)
            std::exchange(m_popHook, nullptr)(*this);
        // The tag exposes a stale successor. Say this thread read index 0 with successor 1, then
        // others popped 0 and 1 and freed 0: the index matches again but the tag is 3 higher, so
        // the exchange fails instead of making the used block 1 the head.
        if (m_head.compare_exchange_weak(head, Pack(next, TagOf(head) + 1), std::memory_order_acquire,
                                         std::memory_order_acquire)) {
            m_used.fetch_add(1, std::memory_order_relaxed);
            return m_storage + size_t(index) * m_stride;
        }
    }
    if (!m_fallback)
        return nullptr;
    OsLock lock(m_heapLock);
    void* block = m_heapFree;
    if (block) {
        m_heapFree = NextHeapBlock(block);
    } else {
        block = Memory::Alloc(m_stride + sizeof(HeapMark), m_alignment, m_tag);
        const int32_t index = block ? m_heapList.PushBack(block) : -1;
        // Covers both a failed allocation and a block that the list could not take.
        if (index < 0) {
            Memory::Free(block);
            return nullptr;
        }
        SetMark(block, HeapMark(index));
        m_heapBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    m_used.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void FixedPool::Free(void* block) {
    if (!block)
        return;
    if (Owns(block)) {
        const auto offset = size_t(static_cast<uint8_t*>(block) - m_storage);
        if (offset % m_stride != 0) {
            Trace::Printf(TT_Core, TL_Error, "FixedPool::Free: %p is inside a block, not its start", block);
            return;
        }
        const auto index = uint32_t(offset / m_stride);
        uint64_t head = m_head.load(std::memory_order_relaxed);
        do {
            // Rewritten on each retry, because a failed exchange reloads head.
            m_next[index].store(IndexOf(head), std::memory_order_relaxed);
        } while (!m_head.compare_exchange_weak(head, Pack(index, TagOf(head) + 1), std::memory_order_release,
                                               std::memory_order_relaxed));
        m_used.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // Only a block of the heap-block size can carry a mark, so reading it
    // stays inside the block.
    if (m_fallback && Memory::BlockSize(block) == m_stride + sizeof(HeapMark)) {
        OsLock lock(m_heapLock);
        if (IsListedHeapBlock(block)) {
            m_used.fetch_sub(1, std::memory_order_relaxed);
            // The block stays listed and allocated, ready for the next fallback Alloc;
            // ReleaseHeapBlocks is what returns it to the heap.
            SetNextHeapBlock(block, m_heapFree);
            m_heapFree = block;
            return;
        }
    }
    Memory::Free(block);
}

bool FixedPool::IsListedHeapBlock(void* block) const {
    const HeapMark index = MarkOf(block);
    // The mark of an unlisted block may be arbitrary bytes, so it is range-checked and then
    // confirmed against the list entry.
    return index < m_heapList.Count() && m_heapList[uint32_t(index)] == block;
}

void FixedPool::UnlistHeapBlock(void* block) {
    const auto index = uint32_t(MarkOf(block));
    m_heapList.RemoveAtSwap(index);
    // The last entry has moved into the gap and needs its new index: removing 1 of 4 moves entry 3
    // to 1. If the last entry itself was removed, nothing moved.
    if (index < m_heapList.Count())
        SetMark(m_heapList[index], index);
}

uint32_t FixedPool::ReleaseHeapBlocks() {
    OsLock lock(m_heapLock);
    void* list = m_heapFree;
    m_heapFree = nullptr;
    uint32_t released = 0;
    while (list) {
        // Read before the block that holds the link is freed.
        void* next = NextHeapBlock(list);
        UnlistHeapBlock(list);
        Memory::Free(list);
        list = next;
        ++released;
    }
    m_heapBlocks.fetch_sub(released, std::memory_order_relaxed);
    return released;
}

void FixedPool::Clear() {
    // Must precede clearing the list, which UnlistHeapBlock still indexes.
    ReleaseHeapBlocks();
    // Heap blocks still held by callers are not freed here; once unlisted, a later Free passes
    // them to Memory::Free.
    m_heapList.Clear();
    Memory::Free(m_storage);
    Memory::Free(m_next);
    m_storage = nullptr;
    m_next = nullptr;
    m_head.store(kNone, std::memory_order_relaxed);
    m_used.store(0, std::memory_order_relaxed);
    m_heapBlocks.store(0, std::memory_order_relaxed);
    m_capacity = 0;
    m_tag = kMEMTAG_FixedPool;
}

}  // namespace Yx

/*
 * Hands out fixed-size blocks cut from larger chunks and threads the free ones into a list through
 * their own bytes. Alloc pops the list's head, adding a chunk when it is empty, and Free pushes
 * the block back, so the last one freed is the next one used. Requests larger than a block go to
 * Memory instead, and Free tells the two kinds apart by address. Chunks are released only by the
 * destructor.
 */
#include "core/block_pool.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

// A chunk's header, followed by its blocks.
struct BlockPool::Chunk {
    Chunk* next;
    uint8_t* first;
    uint8_t* end;
};

namespace {
constexpr size_t kAlign = 16;
// Rounded up so that the first block keeps the 16-byte alignment: with 8-byte pointers, 24 becomes
// 32.
constexpr size_t kHeaderBytes = (sizeof(void*) * 3 + kAlign - 1) / kAlign * kAlign;

// A free block's link is copied in and out of its bytes: the block last
// held the user's objects, and a store through a pointer type of our own
// could be moved past the user's last stores to it.
void* NextFree(const void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void SetNextFree(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

// Takes the pool's lock only when it has one.
class MaybeLock {
public:
    MaybeLock(OsCriticalSection& cs, bool locked) : m_cs(locked ? &cs : nullptr) {
        if (m_cs)
            m_cs->Enter();
    }
    ~MaybeLock() {
        if (m_cs)
            m_cs->Leave();
    }
    MaybeLock(const MaybeLock&) = delete;
    MaybeLock& operator=(const MaybeLock&) = delete;

private:
    OsCriticalSection* m_cs;
};
}  // namespace

// Block sizes are rounded up to a multiple of 16, and 0 becomes 16: a request for 20 gives 32.
// Even the smallest block can therefore hold the free-list link.
BlockPool::BlockPool(const char* name, size_t blockSize, uint32_t blocksPerChunk, bool locked, uint32_t tag)
    : m_name(name ? name : ""),
      m_blockSize((blockSize ? blockSize + kAlign - 1 : kAlign) / kAlign * kAlign),
      m_blocksPerChunk(blocksPerChunk ? blocksPerChunk : 1),
      m_tag(tag),
      m_locked(locked) {}

// Blocks still in use inside a chunk go with it; oversize blocks are not tracked here and must be
// freed before.
BlockPool::~BlockPool() {
    while (m_chunks) {
        Chunk* next = m_chunks->next;
        Memory::Free(m_chunks);
        m_chunks = next;
    }
}

// Takes no lock itself and relies on Free holding it, since AddChunk changes the list. The cost
// grows with the number of chunks.
bool BlockPool::Contains(const void* block) const {
    const auto* p = static_cast<const uint8_t*>(block);
    for (const Chunk* c = m_chunks; c; c = c->next)
        if (p >= c->first && p < c->end)
            return true;
    return false;
}

bool BlockPool::IsBlockStart(const void* block) const {
    const auto* p = static_cast<const uint8_t*>(block);
    for (const Chunk* c = m_chunks; c; c = c->next)
        if (p >= c->first && p < c->end)
            return size_t(p - c->first) % m_blockSize == 0;
    return false;
}

bool BlockPool::AddChunk() {
    const size_t bytes = m_blockSize * m_blocksPerChunk;
    // The division detects a product that wrapped. Taking the header off the limit, rather than
    // adding it to bytes, keeps the comparison itself from wrapping.
    if (bytes / m_blocksPerChunk != m_blockSize || bytes > Memory::kMaxBlockSize - kHeaderBytes) {
        Trace::Printf(TT_Core, TL_Error, "BlockPool \"%s\": chunk of %u blocks of %zu bytes is too large", m_name,
                      m_blocksPerChunk, m_blockSize);
        return false;
    }
    auto* raw = static_cast<uint8_t*>(Memory::Alloc(kHeaderBytes + bytes, kAlign, m_tag));
    // Nothing has been linked yet, so a failed allocation leaves the pool as it was.
    if (!raw)
        return false;
    auto* chunk = reinterpret_cast<Chunk*>(raw);
    chunk->first = raw + kHeaderBytes;
    chunk->end = chunk->first + bytes;
    chunk->next = m_chunks;
    m_chunks = chunk;
    ++m_chunkCount;
    // Thread the blocks so the lowest comes out first.
    for (uint32_t i = m_blocksPerChunk; i-- > 0;) {
        uint8_t* b = chunk->first + size_t(i) * m_blockSize;
        SetNextFree(b, m_free);
        m_free = b;
    }
    return true;
}

void* BlockPool::Alloc(size_t size) {
    // Decided before locking, as the block size does not change; such blocks are not counted in
    // m_used.
    if (size > m_blockSize)
        return Memory::Alloc(size, kAlign, m_tag);
    MaybeLock lock(m_lock, m_locked);
    if (!m_free && !AddChunk())
        return nullptr;
    void* b = m_free;
    m_free = NextFree(b);
    ++m_used;
    return b;
}

void BlockPool::Free(void* block) {
    if (!block)
        return;
    {
        MaybeLock lock(m_lock, m_locked);
        if (Contains(block)) {
            if (!IsBlockStart(block)) {
                Trace::Printf(TT_Core, TL_Error, "BlockPool \"%s\": %p is not the start of a block", m_name, block);
                return;
            }
            SetNextFree(block, m_free);
            m_free = block;
            --m_used;
            return;
        }
    }
    // An address outside the chunks is taken as an oversize block from Alloc, and goes back to
    // Memory after the pool's lock is released.
    Memory::Free(block);
}

uint32_t BlockPool::ChunkCount() const {
    MaybeLock lock(m_lock, m_locked);
    return m_chunkCount;
}

uint32_t BlockPool::UsedCount() const {
    MaybeLock lock(m_lock, m_locked);
    return m_used;
}

}  // namespace Yx

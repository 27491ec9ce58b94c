// BlockPool: a named pool of fixed-size blocks carved from chunks that it
// allocates as needed. Requests larger than the block size, and blocks that
// do not lie in its chunks, go to the general heap.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory_tag.h"
#include "platform/os/os_sync.h"

namespace Yx {

// With locked set, Alloc and Free may be called from any thread; without,
// the owner calls them from one thread at a time. Chunks are freed with the
// pool.
class BlockPool {
public:
    // blockSize in bytes (rounded up to 16); blocksPerChunk > 0. The name is
    // kept as a pointer (a literal).
    BlockPool(const char* name, size_t blockSize, uint32_t blocksPerChunk, bool locked,
              uint32_t tag = kMEMTAG_Container);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A 16-aligned block of at least size bytes, or null when memory runs out.
    void* Alloc(size_t size);
    // Null is ignored.
    void Free(void* block);

    const char* Name() const { return m_name; }
    size_t BlockSize() const { return m_blockSize; }
    uint32_t ChunkCount() const;
    // Pool blocks handed out and not returned (heap fall-through not counted).
    uint32_t UsedCount() const;

private:
    struct Chunk;
    bool Contains(const void* block) const;
    bool IsBlockStart(const void* block) const;
    bool AddChunk();

    const char* m_name;
    size_t m_blockSize;
    uint32_t m_blocksPerChunk;
    uint32_t m_tag;
    bool m_locked;
    uint32_t m_chunkCount = 0;
    uint32_t m_used = 0;
    Chunk* m_chunks = nullptr;
    // Free blocks, each linked by the pointer in its first bytes.
    void* m_free = nullptr;
    mutable OsCriticalSection m_lock;
};

}  // namespace Yx

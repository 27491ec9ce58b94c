/*
 * Gives each thread its own scratch stack, which hands out blocks by moving a top pointer through
 * a chain of chunks. Alloc has Grow add a chunk when the current one lacks room; Release moves the
 * top back and drops a chunk along with its first block. Blocks must be released newest first, on
 * the thread that took them.
 */
#include "core/thread_scratch_stack.h"

#include "core/assert.h"
#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

// A chunk's header, followed by its data. It records where the stack stood
// before, so releasing its first block returns there.
struct ThreadScratchStack::Chunk {
    Chunk* previous;
    uint8_t* previousTop;
    uint8_t* end;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + kHeaderBytes; }
    static constexpr size_t kHeaderBytes = 32;
};

ThreadScratchStack& ThreadScratchStack::Get() {
    // thread_local: destroyed, with its chunks, when the thread ends.
    thread_local ThreadScratchStack stack;
    return stack;
}

ThreadScratchStack::~ThreadScratchStack() {
    YX_ASSERT_MSG(m_chunk == nullptr, "scratch blocks still held at thread exit");
    Memory::Free(m_spare);
    while (m_chunk) {
        Chunk* previous = m_chunk->previous;
        Memory::Free(m_chunk);
        m_chunk = previous;
    }
}

bool ThreadScratchStack::Grow(size_t size) {
    const size_t data = size > kChunkSize ? size : kChunkSize;
    if (data > Memory::kMaxBlockSize - Chunk::kHeaderBytes)
        return false;
    Chunk* chunk = nullptr;
    if (m_spare && data == kChunkSize) {
        chunk = m_spare;
        m_spare = nullptr;
    } else {
        chunk = static_cast<Chunk*>(Memory::Alloc(Chunk::kHeaderBytes + data, kAlignment, kMEMTAG_Thread));
    }
    if (!chunk)
        return false;
    chunk->previous = m_chunk;
    // The older chunk's unused tail stays idle until Release drops this chunk and resumes at the
    // saved top.
    chunk->previousTop = m_top;
    chunk->end = chunk->Data() + data;
    m_chunk = chunk;
    m_top = chunk->Data();
    ++m_chunkCount;
    return true;
}

void* ThreadScratchStack::Alloc(size_t size) {
    // An empty request still takes space; otherwise it would share its address with the next
    // block, and Release tells a chunk's first block by address.
    if (size == 0)
        size = kAlignment;
    if (size > Memory::kMaxBlockSize) {
        Trace::Printf(TT_Core, TL_Error, "ThreadScratchStack::Alloc: %zu bytes is too large", size);
        return nullptr;
    }
    // Rounds up by masking, so kAlignment must be a power of two: were it 16, 20 would become 32.
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (!m_chunk || size > size_t(m_chunk->end - m_top)) {
        if (!Grow(size))
            return nullptr;
    }
    uint8_t* block = m_top;
    m_top += size;
    return block;
}

void ThreadScratchStack::Release(void* block) {
    auto* p = static_cast<uint8_t*>(block);
    if (!m_chunk || p < m_chunk->Data() || p > m_top) {
        YX_ASSERT_MSG(false, "scratch block released out of order or on another thread");
        return;
    }
    if (p != m_chunk->Data()) {
        m_top = p;
        return;
    }
    Chunk* done = m_chunk;
    m_chunk = done->previous;
    m_top = done->previousTop;
    --m_chunkCount;
    // Grow reuses the spare without checking its size, so only chunks of exactly kChunkSize may be
    // kept.
    if (!m_chunk && !m_spare && done->end - done->Data() == ptrdiff_t(kChunkSize)) {
        m_spare = done;
        return;
    }
    Memory::Free(done);
}

}  // namespace Yx

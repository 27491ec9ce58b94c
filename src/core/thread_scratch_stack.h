// ThreadScratchStack: a per-thread bump allocator for short-lived work
// buffers. Blocks are released in the reverse order of their allocation.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

// Each thread has its own stack, made on first use and freed when the thread
// ends; only that thread touches it.
class ThreadScratchStack {
public:
    // Bytes of a chunk; a larger request gets a chunk of its own size.
    static constexpr size_t kChunkSize = 64 * 1024;
    static constexpr size_t kAlignment = 16;

    // The calling thread's stack.
    static ThreadScratchStack& Get();

    ThreadScratchStack() = default;
    ~ThreadScratchStack();
    ThreadScratchStack(const ThreadScratchStack&) = delete;
    ThreadScratchStack& operator=(const ThreadScratchStack&) = delete;

    // A 16-aligned block of size bytes from the top of the stack, on a new
    // chunk when the current one is full. Null when memory runs out.
    void* Alloc(size_t size);
    // Moves the top back to block, which must be the latest block not yet
    // released; a chunk is freed when its first block is released, except the
    // last standard-size one, kept for the next Alloc so that a thread taking
    // and releasing one block per frame touches the heap only once.
    void Release(void* block);

    uint32_t ChunkCount() const { return m_chunkCount; }

private:
    struct Chunk;
    bool Grow(size_t size);

    Chunk* m_chunk = nullptr;
    // The last standard-size chunk released, kept for reuse; not counted.
    Chunk* m_spare = nullptr;
    uint8_t* m_top = nullptr;
    uint32_t m_chunkCount = 0;
};

// Takes a block on construction and releases it at the end of the scope.
class ScratchBlock {
public:
    explicit ScratchBlock(size_t size) : m_block(ThreadScratchStack::Get().Alloc(size)) {}
    ~ScratchBlock() {
        if (m_block)
            ThreadScratchStack::Get().Release(m_block);
    }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    void* Get() const { return m_block; }

private:
    void* m_block;
};

}  // namespace Yx

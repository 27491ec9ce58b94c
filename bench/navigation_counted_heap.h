// The heap blocks the engine allocator asks the system for, counted while a
// CountedBlocks lives (one at a time, on the thread that times): what a
// steady tick allocates.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "core/memory.h"

namespace Yx::bench {

class CountedBlocks {
public:
    CountedBlocks() : m_previous(Memory::SetSystemHeap(&Heap())) { Count() = 0; }
    ~CountedBlocks() { Memory::SetSystemHeap(m_previous); }
    CountedBlocks(const CountedBlocks&) = delete;
    CountedBlocks& operator=(const CountedBlocks&) = delete;

    int64_t Blocks() const { return Count().load(); }

private:
    static std::atomic<int64_t>& Count() {
        static std::atomic<int64_t> count{0};
        return count;
    }
    static void* Allocate(size_t bytes) {
        Count().fetch_add(1, std::memory_order_relaxed);
        return std::malloc(bytes);
    }
    static void Release(void* block) { std::free(block); }
    static const SystemHeap& Heap() {
        static const SystemHeap heap{&Allocate, &Release};
        return heap;
    }

    const SystemHeap* m_previous;
};

}  // namespace Yx::bench

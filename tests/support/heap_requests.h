// While one is alive, the engine allocator takes its blocks from a system
// heap that counts them: a test sees whether work meant to reuse its storage
// asks for any. One at a time; every thread's blocks count.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "core/memory.h"

namespace Yx::test {

class HeapRequests {
public:
    HeapRequests() {
        static const SystemHeap counting{&Allocate, &Release};
        Counter().store(0);
        m_previous = Memory::SetSystemHeap(&counting);
    }
    ~HeapRequests() { Memory::SetSystemHeap(m_previous); }
    HeapRequests(const HeapRequests&) = delete;
    HeapRequests& operator=(const HeapRequests&) = delete;

    // Blocks asked for since it was made.
    size_t Count() const { return Counter().load(); }

private:
    static std::atomic<size_t>& Counter() {
        static std::atomic<size_t> count{0};
        return count;
    }
    static void* Allocate(size_t bytes) {
        ++Counter();
        return std::malloc(bytes);
    }
    static void Release(void* block) { std::free(block); }

    const SystemHeap* m_previous = nullptr;
};

}  // namespace Yx::test

// An allocator for the Flash kit that counts its blocks on both paths (main
// and debug) and can fail a chosen allocation, for tests that check where
// the kit's memory comes from and that it fails cleanly.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/flash/kit_memory.h"

namespace Yx::test {

// Forwards each request to a HeapAllocator and counts it on the way. A request passes through
// Fails exactly once, which numbers it and decides whether to refuse it; a new block then goes
// through Track and a released one through Drop, so Live is the number of blocks still held from
// both paths together.
class CountingKitAllocator final : public flashkit::Allocator {
public:
    // Allocations on either path, counted from 1.
    int64_t Allocations() const { return m_allocations.load(); }
    int64_t DebugAllocations() const { return m_debugAllocations.load(); }
    int64_t Live() const { return m_live.load(); }
    // Only the failures asked for through FailAt; a null from the heap itself is not counted here.
    int64_t Failures() const { return m_failures.load(); }
    // Allocation number n (counted on both paths from now) fails; 0 fails
    // none.
    void FailAt(int64_t n) { m_failAt.store(n == 0 ? 0 : m_allocations.load() + n); }

    void* Allocate(size_t size) override { return Fails() ? nullptr : Track(m_heap.Allocate(size), false); }
    void Free(void* block) override {
        Drop(block, [&] { m_heap.Free(block); });
    }
    void* Reallocate(void* block, size_t size) override {
        // A null block is handed on before Fails is called, so the request takes one number, not
        // two. It counts as a main-path allocation even when it came through Debug.
        if (block == nullptr)
            return Allocate(size);
        if (size == 0) {
            Free(block);
            return nullptr;
        }
        // The old block stays allocated and counted when the request is refused, so the caller
        // still has to free it.
        if (Fails())
            return nullptr;
        // One block replaces another, so m_live does not change.
        return m_heap.Reallocate(block, size);
    }
    void* AllocateAligned(size_t size, size_t alignment, size_t extra) override {
        return Fails() ? nullptr : Track(m_heap.AllocateAligned(size, alignment, extra), false);
    }
    void FreeAligned(void* block) override {
        Drop(block, [&] { m_heap.FreeAligned(block); });
    }

    // The debug path, counted apart.
    class Debug final : public flashkit::DebugAllocator {
    public:
        explicit Debug(CountingKitAllocator& owner) : m_owner(owner) {}
        void* Allocate(size_t size, const char*, int, uint32_t) override {
            return m_owner.Fails() ? nullptr : m_owner.Track(m_owner.m_heap.Allocate(size), true);
        }
        void Free(void* block, const char*, int) override { m_owner.Free(block); }
        void* Reallocate(void* block, size_t size, const char*, int, uint32_t) override {
            return m_owner.Reallocate(block, size);
        }
        void* AllocateAligned(size_t size, size_t alignment, size_t extra, const char*, int, uint32_t) override {
            return m_owner.Fails() ? nullptr
                                   : m_owner.Track(m_owner.m_heap.AllocateAligned(size, alignment, extra), true);
        }
        void FreeAligned(void* block, const char*, int) override { m_owner.FreeAligned(block); }

    private:
        CountingKitAllocator& m_owner;
    };
    Debug& DebugPath() { return m_debug; }

private:
    // Numbers every request, refused ones included. After 10 requests FailAt(3) stores 13:
    // requests 11 and 12 pass, 13 fails, and 14 passes again without a reset.
    bool Fails() {
        const int64_t number = ++m_allocations;
        const int64_t failAt = m_failAt.load();
        if (failAt != 0 && number == failAt) {
            ++m_failures;
            return true;
        }
        return false;
    }
    void* Track(void* block, bool debug) {
        if (block != nullptr) {
            ++m_live;
            if (debug)
                ++m_debugAllocations;
        }
        return block;
    }
    template <class FreeBlock>
    void Drop(void* block, FreeBlock&& free) {
        if (block == nullptr)
            return;
        --m_live;
        free();
    }

    flashkit::HeapAllocator m_heap;
    // The constructor only binds the reference, so it can run before the counters below are
    // initialised.
    Debug m_debug{*this};
    std::atomic<int64_t> m_allocations{0};
    std::atomic<int64_t> m_debugAllocations{0};
    std::atomic<int64_t> m_live{0};
    std::atomic<int64_t> m_failures{0};
    std::atomic<int64_t> m_failAt{0};
};

}  // namespace Yx::test

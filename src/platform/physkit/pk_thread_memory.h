// Per-thread memory of the physics kit: the LIFO stack area that batched
// queries take their scratch from, and allocations with a memory class.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

// Stack areas the engine hands its threads: the main thread's and every
// other thread's. A worker's area holds a batched cast of several hundred
// rays (inputs and closest-hit collectors).
inline constexpr size_t kPkMainThreadStackSize = 0x200000;
inline constexpr size_t kPkWorkerThreadStackSize = 0x20000;

// One per thread that runs kit code, created and destroyed by the engine on
// that thread; only that thread uses it. The stack area belongs to the
// engine: it is handed over with SetStackArea and taken back with
// ClearStackArea.
class PkThreadMemory : public PkReferenced {
public:
    // A thread memory over memory (its own storage comes from there too,
    // under memClass). Null when memory fails.
    static PkThreadMemory* Create(PkMemoryInterface& memory, uint32_t memClass = kPkMemClassDefault);

    // The calling thread's memory, or null.
    static PkThreadMemory* Current();
    // Makes memory the calling thread's (the slot keeps a reference; null
    // empties the slot) and releases the previous one.
    static void MakeCurrent(PkThreadMemory* memory);

    PkMemoryInterface& Memory() const { return *m_memory; }

    // An allocation counted under memClass (PkTaggedMemClass for engine
    // tags), straight from the memory interface; freed with the same size and
    // class.
    void* Allocate(size_t bytes, uint32_t memClass);
    void Free(void* block, size_t bytes, uint32_t memClass);

    // Hands the stack area over (base 16-aligned). An area still holding
    // blocks cannot be replaced (assert report, false).
    bool SetStackArea(void* base, size_t bytes);
    // The current area; null and 0 when none.
    void* GetStackArea(size_t* bytes) const;
    // Takes the area back; false (assert report) while blocks are alive.
    bool ClearStackArea();

    // A 16-aligned block from the top of the stack. When the area cannot
    // hold it the block comes from the memory interface instead, reported
    // once per area; the area is never overrun. Null when memory fails.
    void* StackAllocate(size_t bytes);
    // Blocks are released in reverse order of allocation. A block released
    // out of order raises an assert report; it is then freed when everything
    // above it is, so nothing is overwritten.
    void StackFree(void* block);
    // Bytes of the area in use.
    size_t StackUsed() const;
    // Live blocks, in the area or not.
    int StackBlockCount() const { return m_blockCount; }

private:
    struct BlockHeader;

    explicit PkThreadMemory(PkMemoryInterface& memory) : m_memory(&memory) {}
    // Clears the thread slot if it still names this memory; reports blocks
    // that were never released.
    ~PkThreadMemory() override;
    void PopReleased();

    PkMemoryInterface* m_memory;
    uint8_t* m_base = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
    BlockHeader* m_top = nullptr;
    int m_blockCount = 0;
    bool m_fallbackReported = false;
};

// Takes a stack block from the calling thread's memory, or from the kit's
// memory when the thread has none, and frees it at the end of the scope.
class PkStackBlock {
public:
    explicit PkStackBlock(size_t bytes);
    ~PkStackBlock();
    PkStackBlock(const PkStackBlock&) = delete;
    PkStackBlock& operator=(const PkStackBlock&) = delete;
    void* Get() const { return m_block; }

private:
    PkThreadMemory* m_owner;
    void* m_block;
};

}  // namespace Yx

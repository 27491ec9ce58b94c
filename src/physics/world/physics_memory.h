// The physics kit's memory on the engine allocator, and the per-thread kit
// memory every thread that runs kit code holds: a thread-memory object and a
// stack area for batched queries.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/physkit/pk_memory.h"

namespace Yx {

// The kit's allocations under engine memory tags: a class whose low 24 bits
// are kPkMemClassTagged goes under the tag in its top byte, everything else
// under kMEMTAG_Havok. Statistics answer "nothing to report". Thread-safe as
// the engine allocator is.
class PhysicsAllocator final : public PkMemoryInterface {
public:
    static uint32_t TagOf(uint32_t memClass);

    // Null after the engine allocator's own failure path (log, out-of-memory
    // callback); nothing is added to it.
    void* AllocateChunk(size_t bytes, uint32_t memClass) override;
    void FreeChunk(void* block, size_t bytes, uint32_t memClass) override;
    void AllocateBatch(void** out, int count, size_t bytes) override;
    void FreeBatch(void** blocks, int count, size_t bytes) override;
};

// The process's allocator (built on first use, never destroyed: blocks may
// outlive any owner).
PhysicsAllocator& GetPhysicsAllocator();

// Stack-area bytes of the calling thread: 2 MB on the main thread, 128 KB
// elsewhere.
size_t GetThreadPhysicsMemorySize();

// Prepares the calling thread: off the main thread a kit thread memory
// (tag kMEMTAG_TitleMisc) and the thread's floating-point set-up; on every
// thread a stack area from Memory::AllocPages under kMEMTAG_Havok (counted
// at the page step it reserves). Calling it twice on a thread keeps the
// first area. False (logged) when memory fails.
bool InitThreadPhysicsMemory();
// Undoes it: the stack area goes back; off the main thread the thread
// memory goes too. The main thread keeps its thread memory (the base system
// owns it). Without an area it only does the latter.
void ReleaseThreadPhysicsMemory();

// The application's kit start-up: the allocator, the main thread's kit
// memory, the base system and the error handler (reports to the log).
// worldReports: false in console mode; otherwise report 0x7DD65995 stays
// marked as wanted. False (logged) when the kit could not start.
bool StartPhysicsKit(bool worldReports = true);
// The kit's shut-down at application end: handler, base system.
void ShutdownPhysicsKit();

}  // namespace Yx

/*
 * Puts the kit's allocations on the engine allocator and runs the kit's start-up, shut-down and
 * per-thread memory. The main thread must go through StartPhysicsKit before
 * InitThreadPhysicsMemory, which creates a memory object only on other threads. Release works on
 * the calling thread's current memory, so each thread has to undo its own set-up.
 */
#include "physics/world/physics_memory.h"

#include "core/assert.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_thread_memory.h"

namespace Yx {

namespace {

// Switched on for the application's world reports outside console mode.
constexpr uint32_t kWorldReport = 0x7DD65995u;

class LogErrorHandler final : public PkErrorHandler {
public:
    void OnReport(PkReportKind kind, uint32_t id, const char* text, const char* file, int line) override {
        if (kind == PkReportKind::Assert) {
            // An assert report goes to the engine's assert with the kit's text and skips the log
            // line below.
            YX_ASSERT_MSG(false, text);
            return;
        }
        const TraceLevel level = kind == PkReportKind::Error     ? TL_Error
                                 : kind == PkReportKind::Warning ? TL_Warning
                                                                 : TL_Info;
        Trace::Printf(TT_Physics, level, "physics kit 0x%08X (%s:%d): %s", id, file, line, text);
    }

protected:
    ~LogErrorHandler() override = default;
};

// Reports raised while no handler is installed already reach the log.
void IgnoreReport(const char*, void*) {}

}  // namespace

uint32_t PhysicsAllocator::TagOf(uint32_t memClass) {
    // The low 24 bits decide whether the top byte is a tag: for tag 0x12, (0x12 << 24) |
    // kPkMemClassTagged passes the test and the shift gives back 0x12.
    if ((memClass & kPkMemClassTagMask) == kPkMemClassTagged)
        return memClass >> 24;
    return kMEMTAG_Havok;
}

void* PhysicsAllocator::AllocateChunk(size_t bytes, uint32_t memClass) {
    // Memory::Alloc logs a failure and runs the out-of-memory callback.
    return Memory::Alloc(bytes, kPkAlignment, TagOf(memClass));
}

void PhysicsAllocator::FreeChunk(void* block, size_t, uint32_t) { Memory::Free(block); }

void PhysicsAllocator::AllocateBatch(void** out, int count, size_t bytes) {
    // A failed block leaves null in its slot and the loop carries on, so callers must check every
    // entry, not just the first.
    for (int i = 0; i < count; ++i)
        out[i] = AllocateChunk(bytes, kPkMemClassBatch);
}

void PhysicsAllocator::FreeBatch(void** blocks, int count, size_t bytes) {
    for (int i = 0; i < count; ++i)
        FreeChunk(blocks[i], bytes, kPkMemClassBatch);
}

PhysicsAllocator& GetPhysicsAllocator() {
    static PhysicsAllocator* allocator = new PhysicsAllocator;
    return *allocator;
}

size_t GetThreadPhysicsMemorySize() { return IsMainThread() ? kPkMainThreadStackSize : kPkWorkerThreadStackSize; }

bool InitThreadPhysicsMemory() {
    PkThreadMemory* memory = PkThreadMemory::Current();
    if (!IsMainThread() && memory == nullptr) {
        memory = PkThreadMemory::Create(GetPhysicsAllocator(), PkTaggedMemClass(kMEMTAG_TitleMisc));
        if (memory == nullptr) {
            Trace::Printf(TT_Physics, TL_Error, "InitThreadPhysicsMemory: no memory for the thread's kit memory");
            return false;
        }
        PkThreadMemory::MakeCurrent(memory);
        // Drops the creation reference only after MakeCurrent, because the thread's current slot
        // must already keep the object alive for the uses below.
        memory->RemoveReference();
        OsSetupThreadFloatingPoint();
    }
    if (memory == nullptr) {
        Trace::Printf(TT_Physics, TL_Error,
                      "InitThreadPhysicsMemory: the main thread has no kit memory (kit not started)");
        return false;
    }
    // A repeat call ends here. A thread whose earlier call got the memory object but no area
    // passes this test and tries the pages again.
    if (memory->GetStackArea(nullptr) != nullptr)
        return true;
    const size_t bytes = GetThreadPhysicsMemorySize();
    void* area = Memory::AllocPages(bytes, kMEMTAG_Havok);
    if (area == nullptr) {
        Trace::Printf(TT_Physics, TL_Error, "InitThreadPhysicsMemory: no pages for a %zu-byte stack area", bytes);
        if (OutOfMemoryFn handler = Memory::OutOfMemoryCallback())
            handler();
        return false;
    }
    // When the kit refuses the area, the pages still belong to this function and go back at once.
    if (!memory->SetStackArea(area, bytes)) {
        Memory::FreePages(area, bytes, kMEMTAG_Havok);
        return false;
    }
    return true;
}

void ReleaseThreadPhysicsMemory() {
    PkThreadMemory* memory = PkThreadMemory::Current();
    if (memory == nullptr)
        return;
    size_t bytes = 0;
    void* area = memory->GetStackArea(&bytes);
    // The pages are freed only after the kit has let go of them, with the size it recorded, which
    // FreePages needs to match the allocation.
    if (area != nullptr && memory->ClearStackArea())
        Memory::FreePages(area, bytes, kMEMTAG_Havok);
    if (!IsMainThread())
        PkThreadMemory::MakeCurrent(nullptr);
}

bool StartPhysicsKit(bool worldReports) {
    // False also covers a kit that is already running, so a second call changes nothing but does
    // not report success.
    if (PkBaseSystem::IsStarted())
        return false;
    PhysicsAllocator& allocator = GetPhysicsAllocator();
    PkThreadMemory* main = PkThreadMemory::Create(allocator);
    if (main == nullptr) {
        Trace::Printf(TT_Physics, TL_Error, "StartPhysicsKit: no memory for the main thread's kit memory");
        return false;
    }
    const bool started = PkBaseSystem::Start(&allocator, main, &IgnoreReport, nullptr);
    // Comes before the test of started so that both outcomes give up the creation reference; after
    // a successful start the base system keeps the object.
    main->RemoveReference();
    if (!started)
        return false;
    PkErrorHandler* handler = new LogErrorHandler;
    if (handler != nullptr) {
        PkSetErrorHandler(handler);
        // The installed handler is held by the kit from here on, which is why the SetEnabled call
        // after this release is still valid.
        handler->RemoveReference();
        handler->SetEnabled(kWorldReport, worldReports);
    }
    return true;
}

void ShutdownPhysicsKit() {
    if (!PkBaseSystem::IsStarted())
        return;
    PkSetErrorHandler(nullptr);
    PkBaseSystem::Shutdown();
}

}  // namespace Yx

#include "app/physics_kit_memory.h"

#include "core/memory.h"
#include "core/memory_tag.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_thread_memory.h"

namespace Yx {

namespace {

constexpr size_t kKitAlignment = 16;

void IgnoreReport(const char*, void*) {}

}  // namespace

uint32_t PhysicsKitMemoryTag(uint32_t memClass) {
    if ((memClass & 0xFFFFFFu) == kPkEngineMemClassMarker)
        return memClass >> 24;
    return kMEMTAG_Havok;
}

void* PhysicsKitMemory::AllocateChunk(size_t bytes, uint32_t memClass) {
    void* block = Memory::Alloc(bytes, kKitAlignment, PhysicsKitMemoryTag(memClass));
    if (block == nullptr) {
        if (OutOfMemoryFn handler = Memory::OutOfMemoryCallback())
            handler();
    }
    return block;
}

void PhysicsKitMemory::FreeChunk(void* block, size_t, uint32_t) { Memory::Free(block); }

bool StartPhysicsKitMemory() {
    // Lives as long as the process: blocks the kit still holds at exit free
    // through it.
    static PhysicsKitMemory* memory = new PhysicsKitMemory;
    PkThreadMemory* main = PkThreadMemory::Create(*memory);
    if (main == nullptr)
        return false;
    const bool started = PkBaseSystem::Start(memory, main, &IgnoreReport, nullptr);
    // The kit holds its own reference now.
    main->RemoveReference();
    return started;
}

}  // namespace Yx

// The physics kit's memory interface on the engine allocator: every block is
// 16-byte aligned under the kit's memory tag, except where the kit's memory
// class carries the engine marker (68 in its low 24 bits): then the class's
// top byte is the tag. A failed request calls the out-of-memory handler and
// answers null.
//
// Ownership: the application makes one at start-up and keeps it for the
// whole process (blocks still alive free through it). Any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/physkit/pk_memory.h"

namespace Yx {

inline constexpr uint32_t kPkEngineMemClassMarker = 68;

// The tag a block of memClass is counted under.
uint32_t PhysicsKitMemoryTag(uint32_t memClass);

class PhysicsKitMemory final : public PkMemoryInterface {
public:
    void* AllocateChunk(size_t bytes, uint32_t memClass) override;
    void FreeChunk(void* block, size_t bytes, uint32_t memClass) override;
};

// Starts the kit's base system over the process's PhysicsKitMemory (made on
// first use) with an empty report function. False when it was started.
bool StartPhysicsKitMemory();

}  // namespace Yx

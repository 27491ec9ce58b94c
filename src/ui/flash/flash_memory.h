// Where the Flash kit's memory comes from: the engine allocator under the
// tag kMEMTAG_Flash, so a failed allocation runs the out-of-memory callback
// and the kit's use shows in the tag statistics.
//
// An aligned request (any power of two up to kMaxAlignedAlignment, with
// extra bytes before the aligned address) is placed inside a larger engine
// block whose address is kept in the 8 bytes before the result; an
// alignment that is not a power of two is refused.
//
// Threading: the kit allocates on its loader threads too; the engine
// allocator is thread-safe. One instance of each serves the process
// (FlashKitAllocators), alive until exit, so that kit blocks freed late still
// find their allocator.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/flash/kit_memory.h"

namespace Yx {

inline constexpr size_t kMaxAlignedAlignment = 4096;

class FlashMemoryAllocator final : public flashkit::Allocator {
public:
    void* Allocate(size_t size) override;
    void Free(void* block) override;
    void* Reallocate(void* block, size_t size) override;
    void* AllocateAligned(size_t size, size_t alignment, size_t extra) override;
    void FreeAligned(void* block) override;
};

// The same allocator for the kit's diagnostic records; where a request
// comes from is not kept.
class FlashMemoryDebugAllocator final : public flashkit::DebugAllocator {
public:
    void* Allocate(size_t size, const char* file, int line, uint32_t tag) override;
    void Free(void* block, const char* file, int line) override;
    void* Reallocate(void* block, size_t size, const char* file, int line, uint32_t tag) override;
    void* AllocateAligned(size_t size, size_t alignment, size_t extra, const char* file, int line,
                          uint32_t tag) override;
    void FreeAligned(void* block, const char* file, int line) override;
};

struct FlashKitAllocators {
    FlashMemoryAllocator main;
    FlashMemoryDebugAllocator debug;
};

// The process's pair.
FlashKitAllocators& TheFlashKitAllocators();

}  // namespace Yx

// Where the Flash kit's memory comes from: the engine allocator under the
// tag kMEMTAG_Flash, so a failed allocation runs the out-of-memory callback
// and the kit's use shows in the tag statistics.
//
// Aligned requests are served for an alignment of at most 16 without extra
// bytes (every engine block is 16-aligned); other aligned requests fail.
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

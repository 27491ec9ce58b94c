/*
 * Routes the kit's memory requests to the engine allocator. Plain requests go straight through,
 * aligned ones are placed inside a larger plain block, and the debug allocator drops its extra
 * arguments and forwards to the main one, so a block from either has the same layout.
 */
#include "ui/flash/flash_memory.h"

#include "core/memory.h"

namespace Yx {

namespace {

// Every engine block is aligned to this.
constexpr size_t kEngineAlignment = 16;

}  // namespace

void* FlashMemoryAllocator::Allocate(size_t size) { return Memory::Alloc(size, kEngineAlignment, kMEMTAG_Flash); }

void FlashMemoryAllocator::Free(void* block) { Memory::Free(block); }

void* FlashMemoryAllocator::Reallocate(void* block, size_t size) {
    // The engine's reallocation of a null block would take another tag.
    if (block == nullptr)
        return Allocate(size);
    return Memory::Realloc(block, size);
}

void* FlashMemoryAllocator::AllocateAligned(size_t size, size_t alignment, size_t extra) {
    // A total of 0 stands for a refused request, such as an alignment of 8192, and gives null
    // without asking the engine.
    const size_t total = alignment <= kMaxAlignedAlignment ? flashkit::AlignedRawSize(size, alignment, extra) : 0;
    void* raw = total != 0 ? Allocate(total) : nullptr;
    return raw != nullptr ? flashkit::PlaceAligned(raw, alignment, extra) : nullptr;
}

void FlashMemoryAllocator::FreeAligned(void* block) {
    // The aligned address is not the one the engine handed out, so the raw block has to be
    // recovered first. Null has no raw block to look up.
    if (block != nullptr)
        Free(flashkit::AlignedRawBlock(block));
}

void* FlashMemoryDebugAllocator::Allocate(size_t size, const char*, int, uint32_t) {
    return TheFlashKitAllocators().main.Allocate(size);
}

void FlashMemoryDebugAllocator::Free(void* block, const char*, int) { TheFlashKitAllocators().main.Free(block); }

void* FlashMemoryDebugAllocator::Reallocate(void* block, size_t size, const char*, int, uint32_t) {
    return TheFlashKitAllocators().main.Reallocate(block, size);
}

void* FlashMemoryDebugAllocator::AllocateAligned(size_t size, size_t alignment, size_t extra, const char*, int,
                                                 uint32_t) {
    return TheFlashKitAllocators().main.AllocateAligned(size, alignment, extra);
}

void FlashMemoryDebugAllocator::FreeAligned(void* block, const char*, int) {
    TheFlashKitAllocators().main.FreeAligned(block);
}

FlashKitAllocators& TheFlashKitAllocators() {
    // Never destroyed: kit blocks may be freed by static destructors.
    static FlashKitAllocators* s_allocators = new FlashKitAllocators;
    return *s_allocators;
}

}  // namespace Yx

#include "object/script/script_allocate.h"

#include "core/memory.h"

namespace Yx {

void* ScriptAllocate(void* allocator, void* block, size_t oldSize, size_t newSize) {
    if (allocator != nullptr)
        return static_cast<ScriptAllocator*>(allocator)->Reallocate(block, oldSize, newSize);
    if (newSize == 0) {
        Memory::Free(block);
        return nullptr;
    }
    if (block == nullptr)
        return Memory::Alloc(newSize, 16, kMEMTAG_Lua);
    return Memory::Realloc(block, newSize);
}

}  // namespace Yx

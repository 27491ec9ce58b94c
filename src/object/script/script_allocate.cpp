/*
 * Serves every block request of a script state. ScriptAllocate asks the state's data whether the
 * block may grow, hands the request to the application's or the engine's allocator and then
 * reports the new size back.
 */
#include "object/script/script_allocate.h"

#include "core/memory.h"
#include "object/script/script_state_data.h"

namespace Yx {
namespace {

size_t g_budget = kDefaultScriptMemoryBudget;

void* Reallocate(ScriptAllocator* allocator, void* block, size_t oldSize, size_t newSize) {
    if (allocator != nullptr)
        return allocator->Reallocate(block, oldSize, newSize);
    if (newSize == 0) {
        Memory::Free(block);
        return nullptr;
    }
    if (block == nullptr)
        return Memory::Alloc(newSize, 16, kMEMTAG_Lua);
    return Memory::Realloc(block, newSize);
}

}  // namespace

size_t SetScriptMemoryBudget(size_t bytes) {
    const size_t previous = g_budget;
    g_budget = bytes;
    return previous;
}

size_t ScriptMemoryBudget() { return g_budget; }

void* ScriptAllocate(void* context, void* block, size_t oldSize, size_t newSize) {
    auto* data = static_cast<ScriptStateData*>(context);
    if (data == nullptr)
        return Reallocate(nullptr, block, oldSize, newSize);
    // A new block's old size carries no meaning.
    if (block == nullptr)
        oldSize = 0;
    // Refused before the block is touched, so a null answer leaves the old block valid.
    if (!data->MayGrow(oldSize, newSize))
        return nullptr;
    void* result = Reallocate(data->Allocator(), block, oldSize, newSize);
    // A free also answers null, so newSize tells it from a failure, which must leave the count
    // unchanged.
    if (result != nullptr || newSize == 0)
        data->Resized(oldSize, newSize);
    return result;
}

}  // namespace Yx

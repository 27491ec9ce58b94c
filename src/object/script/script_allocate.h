// ScriptAllocate: the allocation function of the engine's script states.
//
// A state created with an application ScriptAllocator as its context
// allocates through it; a state created without one allocates from the
// engine allocator under the "Lua" memory tag. Called by the scripting
// library on the thread that runs the state.
#pragma once
#include <cstddef>

namespace Yx {

// The application's script allocator (its owner keeps it alive longer than
// every state that uses it).
class ScriptAllocator {
public:
    virtual ~ScriptAllocator() = default;
    // Moves block (oldSize bytes, or null) to a block of newSize bytes,
    // keeping the smaller size's contents; newSize 0 frees and answers null.
    // Null on failure, the old block left as it was.
    virtual void* Reallocate(void* block, size_t oldSize, size_t newSize) = 0;
};

// The lua_Alloc of the engine: allocator is a ScriptAllocator or null.
void* ScriptAllocate(void* allocator, void* block, size_t oldSize, size_t newSize);

}  // namespace Yx

// ScriptAllocate: the allocation function of the engine's script states, and
// the memory budget every state gets.
//
// A state created with an application ScriptAllocator allocates through it;
// a state created without one allocates from the engine allocator under the
// "Lua" memory tag. Either way the state's ScriptStateData counts what it
// holds, and while a script runs no block may grow past the state's budget:
// the scripting library then raises its "not enough memory" error, which is
// logged with the state's name, and the program lives on. Called by the
// scripting library on the thread that runs the state.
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

// The setting's name in the application's configuration (mebibytes). The
// Game world's state must get the same budget on every peer: it comes from
// the game's shared settings, never from a local preference.
inline constexpr const char kScriptMemoryBudgetSetting[] = "scriptMemoryBudgetMB";
// Generous: scripts of a whole game hold a few tens of mebibytes.
inline constexpr size_t kDefaultScriptMemoryBudget = size_t(1) << 30;

// The budget of states created from now on (bytes); answers the previous
// one. Main thread, at start-up.
size_t SetScriptMemoryBudget(size_t bytes);
size_t ScriptMemoryBudget();

// The lua_Alloc of the engine: context is the state's ScriptStateData, or
// null for the engine allocator without a budget.
void* ScriptAllocate(void* context, void* block, size_t oldSize, size_t newSize);

}  // namespace Yx

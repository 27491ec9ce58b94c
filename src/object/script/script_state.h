// ScriptState: one Lua state of the engine, from creation to close.
//
// Created with ScriptAllocate (an application allocator, or the engine
// allocator under the "Lua" tag) under the memory budget of the moment
// (ScriptMemoryBudget), a panic handler, the collector tuned to pause 0 and
// step multiplier 180, and room for 2048 stack slots. The owner closes it
// (or lets the destructor do so). A state and everything read from it belong
// to the thread that created it, which needs kScriptThreadStackSize of
// stack (script_nesting.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "object/script/lua_api.h"

namespace Yx {

class ScriptAllocator;
class ScriptStateData;

// Opens the standard libraries scripts may use, each through its opener:
// base (with coroutine), table, string, math and debug; then makes them fit
// for untrusted, lock-step scripts: the sandbox (script_sandbox.h), the
// engine's trigonometry (script_engine_math.h), no library generator and a
// collector that answers alike (script_lockstep_guards.h), the bound on
// calls nested through C (script_nesting.h), the position checks of
// table.insert and table.remove (script_table_positions.h), the xpcall that
// instruction budgets need (script_instruction_budget.h) and the ordered table walk
// (script_ordered_iteration.h), and last the read-only standard libraries
// and names (script_read_only_globals.h). io, os, package and the JIT and FFI modules
// stay closed: scripts are data. An opener that raises is reported and
// answers false.
bool OpenStandardLibraries(lua_State* L);
// The game state's library list: the standard libraries, then the script
// host's globals (OpenEngineGlobals), then OpenEngineScriptLibrary.
bool OpenGameLibraries(lua_State* L);
// Calls opener(name) in protected mode; false (reported) when it raised.
bool CallLibraryOpener(lua_State* L, lua_CFunction opener, const char* name);

// The panic handler: an error outside any protected call. Logs "Unhandled
// error inside lua: %s", then ends the process with code 1 through
// EndProcessNow (core/process_end.h). Does not return.
[[noreturn]] int ScriptPanic(lua_State* L);

class ScriptState {
public:
    ScriptState() = default;
    // Closes the state, and empties the game-state slot when it holds this.
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    // Creates the state (closing any earlier one); allocator may be null;
    // name (default "script") names the state in the log. False, logged,
    // when the scripting library cannot create it or the calling thread's
    // stack is too small for scripts.
    bool Create(ScriptAllocator* allocator = nullptr, const char* name = nullptr);
    // Frees what scripts created and left unowned, then closes the state.
    void Close();
    lua_State* L() const { return m_state; }
    bool IsOpen() const { return m_state != nullptr; }

    // LoadScriptBuffer under chunkName: 0 with the chunk on the stack.
    int LoadBuffer(const char* text, size_t length, const char* chunkName);
    // lua_pcall (under the budget of an engine call in a Game-world state,
    // script_instruction_budget.h); on an error the message is logged and
    // left on the stack.
    int PCall(int argCount, int resultCount);
    // Empties the stack.
    void ResetStack();
    // A full collection cycle (after dropping the walk snapshots that
    // `next` keeps).
    void CollectGarbage();

    // Bytes the state holds, and its budget (ScriptAllocate).
    size_t MemoryInUse() const;
    size_t MemoryBudget() const;
    void SetMemoryBudget(size_t bytes);
    // Marks the state as the Game world's: walks whose order is the
    // machine's are then script errors, and collectgarbage keeps only the
    // options whose answers every machine shares.
    void SetLockStep(bool lockStep);

    // A table of functions under a global name (ScriptHost::RegisterNamespace).
    bool OpenLibrary(const char* name, const luaL_Reg* functions);
    // A global whose value is a light userdata carrying value.
    void SetGlobalLightUserData(const char* name, intptr_t value);

    // Loads length bytes of text as a chunk named "@" + name (a byte-order
    // mark skipped, binary refused) and answers the load status, the chunk
    // or message left on the stack.
    static int RunBuffer(const char* name, size_t length, lua_State* L, const char* text);

private:
    lua_State* m_state = nullptr;
    ScriptStateData* m_data = nullptr;
};

// The lobby's name for the same state wrapper.
using LuaState = ScriptState;

// The game's script state, in which missions, notifications and the rules
// run their scripts: the application fills the slot when it creates the
// state (GameApp::InitScripts) and clears it at shut-down; tests fill it
// with their own. Null while there is none. The slot does not own the
// state. Main thread only; answers the previous state.
ScriptState* SetGameScriptState(ScriptState* state);
ScriptState* GameScriptState();

}  // namespace Yx

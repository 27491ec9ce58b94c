/*
 * Keeps a Lua state from creation to close and fits it out for scripts. Creation pairs the state
 * with a data block that its allocator works on, and that block must outlive the state. A fresh
 * state holds no libraries: the free functions here open them on a bare lua_State, one protected
 * call per opener. Chunks are then loaded onto the state's stack and called from there, errors
 * coming back as a status and a message on top. A separate slot points to the game's state without
 * owning it.
 */
#include "object/script/script_state.h"

#include "core/process_end.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/script/script_allocate.h"
#include "object/script/script_args.h"
#include "object/script/script_created_objects.h"
#include "object/script/script_engine_globals.h"
#include "object/script/script_engine_library.h"
#include "object/script/script_engine_math.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_loader.h"
#include "object/script/script_lockstep_guards.h"
#include "object/script/script_nesting.h"
#include "object/script/script_ordered_iteration.h"
#include "object/script/script_read_only_globals.h"
#include "object/script/script_sandbox.h"
#include "object/script/script_state_data.h"
#include "object/script/script_table_positions.h"

namespace Yx {
namespace {

// Below 100 the collector starts its next cycle without waiting for memory to grow.
constexpr int kGcPause = 0;
constexpr int kGcStepMultiplier = 180;
constexpr int kStackSlots = 2048;

struct LibraryEntry {
    const char* name;
    lua_CFunction opener;
};

const LibraryEntry kStandardLibraries[] = {
    {"", luaopen_base},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_DBLIBNAME, luaopen_debug},
};

// What makes the standard libraries fit for untrusted, lock-step scripts.
const LibraryEntry kEngineFixes[] = {
    {"", OpenSandbox},
    {"", OpenEngineMath},
    {"", OpenLockStepGuards},
    {"", OpenNestingBounds},
    {"", OpenTablePositionChecks},
    {"", OpenInstructionBudgets},
    {"", OpenOrderedIteration},
    {"", OpenReadOnlyStandardLibraries},
};

// An error value may be a table or nil, for which lua_tostring answers null; the fixed text keeps
// null away from the log's %s.
const char* ErrorText(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    return text != nullptr ? text : "(no message)";
}

}  // namespace

bool CallLibraryOpener(lua_State* L, lua_CFunction opener, const char* name) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, opener);
    lua_pushstring(L, name);
    const int status = lua_pcall(L, 1, 0, 0);
    if (status != 0)
        Trace::Printf(TT_Lua, TL_Error, "opening script library '%s' failed: %s", name, ErrorText(L, -1));
    // Drops the error message of a failed opener, so the stack is as it was before the call on
    // both paths.
    lua_settop(L, top);
    return status == 0;
}

// The call stands left of && ok, so a failed opener doesn't keep the later ones from running; the
// answer is still false.
bool OpenStandardLibraries(lua_State* L) {
    bool ok = true;
    for (const LibraryEntry& library : kStandardLibraries)
        ok = CallLibraryOpener(L, library.opener, library.name) && ok;
    // These edit the libraries opened above, so they come second. OpenReadOnlyStandardLibraries
    // ends the list: after it, an opener that replaced a standard name with lua_setfield would
    // raise.
    for (const LibraryEntry& fix : kEngineFixes)
        ok = CallLibraryOpener(L, fix.opener, fix.name) && ok;
    return ok;
}

bool OpenGameLibraries(lua_State* L) {
    bool ok = OpenStandardLibraries(L);
    ok = CallLibraryOpener(L, OpenEngineGlobals, "") && ok;
    return CallLibraryOpener(L, OpenEngineScriptLibrary, "") && ok;
}

int ScriptPanic(lua_State* L) {
    const int type = lua_type(L, -1);
    const char* text = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_tostring(L, -1) : "(Unknown lua panic)";
    // Logged so that the reason of the exit is not lost.
    Trace::Printf(TT_Lua, TL_Error, "Unhandled error inside lua: %s", text);
    // Not the scripting library's own exit: the engine's threads stop first.
    EndProcessNow(1, "a script error escaped every protected call");
}

namespace {
ScriptState* g_gameScriptState = nullptr;
}  // namespace

ScriptState* SetGameScriptState(ScriptState* state) {
    ScriptState* previous = g_gameScriptState;
    g_gameScriptState = state;
    return previous;
}
YX_SEAM("SetGameScriptState", "object/script", g_gameScriptState != nullptr);

ScriptState* GameScriptState() { return g_gameScriptState; }

// The slot is emptied before the state goes. Close alone leaves it filled, so GameScriptState can
// answer a ScriptState whose L() is null.
ScriptState::~ScriptState() {
    if (g_gameScriptState == this)
        g_gameScriptState = nullptr;
    Close();
}

// An earlier state is closed first and stays closed even when this creation fails.
bool ScriptState::Create(ScriptAllocator* allocator, const char* name) {
    Close();
    if (!ThreadHasScriptStack())
        return false;
    m_data = new ScriptStateData(allocator, name, ScriptMemoryBudget());
    m_state = m_data != nullptr ? lua_newstate(ScriptAllocate, m_data) : nullptr;
    if (m_state == nullptr) {
        Trace::Printf(TT_Lua, TL_Error, "ScriptState: the script state cannot be created");
        delete m_data;
        m_data = nullptr;
        return false;
    }
    m_data->SetMainThread(m_state);
    lua_atpanic(m_state, ScriptPanic);
    lua_gc(m_state, LUA_GCSETPAUSE, kGcPause);
    lua_gc(m_state, LUA_GCSETSTEPMUL, kGcStepMultiplier);
    lua_checkstack(m_state, kStackSlots);
    return true;
}

// Script-created objects are released while the state is still open. lua_close frees its memory
// through ScriptAllocate, which works on m_data, so the data goes last. A second call finds both
// pointers null and does nothing.
void ScriptState::Close() {
    if (m_state != nullptr) {
        ReleaseScriptCreatedObjects();
        lua_close(m_state);
        m_state = nullptr;
    }
    delete m_data;
    m_data = nullptr;
}

int ScriptState::LoadBuffer(const char* text, size_t length, const char* chunkName) {
    return LoadScriptBuffer(m_state, text, length, chunkName);
}

// Expects the function and then its arguments on top of the stack.
int ScriptState::PCall(int argCount, int resultCount) {
    ScriptNesting nesting;
    if (!nesting.Entered()) {
        // Leaves the stack as a failed lua_pcall would: with two arguments, three slots are popped
        // and one message is pushed.
        lua_pop(m_state, argCount + 1);
        LuaPushNestingError(m_state);
        Trace::Printf(TT_Lua, TL_Error, "script error: %s", ErrorText(m_state, -1));
        return LUA_ERRRUN;
    }
    const ScriptInstructionBudget budget(m_state, EngineCallInstructions(m_state));
    const int status = lua_pcall(m_state, argCount, resultCount, 0);
    if (status != 0)
        Trace::Printf(TT_Lua, TL_Error, "script error: %s", ErrorText(m_state, -1));
    return status;
}

void ScriptState::ResetStack() { lua_settop(m_state, 0); }

void ScriptState::CollectGarbage() {
    ForgetTableWalks(m_state);
    lua_gc(m_state, LUA_GCCOLLECT, 0);
}

size_t ScriptState::MemoryInUse() const { return m_data != nullptr ? m_data->Used() : 0; }

size_t ScriptState::MemoryBudget() const { return m_data != nullptr ? m_data->Budget() : 0; }

// Without an open state the value is dropped, and Create starts again from ScriptMemoryBudget().
void ScriptState::SetMemoryBudget(size_t bytes) {
    if (m_data != nullptr)
        m_data->SetBudget(bytes);
}

// The mark lives in the state's data, so it has to be set after each Create.
void ScriptState::SetLockStep(bool lockStep) {
    if (m_data != nullptr)
        m_data->SetLockStep(lockStep);
}

bool ScriptState::OpenLibrary(const char* name, const luaL_Reg* functions) {
    return ScriptHost::RegisterNamespace(m_state, name, functions);
}

void ScriptState::SetGlobalLightUserData(const char* name, intptr_t value) {
    lua_pushlightuserdata(m_state, reinterpret_cast<void*>(value));
    LuaRawSetGlobal(m_state, name);
}

int ScriptState::RunBuffer(const char* name, size_t length, lua_State* L, const char* text) {
    // Lua reads a leading @ as a file name: a chunk named "ai.lua" reports errors as "ai.lua:12:
    // ...".
    const String chunkName = String::Concat("@", name != nullptr ? name : "");
    return LoadScriptBuffer(L, text, length, chunkName.CStr());
}

}  // namespace Yx

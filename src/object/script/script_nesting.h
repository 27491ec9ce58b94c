// Script calls nested through C, and the stack a thread needs for them.
//
// Calls from Lua to Lua take no C stack, but the scripting library calls
// scripts from C in a few places (string.gsub and table.sort call their
// function argument or a metamethod, string.format a __tostring,
// coroutine.resume the coroutine), and so does the engine (LuaCallWithFormat,
// protected calls, print's tostring). Each such level takes C stack, so a
// script that recurses through them would overflow it, which no pcall
// catches. Every such crossing therefore goes through a ScriptNesting, which
// counts the levels of its thread and refuses the one past
// kMaxScriptNesting: a script error at the same depth on every machine. A
// thread that runs scripts needs kScriptThreadStackSize of stack for that
// many levels (ScriptState::Create checks).
//
// Threading: the count is per thread, as the C stack is.
#pragma once
#include <cstddef>

struct lua_State;

namespace Yx {

inline constexpr int kMaxScriptNesting = 200;
// The deepest level is string.gsub's (its 8 KiB buffer), with the engine's
// frames around a crossing; the rest is the frames below the first level.
inline constexpr size_t kScriptStackPerNesting = 12 * 1024;
inline constexpr size_t kScriptThreadStackSize = kMaxScriptNesting * kScriptStackPerNesting + 512 * 1024;

class ScriptNesting {
public:
    // Enters one level unless the thread is at the limit.
    ScriptNesting();
    ~ScriptNesting();
    ScriptNesting(const ScriptNesting&) = delete;
    ScriptNesting& operator=(const ScriptNesting&) = delete;

    // False when the level was refused (the caller reports it).
    bool Entered() const { return m_entered; }
    // The calling thread's levels.
    static int Depth();

private:
    bool m_entered;
};

// Pushes the message of a refused level ("C stack overflow ...").
void LuaPushNestingError(lua_State* L);
// Raises it as a script error at the calling script's position. Only inside
// a protected call; never returns.
[[noreturn]] void LuaRaiseNestingError(lua_State* L);

// True when the calling thread's stack holds kScriptThreadStackSize (with
// the sanitizers' larger frames counted); logs an error naming the thread's
// stack otherwise.
bool ThreadHasScriptStack();

// Library opener (see CallLibraryOpener), after base, string and table:
// makes string.gsub, table.sort and string.format count the script calls
// they make, and replaces coroutine.resume and coroutine.wrap with versions
// that count theirs.
int OpenNestingBounds(lua_State* L);

}  // namespace Yx

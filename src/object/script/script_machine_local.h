// Answers of this machine alone (a timing, a load state, a local switch)
// that a script function gives: asked by Game-world work, each function
// warns once, since a lock-step script that steers the game by one splits
// the peers. Nothing is logged elsewhere.
#pragma once

struct lua_State;

namespace Yx {

// Warns (TT_Sim) when L runs Game-world work and warned is still false;
// warned is the calling function's own flag.
void LuaNoteMachineLocal(lua_State* L, const char* name, bool& warned);

}  // namespace Yx

// LuaNoteMachineLocal with a flag of the calling function's own.
#define YX_SCRIPT_MACHINE_LOCAL(L, name)                  \
    do {                                                  \
        static bool yxWarnedOnce = false;                 \
        ::Yx::LuaNoteMachineLocal(L, name, yxWarnedOnce); \
    } while (false)

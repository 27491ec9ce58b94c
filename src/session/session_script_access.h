// What the setup and session script namespaces share: argument reading by
// the scripts' conventions and the way to the program's sessions. Main
// thread.
#pragma once
#include <cstdint>

#include "net/current_session.h"
#include "net/game_session.h"
#include "object/script/script_args.h"
#include "session/session_manager.h"

namespace Yx {

class NetSession;

namespace script_session {

// The function's own argument count was given.
inline bool Count(lua_State* L, int count) { return lua_gettop(L) == count; }
inline bool CountIn(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}
// A number truncated toward zero (a non-number reads as 0).
inline int32_t Int(lua_State* L, int index) { return LuaNumberToInt(lua_tonumber(L, index)); }
// A host type or selector: a light userdata's integer value too.
inline int32_t Selector(lua_State* L, int index) { return LuaToIntOrPointer(L, index); }

inline SessionManager* Manager() { return SessionManager::Get(); }
inline GameSession* Current() {
    SessionManager* manager = Manager();
    return manager != nullptr ? manager->GetCurrentSession() : nullptr;
}
// The network session of a game session; null for local play.
NetSession* NetOf(const GameSession* session);
// A machine-local answer asked from a lock-step script state: one warning
// per function (warned is the function's own flag).
void NoteMachineLocal(lua_State* L, const char* name, bool& warned);

}  // namespace script_session

}  // namespace Yx

// Marks a function whose answer is this machine's alone.
#define YX_MACHINE_LOCAL(L, name)                                    \
    do {                                                             \
        static bool warnedOnce = false;                              \
        ::Yx::script_session::NoteMachineLocal(L, name, warnedOnce); \
    } while (false)

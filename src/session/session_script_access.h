// What the setup and session script namespaces share: argument reading by
// the scripts' conventions and the way to the program's sessions. Main
// thread.
#pragma once
#include <cstdint>

#include "net/current_session.h"
#include "net/game_session.h"
#include "object/script/script_args.h"
#include "object/script/script_machine_local.h"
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

}  // namespace script_session

}  // namespace Yx

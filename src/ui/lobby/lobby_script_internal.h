// What the lobby's script functions share (not for other files). Each
// function is a thin adapter over the lobby HUD, the session and the level
// list: a call with another number of arguments than the function's own
// returns nothing; numbers are truncated toward zero with saturation;
// without the lobby HUD, or outside the lobby where the table says so, the
// defaults answer. Main thread only, as the scripts that call them.
#pragma once
#include <cstdint>

#include "game/mechs/co_mech.h"
#include "object/script/script_args.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/oxil_hud_vars.h"

namespace Yx {
namespace lobby_scripts {
namespace lobby_script_internal {

constexpr int32_t kEmplacementClasses = 4;

inline bool Count(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}

inline int32_t Int(lua_State* L, int index) { return LuaToIntOrPointer(L, index); }

// The lobby HUD (null without one).
inline OxilLobbyHud* LobbyHudNow() { return dynamic_cast<OxilLobbyHud*>(LobbyHud::GetLocal()); }

inline int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

inline int PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, value);
    return 1;
}

inline const char* LineText(int32_t id) {
    const char* text = id >= 0 ? OxilHudLineText(id) : "";
    return text != nullptr ? text : "";
}

inline const CoMech* ShownMech() {
    const OxilLobbyHud* hud = LobbyHudNow();
    return hud != nullptr ? hud->GetShownMech() : nullptr;
}

inline uint32_t ChassisEmplacementCount(int32_t emplacementClass) {
    const CoMech* mech = ShownMech();
    uint32_t count = 0;
    return mech != nullptr && mech->GetChassisEmplacementSlotCount(emplacementClass, count) ? count : 0;
}

inline uint32_t UnsignedArg(lua_State* L, int index) {
    const int32_t value = Int(L, index);
    return value > 0 ? uint32_t(value) : 0;
}

}  // namespace lobby_script_internal
}  // namespace lobby_scripts
}  // namespace Yx

// The lobby's functions of the game namespace: the loot screen's delays and
// the in-space flag, read from the current session's lobby rules (none
// without them).
#include "game/rules/lobby_rules.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

// index: a number truncated toward zero (saturating), a non-number reads as
// 0; the delay, or 0 outside the table or without lobby rules.
int GetLootScreenDelay(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const int index = lua_type(L, 1) == LUA_TNUMBER ? LuaNumberToInt(lua_tonumber(L, 1)) : 0;
    float delay = 0.0f;
    const LobbyRules* rules = GetLobbyRules();
    const LobbyRulesAttributes* attributes = rules != nullptr ? rules->Attributes() : nullptr;
    if (attributes != nullptr && index >= 0 && uint32_t(index) < attributes->lootScreenDelays.Count())
        delay = attributes->lootScreenDelays[uint32_t(index)];
    lua_pushnumber(L, delay);
    return 1;
}

int IsInSpace(lua_State* L) {
    const LobbyRules* rules = GetLobbyRules();
    lua_pushboolean(L, rules != nullptr && rules->IsInSpace());
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "GetLootScreenDelay", GetLootScreenDelay)
YX_SCRIPT_FUNCTION(game, "IsInSpace", IsInSpace)

}  // namespace Yx

// The chatter functions of the game namespace: a mission script enables or
// disables the mission's battle chatter and raises failure and boss
// encounter events for every player. Without a session or mission rules
// there is no manager: they do nothing, and IsChatterManagerEnabled
// answers false.
#include "dialogue/chatter_manager.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

int GameEnableChatterManager(lua_State* L) {
    ChatterManager* chatter = GetChatterFacts().MissionChatter();
    if (lua_gettop(L) != 1 || chatter == nullptr)
        return 0;
    chatter->enabled = LuaToBool(L, 1);
    chatter->ClearPendingEvents();
    return 0;
}

int GameIsChatterManagerEnabled(lua_State* L) {
    const ChatterManager* chatter = GetChatterFacts().MissionChatter();
    lua_pushboolean(L, chatter != nullptr && chatter->enabled);
    return 1;
}

// The event for every player of the mission rules, in slot order. The
// theater only takes part in comparisons.
template <bool (ChatterManager::*Notify)(Entity*, int32_t)>
int RaiseForPlayers(lua_State* L) {
    const ChatterFacts& facts = GetChatterFacts();
    ChatterManager* chatter = facts.MissionChatter();
    if (lua_gettop(L) != 1 || chatter == nullptr)
        return 0;
    const int32_t theater = LuaToIntOrPointer(L, 1);
    Entity* players[ChatterFacts::kMaxPlayers] = {};
    const uint32_t count = facts.Players(players);
    for (uint32_t i = 0; i < count && i < ChatterFacts::kMaxPlayers; ++i)
        (chatter->*Notify)(players[i], theater);
    return 0;
}

int GameChatterFailureEvent(lua_State* L) { return RaiseForPlayers<&ChatterManager::OnFailure>(L); }
int GameChatterBossEncounterEvent(lua_State* L) { return RaiseForPlayers<&ChatterManager::OnBossEncounter>(L); }

}  // namespace

}  // namespace Yx

YX_SCRIPT_FUNCTION(game, "EnableChatterManager", Yx::GameEnableChatterManager)
YX_SCRIPT_FUNCTION(game, "IsChatterManagerEnabled", Yx::GameIsChatterManagerEnabled)
YX_SCRIPT_FUNCTION(game, "ChatterFailureEvent", Yx::GameChatterFailureEvent)
YX_SCRIPT_FUNCTION(game, "ChatterBossEncounterEvent", Yx::GameChatterBossEncounterEvent)

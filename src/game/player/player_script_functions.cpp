// The scripts' players: the players of the current game by index, the
// local player, the command player and the debug question whether a player
// fell through the ground. Each checks its argument count first (a wrong
// count gives no result); a number argument that is no number is a script
// error. Without rules there are no players.
//
// Lock-step: the local player and its index are this machine's own (noted
// once per function in a Game-world state); the local player is read
// without touching the rules' handles, so asking never changes what the
// peers hold.
#include <cstdint>

#include "core/vec3.h"
#include "game/player/spawn_position_search.h"
#include "game/player/world_script_support.h"
#include "game/rules/game_rules.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_machine_local.h"
#include "object/script/script_object_values.h"

namespace Yx {

namespace {

// How far below the ground a player's position may be before it counts as
// fallen through (world units).
constexpr float kStuckDepth = 1.0f;

Entity* PlayerEntity(int32_t index) {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}

int PushEntity(lua_State* L, const Entity* entity) {
    LuaPushObject(L, entity);
    return 1;
}

// game.GetLocalPlayerIndex(): this machine's player; -1 without one.
int GetLocalPlayerIndexFn(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "game.GetLocalPlayerIndex");
    lua_pushnumber(L, GetLocalPlayerIndex());
    return 1;
}

// game.GetCommandPlayerIndex(): the player console and script commands act
// on (0 until a command names its sender).
int GetCommandPlayerIndexFn(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushnumber(L, GetCommandPlayerIndex());
    return 1;
}

// game.GetPlayer(index): the entity of that player, nil without one.
int GetPlayer(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    return PushEntity(L, PlayerEntity(LuaNumberToInt(LuaCheckNumber(L, 1))));
}

// game.GetLocalPlayer(): this machine's player entity, nil without one.
int GetLocalPlayer(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "game.GetLocalPlayer");
    const GameRules* rules = GameRules::Current();
    return PushEntity(L, rules != nullptr ? rules->PeekPlayerEntity(GetLocalPlayerIndex()) : nullptr);
}

// game.GetNumPlayers(): the players of the current game; 0 without one.
int GetNumPlayers(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushnumber(L, GetNumSessionPlayers());
    return 1;
}

// debug.IsPlayerStuck([index]): the player (the command player without an
// index) stands more than kStuckDepth below the ground at its place; false
// without the player or ground there.
int IsPlayerStuck(lua_State* L) {
    if (lua_gettop(L) > 1)
        return 0;
    const int32_t index = lua_gettop(L) == 1 && !lua_isnil(L, 1) ? LuaNumberToInt(LuaCheckNumber(L, 1)) : -1;
    Entity* player = world_script::PlayerOrCommandPlayer(index);
    vec3 position;
    float ground = 0.0f;
    const bool stuck = player != nullptr && world_script::PositionOf(*player, position) &&
                       GetSpawnSearchWorld().GroundHeight(position, ground) && position.y < ground - kStuckDepth;
    lua_pushboolean(L, stuck);
    return 1;
}

// debug.GetPlayer(): the command player's entity, nil without one.
int GetDebugPlayer(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    return PushEntity(L, GetCommandPlayerEntity());
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "GetLocalPlayerIndex", GetLocalPlayerIndexFn)
YX_SCRIPT_FUNCTION(game, "GetCommandPlayerIndex", GetCommandPlayerIndexFn)
YX_SCRIPT_FUNCTION(game, "GetPlayer", GetPlayer)
YX_SCRIPT_FUNCTION(game, "GetLocalPlayer", GetLocalPlayer)
YX_SCRIPT_FUNCTION(game, "GetNumPlayers", GetNumPlayers)
YX_SCRIPT_FUNCTION(debug, "IsPlayerStuck", IsPlayerStuck)
YX_SCRIPT_FUNCTION(debug, "GetPlayer", GetDebugPlayer)

}  // namespace Yx

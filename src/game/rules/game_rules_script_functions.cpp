// The game-rules script functions: starting and querying the missions of
// the mission tree, the completed-mission lists and the respawns, on the
// current session's rules; and debug.DumpMissionsCompleted.
//
// Arguments: an entity is an entity object or name, a prototype a prototype
// table or name, a string that is not one reads as "", a number as a float.
// A call with a wrong number of arguments, or without rules, does nothing
// and returns nothing (booleans answer false without rules).
#include <cmath>
#include <cstdio>

#include "core/vec3.h"
#include "cutscene/cutscene_manager.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_type.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_lib_prototype.h"
#include "object/script/script_object_args.h"
#include "ui/hud.h"

namespace Yx {

namespace {

// The longest script name a main mission may form ("%s/%s").
constexpr size_t kMaxMainMissionName = 255;

// Null both without current rules and while the rules have no root mission, as in the middle of a
// restore; callers have to test for it.
Mission* RootMission() {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetRootMission() : nullptr;
}

// Lua answers 0 for an argument that is not a number, so a wrong type here reads as zero and
// raises no error.
float ArgFloat(lua_State* L, int index) { return LuaNumberToFloat(lua_tonumber(L, index)); }

// Takes three arguments in a row: first = 3 reads arguments 3, 4 and 5 as x, y and z. Callers
// check the argument count beforehand.
vec3 ArgPosition(lua_State* L, int first) {
    return vec3(ArgFloat(L, first), ArgFloat(L, first + 1), ArgFloat(L, first + 2));
}

// The player index of entity, -1 when it is not a player.
int32_t PlayerIndexOf(GameRules& rules, const Entity* entity) {
    // Starts at -1 so that the value stands when GetPlayerIndex finds no player; its own result is
    // not looked at.
    int32_t index = -1;
    rules.GetPlayerIndex(index, entity);
    return index;
}

// The 1 returned is the number of results left on the Lua stack, so a script function can return
// this call directly.
int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// game.StartMainMission(name, reference [, text]): the sub-mission
// "name/name" of the root unless a mission has the code name; answers its
// table, or nothing (also for a formed name that does not fit).
int ScriptStartMainMission(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 2 || count > 3)
        return 0;
    Mission* root = RootMission();
    if (root == nullptr)
        return 0;
    const char* name = LuaToString(L, 1);
    // The search goes by code name over the whole tree, so asking again for a main mission that is
    // already there starts nothing.
    if (root->FindByCode(Name::Intern(name)) != nullptr)
        return 0;
    char formed[kMaxMainMissionName + 1];
    const int length = std::snprintf(formed, sizeof formed, "%s/%s", name, name);
    // snprintf answers the length it needed, not what it wrote. A name of 127 characters forms 255
    // and fits; one of 128 would need 257 and is refused, so a cut-off name never reaches the
    // tree.
    if (length < 0 || size_t(length) > kMaxMainMissionName)
        return 0;
    const int32_t reference = LuaNumberToInt(lua_tonumber(L, 2));
    // lua_type is asked for a true string, so a number as third argument gives no text, although
    // lua_tostring would convert it. The pointer belongs to Lua and is good while the argument
    // stays on the stack, which covers the call below.
    const char* text = count == 3 && lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
    const Mission* child = root->StartSubMission(Name::Intern(formed), reference, text);
    // Without a new mission, or when its table cannot be pushed, the function returns no results,
    // which a script reads as nil.
    return child != nullptr && LuaPushMission(L, child) ? 1 : 0;
}

// game.StartMission(name [, parent]): starts name under parent (the root
// when absent or nil) unless the tree has a mission of that name; answers
// the new mission's script table, or nothing (also when the tree refuses).
int ScriptStartMission(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    Mission* root = RootMission();
    if (root == nullptr)
        return 0;
    // Only an absent or nil parent means the root. Any other argument that gives no mission ends
    // the call, so a mistaken parent does not put the mission under the root.
    Mission* parent = count == 2 && !lua_isnil(L, 2) ? LuaGetMission(L, 2) : root;
    if (parent == nullptr)
        return 0;
    const Name name = Name::Intern(LuaToString(L, 1));
    // The search starts at the root even when another parent was given: the name has to be new in
    // the whole tree, not just under that parent. It goes by full name, where StartMainMission
    // compares code names.
    if (root->FindByName(name) != nullptr)
        return 0;
    const Mission* child = parent->StartSubMission(name, 0, nullptr);
    return child != nullptr && LuaPushMission(L, child) ? 1 : 0;
}

int ScriptEndAllMissions(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    // The two steps do not depend on each other: the HUD's line code slots are cleared even when
    // there is no root mission.
    if (Mission* root = RootMission())
        root->EndAllSubMissions();
    if (Hud* hud = Hud::GetLocal())
        hud->ClearLineCodeSlots();
    return 0;
}

int ScriptAbortableMission(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const CutsceneManager* cutscenes = CutsceneManager::Get();
    // A playing cutscene turns the answer to false even for an abortable mission. Without a
    // cutscene manager, no cutscene counts as playing.
    return PushBool(L, IsMissionAbortable() && (cutscenes == nullptr || !cutscenes->IsCutscenePlaying()));
}

int ScriptAbortCurrentMission(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    Mission* root = RootMission();
    // Cancel is called on the mission the tree names as active, not on the root; with no active
    // mission nothing happens.
    if (root != nullptr && IsMissionAbortable())
        if (Mission* active = root->GetActiveMission())
            active->Cancel();
    return 0;
}

int ScriptIsMissionComplete(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const GameRules* rules = GameRules::Current();
    // Asks the rules' record of completed missions, not the tree, so the answer does not need the
    // mission to be there still.
    return PushBool(L, rules != nullptr && rules->IsMissionCompleted(Name::Intern(LuaToString(L, 1))));
}

int ScriptIsMainMissionRunning(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    Mission* root = RootMission();
    // The argument is the code name, the same key StartMainMission tests before it starts one. A
    // mission found in the tree by that key counts as running.
    return PushBool(L, root != nullptr && root->FindByCode(Name::Intern(LuaToString(L, 1))) != nullptr);
}

int ScriptSetMissionComplete(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    // The second argument is optional: when it is left out, SetMissionCompleted gets false.
    if (GameRules* rules = GameRules::Current())
        rules->SetMissionCompleted(Name::Intern(LuaToString(L, 1)), count == 2 && LuaToBool(L, 2));
    return 0;
}

int ScriptClearCompletedMissions(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (GameRules* rules = GameRules::Current())
        rules->ClearCompletedMissions();
    return 0;
}

int ScriptRemoveAllRespawners(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (GameRules* rules = GameRules::Current())
        rules->RemoveAllRespawnEntries();
    return 0;
}

// game.RegisterEntityForRespawn(entity, delay, x, y, z): registered with its
// player index, and its point at (x, y, z) for its type, team and index.
int ScriptRegisterEntityForRespawn(lua_State* L) {
    if (lua_gettop(L) != 5)
        return 0;
    GameRules* rules = GameRules::Current();
    Entity* entity = LuaGetEntity(L, 1);
    if (rules == nullptr || entity == nullptr)
        return 0;
    const float delay = ArgFloat(L, 2);
    const vec3 position = ArgPosition(L, 3);
    // Lua arithmetic can produce infinities and NaN, as 1/0 does. The test comes before both calls
    // below, so a bad value leaves neither a registration nor a respawn point behind.
    if (!std::isfinite(delay) || !IsFinite(position)) {
        Trace::Printf(TT_Lua, TL_Error, "game.RegisterEntityForRespawn: a delay or position that is not finite");
        return 0;
    }
    // An entity that is not a player gets -1, and the same index goes into both calls, so the
    // registration and its respawn point carry the same key.
    const int32_t player = PlayerIndexOf(*rules, entity);
    rules->RegisterForRespawn(*entity, player, delay, false);
    rules->SetRespawnPoint(position, quat(), entity->GetType().GetName(), entity->GetTeamIndex(), player);
    return 0;
}

int ScriptDeRegisterEntityForRespawn(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    GameRules* rules = GameRules::Current();
    const Entity* entity = LuaGetEntity(L, 1);
    // Takes back the registration only; the respawn point set along with it is not touched here.
    if (rules != nullptr && entity != nullptr)
        rules->UnregisterForRespawn(*entity);
    return 0;
}

int ScriptDeRegisterPrototypeForRespawn(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    GameRules* rules = GameRules::Current();
    const RTTIPrototype* prototype = LuaGetPrototype(L, 1);
    if (rules != nullptr && prototype != nullptr)
        rules->UnregisterPrototypeForRespawn(prototype->GetName());
    // The rules are given the prototype's name, not its pointer.
    return 0;
}

// The player index of the player entity argument, -1 when there is none.
int32_t PlayerArg(lua_State* L, GameRules& rules, int index) { return PlayerIndexOf(rules, LuaGetEntity(L, index)); }

int ScriptSetRespawnPointPosition(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    GameRules* rules = GameRules::Current();
    if (rules == nullptr)
        return 0;
    const int32_t player = PlayerArg(L, *rules, 1);
    // An entity that is not a player gives -1 and the call is dropped, so the rules are not handed
    // a negative index here.
    if (player >= 0)
        rules->SetPlayerRespawnPosition(player, ArgPosition(L, 2));
    return 0;
}

int ScriptSetRespawnPointEntity(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    GameRules* rules = GameRules::Current();
    if (rules == nullptr)
        return 0;
    const int32_t player = PlayerArg(L, *rules, 1);
    // The second argument is the entity whose place is used, the first the player it is used for.
    // Both have to be found, or nothing changes.
    const Entity* entity = LuaGetEntity(L, 2);
    if (player >= 0 && entity != nullptr)
        rules->SetPlayerRespawnPositionToEntity(*entity, player);
    return 0;
}

int ScriptSetRespawnPointAtCurrentPosition(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    GameRules* rules = GameRules::Current();
    const Entity* entity = LuaGetEntity(L, 1);
    const int32_t player = rules != nullptr ? PlayerIndexOf(*rules, entity) : -1;
    // The player's own entity serves as the place. Dereferencing it relies on GetPlayerIndex
    // giving no index for a null entity, since the index is the only test made.
    if (player >= 0)
        rules->SetPlayerRespawnPositionToEntity(*entity, player);
    return 0;
}

int ScriptSetAllPlayerLoadCheckPointOnDeath(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    GameRules* rules = GameRules::Current();
    if (rules == nullptr)
        return 0;
    const bool flag = LuaToBool(L, 1);
    // Goes over the player slots by index and passes over those without an entity, so only players
    // present at the time of the call get the flag.
    for (uint32_t player = 0; player < rules->PlayerCount(); ++player)
        if (Entity* entity = rules->GetPlayerEntity(int32_t(player)))
            rules->SetLoadCheckpointOnDeath(*entity, int32_t(player), flag);
    return 0;
}

int ScriptSetLoadCheckpointOnDeath(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    GameRules* rules = GameRules::Current();
    Entity* entity = LuaGetEntity(L, 1);
    // The entity need not be a player here: one that is not is passed on with index -1, unlike in
    // the functions that set a respawn position.
    if (rules != nullptr && entity != nullptr)
        rules->SetLoadCheckpointOnDeath(*entity, PlayerIndexOf(*rules, entity), LuaToBool(L, 2));
    return 0;
}

int ScriptIsPositionWithinActiveVolume(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    GameRules* rules = GameRules::Current();
    // Without rules the answer is false, but a wrong number of arguments returns no value at all.
    return PushBool(L, rules != nullptr && rules->IsPositionWithinActiveVolume(ArgPosition(L, 1)));
}

int ScriptDumpMissionsCompleted(lua_State*) { return 0; }

}  // namespace

// Scripts call the functions by the table and string given here, so changing a string breaks the
// scripts that use it, while the C++ names can change freely. All entries go into the game table
// except the last, which goes into debug.
YX_SCRIPT_FUNCTION(game, "StartMainMission", ScriptStartMainMission)
YX_SCRIPT_FUNCTION(game, "StartMission", ScriptStartMission)
YX_SCRIPT_FUNCTION(game, "EndAllMissions", ScriptEndAllMissions)
YX_SCRIPT_FUNCTION(game, "AbortableMission", ScriptAbortableMission)
YX_SCRIPT_FUNCTION(game, "AbortCurrentMission", ScriptAbortCurrentMission)
YX_SCRIPT_FUNCTION(game, "IsMissionComplete", ScriptIsMissionComplete)
YX_SCRIPT_FUNCTION(game, "IsMainMissionRunning", ScriptIsMainMissionRunning)
YX_SCRIPT_FUNCTION(game, "SetMissionComplete", ScriptSetMissionComplete)
YX_SCRIPT_FUNCTION(game, "ClearCompletedMissions", ScriptClearCompletedMissions)
YX_SCRIPT_FUNCTION(game, "RemoveAllRespawners", ScriptRemoveAllRespawners)
YX_SCRIPT_FUNCTION(game, "RegisterEntityForRespawn", ScriptRegisterEntityForRespawn)
YX_SCRIPT_FUNCTION(game, "DeRegisterEntityForRespawn", ScriptDeRegisterEntityForRespawn)
YX_SCRIPT_FUNCTION(game, "DeRegisterPrototypeForRespawn", ScriptDeRegisterPrototypeForRespawn)
YX_SCRIPT_FUNCTION(game, "SetRespawnPointPosition", ScriptSetRespawnPointPosition)
YX_SCRIPT_FUNCTION(game, "SetRespawnPointEntity", ScriptSetRespawnPointEntity)
YX_SCRIPT_FUNCTION(game, "SetRespawnPointAtCurrentPosition", ScriptSetRespawnPointAtCurrentPosition)
YX_SCRIPT_FUNCTION(game, "SetAllPlayerLoadCheckPointOnDeath", ScriptSetAllPlayerLoadCheckPointOnDeath)
YX_SCRIPT_FUNCTION(game, "SetLoadCheckpointOnDeath", ScriptSetLoadCheckpointOnDeath)
YX_SCRIPT_FUNCTION(game, "IsPositionWithinActiveVolume", ScriptIsPositionWithinActiveVolume)
YX_SCRIPT_FUNCTION(debug, "DumpMissionsCompleted", ScriptDumpMissionsCompleted)

}  // namespace Yx

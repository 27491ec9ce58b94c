// The scripts' teams: an entity's team and faction, the current game's team
// lists searched by type, and changing an entity's team. Teams and factions
// travel as the values of their kTEAM_ and kFT_ globals, so a script
// compares them with ==.
//
// Each checks its argument count first (a wrong count gives no result); an
// argument of the wrong kind is a script error. Team lists are walked in
// joining order, alike on every peer; without rules they are empty.
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"
#include "core/name.h"
#include "core/trace.h"
#include "game/buffs/co_team.h"
#include "game/combat/combat_gameplay.h"
#include "game/rules/game_rules.h"
#include "game/rules/team_entity_list.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_enum_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"

namespace Yx {

namespace {

int32_t TeamValueArg(lua_State* L, int index) { return LuaCheckIntOrPointer(L, index, "team"); }

Name TypeNameArg(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING)
        LuaArgError(L, index, "type name");
    return Name::Intern(lua_tostring(L, index));
}

const TeamEntityList* TeamList(int32_t team) {
    const GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetTeamList(team) : nullptr;
}

// The entities of entities as an array table from 1.
void PushEntityArray(lua_State* L, const Array<Entity*>& entities) {
    lua_createtable(L, int(entities.Count()), 0);
    for (uint32_t i = 0; i < entities.Count(); ++i) {
        LuaPushObject(L, entities[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
}

bool CountIn(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}

int32_t TeamOf(const CoTeam& team) { return team.GetTeam(); }
int32_t FactionOf(const CoTeam& team) { return team.faction; }

// (entity): the value of its team component, nil without one.
template <int32_t (*Value)(const CoTeam&)>
int TeamComponentValue(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const CoTeam* team = CoTeam::Of(LuaGetEntity(L, 1));
    if (team == nullptr)
        lua_pushnil(L);
    else
        LuaPushIntOrPointer(L, Value(*team));
    return 1;
}

// The search of the arguments (team, type, ... exact at exactIndex): the
// first member of the team of that type, or with out every one of them.
Entity* FindOnTeam(lua_State* L, int exactIndex, Array<Entity*>* out) {
    const int32_t team = TeamValueArg(L, 1);
    const Name type = TypeNameArg(L, 2);
    const TeamEntityList* list = TeamList(team);
    return list != nullptr ? list->FindOfType(out, type, LuaToBool(L, exactIndex)) : nullptr;
}

// game.GetTeamType(entity): its team, nil without a team component.
int GetTeamType(lua_State* L) { return TeamComponentValue<TeamOf>(L); }

// game.GetFaction(entity): its team component's faction, nil without one.
int GetFaction(lua_State* L) { return TeamComponentValue<FactionOf>(L); }

// game.GetEntityOnTeamOfType(team, type [, exact]): the first member of
// that type, nil without one.
int GetEntityOnTeamOfType(lua_State* L) {
    if (!CountIn(L, 2, 3))
        return 0;
    LuaPushObject(L, FindOnTeam(L, 3, nullptr));
    return 1;
}

// game.GetEntitiesOnTeamOfType(team, type [, exact]): every member of that
// type in joining order (an empty table without any).
int GetEntitiesOnTeamOfType(lua_State* L) {
    if (!CountIn(L, 2, 3))
        return 0;
    Array<Entity*> found(kMEMTAG_Gameplay);
    FindOnTeam(L, 3, &found);
    PushEntityArray(L, found);
    return 1;
}

// game.GetEntitiesOnTeamOfTypeInDomain(team, type, domain [, exact]): the
// same, kept to the members that live in domain (a domain or its name; an
// empty table for one that does not exist).
int GetEntitiesOnTeamOfTypeInDomain(lua_State* L) {
    if (!CountIn(L, 3, 4))
        return 0;
    Array<Entity*> found(kMEMTAG_Gameplay);
    FindOnTeam(L, 4, &found);
    const Domain* domain = LuaGetDomain(L, 3);
    Array<Entity*> inDomain(kMEMTAG_Gameplay);
    for (Entity* entity : found)
        if (domain != nullptr && entity->GetDomain() == domain)
            inDomain.PushBack(entity);
    PushEntityArray(L, inDomain);
    return 1;
}

// game.SetTeam(entity, team [, flag]): the entity joins team 0-12 (a team
// component is added when it has none; another value is refused, logged);
// flag travels in the team-changed message.
int SetTeam(lua_State* L) {
    if (!CountIn(L, 2, 3))
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const int32_t team = TeamValueArg(L, 2);
    if (team < 0 || team >= TeamEntityList::kTeamCount) {
        Trace::Printf(TT_Gameplay, TL_Warning, "game.SetTeam: %d is no team (0 to 12)", team);
        return 0;
    }
    if (entity != nullptr)
        GetCombatGameplay().SetTeam(*entity, team, LuaToBool(L, 3));
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "GetTeamType", GetTeamType)
YX_SCRIPT_FUNCTION(game, "GetFaction", GetFaction)
YX_SCRIPT_FUNCTION(game, "GetEntityOnTeamOfType", GetEntityOnTeamOfType)
YX_SCRIPT_FUNCTION(game, "GetEntitiesOnTeamOfType", GetEntitiesOnTeamOfType)
YX_SCRIPT_FUNCTION(game, "GetEntitiesOnTeamOfTypeInDomain", GetEntitiesOnTeamOfTypeInDomain)
YX_SCRIPT_FUNCTION(game, "SetTeam", SetTeam)

}  // namespace Yx

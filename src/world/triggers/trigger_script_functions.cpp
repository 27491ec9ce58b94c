// The script functions of the player, environment and scope triggers. Entities are
// returned as engine object values, which resolve to nothing once the
// entity is gone; names from scripts are looked up, never interned. A wrong
// argument count answers nothing and changes nothing.
#include <cmath>

#include "core/name.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "world/triggers/co_environment_trigger.h"
#include "world/triggers/co_player_trigger.h"
#include "world/triggers/co_scope_trigger.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {
namespace {

// A size from a script, as given: a negative or NaN size makes a box that
// contains nothing (its distance is positive or NaN everywhere).
float SizeArgument(lua_State* L, int index) { return LuaNumberToFloat(LuaCheckNumber(L, index)); }

// game.CreateAxisAlignedTriggerBox(sx, sy, sz, domain [, name [, x, y, z]]):
// an entity of the prototype "TriggerVolume" with its box centred on it;
// answers the entity and its name.
int CreateAxisAlignedTriggerBox(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 4 || count > 8)
        return 0;
    const vec3 half = vec3(SizeArgument(L, 1), SizeArgument(L, 2), SizeArgument(L, 3)) * 0.5f;
    Domain* domain = LuaGetDomain(L, 4);
    const char* name = count >= 5 && lua_type(L, 5) == LUA_TSTRING ? lua_tostring(L, 5) : nullptr;
    vec3 position;
    if (count >= 6 && !lua_isnil(L, 6)) {
        position = vec3(LuaNumberToFloat(LuaCheckNumber(L, 6)), LuaNumberToFloat(LuaCheckNumber(L, 7)),
                        LuaNumberToFloat(LuaCheckNumber(L, 8)));
    }
    RTTIPrototype* prototype = FindPrototypeByName("TriggerVolume");
    if (prototype == nullptr)
        return 0;
    Entity* entity = Prototype::CreateEntity(position, prototype, domain, Prototype::kCreate_AddToWorld, quat());
    if (entity == nullptr)
        return 0;
    if (name != nullptr)
        entity->SetName(Name::Intern(name));
    if (auto* trigger = entity->GetComponent<CoPlayerTrigger>())
        trigger->SetAABB(Box3(-half, half));
    LuaPushObject(L, entity);
    lua_pushstring(L, entity->CStr());
    return 2;
}

// game.IsEntityInTrigger(entity, trigger entity): by position.
int IsEntityInTrigger(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    Entity* triggerEntity = LuaGetEntity(L, 2);
    auto* trigger = triggerEntity != nullptr ? triggerEntity->GetComponent<CoPlayerTrigger>() : nullptr;
    if (entity == nullptr || trigger == nullptr)
        return 0;
    lua_pushboolean(L, trigger->IsEntityInside(entity));
    return 1;
}

// game.IsEntityInsideTV(entity, trigger volume entity): whether the entity
// is inside the volume, by any kind of trigger volume's own rule.
int IsEntityInsideTV(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    Entity* volumeEntity = LuaGetEntity(L, 2);
    auto* volume = volumeEntity != nullptr ? volumeEntity->GetComponent<CoTriggerVolume>() : nullptr;
    if (entity == nullptr || volume == nullptr)
        return 0;
    lua_pushboolean(L, volume->IsEntityInside(entity));
    return 1;
}

void EnableScope(CoScopeTrigger& trigger, bool enabled) {
    trigger.SetActive(enabled);
    if (enabled)
        trigger.Refresh();
}

// game.SetScopeEnabled(name, flag): the scope triggers loading that scope.
int SetScopeEnabled(lua_State* L) {
    if (lua_gettop(L) != 2 || lua_type(L, 1) != LUA_TSTRING)
        return 0;
    // A text no object uses names nothing (and is not added).
    const Name name = Name::Intern(lua_tostring(L, 1), -1, kNAME_Lookup);
    if (name.IsEmpty())
        return 0;
    const bool enabled = lua_toboolean(L, 2) != 0;
    Array<CoScopeTrigger*> triggers;
    CollectScopeTriggers(triggers);
    for (CoScopeTrigger* trigger : triggers)
        if (trigger->GetScopeToLoad() == name)
            EnableScope(*trigger, enabled);
    return 0;
}

// game.SetScopesEnabled(flag): every scope trigger.
int SetScopesEnabled(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const bool enabled = lua_toboolean(L, 1) != 0;
    Array<CoScopeTrigger*> triggers;
    CollectScopeTriggers(triggers);
    for (CoScopeTrigger* trigger : triggers)
        EnableScope(*trigger, enabled);
    return 0;
}

// game.SetTriggerActive(entity, flag): the entity's environment trigger
// (other trigger kinds are left alone) takes the flag as its active flag.
int SetTriggerActive(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    if (auto* trigger = entity != nullptr ? entity->GetComponent<CoEnvironmentTrigger>() : nullptr)
        trigger->SetActive(LuaToBool(L, 2));
    return 0;
}

// debug.DumpLoadedScopes(): collects the scope triggers; reports nothing.
int DumpLoadedScopes(lua_State* L) {
    Array<CoScopeTrigger*> triggers;
    CollectScopeTriggers(triggers);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "CreateAxisAlignedTriggerBox", CreateAxisAlignedTriggerBox)
YX_SCRIPT_FUNCTION(game, "IsEntityInTrigger", IsEntityInTrigger)
YX_SCRIPT_FUNCTION(game, "IsEntityInsideTV", IsEntityInsideTV)
YX_SCRIPT_FUNCTION(game, "SetScopeEnabled", SetScopeEnabled)
YX_SCRIPT_FUNCTION(game, "SetTriggerActive", SetTriggerActive)
YX_SCRIPT_FUNCTION(game, "SetScopesEnabled", SetScopesEnabled)
YX_SCRIPT_FUNCTION(debug, "DumpLoadedScopes", DumpLoadedScopes)

}  // namespace Yx

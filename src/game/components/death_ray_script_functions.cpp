// game.BeginTargetingDeathRay and game.InitDeathRayActive. Each checks its
// argument count first and does nothing on another; the entity goes through
// LuaGetEntity and texts through LuaToString (only compared as names). A
// missing inventory, accessory or ray does nothing.
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/components/co_pacific_boss_death_ray.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

// A script text as a name to compare: an unknown one is the empty name
// (nothing is added to the table for it).
Name LookupName(lua_State* L, int index) { return Name::Intern(LuaToString(L, index), -1, kNAME_Lookup); }

// The ray of the accessory named at index 2 of the entity at index 1: the
// accessory's own, else its current weapon when that is a ray.
CoPacificBossDeathRay* FindDeathRay(lua_State* L, Entity*& entity) {
    entity = LuaGetEntity(L, 1);
    if (entity == nullptr)
        return nullptr;
    const CombatInventoryLink& inventory = GetCombatInventoryLink();
    Entity* accessory = inventory.GetAccessoryEntity(*entity, LookupName(L, 2));
    if (accessory == nullptr)
        return nullptr;
    if (CoPacificBossDeathRay* ray = CoPacificBossDeathRay::Of(accessory))
        return ray;
    return CoPacificBossDeathRay::Of(inventory.GetCurrentWeapon(*accessory));
}

// (entity, accessory name, joint name, with effect): the ray aims at a joint
// of the entity's own skeleton.
int BeginTargetingDeathRayScript(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    Entity* entity = nullptr;
    if (CoPacificBossDeathRay* ray = FindDeathRay(L, entity))
        ray->BeginTargeting(LookupName(L, 3), entity, LuaToBool(L, 4));
    return 0;
}

// (entity, accessory name).
int InitDeathRayActiveScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = nullptr;
    if (CoPacificBossDeathRay* ray = FindDeathRay(L, entity))
        ray->Activate();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "BeginTargetingDeathRay", BeginTargetingDeathRayScript)
YX_SCRIPT_FUNCTION(game, "InitDeathRayActive", InitDeathRayActiveScript)

}  // namespace Yx

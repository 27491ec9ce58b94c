// The weapon's functions of the game namespace. Each checks its argument
// count first and does nothing (returning nothing) on another; entities
// come only through the object lookup, and an entity without the component
// asked for is left alone.
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

int SetWeaponActiveScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoWeapon* weapon = CoWeapon::Of(LuaGetEntity(L, 1)))
        weapon->SetWeaponActive(LuaToBool(L, 2), false, nullptr);
    return 0;
}

// Every weapon slot, the last included: a linked twin whose clip is full
// loses one round so that a reload can start.
int GuaranteeReloadPossible(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Entity* holder = LuaGetEntity(L, 1);
    if (holder == nullptr)
        return 0;
    const CombatInventoryLink& inventory = GetCombatInventoryLink();
    for (int32_t slot = 0; slot < kSLOT_Num; ++slot) {
        const CoWeapon* weapon = CoWeapon::Of(inventory.GetWeaponInSlot(*holder, slot));
        CoWeapon* twin = weapon != nullptr ? weapon->GetLinkedWeapon() : nullptr;
        if (twin != nullptr && twin->RoundsLeft() == twin->numberOfRoundsInClip)
            twin->SetRoundsLeft(twin->numberOfRoundsInClip - 1);
    }
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetWeaponActive", SetWeaponActiveScript)
YX_SCRIPT_FUNCTION(game, "GuaranteeReloadPossible", GuaranteeReloadPossible)

}  // namespace Yx

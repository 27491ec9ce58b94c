// The inventory's and the outfits' script functions (namespace game). Each
// checks its argument count first and does nothing (returning nothing) when
// it differs. The entity is an entity or an entity's name; an accessory name
// that is not a string counts as the empty name. Slots outside 0-13, round
// counts below 1 and positions that are not finite are refused with one log
// line: scripts come from missions, lobbies and the console.
#include <cmath>

#include "core/trace.h"
#include "core/vec3.h"
#include "game/combat/co_weapon.h"
#include "game/mechs/co_inventory.h"
#include "object/entity/entity.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "resources/rs_ref.h"

namespace Yx {

namespace {

Entity* EntityArg(lua_State* L) { return LuaGetEntity(L, 1); }

CoInventory* InventoryArg(lua_State* L) { return CoInventory::Of(EntityArg(L)); }

Name AccessoryNameArg(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? Name::Intern(lua_tostring(L, index)) : Name();
}

// The slot argument: a number (truncated) or a light userdata's value, any
// other value 0; -1 (nothing, quietly) and values outside 0-13 (logged)
// answer false.
bool SlotArg(lua_State* L, int index, int32_t& slot) {
    slot = LuaToIntOrPointer(L, index);
    if (slot == -1)
        return false;
    if (slot >= 0 && slot < CoInventory::kSlotCount)
        return true;
    Trace::Printf(TT_Lua, TL_Error, "%s: slot %d is outside 0-13; ignored", LuaFunctionName(L), slot);
    return false;
}

RsRef<Outfit> OutfitArg(lua_State* L, int index) {
    const char* name = LuaGetResourceName(L, index);
    return name != nullptr && name[0] != '\0' ? RsRef<Outfit>::Resolve(name) : RsRef<Outfit>();
}

// The accessory's own weapon, else the current weapon of its own inventory.
CoWeapon* AccessoryWeaponArg(lua_State* L) {
    const CoInventory* inventory = InventoryArg(L);
    const Entity* accessory = inventory != nullptr ? inventory->GetAccessoryByName(AccessoryNameArg(L, 2)) : nullptr;
    if (accessory == nullptr)
        return nullptr;
    if (CoWeapon* weapon = CoWeapon::Of(accessory))
        return weapon;
    const CoInventory* own = CoInventory::Of(accessory);
    return own != nullptr ? own->GetCurrentWeapon() : nullptr;
}

// The caller becomes the weapon's holder (not re-attached, no slot) and the
// weapon fires at will.
void FireAsAccessory(CoWeapon& weapon, Entity* caller) {
    weapon.SetHolder(caller, false, -1);
    weapon.forcedFire = true;
}

int EquipWeaponScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    CoInventory* inventory = InventoryArg(L);
    int32_t slot = 0;
    if (inventory != nullptr && SlotArg(L, 2, slot))
        inventory->EquipSlot(slot);
    return 0;
}

int GetInventoryItemScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const CoInventory* inventory = InventoryArg(L);
    int32_t slot = 0;
    const Entity* item = inventory != nullptr && SlotArg(L, 2, slot) ? inventory->GetSlotEntity(slot) : nullptr;
    LuaPushObject(L, item);
    return 1;
}

int SetOutfitScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoInventory* inventory = InventoryArg(L))
        inventory->SetOutfit(OutfitArg(L, 2), false);
    return 0;
}

int ApplyOutfitMaterialModifiersScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoInventory* inventory = InventoryArg(L))
        inventory->ApplyOutfitMaterialModifiers(OutfitArg(L, 2));
    return 0;
}

int EnableAccessoryScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    if (CoInventory* inventory = InventoryArg(L))
        inventory->EnableAccessory(AccessoryNameArg(L, 2), LuaToBool(L, 3));
    return 0;
}

int GetAccessoryByNameScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const CoInventory* inventory = InventoryArg(L);
    LuaPushObject(L, inventory != nullptr ? inventory->GetAccessoryByName(AccessoryNameArg(L, 2)) : nullptr);
    return 1;
}

int FireAccessoryWeaponScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    CoWeapon* weapon = AccessoryWeaponArg(L);
    // A name no live entity has is a missing target, not an error.
    Entity* target = lua_type(L, 3) == LUA_TSTRING ? FindEntityByName(lua_tostring(L, 3)) : LuaGetEntity(L, 3);
    if (weapon == nullptr || target == nullptr)
        return 0;
    FireAsAccessory(*weapon, EntityArg(L));
    weapon->SetAimTargetEntity(target);
    weapon->BeginFire(1);
    return 0;
}

int EndFireAccessoryWeaponScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoWeapon* weapon = AccessoryWeaponArg(L))
        weapon->EndFire();
    return 0;
}

int FireAccessoryWeaponAtPositionScript(lua_State* L) {
    if (lua_gettop(L) != 5)
        return 0;
    const vec3 position(float(LuaCheckNumber(L, 3)), float(LuaCheckNumber(L, 4)), float(LuaCheckNumber(L, 5)));
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        Trace::Printf(TT_Lua, TL_Error, "%s: the position is not finite; ignored", LuaFunctionName(L));
        return 0;
    }
    CoWeapon* weapon = AccessoryWeaponArg(L);
    if (weapon == nullptr)
        return 0;
    FireAsAccessory(*weapon, EntityArg(L));
    weapon->SetAimTargetPosition(position);
    weapon->BeginFire(1);
    return 0;
}

int SetAccessoryWeaponNumberOfRoundsFiredPerShotScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    CoWeapon* weapon = AccessoryWeaponArg(L);
    if (weapon == nullptr)
        return 0;
    // A count below 1 would divide by zero when the clip is counted.
    const int32_t rounds = lua_type(L, 3) == LUA_TNUMBER ? LuaNumberToInt(lua_tonumber(L, 3)) : 0;
    if (rounds < 1) {
        Trace::Printf(TT_Lua, TL_Error, "%s: %d rounds per shot is below 1; ignored", LuaFunctionName(L), rounds);
        return 0;
    }
    weapon->SetNumberOfRoundsFiredPerShot(rounds);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "EquipWeapon", EquipWeaponScript)
YX_SCRIPT_FUNCTION(game, "GetInventoryItem", GetInventoryItemScript)
YX_SCRIPT_FUNCTION(game, "SetOutfit", SetOutfitScript)
YX_SCRIPT_FUNCTION(game, "ApplyOutfitMaterialModifiers", ApplyOutfitMaterialModifiersScript)
YX_SCRIPT_FUNCTION(game, "EnableAccessory", EnableAccessoryScript)
YX_SCRIPT_FUNCTION(game, "GetAccessoryByName", GetAccessoryByNameScript)
YX_SCRIPT_FUNCTION(game, "FireAccessoryWeapon", FireAccessoryWeaponScript)
YX_SCRIPT_FUNCTION(game, "EndFireAccessoryWeapon", EndFireAccessoryWeaponScript)
YX_SCRIPT_FUNCTION(game, "FireAccessoryWeaponAtPosition", FireAccessoryWeaponAtPositionScript)
YX_SCRIPT_FUNCTION(game, "SetAccessoryWeaponNumberOfRoundsFiredPerShot",
                   SetAccessoryWeaponNumberOfRoundsFiredPerShotScript)

}  // namespace Yx

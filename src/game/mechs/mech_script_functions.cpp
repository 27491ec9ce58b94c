// The mech's script functions (namespace game). Each checks its argument
// count first and does nothing (returning nothing) when it differs. The
// entity is an entity or an entity's name; a numeric argument is a number
// (truncated) or a light userdata's full value, anything else 0. Scripts
// come from missions, lobbies and the console: emplacement slots outside
// 0-3 are refused with one log line, and a loadout object passes the
// loadout check before a mech takes it.
#include "core/seam_registry.h"
#include "core/trace.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/data/loadout.h"
#include "game/rules/game_rules.h"
#include "object/entity/entity.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/collision_layers.h"

namespace Yx {

namespace {

// The whole refit a new loadout needs: the build, the inventory's
// completion and the weapon groups.
void SwitchMechLoadout(Entity* entity, const Loadout* loadout) {
    CoMech* mech = CoMech::FromEntity(entity);
    if (mech == nullptr)
        return;
    mech->BuildMechFromLoadout(loadout);
    if (CoInventory* inventory = CoInventory::Of(mech->GetEntity()))
        inventory->OnPlayerCreationComplete();
    mech->UpdateWeaponGroups();
}

int SwitchLoadoutScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const RsRef<Loadout> ref = name[0] != '\0' ? RsRef<Loadout>::Resolve(name) : RsRef<Loadout>();
    SwitchMechLoadout(entity, ref.Get());
    return 0;
}

int SwitchLoadoutWithResourceScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    auto* loadout = static_cast<Loadout*>(LuaGetRTTIObject(L, 2, &Loadout::StaticType()));
    if (loadout != nullptr)
        SwitchMechLoadout(entity, loadout);
    return 0;
}

int GetDriverEntityScript(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const CoMech* mech = CoMech::Of(LuaGetEntity(L, 1));
    if (mech == nullptr)
        return 0;
    const Entity* driver = mech->GetDriver();
    LuaPushObject(L, driver != nullptr && !driver->IsDestroyed() ? driver : nullptr);
    return 1;
}

int ReattachDriverToMechEntityScript(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    CoMech* mech = CoMech::Of(LuaGetEntity(L, 1));
    if (mech == nullptr)
        return 0;
    mech->AttachDriver();
    mech->MakeDriverStatic();
    return 0;
}

int SetEmplacementScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    const int32_t slot = LuaToIntOrPointer(L, 2);
    const char* name = LuaGetResourceName(L, 3);
    const MechItemRef item = name != nullptr && name[0] != '\0' ? MechItemRef::Resolve(name) : MechItemRef();
    if (!item.IsValid())
        return 0;
    CoMech* mech = CoMech::Of(entity);
    if (mech == nullptr)
        return 0;
    if (slot < 0 || slot >= CoMech::kEmplacementSlots) {
        Trace::Printf(TT_Lua, TL_Error, "%s: slot %d is outside 0-3; ignored", LuaFunctionName(L), slot);
        return 0;
    }
    // A filled slot is never replaced from a script.
    const int32_t* id = mech->Emplacements().Find(EmplacementSlots(slot));
    if (id != nullptr && *id != -1)
        return 0;
    mech->SetEmplacement(slot, item, true, nullptr);
    Loadout loadout;
    mech->GetLoadout(&loadout);
    GameRules* rules = GameRules::Current();
    int32_t player = -1;
    if (rules != nullptr && rules->GetPlayerIndex(player, entity))
        if (StoreCurrentLoadoutHook store = GetStoreCurrentLoadoutHook())
            store(player, loadout);
    return 0;
}

int DoesLoadoutContainItemScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const CoMech* mech = CoMech::Of(LuaGetEntity(L, 1));
    const int32_t subClass = LuaToIntOrPointer(L, 2);
    lua_pushboolean(L, mech != nullptr && mech->ContainsItemOfSubClass(subClass) ? 1 : 0);
    return 1;
}

StoreCurrentLoadoutHook g_storeCurrentLoadout = nullptr;

}  // namespace

StoreCurrentLoadoutHook SetStoreCurrentLoadoutHook(StoreCurrentLoadoutHook hook) {
    const StoreCurrentLoadoutHook previous = g_storeCurrentLoadout;
    g_storeCurrentLoadout = hook;
    return previous;
}
YX_SEAM("SetStoreCurrentLoadoutHook", "game/mechs", g_storeCurrentLoadout != nullptr);

StoreCurrentLoadoutHook GetStoreCurrentLoadoutHook() { return g_storeCurrentLoadout; }

YX_SCRIPT_FUNCTION(game, "SwitchLoadout", SwitchLoadoutScript)
YX_SCRIPT_FUNCTION(game, "SwitchLoadoutWithResource", SwitchLoadoutWithResourceScript)
YX_SCRIPT_FUNCTION(game, "GetDriverEntity", GetDriverEntityScript)
YX_SCRIPT_FUNCTION(game, "ReattachDriverToMechEntity", ReattachDriverToMechEntityScript)
YX_SCRIPT_FUNCTION(game, "SetEmplacement", SetEmplacementScript)
YX_SCRIPT_FUNCTION(game, "DoesLoadoutContainItem", DoesLoadoutContainItemScript)

}  // namespace Yx

// The script functions that steer the players' mechs: scrap,
// invulnerability, being downed, abilities, the forced look, the tutorial's
// emplacement restrictions and the intro preparations. Mission scripts call
// them inside the lock-step tick, so each reads only its arguments and
// Game-world state.
//
// Conventions: the argument count must match (or lie in the given range),
// else nothing happens and no value is returned; an entity argument is a
// live entity or an entity's name (never raising), and one that does not
// resolve or lacks the component does nothing; integers are truncated
// numbers or an enum constant's value; numbers stored into Game-world state
// must be finite (one log line otherwise).
#include <cmath>
#include <cstdint>

#include "core/trace.h"
#include "effects/co_effect.h"
#include "game/combat/co_damageable.h"
#include "game/mechs/co_ambient_animator.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/co_inventory.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/vantor_rules.h"
#include "navigation/navigation_system.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

// The values of MechDriverAnimationType (kMDA_None to kMDA_Victory).
constexpr int32_t kDriverAnimationCount = 18;
// The fixed amount of game.AddScrap.
constexpr float kScriptScrap = 800.0f;

bool ArgCount(lua_State* L, int low, int high) {
    const int count = lua_gettop(L);
    return count >= low && count <= high;
}

CoControllerSlavePlayer* ControllerArg(lua_State* L, int index) {
    return CoControllerSlavePlayer::Of(LuaFindEntity(L, index));
}

float FloatArg(lua_State* L, int index) { return LuaNumberToFloat(lua_tonumber(L, index)); }

bool ScriptNumberFinite(float value, const char* function) {
    if (std::isfinite(value))
        return true;
    Trace::Printf(TT_Lua, TL_Warning, "%s: refused a non-finite number", function);
    return false;
}

int AddScrap(lua_State* L) {
    if (ArgCount(L, 1, 1))
        if (CoControllerSlavePlayer* controller = ControllerArg(L, 1))
            controller->AddScrap(kScriptScrap);
    return 0;
}

// Negative amounts stand; a non-finite one would refuse every throw and
// upgrade for good.
int SetScrap(lua_State* L) {
    if (!ArgCount(L, 2, 2))
        return 0;
    CoControllerSlavePlayer* controller = ControllerArg(L, 1);
    const float amount = FloatArg(L, 2);
    if (controller != nullptr && ScriptNumberFinite(amount, "game.SetScrap"))
        controller->scrap = amount;
    return 0;
}

int GetScrap(lua_State* L) {
    if (!ArgCount(L, 1, 1))
        return 0;
    CoControllerSlavePlayer* controller = ControllerArg(L, 1);
    if (controller == nullptr)
        return 0;
    lua_pushnumber(L, lua_Number(controller->scrap));
    return 1;
}

int MakeInvulnerable(lua_State* L) {
    if (ArgCount(L, 2, 2))
        if (CoDamageable* damageable = CoDamageable::Of(LuaFindEntity(L, 1)))
            damageable->SetInvulnerable(LuaToBool(L, 2));
    return 0;
}

int IsInvulnerable(lua_State* L) {
    if (!ArgCount(L, 1, 1))
        return 0;
    const CoDamageable* damageable = CoDamageable::Of(LuaFindEntity(L, 1));
    if (damageable == nullptr)
        return 0;
    lua_pushboolean(L, damageable->IsInvulnerable());
    return 1;
}

int SetCanBeKilled(lua_State* L) {
    if (ArgCount(L, 2, 2))
        if (CoControllerSlavePlayer* controller = ControllerArg(L, 1))
            controller->canBeDowned = LuaToBool(L, 2);
    return 0;
}

int PutPlayerInDebugDownedState(lua_State* L) {
    if (!ArgCount(L, 2, 2))
        return 0;
    CoControllerSlavePlayer* controller = ControllerArg(L, 1);
    if (controller == nullptr)
        return 0;
    if (LuaToBool(L, 2))
        controller->GoDown();
    else
        controller->Revive();
    return 0;
}

int EnableAbility(lua_State* L) {
    if (ArgCount(L, 2, 2))
        if (CoControllerSlavePlayer* controller = ControllerArg(L, 2))
            controller->EnableAbilities(LuaToIntOrPointer(L, 1));
    return 0;
}

int DisableAbility(lua_State* L) {
    if (ArgCount(L, 2, 2))
        if (CoControllerSlavePlayer* controller = ControllerArg(L, 2))
            controller->DisableAbilities(LuaToIntOrPointer(L, 1));
    return 0;
}

int SetPlayerAlwaysDoNoMiniGameDowned(lua_State* L) {
    if (ArgCount(L, 1, 1))
        if (CoControllerSlavePlayer* controller = ControllerArg(L, 1))
            controller->alwaysMultiplayerDowned = true;
    return 0;
}

// The direction is used as given (not normalised): (x, y, z) when a third
// argument is given and not nil, else zero.
int ForcePlayerLookDirection(lua_State* L) {
    if (!ArgCount(L, 2, 5))
        return 0;
    CoControllerSlavePlayer* controller = ControllerArg(L, 1);
    if (controller == nullptr)
        return 0;
    vec3 direction(0.0f, 0.0f, 0.0f);
    if (lua_gettop(L) > 2 && !lua_isnil(L, 3))
        direction = vec3(FloatArg(L, 3), FloatArg(L, 4), FloatArg(L, 5));
    for (const float value : {direction.x, direction.y, direction.z})
        if (!ScriptNumberFinite(value, "game.ForcePlayerLookDirection"))
            return 0;
    controller->SetForcedLookDirection(LuaToBool(L, 2), direction, true);
    return 0;
}

int InitYAxisConfigPreference(lua_State* L) {
    if (ArgCount(L, 1, 1))
        if (CoControllerSlavePlayer* controller = ControllerArg(L, 1))
            controller->awaitYAxisPreference = true;
    return 0;
}

// The throw indexes the four emplacement slots with the selected one: -1
// (any) to 3 for the allowed slot, 0 to 3 for the selected one.
int InitializeEmplacementsForTutorial(lua_State* L) {
    if (!ArgCount(L, 3, 3))
        return 0;
    CoControllerSlavePlayer* controller = ControllerArg(L, 1);
    if (controller == nullptr)
        return 0;
    const int32_t allowed = LuaToIntOrPointer(L, 2);
    const int32_t selected = LuaToIntOrPointer(L, 3);
    if (allowed < -1 || allowed > kEMP_SLOT_Right || selected < kEMP_SLOT_Up || selected > kEMP_SLOT_Right) {
        Trace::Printf(TT_Lua, TL_Warning,
                      "game.InitializeEmplacementsForTutorial: refused slots %d and %d (allowed -1-3, selected 0-3)",
                      allowed, selected);
        return 0;
    }
    controller->allowedEmplacementSlot = allowed;
    controller->selectedEmplacementSlot = selected;
    return 0;
}

int CancelPlayerEmplacementThrowState(lua_State* L) {
    if (!ArgCount(L, 1, 1))
        return 0;
    if (CoControllerSlavePlayer* controller = ControllerArg(L, 1)) {
        controller->throwState = CoControllerSlavePlayer::kThrow_Cancelled;
        controller->DestroyRangeMarkers(false);
    }
    return 0;
}

// The pilot picks its clips by the animation: values outside the
// enumeration are refused.
int PlayAnimOnDriver(lua_State* L) {
    if (!ArgCount(L, 2, 2))
        return 0;
    Entity* entity = LuaFindEntity(L, 1);
    const int32_t animation = LuaToIntOrPointer(L, 2);
    PlayerMechSeams& mech = GetPlayerMechSeams();
    if (entity == nullptr || !mech.HasMech(*entity))
        return 0;
    if (animation < 0 || animation >= kDriverAnimationCount) {
        Trace::Printf(TT_Lua, TL_Warning, "debug.PlayAnimOnDriver: refused animation %d", animation);
        return 0;
    }
    mech.PlayDriverAnim(*entity, animation, 1, 0);
    return 0;
}

// true quiets player 0's mech for an intro; false brings its ambient
// animation, effects and sounds back.
int InitPlayerForIntro(lua_State* L) {
    if (!ArgCount(L, 1, 1))
        return 0;
    const bool on = LuaToBool(L, 1);
    GameRules* rules = GameRules::Current();
    Entity* player = rules != nullptr && rules->PlayerCount() > 0 ? rules->GetPlayerEntity(0) : nullptr;
    if (player == nullptr)
        return 0;
    if (const CoInventory* inventory = CoInventory::Of(player)) {
        for (int32_t slot = 0; slot < CoInventory::kSlotCount; ++slot) {
            Entity* item = inventory->GetSlotEntity(slot);
            if (item == nullptr)
                continue;
            if (CoAmbientAnimator* animator = item->GetComponent<CoAmbientAnimator>())
                animator->SetEnabled(!on);
            if (CoEffect* effect = item->GetComponent<CoEffect>()) {
                effect->SetEnabled(!on);
                if (on)
                    effect->EndEffect();
                else
                    effect->StartEffect();
            }
        }
    }
    if (CoChassis* chassis = CoChassis::Of(player)) {
        if (on)
            chassis->StopSounds();
        else
            chassis->StartPlayerChassis();
    }
    return 0;
}

int GetPlayerPathWaypoints(lua_State* L) {
    if (!ArgCount(L, 1, 1))
        return 0;
    const int32_t player = LuaNumberToInt(lua_tonumber(L, 1));
    VantorRules* rules = GetVantorRules();
    const NavigationSystem* navigation = rules != nullptr ? rules->GetNavigationSystem() : nullptr;
    Array<vec3> waypoints;
    if (navigation == nullptr || player < 0 || player >= NavigationSystem::kPlayerCount ||
        !navigation->GetPlayerWaypoints(player, waypoints) || waypoints.IsEmpty())
        return 0;
    lua_createtable(L, int(waypoints.Count()), 0);
    for (uint32_t i = 0; i < waypoints.Count(); ++i) {
        lua_createtable(L, 3, 0);
        const float xyz[3] = {waypoints[i].x, waypoints[i].y, waypoints[i].z};
        for (int k = 0; k < 3; ++k) {
            lua_pushnumber(L, lua_Number(xyz[k]));
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, -2, int(i) + 1);
    }
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "AddScrap", AddScrap)
YX_SCRIPT_FUNCTION(game, "SetScrap", SetScrap)
YX_SCRIPT_FUNCTION(game, "GetScrap", GetScrap)
YX_SCRIPT_FUNCTION(game, "GetPlayerScrap", GetScrap)
YX_SCRIPT_FUNCTION(game, "MakeInvulnerable", MakeInvulnerable)
YX_SCRIPT_FUNCTION(game, "IsInvulnerable", IsInvulnerable)
YX_SCRIPT_FUNCTION(game, "SetCanBeKilled", SetCanBeKilled)
YX_SCRIPT_FUNCTION(game, "PutPlayerInDebugDownedState", PutPlayerInDebugDownedState)
YX_SCRIPT_FUNCTION(game, "EnableAbility", EnableAbility)
YX_SCRIPT_FUNCTION(game, "DisableAbility", DisableAbility)
YX_SCRIPT_FUNCTION(game, "SetPlayerAlwaysDoNoMiniGameDowned", SetPlayerAlwaysDoNoMiniGameDowned)
YX_SCRIPT_FUNCTION(game, "ForcePlayerLookDirection", ForcePlayerLookDirection)
YX_SCRIPT_FUNCTION(game, "InitYAxisConfigPreference", InitYAxisConfigPreference)
YX_SCRIPT_FUNCTION(game, "InitializeEmplacementsForTutorial", InitializeEmplacementsForTutorial)
YX_SCRIPT_FUNCTION(game, "CancelPlayerEmplacementThrowState", CancelPlayerEmplacementThrowState)
YX_SCRIPT_FUNCTION(debug, "PlayAnimOnDriver", PlayAnimOnDriver)
YX_SCRIPT_FUNCTION(game, "InitPlayerForIntro", InitPlayerForIntro)
YX_SCRIPT_FUNCTION(game, "GetPlayerPathWaypoints", GetPlayerPathWaypoints)

}  // namespace Yx

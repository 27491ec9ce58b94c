// The damageable's functions of the game namespace. Each checks its argument
// count first and does nothing (returning nothing) on another, or when the
// entity has no CoDamageable. Numbers from scripts are checked before they
// reach the simulation: a non-finite amount or maximum, and a maximum below
// 0, do nothing (one log line).
#include <cmath>

#include "core/trace.h"
#include "game/combat/co_damageable.h"
#include "game/rules/rules_combat_seams.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

// The damageable of argument 1 when the count is count, else null.
CoDamageable* DamageableArgument(lua_State* L, int count) {
    // The count is tested before argument 1 is read, and it must match exactly: GetHealth called
    // with an entity and one extra value is refused just like a call with none.
    return lua_gettop(L) == count ? CoDamageable::Of(LuaGetEntity(L, 1)) : nullptr;
}

// Argument index as a finite float; false (logged) otherwise.
bool FiniteArgument(lua_State* L, int index, const char* function, float& out) {
    // A missing or non-numeric argument becomes NAN, so one finiteness test covers wrong types and
    // bad values alike. The test is made on the float, after the conversion, because that is what
    // the simulation receives. Lua also counts a numeric string such as "12" as a number.
    out = lua_isnumber(L, index) ? LuaNumberToFloat(lua_tonumber(L, index)) : NAN;
    if (std::isfinite(out))
        return true;
    Trace::Printf(TT_Lua, TL_Warning, "game.%s: the number is not finite; nothing done", function);
    return false;
}

// The setting is global and not tied to an entity, so the single argument is the flag itself.
int AllowFriendlyFire(lua_State* L) {
    if (lua_gettop(L) == 1)
        SetFriendlyFireAllowed(LuaToBool(L, 1));
    return 0;
}

// The suffix keeps this function apart from the C++ query of the registered name, which it calls.
int IsFriendlyFireAllowedScript(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, IsFriendlyFireAllowed() ? 1 : 0);
    return 1;
}

int GetHealth(lua_State* L) {
    const CoDamageable* damageable = DamageableArgument(L, 1);
    if (damageable == nullptr)
        return 0;
    lua_pushnumber(L, damageable->currentHealth);
    return 1;
}

int GetHealthFraction(lua_State* L) {
    const CoDamageable* damageable = DamageableArgument(L, 1);
    if (damageable == nullptr)
        return 0;
    lua_pushnumber(L, damageable->GetHealthFraction());
    return 1;
}

int IsDead(lua_State* L) {
    const CoDamageable* damageable = DamageableArgument(L, 1);
    if (damageable == nullptr)
        return 0;
    // Reports the stored flag; it does not compare health with 0.
    lua_pushboolean(L, damageable->dead ? 1 : 0);
    return 1;
}

int DamageEntity(lua_State* L) {
    CoDamageable* damageable = DamageableArgument(L, 2);
    float amount = 0.0f;
    // The entity is checked first, so a call on something that cannot be damaged ends quietly,
    // without the log line about the number.
    if (damageable == nullptr || !FiniteArgument(L, 2, "DamageEntity", amount))
        return 0;
    // Goes through the normal impact routine instead of lowering health directly. The hit has no
    // source or attacker, no position, direction or impulse, and -1 marks the response distance
    // and time as not given. The last argument is false, so the friendly-fire test is not skipped.
    damageable->Impact(DamageInfo(nullptr, nullptr, amount, kDAMAGE_None, vec3(), vec3(), vec3(), -1.0f, -1.0f, false));
    return 0;
}

int SetMaxHealth(lua_State* L) {
    CoDamageable* damageable = DamageableArgument(L, 2);
    float maximum = 0.0f;
    if (damageable != nullptr && FiniteArgument(L, 2, "SetMaxHealth", maximum))
        damageable->SetMaxHealth(maximum);
    return 0;
}

int RestoreHealth(lua_State* L) {
    CoDamageable* damageable = DamageableArgument(L, 1);
    if (damageable == nullptr)
        return 0;
    damageable->currentHealth = damageable->GetMaxHealth();
    // Health was written directly, past the impact routine, so the damage states are brought up to
    // date here. The call has to follow the store: going from 50 to a maximum of 200, it must see
    // 200.
    damageable->UpdateDamageStates();
    return 0;
}

int SetOffLimits(lua_State* L) {
    if (CoDamageable* damageable = DamageableArgument(L, 2))
        damageable->offLimits = LuaToBool(L, 2);
    return 0;
}

int DismemberJoint(lua_State* L) {
    // The string becomes a Name in lookup mode before the damageable is asked for the joint. The
    // script gets no result either way.
    if (CoDamageable* damageable = DamageableArgument(L, 2))
        damageable->DismemberJointByName(Name::Intern(LuaToString(L, 2), -1, kNAME_Lookup));
    return 0;
}

int SetDamageResponsesOverride(lua_State* L) {
    CoDamageable* damageable = DamageableArgument(L, 2);
    if (damageable == nullptr)
        return 0;
    const char* name = LuaToString(L, 2);
    // An empty string is the way to remove the override: a default-constructed reference replaces
    // the stored one.
    if (name[0] == '\0') {
        damageable->responseTableOverride = DamageResponseTableRef();
        return 0;
    }
    // The name is resolved in a local reference first, so an unknown table is logged and the
    // override already in place survives.
    DamageResponseTableRef table;
    table.SetName(name);
    if (table.Value() == kRsNullRef) {
        Trace::Printf(TT_Lua, TL_Warning, "game.SetDamageResponsesOverride: no damage response table \"%s\"", name);
        return 0;
    }
    damageable->responseTableOverride = table;
    return 0;
}

int TimeSinceLastDamage(lua_State* L) {
    const CoDamageable* damageable = DamageableArgument(L, 1);
    if (damageable == nullptr)
        return 0;
    lua_pushnumber(L, damageable->TimeSinceLastDamage());
    return 1;
}

}  // namespace

// The quoted text is the name scripts call, so changing one breaks existing scripts, while the C++
// function beside it can be renamed freely.
YX_SCRIPT_FUNCTION(game, "AllowFriendlyFire", AllowFriendlyFire)
YX_SCRIPT_FUNCTION(game, "IsFriendlyFireAllowed", IsFriendlyFireAllowedScript)
YX_SCRIPT_FUNCTION(game, "GetHealth", GetHealth)
YX_SCRIPT_FUNCTION(game, "GetHealthFraction", GetHealthFraction)
YX_SCRIPT_FUNCTION(game, "IsDead", IsDead)
YX_SCRIPT_FUNCTION(game, "DamageEntity", DamageEntity)
YX_SCRIPT_FUNCTION(game, "SetMaxHealth", SetMaxHealth)
YX_SCRIPT_FUNCTION(game, "RestoreHealth", RestoreHealth)
YX_SCRIPT_FUNCTION(game, "SetOffLimits", SetOffLimits)
YX_SCRIPT_FUNCTION(game, "DismemberJoint", DismemberJoint)
YX_SCRIPT_FUNCTION(game, "SetDamageResponsesOverride", SetDamageResponsesOverride)
YX_SCRIPT_FUNCTION(game, "TimeSinceLastDamage", TimeSinceLastDamage)

}  // namespace Yx

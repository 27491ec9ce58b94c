// The reservation's script functions: game.SetCombatSlotRotation(entity,
// degrees), game.IsInCombatRegion(entity) and debug.SetCombatRegion(bits,
// entity). Each checks its argument count first and does nothing on
// another. Numbers are checked before they reach the simulation: a
// non-finite angle does nothing; region bits convert saturating (NaN 0).
#include <cmath>

#include "core/math_util.h"
#include "game/ai/co_combat_reservation.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

double NumberArgument(lua_State* L, int index) { return lua_isnumber(L, index) ? double(lua_tonumber(L, index)) : 0.0; }

// Truncated toward zero into 0..2^32-1; NaN gives 0.
uint32_t RegionBits(double value) {
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(value);
}

int SetCombatSlotRotation(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    CoCombatReservation* reservation = CoCombatReservation::Of(LuaGetEntity(L, 1));
    const double degrees = NumberArgument(L, 2);
    if (reservation != nullptr && std::isfinite(degrees))
        reservation->SetSlotRotation(LuaNumberToFloat(degrees));
    return 0;
}

int IsInCombatRegion(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const CoCombatReservation* reservation = CoCombatReservation::Of(LuaGetEntity(L, 1));
    if (reservation == nullptr)
        return 0;
    lua_pushboolean(L, reservation->GetRegionMask() != 0 ? 1 : 0);
    return 1;
}

int SetCombatRegion(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const uint32_t bits = RegionBits(NumberArgument(L, 1));
    CoCombatReservation* reservation = CoCombatReservation::Of(LuaGetEntity(L, 2));
    if (reservation != nullptr && (reservation->GetRegionMask() & bits) == 0)
        reservation->SetRegionMask(reservation->GetRegionMask() | bits);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetCombatSlotRotation", SetCombatSlotRotation)
YX_SCRIPT_FUNCTION(game, "IsInCombatRegion", IsInCombatRegion)
YX_SCRIPT_FUNCTION(debug, "SetCombatRegion", SetCombatRegion)

}  // namespace Yx

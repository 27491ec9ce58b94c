// The emplacement's and the suction's functions of the game namespace. Each
// checks its argument count first and does nothing (returning nothing) on
// another, or when the entity lacks the component. Numbers are checked
// before they reach the simulation: the flash ticks saturate (NaN gives 0),
// a non-finite strength starts nothing (one log line).
#include <cmath>

#include "core/trace.h"
#include "game/combat/co_emplacement.h"
#include "game/combat/co_suck.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

int FlashEmplacement(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoEmplacement* emplacement = CoEmplacement::Of(LuaGetEntity(L, 1)))
        emplacement->SetFlashCountdown(LuaNumberToInt(lua_tonumber(L, 2)));
    return 0;
}

int StartSucking(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    CoSuck* suck = CoSuck::Of(LuaGetEntity(L, 1));
    if (suck == nullptr)
        return 0;
    // A value that is not a number reads as 0, as the conversion gives.
    const lua_Number strength = count == 2 && !lua_isnil(L, 2) ? lua_tonumber(L, 2) : 1.0;
    if (!std::isfinite(strength) || std::fabs(strength) > 3.402823466e38) {
        Trace::Printf(TT_Lua, TL_Warning, "game.StartSucking: the strength is not finite; nothing done");
        return 0;
    }
    suck->StartSucking(float(strength));
    return 0;
}

int StopSucking(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (CoSuck* suck = CoSuck::Of(LuaGetEntity(L, 1)))
        suck->StopSucking();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "FlashEmplacement", FlashEmplacement)
YX_SCRIPT_FUNCTION(game, "StartSucking", StartSucking)
YX_SCRIPT_FUNCTION(game, "StopSucking", StopSucking)

}  // namespace Yx

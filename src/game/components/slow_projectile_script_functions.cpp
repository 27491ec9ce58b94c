// game.SetSlowProjectileAITarget and game.SetSlowProjectileAITargetEntity.
// Each checks its argument count first and does nothing on another;
// entities go through LuaGetEntity. A coordinate that is not a finite
// number does nothing: it would carry into the curve and the transform.
#include <cmath>

#include "game/components/co_slow_projectile_ai.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

// The argument as a finite float; false for anything else.
bool FiniteCoordinate(lua_State* L, int index, float& out) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    out = LuaNumberToFloat(lua_tonumber(L, index));
    return std::isfinite(out);
}

// (entity, x, y, z): aims with ratio 1.0.
int SetSlowProjectileAITargetScript(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    CoSlowProjectileAI* ai = CoSlowProjectileAI::Of(LuaGetEntity(L, 1));
    vec3 target;
    if (ai == nullptr || !FiniteCoordinate(L, 2, target.x) || !FiniteCoordinate(L, 3, target.y) ||
        !FiniteCoordinate(L, 4, target.z))
        return 0;
    ai->SetTarget(target, 1.0f);
    return 0;
}

// (entity, target entity).
int SetSlowProjectileAITargetEntityScript(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    CoSlowProjectileAI* ai = CoSlowProjectileAI::Of(LuaGetEntity(L, 1));
    Entity* target = LuaGetEntity(L, 2);
    if (ai != nullptr && target != nullptr)
        ai->SetTargetEntity(target);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetSlowProjectileAITarget", SetSlowProjectileAITargetScript)
YX_SCRIPT_FUNCTION(game, "SetSlowProjectileAITargetEntity", SetSlowProjectileAITargetEntityScript)

}  // namespace Yx

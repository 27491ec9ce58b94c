// The ground turret's script functions game.LoopGroundTurretAttackAnim and
// game.StopGroundTurretAttackAnim (the spawn manager reaches it through
// components_mission_seams.cpp).
#include "game/components/co_ground_turret_ai.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

// The turret of the one entity argument, or null (any other argument count,
// a stale entity, an entity without the component).
CoGroundTurretAI* TurretArgument(lua_State* L) {
    return lua_gettop(L) == 1 ? CoGroundTurretAI::Of(LuaGetEntity(L, 1)) : nullptr;
}

// game.LoopGroundTurretAttackAnim(entity)
int LoopGroundTurretAttackAnimScript(lua_State* L) {
    if (CoGroundTurretAI* turret = TurretArgument(L))
        turret->StartAttackAnim();
    return 0;
}

// game.StopGroundTurretAttackAnim(entity)
int StopGroundTurretAttackAnimScript(lua_State* L) {
    if (CoGroundTurretAI* turret = TurretArgument(L))
        turret->StopAttackAnim();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "LoopGroundTurretAttackAnim", LoopGroundTurretAttackAnimScript)
YX_SCRIPT_FUNCTION(game, "StopGroundTurretAttackAnim", StopGroundTurretAttackAnimScript)

}  // namespace Yx

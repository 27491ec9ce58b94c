// The AI controller's script functions: game.AIDoNothing(entity, on),
// game.GetAttackTarget(entity), game.SetCanAttack(entity, on) and
// game.GetAICount(). Each checks its argument count first and does nothing
// on another; an entity argument may be an entity or its name, booleans go
// by script truth.
#include "game/ai/co_controller_ai.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx {

namespace {

int AIDoNothing(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoControllerAI* controller = CoControllerAI::Of(LuaGetEntity(L, 1)))
        controller->SetDoNothing(LuaToBool(L, 2));
    return 0;
}

int GetAttackTarget(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    CoControllerAI* controller = CoControllerAI::Of(LuaGetEntity(L, 1));
    Entity* target = controller != nullptr ? controller->GetAttackTarget() : nullptr;
    if (target == nullptr)
        return 0;
    LuaPushObject(L, target);
    return 1;
}

int SetCanAttack(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    if (CoControllerAI* controller = CoControllerAI::Of(LuaGetEntity(L, 1)))
        controller->SetCanAttack(LuaToBool(L, 2));
    return 0;
}

int GetAICount(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    uint32_t count = 0;
    if (const auto* world = dynamic_cast<const SimWorld*>(EntityWorld::Get(WORLD_Game)))
        for (const Component* component : world->TypeList("CoController"))
            if (component->IsA(CoControllerAI::StaticType()))
                ++count;
    lua_pushnumber(L, lua_Number(count));
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "AIDoNothing", AIDoNothing)
YX_SCRIPT_FUNCTION(game, "GetAttackTarget", GetAttackTarget)
YX_SCRIPT_FUNCTION(game, "SetCanAttack", SetCanAttack)
YX_SCRIPT_FUNCTION(game, "GetAICount", GetAICount)

}  // namespace Yx

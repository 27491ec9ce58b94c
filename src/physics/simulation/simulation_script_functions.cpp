// The script function that pins a particle of a data-driven simulation to
// a joint of another entity. Mission scripts call it on every peer alike.
#include <cmath>

#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "physics/simulation/co_custom_simulation.h"

namespace Yx {

namespace {

// AddExternalSimConstraint(entity, chain, target, joint [, x [, y [, z]]]):
// nothing for another argument count, a missing entity, or a chain index
// or offset that is not finite.
int AddExternalSimConstraint(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 4 || count > 7)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    Entity* target = LuaGetEntity(L, 3);
    const lua_Number chain = lua_tonumber(L, 2);
    lua_Number offset[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (count >= 5 + i && !lua_isnil(L, 5 + i))
            offset[i] = lua_tonumber(L, 5 + i);
    if (entity == nullptr || target == nullptr || !std::isfinite(chain))
        return 0;
    const vec3 point(LuaNumberToFloat(offset[0]), LuaNumberToFloat(offset[1]), LuaNumberToFloat(offset[2]));
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return 0;
    const lua_Number index = std::trunc(chain);
    if (index < 0 || index > lua_Number(0xffffffffu))
        return 0;
    const Name joint = lua_type(L, 4) == LUA_TSTRING ? Name::Intern(lua_tostring(L, 4)) : Name();
    if (auto* custom = entity->GetComponent<CoCustomSimulation>())
        custom->AddExternalConstraint(uint32_t(index), target, joint, point);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "AddExternalSimConstraint", AddExternalSimConstraint)

}  // namespace Yx

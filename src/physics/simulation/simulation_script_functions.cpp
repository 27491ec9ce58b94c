// The script functions of the data-driven simulations: pinning a particle
// to a joint of another entity, and copying a pose with its simulation.
// Mission scripts call them on every peer alike.
#include <cmath>

#include "animation/co_skeleton.h"

#include "object/entity/component.h"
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

// debug.CopyPose(from, to): to's skeleton takes from's pose joint by joint
// (by name), and to's simulation component is replaced by a copy of from's
// made for to's root skeleton (to keeps its own when from has none). True
// when the pose was copied.
int CopyPose(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* from = LuaGetEntity(L, 1);
    Entity* to = LuaGetEntity(L, 2);
    CoSkeleton* source = CoSkeleton::Of(from);
    CoSkeleton* target = CoSkeleton::Of(to);
    if (source == nullptr || target == nullptr || source == target) {
        lua_pushboolean(L, false);
        return 1;
    }
    target->CopyPose(*source);
    if (const auto* simulation = from->GetComponent<CoCustomSimulation>()) {
        CoCustomSimulation* copy = simulation->CloneForRig(target->GetRootSkeleton());
        // The old one may be in a tick list being walked: it goes through
        // the destroy queue.
        Component::Destroy(to->GetComponent<CoCustomSimulation>());
        if (!to->AddComponent(copy))
            delete copy;
    }
    lua_pushboolean(L, true);
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "AddExternalSimConstraint", AddExternalSimConstraint)
YX_SCRIPT_FUNCTION(debug, "CopyPose", CopyPose)

}  // namespace Yx

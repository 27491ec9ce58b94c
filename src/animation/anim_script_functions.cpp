// anim.SetMaster: slaves an entity's skeleton to another entity's
// animations from a script.
#include "animation/anim_map.h"
#include "animation/co_skeleton.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

namespace {

// entity, master entity (nil: none) [, map name]: the entity's skeleton
// copies the master's movement layers, its clips mapped through the named
// AnimMap (none without a name). An entity without a skeleton is left alone.
int SetMaster(lua_State* L) {
    Entity* entity = LuaGetEntity(L, 1);
    Entity* master = LuaGetEntity(L, 2);
    const char* mapName = lua_gettop(L) >= 3 && !lua_isnil(L, 3) ? LuaGetResourceName(L, 3) : nullptr;
    RsRef<AnimMap> remap = mapName != nullptr && mapName[0] != '\0' ? RsRef<AnimMap>::Resolve(mapName) : RsRef<AnimMap>();
    if (CoSkeleton* skeleton = CoSkeleton::Of(entity))
        skeleton->SetMaster(master, remap);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(anim, "SetMaster", SetMaster)

}  // namespace Yx

// The script functions over the Game world's physics queries. Each takes a
// point as three numbers; a wrong argument count answers nothing and a
// non-finite number answers nil, so that nothing poisons the kit.
#include <cmath>

#include "core/memory_tag.h"

#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

namespace {

// The point of arguments first to first + 2, false when one is not finite.
bool PointArgument(lua_State* L, vec3* p, int first = 1) {
    const lua_Number x = LuaCheckNumber(L, first), y = LuaCheckNumber(L, first + 1), z = LuaCheckNumber(L, first + 2);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return false;
    *p = vec3(LuaNumberToFloat(x), LuaNumberToFloat(y), LuaNumberToFloat(z));
    return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z);
}

// GetHeightAt(x, y, z): the ground height under the point, or nil.
int GetHeightAt(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    vec3 p;
    float height = 0.0f;
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    if (!PointArgument(L, &p) || world == nullptr || !world->GetGroundHeight(p, &height)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, height);
    return 1;
}

// GetGroundPos(x, y, z): the point moved onto the ground (x, height, z), or
// nil.
int GetGroundPos(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    vec3 p;
    float height = 0.0f;
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    if (!PointArgument(L, &p) || world == nullptr || !world->GetGroundHeight(p, &height)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, height);
    lua_pushnumber(L, p.z);
    return 3;
}

// GetMaterial(x, y, z): the surface material under the point, or nil.
int GetMaterial(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    vec3 p;
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    if (!PointArgument(L, &p) || world == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, world->GetMaterialAt(p));
    return 1;
}

// GetEntitiesInRadius(x, y, z, radius [, query]): a table of the entities
// overlapping the sphere, in the query's order (kQUERY_All without one);
// nil for a non-finite number or a query outside the layer range.
int GetEntitiesInRadius(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 4 && count != 5)
        return 0;
    vec3 centre;
    const lua_Number radius = LuaCheckNumber(L, 4);
    const lua_Number query = count == 5 ? LuaCheckNumber(L, 5) : lua_Number(kQUERY_All);
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    if (!PointArgument(L, &centre) || !std::isfinite(radius) || radius < 0.0 || !(query >= 0.0 && query <= 31.0) ||
        query != std::floor(query) || world == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Array<TrackedEntry> found(kMEMTAG_Container);
    world->GetEntitiesInRadius(centre, LuaNumberToFloat(radius), found, static_cast<uint32_t>(query));
    lua_createtable(L, static_cast<int>(found.Count()), 0);
    int index = 0;
    for (const TrackedEntry& entry : found) {
        if (Entity* entity = entry.entity.Peek()) {
            LuaPushObject(L, entity);
            lua_rawseti(L, -2, ++index);
        }
    }
    return 1;
}

// CastRay(x1, y1, z1, x2, y2, z2 [, direct [, ignore]]): the entity of the
// closest static hit, or nil. Every cast is direct here, so the flag
// changes nothing.
int CastRay(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 6 || count > 8)
        return 0;
    vec3 from, to;
    const bool finite = PointArgument(L, &from, 1) && PointArgument(L, &to, 4);
    if (count >= 7 && !lua_isnil(L, 7))
        LuaToBool(L, 7);
    const Entity* ignore = count >= 8 ? LuaGetEntity(L, 8) : nullptr;
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    RayHit hit;
    if (!finite || world == nullptr ||
        world->CastRay(from, to, &hit, 1, CollisionFilterInfo::Make(kQUERY_Static).word, ignore) == 0) {
        lua_pushnil(L);
        return 1;
    }
    Entity* entity = hit.entity.Get();
    if (entity == nullptr)
        lua_pushnil(L);
    else
        LuaPushObject(L, entity);
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "CastRay", CastRay)
YX_SCRIPT_FUNCTION(game, "GetEntitiesInRadius", GetEntitiesInRadius)
YX_SCRIPT_FUNCTION(debug, "GetHeightAt", GetHeightAt)
YX_SCRIPT_FUNCTION(debug, "GetGroundPos", GetGroundPos)
YX_SCRIPT_FUNCTION(debug, "GetMaterial", GetMaterial)

}  // namespace Yx

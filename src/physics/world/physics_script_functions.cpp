// The script functions over the Game world's physics queries. Each takes a
// point as three numbers; a wrong argument count answers nothing and a
// non-finite number answers nil, so that nothing poisons the kit.
#include <cmath>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/process_end.h"
#include "core/trace.h"

#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_machine_local.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_world_caster.h"
#include "platform/physkit/pk_world_object.h"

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

// The entity, or nil; one result.
int PushEntityOrNil(lua_State* L, Entity* entity) {
    if (entity == nullptr)
        lua_pushnil(L);
    else
        LuaPushObject(L, entity);
    return 1;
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

// The debug casts' arguments: two points, an optional flag (nil: false)
// and an optional entity to ignore. False for a wrong count.
struct CastArguments {
    vec3 from, to;
    bool finite = false;
    bool direct = false;
    const Entity* ignore = nullptr;
};

bool ReadCastArguments(lua_State* L, CastArguments* args) {
    const int count = lua_gettop(L);
    if (count < 6 || count > 8)
        return false;
    args->finite = PointArgument(L, &args->from, 1) && PointArgument(L, &args->to, 4);
    args->direct = count >= 7 && !lua_isnil(L, 7) && LuaToBool(L, 7);
    args->ignore = count >= 8 ? LuaGetEntity(L, 8) : nullptr;
    return true;
}

// CastRay(x1, y1, z1, x2, y2, z2 [, direct [, ignore]]): the entity of the
// closest static hit, or nil. Every cast is direct here, so the flag
// changes nothing.
int CastRay(lua_State* L) {
    CastArguments args;
    if (!ReadCastArguments(L, &args))
        return 0;
    const vec3 &from = args.from, &to = args.to;
    const bool finite = args.finite;
    const Entity* ignore = args.ignore;
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    RayHit hit;
    if (!finite || world == nullptr ||
        world->CastRay(from, to, &hit, 1, CollisionFilterInfo::Make(kQUERY_Static).word, ignore) == 0) {
        lua_pushnil(L);
        return 1;
    }
    return PushEntityOrNil(L, hit.entity.Get());
}

// CastLinear(x1, y1, z1, x2, y2, z2 [, direct [, ignore]]): the entity of
// the first static hit of a unit sphere swept from the first point to the
// second, or nil. Direct: the first hit in the kit's order whose entity is
// not the ignored one; else the closest hit, nil when it is the ignored
// entity's.
int CastLinear(lua_State* L) {
    CastArguments args;
    if (!ReadCastArguments(L, &args))
        return 0;
    const vec3 &from = args.from, &to = args.to;
    const bool finite = args.finite, direct = args.direct;
    const Entity* ignore = args.ignore;
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    RayHit hit;
    hit.fraction = 2.0f;
    if (finite && world != nullptr) {
        const uint32_t query = CollisionFilterInfo::Make(kQUERY_Static).word;
        if (!direct) {
            world->LinearCastSphereClosest(from, 1.0f, to, hit, query);
        } else if (PkSphereShape* sphere = PkSphereShape::Create(1.0f)) {
            PkWorldObject* probe = PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere,
                                                         Transform{world->WorldToPhysics(from), quat()}, query);
            sphere->RemoveReference();
            if (probe != nullptr) {
                PkInitLinearCasts();
                PkLinearCastInput input;
                input.to = world->WorldToPhysics(to);
                input.maxExtraPenetration = 1.1920929e-07f;
                input.startPointTolerance = 1.1920929e-07f;
                PkAllCdPointCollector all;
                world->LinearCast(input, probe->Collidable(), all, nullptr);
                for (int i = 0; i < all.HitCount(); ++i) {
                    world->FillHitFromCdPoint(all.Hit(i), hit, &probe->Collidable());
                    if (ignore == nullptr || hit.entity.Peek() != ignore)
                        break;
                }
                probe->RemoveReference();
            }
        }
    }
    const bool found = hit.fraction <= 1.0f && (ignore == nullptr || hit.entity.Peek() != ignore);
    return PushEntityOrNil(L, found ? hit.entity.Get() : nullptr);
}

// debug.DumpHavokAllocs(): logs the physics kit's memory, tag by tag (heap
// blocks and pages), and answers the bytes in all.
int DumpHavokAllocs(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    static constexpr uint32_t kPhysicsTags[] = {kMEMTAG_Havok, kMEMTAG_PhysicsRuntime, kMEMTAG_PhysicsData,
                                                kMEMTAG_StaticCollision};
    int64_t total = 0;
    for (const uint32_t tag : kPhysicsTags) {
        const MemTagStats stats = Memory::TagStats(tag);
        total += stats.bytes + stats.overhead + stats.pageBytes;
        Trace::Printf(TT_Havok, TL_Info, "%s: %lld blocks, %lld bytes (+%lld overhead), %lld page bytes",
                      MemTagName(tag), static_cast<long long>(stats.count), static_cast<long long>(stats.bytes),
                      static_cast<long long>(stats.overhead), static_cast<long long>(stats.pageBytes));
    }
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.DumpHavokAllocs");
    lua_pushnumber(L, lua_Number(total));
    return 1;
}

// The physics kit's assertion test: a logged end with code 1 through the
// process-end path, as debug.TestSegFault. Any arguments.
int TestHavokAssert(lua_State*) {
    EndProcessNow(1, "debug.TestHavokAssert: a script ended the process at a physics assertion");
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "CastLinear", CastLinear)
YX_SCRIPT_FUNCTION(debug, "CastRay", CastRay)
YX_SCRIPT_FUNCTION(debug, "TestHavokAssert", TestHavokAssert)
YX_SCRIPT_FUNCTION(game, "GetEntitiesInRadius", GetEntitiesInRadius)
YX_SCRIPT_FUNCTION(debug, "GetHeightAt", GetHeightAt)
YX_SCRIPT_FUNCTION(debug, "GetGroundPos", GetGroundPos)
YX_SCRIPT_FUNCTION(debug, "GetMaterial", GetMaterial)
YX_SCRIPT_FUNCTION(debug, "DumpHavokAllocs", DumpHavokAllocs)

}  // namespace Yx

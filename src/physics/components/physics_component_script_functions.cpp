// The game script functions that queue changes on an entity's physics
// component: an entity and three numbers (ApplyPointImpulse: an impulse and
// a world point, six numbers; ApplyRadialImpulse: a radius and a strength).
// A wrong argument count answers nothing; an entity without a physics
// component or a non-finite number answers false and queues nothing, so
// that nothing poisons the kit; otherwise true (ApplyRadialImpulse: the
// number of bodies pushed).
#include <cmath>

#include "core/memory_tag.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {
namespace {

// The finite numbers of arguments first to first + count - 1.
bool FiniteArguments(lua_State* L, int first, int count, float* out) {
    for (int i = 0; i < count; ++i) {
        const lua_Number value = LuaCheckNumber(L, first + i);
        if (!std::isfinite(value))
            return false;
        out[i] = LuaNumberToFloat(value);
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

CoPhysics* PhysicsArgument(lua_State* L) { return GetEntityPhysics(LuaGetEntity(L, 1)); }

using VectorCall = void (*)(CoPhysics& physics, const vec3& value);
void QueueAngularVelocity(CoPhysics& p, const vec3& v) { p.SetAngularVelocity(v); }
void QueueLinearImpulse(CoPhysics& p, const vec3& v) { p.AddLinearImpulse(v); }
void QueueAngularImpulse(CoPhysics& p, const vec3& v) { p.AddAngularImpulse(v); }

template <VectorCall Call>
int QueueVector(lua_State* L) {
    if (lua_gettop(L) != 4)
        return 0;
    float v[3];
    CoPhysics* physics = PhysicsArgument(L);
    const bool ok = physics != nullptr && FiniteArguments(L, 2, 3, v);
    if (ok)
        Call(*physics, vec3(v[0], v[1], v[2]));
    lua_pushboolean(L, ok);
    return 1;
}

// ApplyPointImpulse(entity, jx, jy, jz, px, py, pz).
int ApplyPointImpulse(lua_State* L) {
    if (lua_gettop(L) != 7)
        return 0;
    float v[6];
    CoPhysics* physics = PhysicsArgument(L);
    const bool ok = physics != nullptr && FiniteArguments(L, 2, 6, v);
    if (ok)
        physics->ApplyImpulseAtPoint(vec3(v[0], v[1], v[2]), vec3(v[3], v[4], v[5]));
    lua_pushboolean(L, ok);
    return 1;
}

// ApplyRadialImpulse(entity, radius, strength): every other entity whose
// physics component the Game world finds within radius of the entity gets
// a linear impulse away from it, of strength falling linearly to 0 at the
// radius. Answers the number pushed, false when refused.
int ApplyRadialImpulse(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    float v[2];
    CoPhysics* centre = PhysicsArgument(L);
    const KitPhysicsWorld* world = KitPhysicsWorld::Game();
    if (centre == nullptr || !FiniteArguments(L, 2, 2, v) || v[0] < 0.0f || world == nullptr) {
        lua_pushboolean(L, false);
        return 1;
    }
    const float radius = v[0], strength = v[1];
    const vec3 from = centre->GetAbsPosition();
    Array<TrackedEntry> found(kMEMTAG_Container);
    world->GetEntitiesInRadius(from, radius, found, kQUERY_All);
    int pushed = 0;
    // The query answers in its own fixed order, and each entity once.
    for (const TrackedEntry& entry : found) {
        CoPhysics* physics = GetEntityPhysics(entry.entity.Peek());
        if (physics == nullptr || physics == centre)
            continue;
        const vec3 offset = physics->GetAbsPosition() - from;
        const float distance = offset.Length();
        if (distance <= 0.0f || distance > radius)
            continue;
        physics->AddLinearImpulse(offset * (strength * (1.0f - distance / radius) / distance));
        ++pushed;
    }
    lua_pushinteger(L, pushed);
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetAngularVelocity", QueueVector<QueueAngularVelocity>)
YX_SCRIPT_FUNCTION(game, "ApplyLinearImpulse", QueueVector<QueueLinearImpulse>)
YX_SCRIPT_FUNCTION(game, "ApplyAngularImpulse", QueueVector<QueueAngularImpulse>)
YX_SCRIPT_FUNCTION(game, "ApplyPointImpulse", ApplyPointImpulse)
YX_SCRIPT_FUNCTION(game, "ApplyRadialImpulse", ApplyRadialImpulse)

}  // namespace Yx

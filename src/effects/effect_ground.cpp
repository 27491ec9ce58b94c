/*
 * Answers the effects' ground-height and ray questions through a table of three function pointers.
 * The default entries turn a world index into that world's KitPhysicsWorld and ask it, answering
 * false when there is none. Callers read the table by reference, so a replacement takes effect at
 * their next query.
 */
#include "effects/effect_ground.h"

#include "object/entity/entity_world.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

const KitPhysicsWorld* PhysicsOf(int32_t world) {
    if (world < 0)
        return nullptr;
    // The checked casts let a missing world, or one of another kind, end as null, which the three
    // queries below answer with false.
    const auto* sim = dynamic_cast<const SimWorld*>(EntityWorld::Get(uint32_t(world)));
    return sim != nullptr ? dynamic_cast<const KitPhysicsWorld*>(sim->GetPhysicsWorld()) : nullptr;
}

bool KitGroundHeight(int32_t world, const vec3& at, float& height) {
    const KitPhysicsWorld* physics = PhysicsOf(world);
    return physics != nullptr && physics->GetGroundHeight(at, &height);
}

bool KitGroundHeightAndNormal(int32_t world, const vec3& at, float& height, vec3& normal) {
    const KitPhysicsWorld* physics = PhysicsOf(world);
    return physics != nullptr && physics->GetGroundHeightAndNormal(at, &normal, &height);
}

bool KitCastRay(int32_t world, const vec3& from, const vec3& to, vec3& point, vec3& normal) {
    const KitPhysicsWorld* physics = PhysicsOf(world);
    RayHit hit;
    // CastRay returns a hit count, so zero or less leaves point and normal as the caller set them.
    if (physics == nullptr || physics->CastRay(from, to, &hit, 1, uint32_t(kQUERY_Static)) <= 0)
        return false;
    point = hit.position;
    normal = hit.normal;
    return true;  // the hit's entity reference goes with the record
}

EffectGroundQueries g_queries{&KitGroundHeight, &KitGroundHeightAndNormal, &KitCastRay};

}  // namespace

const EffectGroundQueries& GetEffectGroundQueries() { return g_queries; }

EffectGroundQueries SetEffectGroundQueries(const EffectGroundQueries& queries) {
    // Copied before the overwrite, because a reference to g_queries would show the new table.
    const EffectGroundQueries previous = g_queries;
    g_queries = queries;
    return previous;
}

}  // namespace Yx

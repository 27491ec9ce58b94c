// CombatPhysics: the physics queries of weapons, projectiles, explosions and
// the damageable, behind one small interface so that tests answer them from
// a script. The default forwards to the Game world's physics world
// (KitPhysicsWorld::Game()); without one every query finds nothing.
//
// Queries answer in the world's order (the script's in tests), the same on
// every peer; nothing here sorts by address. Main thread, inside the Game
// world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

class Entity;
class PkShape;
class PhysicsTerrainTile;

class CombatPhysics {
public:
    virtual ~CombatPhysics() = default;

    // The hits of the segment (world space), nearest first: with max 1 the
    // closest, else all up to max (weapons ask for 100). A zero-length ray is
    // accepted. Each record holds a counted handle of its entity, released
    // with the record. query: the ray's filter word; ignore (may be null) is
    // never hit.
    virtual int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                            const Entity* ignore) const;
    // One record per entity whose bodies overlap the sphere, appended in the
    // world's order; a body without an entity gives an empty handle (-1).
    // Answers out's count.
    virtual int32_t GetEntitiesInRadius(const vec3& centre, float radius, uint32_t query,
                                        Array<TrackedEntry>& out) const;
    // Every contact of shape at the pose under the filter word, appended to
    // out (negative distances for penetration); answers out's count.
    virtual int32_t GetShapeContacts(const vec3& position, const quat& rotation, const PkShape& shape, uint32_t filter,
                                     Array<RayHit>& out) const;
    // Replaces position's height by the ground height beneath it; false
    // (position unchanged) without ground.
    virtual bool GetGroundHeight(vec3& position) const;
    // The ground height below position and its normal ((0, 1, 0) without a
    // surface normal); false without ground.
    virtual bool GetGroundHeightAndNormal(const vec3& position, float& height, vec3& normal) const;
    // The terrain tile object under position (the tile manager's), or null
    // without a world, a tile manager or a tile there.
    virtual PhysicsTerrainTile* GetTerrainTileAt(const vec3& position) const;
    // The world's gravity; zero without a world.
    virtual vec3 Gravity() const;
    // Every hit of a sphere of radius swept from centre to target (world
    // space) under the filter word, into out (resized to the count); with
    // includeStart the bodies it touches at the start too. Answers the
    // count (0 without a world).
    virtual int32_t LinearCastSphere(const vec3& centre, float radius, const vec3& target, Array<RayHit>& out,
                                     uint32_t query, bool includeStart) const;
};

// The installed queries (never null: the forwarding default when none); Set
// answers the previously installed one (null: none).
CombatPhysics& GetCombatPhysics();
CombatPhysics* SetCombatPhysics(CombatPhysics* physics);

}  // namespace Yx

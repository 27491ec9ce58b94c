// What the physics world calls of the subsystems above it, declared here as
// interfaces those subsystems implement and install: the level's tile
// manager and its tiles (without one: no tile under any point, the physics
// frame equals world space, nothing hibernates) and the game rules (without
// them the streaming centre follows no one).
//
// Threading: main thread, except the tile queries, which are read-only.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/vec4.h"

namespace Yx {

class Entity;
class PkRigidBody;
class PkWorldObject;

// One terrain tile's surface. Each query answers false (or the caller's
// default) outside the tile.
class PhysicsTerrainTile {
public:
    virtual ~PhysicsTerrainTile() = default;
    virtual bool GetHeightAt(const vec3& worldPos, float* height) const = 0;
    virtual bool GetHeightAndNormalAt(const vec3& worldPos, float* height, vec3* normal) const = 0;
    virtual int32_t GetMaterialAt(const vec3& worldPos) const = 0;
    // The tile's lowest and highest height sample; false while unknown.
    virtual bool GetHeightRange(float* lowest, float* highest) const { return false; }
};

class PhysicsTileManager {
public:
    virtual ~PhysicsTileManager() = default;
    // The grid: its origin (x, z), size (x, z) and cell size (x, z). The
    // level's tile manager answers the grid origin, the bubble's cell size
    // as the "size" and the tile size as the "cell", so the lookup
    // trunc((p - origin - size / 2) / cell + 1000.5) - 1000 lands on the
    // tile the tile manager streams.
    virtual void GetGrid(float* originX, float* originZ, float* sizeX, float* sizeZ, float* cellX,
                         float* cellZ) const = 0;
    // The tile of a cell, or null.
    virtual PhysicsTerrainTile* GetTileObject(int32_t column, int32_t row) const = 0;
    // The level's water plane height; false when the level has none.
    virtual bool GetWaterPlaneHeight(float* height) const { return false; }
    // The physics frame: world positions minus the streaming origin.
    virtual vec3 WorldToLocal(const vec3& world) const { return world; }
    virtual vec3 LocalToWorld(const vec3& local) const { return local; }
    virtual void SetStreamingCentre(const vec3& world) {}
    // The box of the active tile window (the simulation bubble); false
    // without tile data.
    virtual bool GetActiveBounds(Box3& out) const { return false; }
    // A body that left the broad phase and has no entity to hibernate.
    virtual void HibernateBody(PkRigidBody& body, const Box3& worldBox) {}

    // The physics components' broad-phase rules. Whether worldBox, shrunk by
    // margin on every side, lies inside the kit world's broad phase.
    virtual bool IsInsideBroadphase(const Box3& worldBox, float margin) const { return true; }
    // The test an implementation makes against its broad-phase box: inside
    // only when at least margin from every side.
    static bool BoxInside(const Box3& broadphase, const Box3& worldBox, float margin) {
        return worldBox.min.x >= broadphase.min.x + margin && worldBox.min.y >= broadphase.min.y + margin &&
               worldBox.min.z >= broadphase.min.z + margin && worldBox.max.x <= broadphase.max.x - margin &&
               worldBox.max.y <= broadphase.max.y - margin && worldBox.max.z <= broadphase.max.z - margin;
    }
    // Keeps the entity whose body left the world until it may come back;
    // worldBox is its physics component's bounds in world space (empty
    // without one). The caller sets the entity's hibernated flag itself;
    // the tile manager sends the status message, takes the component's
    // bodies out and keeps the record.
    virtual void HibernateEntity(Entity& entity, const Box3& worldBox) {}
    // Wakes the hibernated entity (the caller found it inside the broad
    // phase); false when none was kept, and the caller adds the body back
    // itself.
    virtual bool Wake(Entity& entity) { return false; }
    // The component goes away: its record is dropped without re-adding.
    virtual void RemoveHibernated(Entity& entity) {}

    // The same for a bare world object (a region's phantom). Hibernate
    // removes it from its kit world and keeps it (a region phantom, property
    // 7003, is told through RegionListener::OnPhantomHibernated); Wake adds
    // it back when worldBox is inside the broad phase again (the region is
    // told through OnPhantomReturned) and answers whether it did. Without an
    // implementation the object stays where it is and nothing is kept.
    virtual void HibernateWorldObject(PkWorldObject& object, const Box3& worldBox) {}
    virtual bool WakeWorldObject(PkWorldObject& object) { return false; }
    virtual void RemoveHibernatedObject(PkWorldObject& object) {}
};

// What the world reads of the current session's game rules and players;
// the rules subsystem installs it. Without it no entity is followed.
class PhysicsRules {
public:
    virtual ~PhysicsRules() = default;
    virtual bool IsMultiplayerGame() const = 0;
    // The first entry of the rules' player-entity list, or null.
    virtual Entity* FirstPlayerEntity() const = 0;
    virtual Entity* LocalPlayerEntity() const = 0;
    // The world minimum hover height the session's rules set; -1: none.
    virtual float GetHoverFloorHeight() const { return -1.0f; }
};

// Not owned; answers the previous one.
PhysicsRules* SetPhysicsRules(PhysicsRules* rules);
PhysicsRules* GetPhysicsRules();

}  // namespace Yx

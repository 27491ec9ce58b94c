// RegionListener: keeps a kit phantom (a box, a shape, or a shape phantom made
// elsewhere) in the Game world's kit world, optionally makes it follow an
// entity, and reports once per tick the entities that entered and left it,
// sorted by name, to its targets; Collect lists the entities inside,
// de-duplicated and sorted. A region whose bounds leave the broad phase is
// handed to the tile manager and comes back with them, unless it keeps in
// world (property 7007). In a world without a tile manager the whole world
// counts as inside the broad phase, so the phantom is always added.
//
// The phantom carries property 7003 and its user-data word, both pointing
// at the listener, while it belongs to it.
//
// Threading: the overlap callbacks may come from kit workers and touch the
// entered and left arrays under the lock; everything else runs on the
// main thread outside the kit step.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/transform.h"
#include "object/entity/entity_ref.h"
#include "physics/components/world_physics_listener.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_phantom.h"

namespace Yx {

class Entity;
class PkShape;

class RegionListener : public WorldPhysicsListener, public PkPhantomOverlapListener {
public:
    // The broad-phase margin a region's bounds must keep, world units.
    static constexpr float kBroadphaseMargin = 0.125f;
    // Moves of the phantom smaller than this on every axis are not followed
    // into the kit world or the tile manager.
    static constexpr float kMoveTolerance = 0.001f;

    // A box phantom over localBox about position (team 0, team mode 0).
    RegionListener(int32_t layer, const vec3& position, const Box3& localBox, SimWorld& world);
    // A caching shape phantom of shape (which gets a reference of its own)
    // placed by transform.
    RegionListener(int32_t teamMode, int32_t layer, const Transform& transform, PkShape* shape, SimWorld& world,
                   int32_t team, bool keepInWorld);
    // An existing shape phantom (the region takes a reference of its own),
    // moved to position.
    RegionListener(int32_t layer, SimWorld& world, PkShapePhantom* phantom, const vec3& position);
    ~RegionListener() override;

    // The region a phantom carries (property 7003), or null.
    static RegionListener* OfPhantom(const PkWorldObject& phantom);

    PkWorldObject* GetTrackedObject() const override { return m_phantom; }
    // Writes a changed filter word, follows the tracked entity and moves the
    // phantom when the region moved.
    void PreStepUpdate() override;
    // Reports the entered and left entities to the targets (last registered
    // first) unless muted; empties both either way.
    void Dispatch() override;
    // Sets the active flag too. Disabling takes the phantom out of its kit
    // world and the hibernation table and empties the current overlaps.
    void SetEnabled(bool enabled) override;
    void OnFilterChanged(uint32_t oldWord, uint32_t newWord) override { m_filterDirty = true; }
    // Stores word; a change reaches the phantom at the next pre-step update.
    void SetCollisionFilter(uint32_t word);

    void CollidableAdded(PkPhantom& phantom, const PkCollidable& collidable) override;
    void CollidableRemoved(PkPhantom& phantom, const PkCollidable& collidable) override;

    // Follows entity (null: none) from now on, starting at once.
    void SetTrackedEntity(Entity* entity);
    Entity* GetTrackedEntity() { return m_tracked.Get(); }
    // Identity rotation at point; the phantom follows at the next update.
    void SetPosition(const vec3& point);
    const Transform& GetRegionTransform() const { return m_transform; }

    // The entities inside: queried again only when active, in a kit world
    // and changed (a shape phantom always asks); de-duplicated, sorted by
    // name hash then text, both descending.
    const Array<TrackedEntry>& Collect();
    const Array<TrackedEntry>& GetCurrentOverlaps() const { return m_current; }
    // Hands the current overlaps to out (the region's array is left empty).
    void TakeCurrentOverlaps(Array<TrackedEntry>& out);
    void MarkOverlapsDirty() { m_overlapsDirty = true; }
    bool AreOverlapsDirty() const { return m_overlapsDirty; }
    // The phantom's box in world space.
    Box3 GetWorldBounds() const;
    bool KeepsInWorld() const { return m_keepInWorld; }
    // Whether the phantom is in a kit world now.
    bool IsInKitWorld() const { return m_kitWorld != nullptr; }
    const Array<TrackedEntry>& GetEntered() const { return m_entered; }
    const Array<TrackedEntry>& GetLeft() const { return m_left; }

    // The tile manager's notifications: the phantom came back into the kit
    // world, or left it for the hibernation table.
    void OnPhantomReturned();
    void OnPhantomHibernated();

protected:
    PkShapePhantom* GetShapePhantom() const { return m_shapePhantom; }
    // Moves the region to position, keeping its rotation; a change (bit for
    // bit) moves the phantom at the next pre-step update.
    void SetRegionPosition(const vec3& position);
    void MarkTransformDirty() { m_transformDirty = true; }
    // Follows the tracked entity when its transform changed (or always with
    // force).
    void FollowTrackedEntity(bool force);
    void MovePhantom();
    void AddToWorld();

private:
    void Attach();
    // Under the lock: marks the overlaps changed and, when someone listens,
    // records the collidable's entity in events (or cancels it in opposite).
    void RecordOverlapChange(const PkCollidable& collidable, Array<TrackedEntry>& events,
                             Array<TrackedEntry>& opposite);
    KitPhysicsWorld* PhysicsWorldOf() const;
    PhysicsTileManager* Tiles() const;
    vec3 ToKitFrame(const vec3& world) const;
    vec3 ToWorldFrame(const vec3& kit) const;

    bool m_overlapsDirty = true;
    bool m_filterDirty = false;
    bool m_transformDirty = false;
    bool m_keepInWorld = false;
    Array<TrackedEntry> m_current;
    Array<TrackedEntry> m_entered;
    Array<TrackedEntry> m_left;
    Transform m_transform;
    PkPhantom* m_phantom = nullptr;  // one reference, the region's
    PkBoxPhantom* m_boxPhantom = nullptr;
    Box3 m_localBox;
    PkShapePhantom* m_shapePhantom = nullptr;
    PkWorld* m_kitWorld = nullptr;
    bool m_hibernated = false;  // the tile manager keeps the phantom
    EntityRef m_tracked;
    uint64_t m_trackedChangeCount = 0;
};

// The physics trigger's region: a muted region that follows its entity.
class TriggerRegion final : public RegionListener {
public:
    using RegionListener::RegionListener;
    ~TriggerRegion() override = default;
};

}  // namespace Yx

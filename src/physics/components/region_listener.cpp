/*
 * Keeps a phantom in the kit world for a region of space and turns its overlap callbacks into
 * entered and left events and a list of what is inside. The region's place is held in world
 * coordinates in m_transform; SetPosition and SetRegionPosition only mark it dirty, and
 * PreStepUpdate carries it to the phantom. Phantoms outside the broadphase are handed to the tile
 * manager instead of the kit world. Overlap changes gather under the lock until Dispatch sorts,
 * reports and clears them, while Collect rebuilds the current list on demand.
 */
#include "physics/components/region_listener.h"

#include <cmath>
#include <cstring>

#include "core/string.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"
#include "physics/components/region_events.h"
#include "physics/world/physics_world_seams.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_referenced.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// Compares axis by axis, the tolerance itself still counting as near. A NaN fails the comparison,
// so it counts as a move.
bool Near(const vec3& a, const vec3& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Compares bits, not values: 0.0f and -0.0f differ, while a NaN equals its own copy. Each member
// is compared on its own, so padding between them plays no part.
bool SameBits(const Transform& a, const Transform& b) {
    return std::memcmp(&a.position, &b.position, sizeof a.position) == 0 &&
           std::memcmp(&a.rotation, &b.rotation, sizeof a.rotation) == 0;
}

// Shifts without turning, so the box stays axis-aligned: -1 to 1 on an axis with offset 10 becomes
// 9 to 11.
Box3 Moved(const Box3& box, const vec3& offset) { return Box3(box.min + offset, box.max + offset); }

}  // namespace

RegionListener::RegionListener(int32_t layer, const vec3& position, const Box3& localBox, SimWorld& world)
    : WorldPhysicsListener(layer, 0, world, 0), m_transform{position, quat()}, m_localBox(localBox) {
    m_boxPhantom = PkBoxPhantom::Create(Moved(localBox, ToKitFrame(position)), GetCollisionFilter());
    m_phantom = m_boxPhantom;
    WriteSyncTraceLine(&world, "Creating RegionListener from AABB.");
    Attach();
}

RegionListener::RegionListener(int32_t teamMode, int32_t layer, const Transform& transform, PkShape* shape,
                               SimWorld& world, int32_t team, bool keepInWorld)
    : WorldPhysicsListener(layer, teamMode, world, team), m_keepInWorld(keepInWorld), m_transform(transform) {
    m_shapePhantom =
        PkShapePhantom::Create(PkPhantomType::CachingShape, shape,
                               Transform{ToKitFrame(transform.position), transform.rotation}, GetCollisionFilter());
    m_phantom = m_shapePhantom;
    WriteSyncTraceLine(&world, "Creating RegionListener from hkpShape.");
    Attach();
}

RegionListener::RegionListener(int32_t layer, SimWorld& world, PkShapePhantom* phantom, const vec3& position)
    : WorldPhysicsListener(layer, 0, world, 0), m_transform{position, quat()} {
    // The destructor releases m_phantom whichever constructor ran, so a phantom passed in needs a
    // reference of the region's own.
    if (phantom != nullptr)
        phantom->AddReference();
    m_shapePhantom = phantom;
    m_phantom = phantom;
    WriteSyncTraceLine(&world, "Creating RegionListener from hkpShapePhantom.");
    Attach();
    // The phantom may arrive placed elsewhere, so it is brought to m_transform once attached.
    MovePhantom();
}

RegionListener::~RegionListener() {
    SimWorld& world = GetSimWorld();
    WriteSyncTraceLine(&world, "~RegionListener");
    if (m_phantom != nullptr) {
        if (PkWorld* kit = m_phantom->World())
            kit->RemoveObject(m_phantom);
        m_kitWorld = nullptr;
        if (PhysicsTileManager* tiles = Tiles())
            tiles->RemoveHibernatedObject(*m_phantom);
        // Another owner may have taken the property off already.
        PkWithReportDisabled(kPkReportMissingProperty, [this] { m_phantom->RemoveProperty(kPhysProp_RegionListener); });
        // Others may still hold references, so every link back to this region is cut before the
        // release.
        m_phantom->SetUserData(0);
        m_phantom->RemoveOverlapListener(this);
        PkRelease(m_phantom);
    }
    if (Entity* tracked = m_tracked.Get()) {
        WriteSyncTraceLine(&world, "Removing RegionListener tracking", tracked->CStr());
    } else {
        WriteSyncTraceLine(&world, "Removing RegionListener (not tracking)");
    }
}

RegionListener* RegionListener::OfPhantom(const PkWorldObject& phantom) {
    return reinterpret_cast<RegionListener*>(static_cast<uintptr_t>(phantom.GetProperty(kPhysProp_RegionListener)));
}

// Tags the phantom with this region and hooks up the overlap callbacks before AddToWorld, so that
// overlaps reported during the add already find their region. When the phantom is null the region
// lives on without one, which is why the methods that use it test for null.
void RegionListener::Attach() {
    if (m_phantom == nullptr) {
        Trace::Printf(TT_Physics, TL_Error, "RegionListener: the kit refused the phantom; the region stays empty");
        return;
    }
    m_phantom->SetProperty(kPhysProp_RegionListener, reinterpret_cast<uintptr_t>(this));
    if (m_keepInWorld)
        m_phantom->SetProperty(kPhysProp_KeepAtBorder, 1);
    m_phantom->SetUserData(reinterpret_cast<uintptr_t>(this));
    m_phantom->AddOverlapListener(this);
    m_phantom->SetFilterInfo(GetCollisionFilter());
    if (IsActive())
        AddToWorld();
}

// Null when the simulation has no physics world or one of another type; the frame conversions then
// pass coordinates through unchanged.
KitPhysicsWorld* RegionListener::PhysicsWorldOf() const {
    return dynamic_cast<KitPhysicsWorld*>(GetSimWorld().GetPhysicsWorld());
}

PhysicsTileManager* RegionListener::Tiles() const {
    const KitPhysicsWorld* physics = PhysicsWorldOf();
    return physics != nullptr ? physics->GetTileManager() : nullptr;
}

vec3 RegionListener::ToKitFrame(const vec3& world) const {
    const KitPhysicsWorld* physics = PhysicsWorldOf();
    return physics != nullptr ? physics->WorldToPhysics(world) : world;
}

vec3 RegionListener::ToWorldFrame(const vec3& kit) const {
    const KitPhysicsWorld* physics = PhysicsWorldOf();
    return physics != nullptr ? physics->PhysicsToWorld(kit) : kit;
}

void RegionListener::SetCollisionFilter(uint32_t word) {
    const uint32_t old = GetCollisionFilter();
    StoreCollisionFilter(word);
    if (word != old)
        OnFilterChanged(old, word);
}

void RegionListener::PreStepUpdate() {
    if (m_phantom == nullptr)
        return;
    // The new word reaches the phantom here rather than in SetCollisionFilter. The overlap list is
    // marked stale because another filter can admit other objects.
    if (m_filterDirty) {
        m_filterDirty = false;
        m_overlapsDirty = true;
        m_phantom->SetFilterInfo(GetCollisionFilter());
        if (PkWorld* kit = m_phantom->World())
            kit->UpdateFilter(*m_phantom);
    }
    // Following comes first: it moves the phantom and clears m_transformDirty itself, so the block
    // below only handles places set by hand.
    FollowTrackedEntity(false);
    if (m_transformDirty) {
        MovePhantom();
        m_transformDirty = false;
    }
}

void RegionListener::SetTrackedEntity(Entity* entity) {
    m_tracked.Set(entity);
    m_trackedChangeCount = 0;
    if (entity != nullptr)
        WriteSyncTraceLine(&GetSimWorld(), "Setting tracked entity:", entity->CStr(),
                           "0x00000000 0x00000000 0x00000000");
    // Forced, because an entity whose change count is still 0 would otherwise match the count just
    // reset and not be followed.
    FollowTrackedEntity(true);
}

void RegionListener::FollowTrackedEntity(bool force) {
    Entity* entity = m_tracked.Get();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    // An unchanged count means the entity has not moved since the last look, which spares reading
    // its transform.
    if (transform == nullptr || (!force && transform->ChangeCount() == m_trackedChangeCount))
        return;
    const Transform abs = transform->GetAbsTransform();
    if (!SameBits(abs, m_transform))
        m_transformDirty = true;
    m_transform = abs;
    if (IsSyncTraced(&GetSimWorld())) {
        String text;
        AppendTraceTransform(text, abs);
        WriteSyncTraceLine(&GetSimWorld(), "Update Attached RegionListener", entity->CStr(), text.CStr());
    }
    MovePhantom();
    m_transformDirty = false;
    m_trackedChangeCount = transform->ChangeCount();
}

// Resets the rotation to the default, whereas SetRegionPosition keeps the current one.
void RegionListener::SetPosition(const vec3& point) {
    const Transform next{point, quat()};
    if (!SameBits(next, m_transform))
        m_transformDirty = true;
    m_transform = next;
}

void RegionListener::SetRegionPosition(const vec3& position) {
    const Transform next{position, m_transform.rotation};
    if (!SameBits(next, m_transform))
        m_transformDirty = true;
    m_transform = next;
}

// Always writes the new place to the phantom, but looks at the tiles only for an active region
// that moved by more than kMoveTolerance. The previous place must be read before it is
// overwritten. A shape's move is judged by its position alone.
void RegionListener::MovePhantom() {
    if (m_phantom == nullptr)
        return;
    const vec3 position = ToKitFrame(m_transform.position);
    bool moved;
    if (m_boxPhantom != nullptr) {
        const Box3 previous = m_boxPhantom->GetBox();
        const Box3 next = Moved(m_localBox, position);
        m_boxPhantom->SetBox(next);
        moved = !Near(previous.min, next.min, kMoveTolerance) || !Near(previous.max, next.max, kMoveTolerance);
    } else {
        const vec3 previous = m_shapePhantom->Position();
        m_shapePhantom->SetTransform(Transform{position, m_transform.rotation});
        moved = !Near(previous, position, kMoveTolerance);
    }
    if (!IsActive() || !moved)
        return;
    PhysicsTileManager* tiles = Tiles();
    // An active phantom outside the kit world is offered to the tile manager, as the move may have
    // brought it back within reach.
    if (m_phantom->World() == nullptr) {
        if (tiles != nullptr)
            tiles->WakeWorldObject(*m_phantom);
        return;
    }
    if (m_keepInWorld || tiles == nullptr)
        return;
    const Box3 bounds = GetWorldBounds();
    if (!tiles->IsInsideBroadphase(bounds, kBroadphaseMargin))
        tiles->HibernateWorldObject(*m_phantom, bounds);
}

// Puts the phantom either in the kit world or, when its bounds lie outside the broadphase, in the
// tile manager's care. Calling it again is harmless: World() and m_hibernated keep it from being
// added or handed over twice.
void RegionListener::AddToWorld() {
    KitPhysicsWorld* physics = PhysicsWorldOf();
    PkWorld* kit = physics != nullptr ? physics->GetKitWorld() : nullptr;
    if (m_phantom == nullptr || kit == nullptr)
        return;
    const Box3 bounds = GetWorldBounds();
    PhysicsTileManager* tiles = physics->GetTileManager();
    // Without a tile manager the whole world counts as inside.
    if (m_keepInWorld || tiles == nullptr || tiles->IsInsideBroadphase(bounds, kBroadphaseMargin)) {
        if (m_phantom->World() == nullptr) {
            // Added here, the tile manager must not keep it as well.
            if (m_hibernated && tiles != nullptr)
                tiles->RemoveHibernatedObject(*m_phantom);
            m_hibernated = false;
            if (!kit->AddObject(m_phantom))
                return;
        }
        m_kitWorld = kit;
    } else if (!m_hibernated) {
        tiles->HibernateWorldObject(*m_phantom, bounds);
    }
}

Box3 RegionListener::GetWorldBounds() const {
    if (m_phantom == nullptr)
        return Box3(m_transform.position, m_transform.position);
    Box3 box;
    if (m_boxPhantom != nullptr) {
        // Outside the kit world the box is worked out from m_transform in the current kit frame
        // instead of being read from the phantom.
        box = m_phantom->World() != nullptr ? m_boxPhantom->GetBox()
                                            : Moved(m_localBox, ToKitFrame(m_transform.position));
    } else {
        const PkWorld* kit = m_phantom->World();
        // Outside a world there are no settings to ask, so a tolerance of 0.1 stands in.
        box = m_shapePhantom->BroadPhaseBox(kit != nullptr ? kit->GetSettings().collisionTolerance : 0.1f);
    }
    return Box3(ToWorldFrame(box.min), ToWorldFrame(box.max));
}

void RegionListener::CollidableAdded(PkPhantom&, const PkCollidable& collidable) {
    RecordOverlapChange(collidable, m_entered, m_left);
}

// The arrays swap roles here. A live entity that enters and leaves within one update is first put
// in m_entered, then found there and removed, so neither array reports it.
void RegionListener::CollidableRemoved(PkPhantom&, const PkCollidable& collidable) {
    RecordOverlapChange(collidable, m_left, m_entered);
}

void RegionListener::RecordOverlapChange(const PkCollidable& collidable, Array<TrackedEntry>& events,
                                         Array<TrackedEntry>& opposite) {
    Lock();
    // Set even when muted or without listeners, since Collect depends on it and not on the events.
    m_overlapsDirty = true;
    if (!GetEventListeners().IsEmpty() && !IsMuted()) {
        TrackedEntry entry;
        entry.Fill(collidable);
        RecordRegionEvent(events, opposite, static_cast<TrackedEntry&&>(entry));
    }
    Unlock();
}

void RegionListener::Dispatch() {
    if (!IsMuted() && (!m_entered.IsEmpty() || !m_left.IsEmpty())) {
        SortRegionEvents(m_entered);
        SortRegionEvents(m_left);
        SimWorld& world = GetSimWorld();
        if (IsSyncTraced(&world)) {
            for (TrackedEntry& entry : m_entered) {
                const Entity* entity = entry.entity.Peek();
                WriteSyncTraceLine(&world, "regionListener added", entity != nullptr ? entity->CStr() : "");
            }
            for (TrackedEntry& entry : m_left) {
                const Entity* entity = entry.entity.Peek();
                WriteSyncTraceLine(&world, "regionListener removed", entity != nullptr ? entity->CStr() : "");
            }
        }
        // Last registered first; a target may remove itself meanwhile.
        const Array<IPhysicsEventListener*>& targets = GetEventListeners();
        for (uint32_t i = targets.Count(); i-- > 0;) {
            // A callback may shorten the list: if the target at index 2 of three removes two, the
            // count is 1, so index 1 is skipped and index 0 is still called.
            if (i >= targets.Count())
                continue;
            targets[i]->OnRegionEvents(m_entered, m_left);
        }
    }
    // Cleared even when muted, so events from before the mute are dropped and not delivered late.
    m_entered.Clear();
    m_left.Clear();
}

// A box region reuses its list until an overlap changes; a shape region asks the physics world for
// penetrating entities on each call. Out of the kit world the list is returned as it stands, so
// the methods that take the phantom out must empty it. The reference is to m_current, which the
// next call may refill.
const Array<TrackedEntry>& RegionListener::Collect() {
    if (!IsActive() || m_phantom == nullptr || m_phantom->World() == nullptr ||
        (!m_overlapsDirty && m_boxPhantom != nullptr))
        return m_current;
    m_current.ClearKeepStorage();
    if (m_boxPhantom != nullptr) {
        // The overlap list is kept in handle-id order, the same on every peer.
        m_current.Reserve(uint32_t(m_boxPhantom->OverlapCount()));
        for (int i = 0; i < m_boxPhantom->OverlapCount(); ++i) {
            TrackedEntry entry;
            entry.Fill(m_boxPhantom->Overlap(i));
            m_current.PushBack(static_cast<TrackedEntry&&>(entry));
        }
    } else if (const KitPhysicsWorld* physics = PhysicsWorldOf()) {
        physics->GetPenetratingEntities(m_shapePhantom->Collidable(), m_current);
    }
    // An entity with several overlapping collidables was added once for each; the sort also leaves
    // it a single entry.
    SortRegionOverlaps(m_current);
    m_overlapsDirty = false;
    return m_current;
}

void RegionListener::TakeCurrentOverlaps(Array<TrackedEntry>& out) {
    out = static_cast<Array<TrackedEntry>&&>(m_current);
    // Leaves m_current empty whatever state the move left it in.
    m_current.Clear();
}

void RegionListener::SetEnabled(bool enabled) {
    // Comes first because MovePhantom and Collect test IsActive.
    SetActive(enabled);
    if (m_phantom == nullptr)
        return;
    if (enabled) {
        if (m_phantom->World() == nullptr) {
            // The place must be current before AddToWorld, which decides from the phantom's bounds
            // whether it goes into the world.
            MovePhantom();
            AddToWorld();
        }
        m_overlapsDirty = true;
        return;
    }
    if (PkWorld* kit = m_phantom->World())
        kit->RemoveObject(m_phantom);
    m_kitWorld = nullptr;
    if (PhysicsTileManager* tiles = Tiles())
        tiles->RemoveHibernatedObject(*m_phantom);
    m_hibernated = false;
    // Cleared after the removal, whose callbacks can set it through RecordOverlapChange.
    m_overlapsDirty = false;
    m_current.Clear();
}

void RegionListener::OnPhantomReturned() {
    const KitPhysicsWorld* physics = PhysicsWorldOf();
    m_kitWorld = physics != nullptr ? physics->GetKitWorld() : nullptr;
    m_hibernated = false;
    m_current.Clear();
    // The list from before the absence no longer holds, so the next Collect has to rebuild it.
    m_overlapsDirty = true;
}

void RegionListener::OnPhantomHibernated() {
    m_kitWorld = nullptr;
    m_hibernated = true;
    // Collect returns m_current untouched while the phantom is out of the world, so old entries
    // would otherwise still be reported.
    m_current.Clear();
    m_overlapsDirty = true;
}

}  // namespace Yx

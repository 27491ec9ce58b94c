// CoPhysicsTrigger: a trigger volume whose occupants the physics kit finds.
// When added it builds a kit shape from the volume (box, sphere or oriented
// box), places a muted TriggerRegion around it that follows the entity, and
// each tick compares the entities overlapping the region with those of the
// tick before, handing the differences to the volume's listeners. Its own
// filter word (query layer, team, team mode) decides which bodies count.
//
// The trigger volume itself (its kinds, shapes, active flag and listener
// list) belongs to the world subsystem above physics: PhysicsTriggerVolume
// is what the trigger reads and calls of it, and the concrete volume
// component implements it.
//
// Threading: main thread (the simulation world's tick).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/transform.h"
#include "object/entity/co_transform.h"

namespace Yx {

class Entity;
class PkShape;
class TriggerRegion;
struct TrackedEntry;

// What the physics trigger reads and calls of its trigger volume.
class PhysicsTriggerVolume {
public:
    enum VolumeKind : int32_t { kVolume_Box = 1, kVolume_Sphere = 2, kVolume_OrientedBox = 6 };

    virtual int32_t GetVolumeKind() const = 0;
    // Kind 1: the box, relative to the component.
    virtual Box3 GetVolumeBox() const = 0;
    // Kind 2: the sphere's centre (relative to the component) and radius.
    virtual vec3 GetSphereCentre() const = 0;
    virtual float GetSphereRadius() const = 0;
    // Kind 6: the box's local transform and half extents.
    virtual Transform GetOrientedBoxTransform() const = 0;
    virtual vec3 GetOrientedBoxHalfExtents() const = 0;
    virtual bool IsVolumeActive() const = 0;
    // Calls every registered listener with (volume, entered, exited) when
    // either list is not empty.
    virtual void NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) = 0;
    // Drops every listener registration.
    virtual void ClearListeners() = 0;

protected:
    ~PhysicsTriggerVolume() = default;
};

class CoPhysicsTrigger : public CoTransform, public PhysicsTriggerVolume {
    YX_RTTI_DECLARE(CoPhysicsTrigger)
public:
    static const AttributeList& GetAttributeList();
    // Query layer kQUERY_Character, team 0, team mode 0.
    static constexpr uint32_t kDefaultFilter = 23;
    // The bits a region's word takes: layer, team mode and team.
    static constexpr uint32_t kRegionFilterMask = 0x1F801F;

    CoPhysicsTrigger();
    ~CoPhysicsTrigger() override;

    void OnAdded() override;
    void OnRemoved() override;
    // Compares the region's occupants with the last tick's and notifies.
    void Tick(float dt) override;

    bool HasOccupants() const;
    // The region's current overlaps, or a shared empty array without one.
    const Array<TrackedEntry>& GetOccupants() const;
    bool IsOccupant(const Entity& entity) const;
    // The volume calls it when its active flag changed.
    void OnActiveChanged();

    uint32_t GetCollisionFilter() const { return m_filter; }
    int32_t GetQueryLayer() const;
    int32_t GetTeam() const;
    int32_t GetTeamMode() const;
    void SetQueryLayer(int32_t layer);
    // A team outside 0-12 is refused with a log line; the previous stays.
    void SetTeam(int32_t team);
    void SetTeamMode(int32_t mode);
    bool GetAllowOutsideBroadphase() const { return m_allowOutsideBroadphase; }
    void SetAllowOutsideBroadphase(bool allow) { m_allowOutsideBroadphase = allow; }

    TriggerRegion* GetRegion() const { return m_region; }
    // The kit shape the volume asks for (a reference for the caller), or
    // null for a kind without one.
    PkShape* BuildShape() const;

private:
    void StoreFilter(uint32_t word);

    TriggerRegion* m_region = nullptr;
    uint32_t m_filter = kDefaultFilter;
    bool m_allowOutsideBroadphase = false;
};

}  // namespace Yx

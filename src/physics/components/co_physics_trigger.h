// CoPhysicsTrigger: a trigger volume whose occupants the physics kit finds.
// When added it builds a kit shape from the volume (box, sphere or oriented
// box), places a muted TriggerRegion around it that follows the entity, and
// each tick compares the entities overlapping the region with those of the
// tick before, handing the differences to the volume's listeners. Its own
// filter word (query layer, team, team mode) decides which bodies count.
//
// The shape, the active flag and the listeners are the trigger volume's
// (world/volumes).
//
// Threading: main thread (the simulation world's tick).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/transform.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {

class Entity;
class PkShape;
class TriggerRegion;
struct TrackedEntry;

class CoPhysicsTrigger : public CoTriggerVolume {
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

    bool HasOccupants() const override;
    // The region's current overlaps, or a shared empty array without one.
    const Array<TrackedEntry>& GetOccupants() const override;
    bool IsOccupant(const Entity& entity) const { return IsEntityInside(&entity); }
    // The region keeps the shape it was built with.
    void OnShapeChanged() override {}
    // Mutes and disables the region while inactive.
    void OnActiveChanged() override;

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

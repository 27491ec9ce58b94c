// CoPlayerTrigger: a trigger volume that, once per simulation tick while
// active, tests the players' entities (and a few entities handed to it) by
// position against its shape and tells its listeners who entered and who
// left. The cutscene, environment and scope triggers derive from it.
//
// Players come from the current rules (trigger_rules.h) in index order,
// tracked entities in list order; occupants keep their order of entry. With
// "LocalPlayerOnly" a single-player game follows the local player and a
// multiplayer game player index 0 on every peer, so that every peer sees the
// same occupants. An "UnlockId" adds 1 to the local profile's event on every
// update that has or had an occupant (machine-local; nothing reads it back).
//
// Threading: the simulation thread. An update without change allocates
// nothing.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "object/entity/entity_ref.h"
#include "physics/world/kit_physics_world.h"
#include "world/progress/data/unlockable_types.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {

class CoPlayerTrigger : public CoTriggerVolume {
    YX_RTTI_DECLARE(CoPlayerTrigger)
public:
    static const AttributeList& GetAttributeList();
    static constexpr uint32_t kInlineEntries = 8;

    CoPlayerTrigger();
    ~CoPlayerTrigger() override;

    // These three empty the occupants without telling anybody.
    void OnAdded() override;
    void OnRemoved() override;
    void OnActiveChanged() override;
    void OnShapeChanged() override {}
    // Runs the update while active.
    void Tick(float dt) override;

    bool HasOccupants() const override { return !m_occupants.IsEmpty(); }
    const Array<TrackedEntry>& GetOccupants() const override { return m_occupants; }
    // By position alone: ignores the occupants, the active flag,
    // LocalPlayerOnly and the mission lists.
    bool IsEntityInside(const Entity* entity) const override;

    // Tests entity besides the players, unless it is one of them or tracked
    // already; null does nothing.
    void AddTrackedEntity(Entity* entity);
    const EntityHandleArray& GetTrackedEntities() const { return m_tracked; }

    bool IsLocalPlayerOnly() const { return m_localPlayerOnly; }
    void SetLocalPlayerOnly(bool value) { m_localPlayerOnly = value; }
    UnlockableEventType GetUnlockId() const { return m_unlockId; }
    void SetUnlockId(UnlockableEventType id) { m_unlockId = id; }
    Array<Name>& MissionPrereqs() { return m_missionPrereqs; }
    Array<Name>& MissionPostreqs() { return m_missionPostreqs; }

    // Whether the mission lists let players count now.
    bool MissionPrerequisitesPass() const;

protected:
    // One update: candidates, exits, entries, notification, unlock count.
    void Update();
    // Empties the occupants silently.
    void ClearOccupants() { m_occupants.Clear(); }
    Array<TrackedEntry>& Occupants() { return m_occupants; }

private:
    bool m_localPlayerOnly = false;
    UnlockableEventType m_unlockId = kULE_None;
    Array<Name> m_missionPrereqs;
    Array<Name> m_missionPostreqs;
    EntityHandleArray m_tracked;
    TrackedEntry m_occupantBuffer[kInlineEntries];
    Array<TrackedEntry> m_occupants;
};

// How deep entity stands inside volume over its edge width, 0 to 1: the
// offset from the volume is turned into its frame for every shape but the
// axis-aligned box. 0 without an entity, at or outside the surface and for
// a NaN distance.
float DepthWeight(CoTriggerVolume& volume, Entity* entity, float inverseEdgeWidth);
// 1 / max(width, 0.001); NaN takes 0.001.
float InverseEdgeWidth(float width);

}  // namespace Yx

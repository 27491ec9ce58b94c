// The turret grid of the mission rules: the emplacements the players placed
// (each a record with its footprint, its beacon until the emplacement
// exists, its owner, level and item), the areas scripts reserve or to which
// they restrict new turrets, and whether the placed emplacements' markers
// are shown. The rules own it through their placed-emplacement registry;
// every library reaches it through that interface.
//
// Lock-step: records, areas and answers are Game-world state, changed only
// inside the Game tick on every peer. The "show boundaries" arguments and
// the markers only change what one machine shows, never an answer.
//
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "game/mechs/data/mech_item.h"
#include "game/rules/mission_gameplay_seams.h"
#include "object/entity/entity_ref.h"
#include "physics/world/collision_layers.h"

namespace Yx {

// One placement. Holds references on its three entities and, through the
// item's copy, on the item's prototype; removing the record releases them.
struct PlacedEmplacement {
    vec3 position{0.0f, 0.0f, 0.0f};
    // Footprint radius, world units.
    float radius = 0.0f;
    // Shows the projected footprint until the emplacement exists.
    EntityRef beacon;
    // Set when the emplacement entity claims the record.
    EntityRef emplacement;
    // The placing player.
    EntityRef owner;
    bool expiring = false;
    // Ticks left of an expiring record.
    int32_t countdown = 150;
    float level = 1.0f;
    // A copy of the placed item (an empty one when none).
    Emplacement item;
};

class TurretGrid final : public PlacedEmplacements {
public:
    // Ticks an expiring record stays.
    static constexpr int32_t kExpiryTicks = 150;
    // Squared world units: no turret this near a monster closet.
    static constexpr float kClosetDistanceSquared = 1600.0f;
    // Upward component of the ground normal at the steepest slope allowed
    // (cos 55 degrees).
    static constexpr float kMaxSlopeCos = 0.5736f;
    // Squared spacing of emplacements without a footprint.
    static constexpr float kDefaultSpacingSquared = 64.0f;
    // The sphere test for buildings: radius and the height above and below
    // the point (world units), and its collision query (the damageable
    // query admits buildings).
    static constexpr float kProbeRadius = 2.0f;
    static constexpr float kProbeHeight = 2.0f;
    static constexpr uint32_t kProbeFilter = kQUERY_Damageable;

    TurretGrid() = default;
    ~TurretGrid() override { Clear(); }
    TurretGrid(const TurretGrid&) = delete;
    TurretGrid& operator=(const TurretGrid&) = delete;

    // ---- The registry (see PlacedEmplacements).
    void RemoveDestroyed() override;
    void Clear() override;
    bool Add(Entity& emplacement, PlacementClaim& claim) override;
    int32_t IndexOf(const Entity& entity) override;
    void RemoveAt(int32_t index) override;
    void SpawnEmplacement(const vec3& position, RTTIPrototype* beacon, const quat& orientation, float radius,
                          Entity* owner, bool expiring, const MechItem* item, float level) override;

    // ---- Placement tests.
    // Whether a turret of radius (world units) may stand at position on
    // ground of normal; with show the near emplacements' boundaries show
    // which overlap (one machine's view, never the answer).
    bool CanPlaceTurret(const vec3& position, const vec3& normal, float radius, bool show) override;
    // The same for an emplacement without a footprint: closets, an 8-unit
    // spacing (on any slope) and the building test.
    bool CanPlaceDefault(const vec3& position, const vec3& normal, bool show) override;
    // Shows or hides every placed emplacement's markers (nothing visible
    // when turning them on with MaxTurretsToHighlight records or more).
    void SetMarkersVisible(bool visible) override;
    // The item of record index (what an upgrade looks up); null out of
    // range.
    const MechItem* PlacedItem(int32_t index) const override {
        return index >= 0 && uint32_t(index) < m_placed.Count() ? &m_placed[uint32_t(index)].item : nullptr;
    }
    uint32_t PlacedCount() const override { return m_placed.Count(); }
    Entity* PlacedEntity(int32_t index) override {
        return index >= 0 && uint32_t(index) < m_placed.Count() ? m_placed[uint32_t(index)].emplacement.Get() : nullptr;
    }

    // ---- The scripts' areas.
    void RestrictToArea(const vec3& centre, float radius);
    void ClearRestriction();
    void AddReservedArea(const vec3& centre) { m_reservedAreas.PushBack(centre); }
    void ClearReservedAreas() { m_reservedAreas.Clear(); }

    const Array<PlacedEmplacement>& Records() const { return m_placed; }
    bool MarkersShown() const { return m_markersShown; }
    bool Restricted() const { return m_restricted; }
    const vec3& RestrictionCentre() const { return m_restrictionCentre; }
    float RestrictionRadius() const { return m_restrictionRadius; }
    const Array<vec3>& ReservedAreas() const { return m_reservedAreas; }

private:
    // Whether the near emplacements are highlighted all (below the
    // settings' count) and the squared distance within which they always
    // are (unlimited without settings).
    void HighlightRules(bool& all, float& distanceSquared) const;
    static bool NearCloset(const vec3& position);
    static bool BuildingAt(const vec3& position);

    Array<PlacedEmplacement> m_placed{kMEMTAG_Container};
    bool m_markersShown = false;
    float m_reservedRadius = 8.0f;
    Array<vec3> m_reservedAreas{kMEMTAG_Container};
    bool m_restricted = false;
    vec3 m_restrictionCentre{0.0f, 0.0f, 0.0f};
    float m_restrictionRadius = 1.0f;
};

// The turret grid of the current session's mission rules, or null outside
// them (or while the rules' registry is not a grid).
TurretGrid* GetCurrentTurretGrid();

// Installs the grid as the rules' registry factory (done at static
// initialisation; again after a test replaced it).
void InstallTurretGridFactory();

}  // namespace Yx

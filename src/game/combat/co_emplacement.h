// CoEmplacement: the component of a turret a player placed. When its
// entity's creation completes it claims its record on the mission rules'
// placed-emplacement registry (owner, footprint radius, level), builds a
// ring of boundary markers, and sets its light; disable requests (the
// turret-disabling buff) switch it off and on, telling the entity's other
// components through TurretDisableMessage and TurretEnableMessage; an
// upgrade (UpgradeEmplacement) records the next version at the same spot
// and lights the old one's self-destruct.
//
// Lock-step: the claim, the disable count, the light maps (drawn from
// GetRNG), the level, the flash countdown and the upgrade are Game-world
// state changed inside the Game tick on every peer. The boundary markers
// are one machine's view: they live in the LocalGame world (each peer
// makes its own ring), so showing, hiding or flashing them never reaches
// the Game world.
//
// Ownership: the component holds counted handles on its owner and its
// markers; OnRemoved destroys the markers and gives its record back.
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "render/device/material.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class Emplacement;
class Message;

class CoEmplacement : public Component {
    YX_RTTI_DECLARE(CoEmplacement)
public:
    static const AttributeList& GetAttributeList();
    // Markers in the ring of a survival mission, and of any other.
    static constexpr int32_t kSurvivalMarkers = 5;
    static constexpr int32_t kMarkers = 8;
    // Horizontal distance (world units) within which a record is claimed.
    static constexpr float kClaimDistance = 1.0f;

    CoEmplacement() = default;
    ~CoEmplacement() override;
    CoEmplacement(const CoEmplacement&) = delete;
    CoEmplacement& operator=(const CoEmplacement&) = delete;
    static CoEmplacement* Of(const Entity* entity);

    // ---- Component.
    void HandleMessage(Message& message) override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void OnEntityCreated() override;
    void HashSyncState(SyncStateHash& hash) const override;

    // true adds a disable request, false takes one away; crossing zero
    // switches the emplacement off or on (only while it has a render mesh).
    void SetDisabled(bool disabled);
    void SetMarkersVisible(bool visible);
    // Shows the markers with BoundaryEffectWarning (warning) or
    // BoundaryEffect.
    void SetBoundaryVisible(bool warning);
    // The active map when active or LightAlwaysActive, else the inactive
    // one; nothing without a render mesh or while disabled.
    void ApplyLightMap(bool active);
    // Ticks the markers show (negative: no flash).
    void SetFlashCountdown(int32_t ticks) { m_flashCountdown = ticks; }

    int32_t DisableCount() const { return m_disableCount; }
    bool IsDisabled() const { return m_disableCount > 0; }
    bool IsBound() const { return m_bound; }
    bool IsUpgradable() const { return m_upgradable; }
    float PlacementRadius() const { return m_placementRadius; }
    float Level() const { return m_level; }
    int32_t FlashCountdown() const { return m_flashCountdown; }
    // The placing player while alive, else null.
    Entity* Owner() const;
    uint32_t MarkerCount() const { return m_markers.Count(); }
    // The marker entity at index while alive, else null.
    Entity* Marker(uint32_t index) const { return m_markers[index].Peek(); }

    // ---- Keys.
    bool invisibleToEnemies = false;
    PrototypeRef boundaryProto;
    RsRef<Effect> boundaryEffect;
    RsRef<Effect> boundaryEffectWarning;
    ChatterEmplacementType chatterType = kCEMT_None;
    RsRef<Effect> disabledEffect;
    MaterialWeightTable activeLightMaterialMap;
    MaterialWeightTable inactiveLightMaterialMap;
    MaterialWeightTable disabledLightMaterialMap;
    bool lightAlwaysActive = false;
    float upgradeSelfDestructTime = 1.0f;  // seconds

private:
    friend bool UpgradeEmplacement(CoEmplacement* emplacement, const Emplacement* item, Entity* player);

    void Claim(Entity& self);
    void BuildMarkers(Entity& self);
    // Shows the markers with effect, or hides them (null).
    void ShowMarkers(const RsRef<Effect>* effect);
    void ApplyMap(const MaterialWeightTable& table);
    void EndDisabledEffect();

    int32_t m_disableCount = 0;
    EffectHandle m_disabledEffect;
    bool m_bound = false;
    float m_placementRadius = 1.0f;
    Array<EntityRef> m_markers;
    bool m_upgradable = false;
    float m_level = 1.0f;
    int32_t m_flashCountdown = -1;
    EntityRef m_owner;
};

// Starts the upgrade of emplacement into item's prototype for player (who
// needs a simulated player controller): a record of level + 1 at the same
// spot, the new entity, and the old one's self-destruct lit. False (nothing
// changed) when any of them is missing or the new entity cannot be made.
bool UpgradeEmplacement(CoEmplacement* emplacement, const Emplacement* item, Entity* player);

// Whether message is a KilledMessage or derives from it.
bool IsKilledMessage(const Message& message);

}  // namespace Yx

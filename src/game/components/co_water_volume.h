// CoWaterVolume: a physics trigger volume that is a body of water. Entities
// that enter take the water's ground material (footsteps, wheels), get
// entrance, idle and motion effects at the surface from their own
// WaterEffectTable at the volume's SurfaceMaterial, an exit effect when they
// leave fast enough, and the volume's buff every tick they stay in.
//
// Lock-step: the occupant list, its order and the buffs are Game-world
// state and never depend on the effect system: a record whose exit effect
// was due is kept for exactly one more tick whether or not an effect
// instance came of it. Effect handles are presentation only.
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "effects/effect_instance.h"
#include "game/buffs/buff.h"
#include "object/entity/entity_ref.h"
#include "physics/components/co_physics_trigger.h"
#include "physics/terrain/physical_material_type.h"
#include "physics/world/collision_layers.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoPhysics;
class WaterEffectData;

class CoWaterVolume : public CoPhysicsTrigger, public ITriggerVolumeListener {
    YX_RTTI_DECLARE(CoWaterVolume)
public:
    static const AttributeList& GetAttributeList();
    // ExcludedTeam's "no team excluded": no entity can have this team.
    static constexpr TeamType kNoExcludedTeam = TeamType(13);

    struct WaterOccupant {
        EntityRef entity;
        EffectHandle motionEffect;
        EffectHandle idleEffect;
        EffectHandle entranceEffect;
        EffectHandle exitEffect;
        bool inWater = false;
    };

    CoWaterVolume() = default;
    ~CoWaterVolume() override = default;

    // The trigger's behaviour, then listens to its own volume.
    void OnAdded() override;
    // Every occupant gets kPMT_Num and its effects finish; then the
    // trigger's behaviour.
    void OnRemoved() override;
    void Tick(float dt) override;
    void NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) override {
        CoTriggerVolume::NotifyListeners(entered, exited);
    }
    // Left entities first, then entered ones.
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override;

    const Array<WaterOccupant>& Occupants() const { return m_occupants; }

    // Attributes.
    PhysicalMaterialType groundMaterial = kPMT_Water;
    PhysicalMaterialType surfaceMaterial = kPMT_Water;
    TeamType excludedTeam = kNoExcludedTeam;
    Array<Name> excludedProtoList{kMEMTAG_Gameplay};
    RsRef<Buff> buff;

private:
    void Leave(Entity* entity);
    void Enter(Entity& entity);
    bool IsExcluded(const Entity& entity) const;
    int32_t Find(const Entity* entity) const;
    // The row of entity's water-effect table for SurfaceMaterial, or null.
    const WaterEffectData* RowOf(const CoPhysics& physics) const;
    // Entity's x and z at the volume's top.
    vec3 SurfacePoint(Entity& entity);

    Array<WaterOccupant> m_occupants{kMEMTAG_Gameplay};
};

}  // namespace Yx

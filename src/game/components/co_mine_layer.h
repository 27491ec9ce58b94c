// CoMineLayer: a slowly turning launcher that keeps a ring of mines around
// its entity. A muzzle entity turns about the vertical axis at
// RotationSpeed; each time it passes a slot angle whose mine is gone it
// throws a new mine from MineProto along its facing, with a drawn force and
// spin. Turret disable and enable messages pause and resume it; an
// emplacement's upgrade detonates the mines.
//
// Slots: MaxNumMines evenly spaced angles in degrees, computed in float,
// the last at exactly 360; a count below 0 counts as 0.
//
// Lock-step: the angle, the slots and the draws (m, then r1 and r2 per
// mine; one fuse draw per self-destructing mine on detonation) come from
// Game-world state and the component's own generator. The effect and sound
// are presentation.
//
// Ownership: the layer owns its muzzle entity (destroyed on removal) and
// counted handles of its mines (left in the world). Main thread only.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoMineLayer : public Component {
    YX_RTTI_DECLARE(CoMineLayer)
public:
    static const AttributeList& GetAttributeList();
    static CoMineLayer* Of(const Entity* entity);

    CoMineLayer();
    ~CoMineLayer() override;

    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    // The mines it laid, their slots, the muzzle and its turn.
    void HashSyncState(SyncStateHash& hash) const override;

    // Each live mine in slot order: a self-destructing one gets its fuse lit
    // with a drawn time in [0, 1) seconds, any other is destroyed at once;
    // gone ones are forgotten.
    void DetonateMines();

    bool IsActive() const { return m_active; }
    float MuzzleAngle() const { return m_muzzleAngle; }
    Entity* Muzzle() const { return m_muzzle.Peek(); }
    uint32_t SlotCount() const { return m_slotAngles.Count(); }
    float SlotAngle(uint32_t slot) const { return m_slotAngles[slot]; }
    // The live mine of slot, or null.
    Entity* Mine(uint32_t slot) const;

    // ---- Prototype keys, in registration order.
    PrototypeRef mineProto;
    PrototypeRef muzzleProto;
    Name muzzleAttachJoint;
    RsRef<Effect> createMineEffect;
    SoundCue mineCreationSound;
    int32_t maxNumMines = 4;
    float rotationSpeed = 1.0f;  // degrees per second
    vec3 mineCreationForce{0.0f, 10.0f, 10.0f};

private:
    void CreateMuzzle();
    // Lays slot's mine at the muzzle.
    void LayMine(uint32_t slot, const vec3& position, const quat& rotation);

    Array<EntityRef> m_mines;
    Array<float> m_slotAngles;  // degrees
    EntityRef m_muzzle;
    bool m_active = true;
    float m_muzzleAngle = 0.0f;  // degrees
};

}  // namespace Yx

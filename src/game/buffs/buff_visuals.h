// BuffVisuals: how an aggregator's entity looks under its active buffs. Per
// visual slot (BuffSlots: body, weapon, head, ground) the look of the
// highest priority among the active buffs is shown: an effect on the slot's
// owner, an effect reaching from the buff's instigator, material modifiers
// and remaps on the owner's mesh, and an accessory through the owner's
// inventory. The weapon slot's owner is the entity's current weapon; the
// others' the entity itself. The first candidate with the strictly greatest
// priority wins a slot; priority 0 never shows.
//
// Apply runs in two passes so that nothing peer-local reaches the Game
// world:
// - the accessory pass (Game-world state): candidates are the buffs whose
//   LocalOnlyVisuals is clear; accessories are attached and removed through
//   the inventory, and the accessory trace lines are written here only;
// - the look pass (presentation): effects, colours, intensity, modifiers and
//   remaps, where a local-only buff counts only on the local player's team.
//   It writes no trace line and changes no entity; its dirty flag keeps it
//   working until one call has removed everything.
//
// Ownership: one per aggregator; effect handles are presentation only.
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/color.h"
#include "core/vec3.h"
#include "effects/effect_instance.h"
#include "game/buffs/buff_effect_table.h"
#include "object/entity/entity_handle.h"
#include "resources/rs_ref.h"

namespace Yx {

class Buff;
class Entity;
class Effect;

class BuffVisuals {
public:
    static constexpr uint32_t kSlotCount = BuffEffectsPackage::kSlotCount;

    // One slot's applied (or, inside Apply, desired) state.
    struct SlotState {
        uint32_t effectPriority = 0;
        uint32_t accessoryPriority = 0;
        EntityHandle owner = kNoEntity;
        RsRef<Effect> effect;
        EffectHandle effectInstance;
        Color effectColor{1.0f, 1.0f, 1.0f, 1.0f};
        RsRef<Effect> targetedEffect;
        EffectHandle targetedInstance;
        Color targetedColor{1.0f, 1.0f, 1.0f, 1.0f};
        EntityHandle targetEntity = kNoEntity;
        // The data whose MaterialModifiers are shown (body and weapon only).
        const BuffEffectsData* modifiers = nullptr;
        bool modifyAll = false;
        float modifierWeight = 1.0f;
        const BuffEffectsData* remapData = nullptr;
        const AccessoryInfo* accessory = nullptr;
        // The entity that shows the accessory and the accessory entity.
        EntityHandle accessoryOwner = kNoEntity;
        EntityHandle accessoryEntity = kNoEntity;
    };

    BuffVisuals() = default;
    BuffVisuals(const BuffVisuals&) = delete;
    BuffVisuals& operator=(const BuffVisuals&) = delete;

    void Init(EntityHandle owner, const RsRef<BuffEffectTable>& effects, const vec3 (&offsets)[kSlotCount]) {
        entity = owner;
        table = effects;
        for (uint32_t i = 0; i < kSlotCount; ++i)
            slotOffsets[i] = offsets[i];
    }
    // intensity: the weight of the effects, [0, 1]. False when nothing was
    // examined.
    bool Apply(const Array<Buff*>& active, float intensity);
    // Removes everything applied (accessories at once).
    void Reset();

    const SlotState& Applied(uint32_t slot) const { return m_applied[slot]; }

    EntityHandle entity = kNoEntity;
    RsRef<BuffEffectTable> table;
    vec3 slotOffsets[kSlotCount];
    bool hidden = false;

    // A buff that may show a look and its package.
    struct Candidate {
        const Buff* buff;
        const BuffEffectsPackage* package;
    };

private:
    // The candidates' inline storage (the heap only beyond it).
    static constexpr uint32_t kInlineCandidates = 12;

    bool ApplyAccessories(Entity& self, const BuffEffectTable& effects, const Array<Buff*>& active);
    bool ApplyLooks(Entity& self, const BuffEffectTable* effects, const Array<Buff*>& active);
    void ReconcileLook(uint32_t slot, Entity& self, SlotState& want);
    void ReconcileAccessory(uint32_t slot, Entity& self, const SlotState& want);
    // Ends the effects and materials of slot on its applied owner.
    void ClearLook(uint32_t slot, Entity* owner);

    SlotState m_applied[kSlotCount];
    bool m_dirty = false;
    float m_intensity = 1.0f;
};

}  // namespace Yx

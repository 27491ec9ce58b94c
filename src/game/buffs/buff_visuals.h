// BuffVisuals: how an aggregator's entity looks under its active buffs (per
// visual slot: effects, materials, an accessory), reconciled once a tick.
// So far it keeps what it is given and shows nothing: Init stores the
// entity, table and offsets, Apply and Reset change nothing; the hidden flag
// follows the entity's hide and unhide messages.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "core/array.h"
#include "core/vec3.h"
#include "game/buffs/buff_effect_table.h"
#include "object/entity/entity_handle.h"
#include "resources/rs_ref.h"

namespace Yx {

class Buff;

class BuffVisuals {
public:
    static constexpr uint32_t kSlotCount = BuffEffectsPackage::kSlotCount;

    void Init(EntityHandle owner, const RsRef<BuffEffectTable>& effects, const vec3 (&offsets)[kSlotCount]) {
        entity = owner;
        table = effects;
        for (uint32_t i = 0; i < kSlotCount; ++i)
            slotOffsets[i] = offsets[i];
    }
    // intensity: the weight of the looks, [0, 1].
    void Apply(const Array<Buff*>& active, float intensity) {}
    void Reset() {}

    EntityHandle entity = kNoEntity;
    RsRef<BuffEffectTable> table;
    vec3 slotOffsets[kSlotCount];
    bool hidden = false;
};

}  // namespace Yx

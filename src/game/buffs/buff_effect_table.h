// The look of buffed entities, as data: BuffEffectsData (one slot's look:
// materials, effects, the local player's post and fog modifiers, an
// accessory), BuffEffectsPackage (the four slots of one buff identity, each
// a look with a priority; priority 0 is never shown) and BuffEffectTable
// (buff identity -> package). The table and the looks are resource types.
// The visuals that show them are BuffVisuals (buff_visuals.h).
//
// Threading: read on the loading thread, used on the main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/color.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/sorted_array.h"
#include "core/tuple.h"
#include "object/reflection/attribute_modifier.h"
#include "object/reflection/object.h"
#include "profile/outfit.h"
#include "render/scene/data/material.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Effect;

// Material keys in row order: a process-local order, fine for a look-up
// that only presentation reads.
struct MaterialRefLess {
    bool operator()(const MaterialRef& a, const MaterialRef& b) const { return a.Value() < b.Value(); }
};

struct BuffEffectsData : Object {
    YX_RECORD_DECLARE(BuffEffectsData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    BuffEffectsData() = default;
    // Deletes the owned modifiers of the three lists.
    ~BuffEffectsData();
    BuffEffectsData(const BuffEffectsData&) = delete;
    BuffEffectsData& operator=(const BuffEffectsData&) = delete;

    SortedArray<MaterialRef, MaterialRef, MaterialRefLess> materialRemapSet;
    SortedArray<MaterialRef, Array<AttributeModifier*>, MaterialRefLess> materialModifiers;
    RsRef<Effect> buffEffect;
    RsRef<Effect> targetedEffect;
    Array<AttributeModifier*> postModifiers{kMEMTAG_Gameplay};
    Array<AttributeModifier*> fogModifiers{kMEMTAG_Gameplay};
    bool modifyAllMaterials = false;
    AccessoryInfo accessory;
    Color buffEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color targetedEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
};

// One slot of a package: the look and its priority (0: never shown).
using BuffEffectsSlot = Tuple<RsRef<BuffEffectsData>, uint32_t>;

struct BuffEffectsPackage : Object {
    YX_RECORD_DECLARE(BuffEffectsPackage)
public:
    static const AttributeList& GetAttributeList();
    static constexpr uint32_t kSlotCount = 4;

    // Indexed by BuffSlots.
    BuffEffectsSlot slots[kSlotCount];
};

struct BuffEffectTable : Object {
    YX_RECORD_DECLARE(BuffEffectTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The package of a buff identity, or null.
    const BuffEffectsPackage* Find(const Name& buffID) const;
    // Stores a package whose body slot is <data, 1> under name (the
    // "Effects" key's short form), replacing one of that name.
    void SetBodyEffect(const Name& name, const RsRef<BuffEffectsData>& data);

    HashTable<Name, BuffEffectsPackage> buffEffects;
};

}  // namespace Yx

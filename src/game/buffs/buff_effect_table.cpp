/*
 * Implements the data that says how a buffed entity looks and registers it as text resources. A
 * table maps a buff identity to a package of slots, and each slot refers to a look that owns its
 * attribute modifiers. Packages reach the table either whole or through a short form that names
 * one look per identity; both end in the same hash table, which Find reads. Two static references
 * at the end cause the resource types to be registered during static initialisation.
 */
#include "game/buffs/buff_effect_table.h"

#include "effects/effect.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_text_record.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kDeclaredBuffEffectsDataSize = 232;
constexpr uint32_t kDeclaredBuffEffectTableSize = 32;

using EffectsShortForm = HashTable<Name, RsRef<BuffEffectsData>>;

// The arrays hold plain owning pointers, so clearing them alone would leak the modifiers. Clearing
// after the deletes leaves no dangling pointers behind.
void DeleteModifiers(Array<AttributeModifier*>& modifiers) {
    for (AttributeModifier* modifier : modifiers)
        delete modifier;
    modifiers.Clear();
}

}  // namespace

YX_RECORD_DEFINE(BuffEffectsData)
YX_RECORD_DEFINE(BuffEffectsPackage)
YX_RECORD_DEFINE(BuffEffectTable)

BuffEffectsData::~BuffEffectsData() {
    // Here each material maps to its own array of owned modifiers, hence the nested loop. The
    // arrays are not cleared because the member itself is destroyed right after this body.
    for (uint32_t i = 0; i < materialModifiers.Count(); ++i)
        for (AttributeModifier* modifier : materialModifiers[i].value)
            delete modifier;
    DeleteModifiers(postModifiers);
    DeleteModifiers(fogModifiers);
}

const AttributeList& BuffEffectsData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<BuffEffectsData, Object>([](AttributeDeclarer<BuffEffectsData>& d) {
        using C = BuffEffectsData;
        d.Member("MaterialRemapSet", &C::materialRemapSet);
        d.Member("MaterialModifiers", &C::materialModifiers);
        d.Member("BuffEffect", &C::buffEffect);
        d.Member("TargetedEffect", &C::targetedEffect);
        // The loaded modifiers become this object's property; users such as the local player's
        // settings override only borrow the pointers.
        d.Member("PostModifiers", &C::postModifiers);
        d.Member("FogModifiers", &C::fogModifiers);
        d.Member("ModifyAllMaterials", &C::modifyAllMaterials);
        d.Member("Accessory", &C::accessory);
        d.Member("BuffEffectColor", &C::buffEffectColor);
        d.Member("TargetedEffectColor", &C::targetedEffectColor);
    });
}

Rs_Descriptor& BuffEffectsData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"BuffEffectsData",
                                    "BufFx",
                                    "Stores the VFX for a particular buff.",
                                    kDeclaredBuffEffectsDataSize,
                                    kRsCategoryRender,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<BuffEffectsData>(kMEMTAG_GameRsrc)};
    // Registration happens once, when this static is first initialised; the descriptor is static
    // too, so the returned reference stays valid.
    static Rs_Descriptor& registered = RsTextRecord<BuffEffectsData, RsTextForm::Record>::Register(descriptor);
    return registered;
}

const AttributeList& BuffEffectsPackage::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<BuffEffectsPackage, Object>([](AttributeDeclarer<BuffEffectsPackage>& d) {
        // The slots are indexed by BuffSlots, so the enum's type goes along with the array. An
        // enum value used as an index must stay below kSlotCount.
        d.FixedArray("Slots", &BuffEffectsPackage::slots, &typeid(BuffSlots));
    });
}

// The result points to a package held by the table, so do not keep it across a change to the
// table.
const BuffEffectsPackage* BuffEffectTable::Find(const Name& buffID) const { return buffEffects.Find(buffID); }

// The package is built from scratch, so an existing entry of that name loses its other slots as
// well. Priority 1 is what makes the look count, since readers skip a slot with priority 0.
void BuffEffectTable::SetBodyEffect(const Name& name, const RsRef<BuffEffectsData>& data) {
    BuffEffectsPackage package;
    package.slots[kBS_Body] = BuffEffectsSlot(data, 1u);
    buffEffects.Set(name, std::move(package));
}

const AttributeList& BuffEffectTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<BuffEffectTable, Object>([](AttributeDeclarer<BuffEffectTable>& d) {
        // This key carries full packages with all slots and priorities; the short form below
        // writes into the same table.
        d.Member("BuffEffects", &BuffEffectTable::buffEffects);
        // Write-only: each entry becomes a body-slot package; reading gives
        // an empty table.
        d.Accessor<EffectsShortForm>(
             "Effects", [](const BuffEffectTable&) { return EffectsShortForm(); },
             [](BuffEffectTable& table, const EffectsShortForm& effects) {
                 // Entries are added one by one without clearing the table first, so identities
                 // not named here keep their packages, while a repeated identity ends with the
                 // package set last.
                 for (const auto& entry : effects)
                     table.SetBodyEffect(entry.key, entry.value);
             })
            .ClearFlags(kATTR_Write);
    });
}

Rs_Descriptor& BuffEffectTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"BuffEffectTable",
                                    "BfTbl",
                                    "Stores a set of FX for Buffs",
                                    kDeclaredBuffEffectTableSize,
                                    kRsCategoryRender,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<BuffEffectTable>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<BuffEffectTable, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_buffEffectsDataDescriptor = BuffEffectsData::StaticRsDescriptor();
// Nothing needs to read this reference; its initialiser matters, because calling
// StaticRsDescriptor performs the registration.
[[maybe_unused]] static const Rs_Descriptor& s_buffEffectTableDescriptor = BuffEffectTable::StaticRsDescriptor();

}  // namespace Yx

/*
 * Looks up the effect for a surface material in a fixed array indexed by the material's value, and
 * registers the table type with reflection and the resource system. Lookups go through EffectFor,
 * which treats an empty entry like a missing one; EffectOrDefault adds the fallback to kPMT_None.
 */
#include "effects/data/effect_table.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredTableSize = 104;

}  // namespace

YX_RTTI_DEFINE(EffectTable, RTTIObject)

const AttributeList& EffectTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<EffectTable, RTTIObject>([](AttributeDeclarer<EffectTable>& d) {
        // The keys of MaterialMap: tables may be read before the program
        // exports its enumerations.
        RegisterPhysicalMaterialTypeNames();
        d.FixedArray("MaterialMap", &EffectTable::materialMap, &typeid(PhysicalMaterialType));
    });
}

Rs_Descriptor& EffectTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"EffectTable",
                                    "FxTbl",
                                    "Maps effects to material types",
                                    kDeclaredTableSize,
                                    kRsCategoryRender,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<EffectTable>(kMEMTAG_Effect)};
    // A function-local static: the type is registered once, on the first call, however often the
    // descriptor is asked for.
    static Rs_Descriptor& registered = RsTextRecord<EffectTable>::Register(descriptor);
    return registered;
}

const EffectRef* EffectTable::EffectFor(int32_t material) const {
    // The range tests come first, as they guard the index into materialMap.
    if (material < 0 || material >= kPMT_Num || materialMap[material].IsEmpty())
        return nullptr;
    return &materialMap[material];
}

const EffectRef* EffectTable::EffectOrDefault(int32_t material) const {
    const EffectRef* entry = EffectFor(material);
    // A material of -1 or one with an empty entry ends at kPMT_None's entry. The pointer leads
    // into this table, so it must not be used after the table is gone.
    return entry != nullptr ? entry : EffectFor(kPMT_None);
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_effectTableDescriptor = EffectTable::StaticRsDescriptor();

}  // namespace Yx

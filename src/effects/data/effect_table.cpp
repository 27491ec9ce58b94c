#include "effects/data/effect_table.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredTableSize = 104;

}  // namespace

YX_RTTI_DEFINE(EffectTable, RTTIObject)

const AttributeList& EffectTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<EffectTable, RTTIObject>([](AttributeDeclarer<EffectTable>&) {});
}

Rs_Descriptor& EffectTable::StaticRsDescriptor() {
    return RsRefusedTypeDescriptor<EffectTable>({"EffectTable", "FxTbl", "Maps effects to material types",
                                                 kDeclaredTableSize, kRsCategoryRender, 0, 0, kRsKindTextRecord,
                                                 nullptr});
}

const EffectRef* EffectTable::EffectFor(int32_t material) const {
    if (material < 0 || uint32_t(material) >= effects.Count() || effects[uint32_t(material)].IsEmpty())
        return nullptr;
    return &effects[uint32_t(material)];
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_effectTableDescriptor = EffectTable::StaticRsDescriptor();

}  // namespace Yx

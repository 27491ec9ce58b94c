#include "game/mechs/data/mech_item.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredItemSize = 72;
constexpr uint32_t kMechItemVersion = 4;

}  // namespace

YX_RTTI_DEFINE(MechItem, RTTIObject)

const AttributeList& MechItem::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MechItem, RTTIObject>([](AttributeDeclarer<MechItem>&) {});
}

Rs_Descriptor& MechItem::StaticRsDescriptor() {
    return RsRefusedTypeDescriptor<MechItem>(
        {"MechItem", "MItem", "Defines any piece of loot you can apply on a mech or driver", kDeclaredItemSize,
         kRsCategoryGameData, kRsFlagReaderCreates, kMechItemVersion, kRsKindTextRecord, nullptr});
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_mechItemDescriptor = MechItem::StaticRsDescriptor();

}  // namespace Yx

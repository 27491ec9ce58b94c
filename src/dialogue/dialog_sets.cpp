#include "dialogue/dialog_sets.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

namespace {

// The row's flag word (0x20: built on the resource thread; 0x100: unloaded
// with its last reference).
constexpr uint32_t kDialogSetsFlags = 0x320;
constexpr uint32_t kDialogSetsVersion = 1;

}  // namespace

YX_RTTI_DEFINE(DialogSets, RTTIObject)

const AttributeList& DialogSets::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DialogSets, RTTIObject>([](AttributeDeclarer<DialogSets>&) {});
}

// A binary type: its hash starts from 0.
Rs_Descriptor& DialogSets::StaticRsDescriptor() {
    return RsRefusedTypeDescriptor<DialogSets>({"DialogSets", "Dialg", "A collection of dialog sets", 0,
                                                kRsCategoryAudio, kDialogSetsFlags, kDialogSetsVersion, kRsKindBinary,
                                                nullptr});
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_dialogSetsDescriptor = DialogSets::StaticRsDescriptor();

}  // namespace Yx

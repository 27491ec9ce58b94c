#include "animation/stance.h"

#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredStanceSize = 456;
constexpr uint32_t kStanceVersion = 7;

}  // namespace

YX_RECORD_DEFINE(Stance)

const AttributeList& Stance::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Stance, Object>([](AttributeDeclarer<Stance>&) {});
}

Rs_Descriptor& Stance::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Stance",
                                    "Stnce",
                                    "Animations for a character's locomotion state",
                                    kDeclaredStanceSize,
                                    kRsCategoryAnimation,
                                    0,
                                    kStanceVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Stance>(kMEMTAG_AnimData)};
    static Rs_Descriptor& registered = RsTextRecord<Stance, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_stanceDescriptor = Stance::StaticRsDescriptor();

}  // namespace Yx

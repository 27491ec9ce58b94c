/*
 * Gives the Chatter resource type a name, a tag and an attribute list with no members of its own,
 * so that it can be referred to while its descriptor refuses loads.
 */
#include "dialogue/chatter.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredChatterSize = 332;

}  // namespace

YX_RTTI_DEFINE(Chatter, RTTIObject)

const AttributeList& Chatter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Chatter, RTTIObject>([](AttributeDeclarer<Chatter>&) {});
}

Rs_Descriptor& Chatter::StaticRsDescriptor() {
    // A refused type has no record manager of its own to pass, hence the null in the last field.
    return RsRefusedTypeDescriptor<Chatter>({"Chatter", "Chat", "Defines all line events for the chatter system.",
                                             kDeclaredChatterSize, kRsCategoryGameData, kRsFlagReaderCreates, 0,
                                             kRsKindTextRecord, nullptr});
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_chatterDescriptor = Chatter::StaticRsDescriptor();

}  // namespace Yx

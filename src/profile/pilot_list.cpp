/*
 * Describes the pilot records to the reflection layer and registers PilotList as a text-record
 * resource type. The attribute lists nest: the list declares its pilots, a pilot its texts and
 * propaganda entries, and an entry its title and detail. StaticRsDescriptor ties the list type to
 * its descriptor and resource manager, and a namespace-scope reference at the end calls it during
 * static initialisation.
 */
#include "profile/pilot_list.h"

#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (one array).
constexpr uint32_t kDeclaredListSize = 12;
constexpr uint32_t kPilotListVersion = 2;

}  // namespace

YX_RECORD_DEFINE(PilotPropaganda)
YX_RECORD_DEFINE(PilotInfo)
YX_RECORD_DEFINE(PilotList)

const AttributeList& PilotPropaganda::GetAttributeList() {
    // A function-local static is constructed on the first call, so lookups made during static
    // initialisation find it ready whatever the order of the source files.
    static AttributeListHolder holder;
    return holder.Get<PilotPropaganda, Object>([](AttributeDeclarer<PilotPropaganda>& d) {
        d.Member("Title", &PilotPropaganda::title);
        d.Member("Detail", &PilotPropaganda::detail);
    });
}

const AttributeList& PilotInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PilotInfo, Object>([](AttributeDeclarer<PilotInfo>& d) {
        // The quoted names are separate from the C++ members: renaming a member leaves the
        // declared attribute name as it was.
        d.Member("PilotID", &PilotInfo::pilotID);
        d.Member("Head", &PilotInfo::head);
        d.Member("Name", &PilotInfo::name);
        d.Member("Quote", &PilotInfo::quote);
        d.Member("Description", &PilotInfo::description);
        d.Member("Propaganda", &PilotInfo::propaganda);
        d.Member("BulletPoints", &PilotInfo::bulletPoints);
    });
}

const AttributeList& PilotList::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PilotList, Object>(
        [](AttributeDeclarer<PilotList>& d) { d.Member("Pilots", &PilotList::pilots); });
}

Rs_Descriptor& PilotList::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"PilotList",
                                    "Plts",
                                    "Information about available pilots",
                                    kDeclaredListSize,
                                    kRsCategoryGameData,
                                    0,
                                    kPilotListVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<PilotList>(kMEMTAG_GameRsrc)};
    // Being static as well, this runs Register once, on the first call; later calls answer the
    // same registered descriptor.
    static Rs_Descriptor& registered = RsTextRecord<PilotList, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_pilotListDescriptor = PilotList::StaticRsDescriptor();

}  // namespace Yx

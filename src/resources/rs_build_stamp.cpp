/*
 * Holds the single process-wide build stamp and fills it at start-up. Rs_LoadBuildStamp first
 * writes a default through SetBuildStamp, then overwrites it from the stamp resource if one
 * resolves and loads. The same class describes the resource, through its attribute list and
 * descriptor, and the process-wide copy, so the values outlive any use of the loaded record.
 */
#include "resources/rs_build_stamp.h"

#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (object header, two
// numbers and a string in the 32-bit layout).
constexpr uint32_t kDeclaredStampSize = 8 + 4 + 4 + 4;

// Built on first call, so BuildStamp can be used before Rs_LoadBuildStamp has run.
ResourceBuildStamp& Stamp() {
    static ResourceBuildStamp stamp;
    return stamp;
}

}  // namespace

YX_RTTI_DEFINE(ResourceBuildStamp, RTTIObject)

const AttributeList& ResourceBuildStamp::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ResourceBuildStamp, RTTIObject>([](AttributeDeclarer<ResourceBuildStamp>& d) {
        d.Member("PerforceChange", &ResourceBuildStamp::perforceChange)
            .SetDescription("The source change the data was built from.");
        d.Member("TimeStamp", &ResourceBuildStamp::timeStamp).SetDescription("The build time.");
        d.Member("Info", &ResourceBuildStamp::info).SetDescription("A free note.");
    });
}

Rs_Descriptor& ResourceBuildStamp::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"ResourceBuildStamp",
                                    "Stamp",
                                    "Which change and when the data was built",
                                    kDeclaredStampSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<ResourceBuildStamp>(kMEMTAG_RsrcSystem)};
    // Runs the registration once, however often the descriptor is asked for.
    static Rs_Descriptor& registered = RsTextRecord<ResourceBuildStamp>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_buildStampDescriptor = ResourceBuildStamp::StaticRsDescriptor();

const ResourceBuildStamp& BuildStamp() { return Stamp(); }

void SetBuildStamp(uint32_t change, uint32_t time, const char* info) {
    ResourceBuildStamp& stamp = Stamp();
    stamp.perforceChange = change;
    stamp.timeStamp = time;
    // A null note becomes an empty string, so info can be read without a check.
    stamp.info = info != nullptr ? info : "";
}

void Rs_LoadBuildStamp(bool intermediateData) {
    if (intermediateData) {
        SetBuildStamp(0, 0, kUsingIntermediateData);
        return;
    }
    // Set before the lookup, so that both a name that does not resolve and a record that does not
    // load leave this text with change and time at 0.
    SetBuildStamp(0, 0, kNotUsingIntermediateData);
    const ResourceBuildStampRef ref = ResourceBuildStampRef::Resolve(kBuildStampResourceName);
    if (!ref.IsValid())
        return;
    if (const ResourceBuildStamp* loaded = ref.Get())
        SetBuildStamp(loaded->perforceChange, loaded->timeStamp, loaded->info.CStr());
}

}  // namespace Yx

/*
 * Makes the two subtitle records readable by attribute name and registers VidSubtitles as a text
 * resource. The attribute lists name the members a record's text can set, and the descriptor ties
 * the resource's name and tag to its record manager. A namespace-scope reference at the end calls
 * StaticRsDescriptor during static initialisation, so nothing has to register the type by hand.
 */
#include "cutscene/vid_subtitles.h"

#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(VidSubtitle)
YX_RECORD_DEFINE(VidSubtitles)

namespace {

// The size the resource row declares for the record.
constexpr uint32_t kVidSubtitlesDeclaredSize = 12;

}  // namespace

const AttributeList& VidSubtitle::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<VidSubtitle, Object>([](AttributeDeclarer<VidSubtitle>& d) {
        d.Member("LineCode", &VidSubtitle::lineCode);
        d.Member("StartFrame", &VidSubtitle::startFrame);
        d.Member("Length", &VidSubtitle::length).SetDefault(Any::Make(int32_t(0)));
    });
}

const AttributeList& VidSubtitles::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<VidSubtitles, Object>(
        [](AttributeDeclarer<VidSubtitles>& d) { d.Member("Subtitles", &VidSubtitles::subtitles); });
}

Rs_Descriptor& VidSubtitles::StaticRsDescriptor() {
    // Both statics initialise on the first call, in this order, so Register runs once and later
    // calls hand back the same reference.
    static Rs_Descriptor descriptor{"VidSubtitles",
                                    "VdSub",
                                    "VidSubtitles",
                                    kVidSubtitlesDeclaredSize,
                                    kRsCategoryGameData,
                                    0,
                                    1,
                                    kRsKindTextRecord,
                                    &RsRecordManager<VidSubtitles>(kMEMTAG_Gameplay)};
    static Rs_Descriptor& registered = RsTextRecord<VidSubtitles, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_vidSubtitlesDescriptor = VidSubtitles::StaticRsDescriptor();

}  // namespace Yx

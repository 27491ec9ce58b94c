/*
 * Describes to the reflection system how a story and its per-language records are read, and
 * registers the story resource type. Registration happens during static initialisation, triggered
 * by the reference at the end.
 */
#include "dialogue/strings/story.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

// Languages index the array directly and kLanguageNone is the first value past its end, so a
// language added to the enumeration stops the build until the array grows.
static_assert(Story::kLanguageCount == uint32_t(kLanguageNone), "one record per language");

YX_RECORD_DEFINE(Story)

const AttributeList& LanguageData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LanguageData, Object>([](AttributeDeclarer<LanguageData>& d) {
        d.Member("StringTables", &LanguageData::stringTables);
        d.Member("AudioProjects", &LanguageData::audioProjects);
        d.Member("LocalizedLanguageCode", &LanguageData::localizedLanguageCode);
        d.Member("VideoSoundIndex", &LanguageData::videoSoundIndex);
    });
}

const AttributeList& Story::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Story, Object>([](AttributeDeclarer<Story>& d) {
        d.Member("StoryName", &Story::storyName);
        d.FixedArray("Languages", &Story::languages, &typeid(Languages));
    });
}

// The declared size seeds the type hash.
Rs_Descriptor& Story::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Story",
                                    "Story",
                                    "The language data for a story.",
                                    196,
                                    kRsCategoryUi,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Story>(kMEMTAG_GameRsrc)};
    // Being a function-local static, this registers the type once, however often the descriptor is
    // asked for.
    static Rs_Descriptor& registered = RsTextRecord<Story, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Nothing needs to read this reference; initialising it is what makes the registration run at
// start-up.
[[maybe_unused]] static const Rs_Descriptor& s_storyDescriptor = Story::StaticRsDescriptor();

}  // namespace Yx

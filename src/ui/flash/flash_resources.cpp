/*
 * Describes the user interface's records to the reflection system and registers two of them as
 * text resources. Each attribute list pairs the names written in data files with struct members.
 * DUIMovie and FlashConfig also have a descriptor, while FontMapper has none because it is read as
 * an element of FlashConfig's FontMapping. The file-scope references at the end call both
 * descriptor functions during static initialization.
 */
#include "ui/flash/flash_resources.h"

#include "object/reflection/attribute_templates.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kDUIMovieDeclaredSize = 16;
// A field added to FlashConfig is no reason to change this number, since the type hash would
// change with it.
constexpr uint32_t kFlashConfigDeclaredSize = 36;
// Shared by both descriptors: raising it for one resource type raises it for the other.
constexpr uint32_t kFlashResourceVersion = 1;

}  // namespace

YX_RECORD_DEFINE(DUIMovie)
YX_RECORD_DEFINE(FontMapper)
YX_RECORD_DEFINE(FlashConfig)

const AttributeList& DUIMovie::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DUIMovie, Object>([](AttributeDeclarer<DUIMovie>& d) {
        // The string is the key data files use. The C++ member can be renamed freely, but a new
        // string here no longer matches existing files.
        d.Member("FlashFile", &DUIMovie::flashFile);
        d.Member("Textures", &DUIMovie::textures);
    });
}

Rs_Descriptor& DUIMovie::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"DUIMovie",
                                    "dui",
                                    "DUIMovie",
                                    kDUIMovieDeclaredSize,
                                    kRsCategoryUi,
                                    0,
                                    kFlashResourceVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<DUIMovie>(kMEMTAG_GameRsrc)};
    // Being a static too, this makes Register run once, on the first call; later calls only return
    // the reference.
    static Rs_Descriptor& registered = RsTextRecord<DUIMovie, RsTextForm::Record>::Register(descriptor);
    return registered;
}

const AttributeList& FontMapper::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FontMapper, Object>([](AttributeDeclarer<FontMapper>& d) {
        d.Member("FontMap", &FontMapper::fontMap);
        d.Member("SharedFontFile", &FontMapper::sharedFontFile);
    });
}

const AttributeList& FlashConfig::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FlashConfig, Object>([](AttributeDeclarer<FlashConfig>& d) {
        // Entries are keyed by Languages value names: kLANG_deDE = 1 stores 1 in that language's
        // slot, which selects fontMapping[1]. A slot that no entry sets keeps its initial 0, the
        // first mapping.
        d.FixedArray("FontIndexMap", &FlashConfig::fontIndexMap, &typeid(Languages));
        d.Member("FontMapping", &FlashConfig::fontMapping);
    });
}

Rs_Descriptor& FlashConfig::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"FlashConfig",
                                    "Flcfg",
                                    "Flash configuration info",
                                    kFlashConfigDeclaredSize,
                                    kRsCategoryUi,
                                    0,
                                    kFlashResourceVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<FlashConfig>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<FlashConfig, RsTextForm::Record>::Register(descriptor);
    return registered;
}

void FlashConfig::RegisterFontFlagsEnum() {
    // The enumerator's spelling becomes the name used in data files. Unlike the descriptors, these
    // names are not entered by this file's static initialization, so the call has to come before
    // font maps are read.
    YX_REGISTER_ENUM(MFF_Normal);
    YX_REGISTER_ENUM(MFF_Italic);
    YX_REGISTER_ENUM(MFF_Bold);
    YX_REGISTER_ENUM(MFF_BoldItalic);
    YX_REGISTER_ENUM(MFF_Original);
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_duiMovieDescriptor = DUIMovie::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_flashConfigDescriptor = FlashConfig::StaticRsDescriptor();

}  // namespace Yx

// The user interface's resources: DUIMovie ("dui": a movie's Flash file and
// the textures its images are drawn from) and FlashConfig ("Flcfg": which
// font file and font-name mapping serve each text language; the game reads
// one, kFlashConfigName).
//
//   DUIMovie { FlashFile = "Data/UI/Icons/Opt/Icons.gfx"; Textures = []; }
//   FlashConfig {
//       FontIndexMap = { kLANG_enUS = 0; kLANG_deDE = 1; };
//       FontMapping = [ FontMapper { SharedFontFile = "Data/UI/Fonts/Opt/EnglishFonts.gfx";
//                                    FontMap = { "$Menu" = <"Menu Font", MFF_Bold>; }; } ];
//   }
//
// Ownership: the records belong to the resource system. Plain data.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/string.h"
#include "core/tuple.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// The font styles a font mapping names; data files use the value names.
enum FlashFontStyle : int32_t {
    MFF_Normal = 0,
    MFF_Italic = 1,
    MFF_Bold = 2,
    MFF_BoldItalic = 3,
    MFF_Original = 4,
};

struct DUIMovie : Object {
    YX_RECORD_DECLARE(DUIMovie)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // A resource name of the movie's Flash file (FlashFilePath maps it).
    Name flashFile;
    Array<TextureRef> textures;
};

using DUIMovieRef = RsRef<DUIMovie>;

// The font name movies use -> the font of the shared font file and its style.
using FlashFontMap = HashTable<String, Tuple<String, FlashFontStyle>>;

struct FontMapper : Object {
    YX_RECORD_DECLARE(FontMapper)
public:
    static const AttributeList& GetAttributeList();

    FlashFontMap fontMap;
    String sharedFontFile;
};

struct FlashConfig : Object {
    YX_RECORD_DECLARE(FlashConfig)
public:
    static constexpr uint32_t kLanguageCount = 6;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
    // Enters the FlashFontStyle value names (the game's start-up; again
    // changes nothing).
    static void RegisterFontFlagsEnum();

    // Per Languages value: the index into fontMapping.
    uint32_t fontIndexMap[kLanguageCount] = {};
    Array<FontMapper> fontMapping;
};

using FlashConfigRef = RsRef<FlashConfig>;

inline constexpr const char* kFlashConfigName = "UI/FlashConfig";

}  // namespace Yx

// Story: which string tables and voice banks each language of a story uses
// (the resource type "Story"). The game has one base story; patches and
// downloadable content add stories of their own.
//
//   Story {
//       StoryName = Vantor;
//       Languages = {
//           kLANG_enUS = { StringTables = ["StringTable/enUS/Vantor"]; AudioProjects = ["Voice_enUS"]; };
//           ...
//       };
//   }
//
// Languages is also read as a list, the i-th record for language i; a
// seventh and later record land in the last language.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/strings/string_table.h"
#include "object/reflection/languages.h"

namespace Yx {

struct LanguageData {
    static const AttributeList& GetAttributeList();

    Array<StringTableRef> stringTables;
    // Voice banks: "<prefix>_<language>" (letters, digits and "_").
    Array<String> audioProjects;
    // The line that names the language (for the user interface).
    LineCode localizedLanguageCode;
    // Which pair of the videos' sound tracks carries the language.
    uint32_t videoSoundIndex = 0;
};

struct Story : Object {
    YX_RECORD_DECLARE(Story)
public:
    static constexpr uint32_t kLanguageCount = 6;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Name storyName;
    LanguageData languages[kLanguageCount];
};

using StoryRef = RsRef<Story>;

}  // namespace Yx

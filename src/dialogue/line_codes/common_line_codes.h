// CommonLineCodes: which line code each engine-wide identifier uses (the
// resource "StringTable/Common.LnCds").
#pragma once
#include "core/hash_table.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"

namespace Yx {

using LineCodeMapping = HashTable<LineCodeIDs, LineCode>;

// The table's text form: { kLC_ErrorNetwork = "NETW001TEXT"; ... }. A
// repeated identifier keeps its later code; a name that is not a
// LineCodeIDs value is reported and its entry skipped, never stored under -1.
template <>
struct TextValue<LineCodeMapping> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const LineCodeMapping& table);
    static bool Read(TextInputDataStream& stream, LineCodeMapping& table);
};

struct CommonLineCodes : Object {
    YX_RECORD_DECLARE(CommonLineCodes)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The code of id, or -1 when the table has none.
    LineCode Find(LineCodeIDs id) const;
    // The code of id in the loaded table ("StringTable/Common.LnCds"); -1
    // when the table is not loaded or has none.
    static LineCode Lookup(LineCodeIDs id);

    LineCodeMapping idMapping;
};

inline constexpr const char* kCommonLineCodesResource = "StringTable/Common.LnCds";

}  // namespace Yx

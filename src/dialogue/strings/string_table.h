// StringTable: one language's lines for some set of line codes (the
// resource type "STbl"):
//
//   StringTable { LineCodeData = { CMMN013TEXT = { Text = "Warning"; }; ... }; }
//
// A table lives only while the string-table manager copies its lines: it is
// unloaded as soon as the last reference goes.
#pragma once
#include "dialogue/strings/line_code_table.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

struct StringTable : Object {
    YX_RECORD_DECLARE(StringTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    LineCodeTable lines;
};

using StringTableRef = RsRef<StringTable>;

}  // namespace Yx

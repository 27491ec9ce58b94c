// StringTable: the texts of line codes, keyed by code name (the resource
// type "STbl"):
//
//   StringTable { Lines = { MENU021TEXT = "Options"; ... }; }
//
// A table holds the texts of one language. Tables are unloaded once nothing
// references them; the string-table manager keeps its own references.
#pragma once
#include "core/hash_table.h"
#include "core/name.h"
#include "core/string.h"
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

    // The text of a code name; null when the table has none.
    const char* Find(const char* codeName) const;

    HashTable<Name, String> lines;
};

using StringTableRef = RsRef<StringTable>;

}  // namespace Yx

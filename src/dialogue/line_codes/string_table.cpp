/*
 * Describes the StringTable resource to the reflection and resource systems and looks up texts in
 * a loaded table. The attribute list ties the text form's "Lines" to the hash table that Find
 * later searches, and the descriptor ties the type to its record manager.
 */
#include "dialogue/line_codes/string_table.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(StringTable)

const AttributeList& StringTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<StringTable, Object>(
        [](AttributeDeclarer<StringTable>& d) { d.Member("Lines", &StringTable::lines); });
}

// The declared size seeds the type hash.
Rs_Descriptor& StringTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"StringTable",
                                    "STbl",
                                    "The String table that contains linecode data and text",
                                    16,
                                    kRsCategoryUi,
                                    kRsFlagUnloadUnreferenced,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<StringTable>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<StringTable, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Calls the function during static initialisation, so the type is registered without anyone asking
// for it; the function's own statics keep later calls on the same descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_stringTableDescriptor = StringTable::StaticRsDescriptor();

// An entry with an empty text gives "", not null. The pointer refers to the table's own string, so
// it must not outlive the table.
const char* StringTable::Find(const char* codeName) const {
    // A name nobody interned is in no table.
    const Name key = Name::Intern(codeName, -1, kNAME_Lookup);
    if (key.IsEmpty())
        return nullptr;
    const String* text = lines.Find(key);
    return text != nullptr ? text->CStr() : nullptr;
}

}  // namespace Yx

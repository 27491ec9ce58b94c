/*
 * Binds the string table's single attribute to its sorted line table and registers the resource
 * type. Reading the attribute therefore runs the line table's own sorting and duplicate handling.
 */
#include "dialogue/strings/string_table.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(StringTable)

const AttributeList& StringTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<StringTable, Object>(
        [](AttributeDeclarer<StringTable>& d) { d.Member("LineCodeData", &StringTable::lines); });
}

// The declared size seeds the type hash.
Rs_Descriptor& StringTable::StaticRsDescriptor() {
    // The unload flag makes a table leave memory with its last reference, so whoever copies lines
    // must hold one meanwhile.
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

// Forces registration during static initialisation, before a table is requested by name.
[[maybe_unused]] static const Rs_Descriptor& s_stringTableDescriptor = StringTable::StaticRsDescriptor();

}  // namespace Yx

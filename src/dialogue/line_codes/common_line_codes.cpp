/*
 * Maps engine-wide line identifiers to line codes, reads and writes that table as text, and
 * answers lookups in it. Loading goes through the attribute list to the TextValue reader, which
 * turns each identifier's name into its enum value before storing the code. Lookup resolves the
 * shared resource by name and passes the question to Find.
 */
#include "dialogue/line_codes/common_line_codes.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_ref.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(CommonLineCodes)

bool TextValue<LineCodeMapping>::Write(TextOutputDataStream& stream, const LineCodeMapping& table) {
    return text_detail::WriteTable<LineCodeIDs, LineCode>(stream, table);
}

bool TextValue<LineCodeMapping>::Read(TextInputDataStream& stream, LineCodeMapping& table) {
    // The enum names must be registered before the first FindValue, or no identifier would be
    // recognised and each entry would be skipped.
    RegisterLineCodeEnums();
    return text_detail::ReadKeyedItems(stream, [&] {
        Name name;
        if (!stream.ReadName(name))
            return false;
        stream.Expect(TextInputDataStream::kTOK_Equals);
        int32_t value = -1;
        // A name that is known but has a negative value is turned away like an unknown one, so no
        // negative key enters the table.
        if (!EnumRegistry::FindValue(typeid(LineCodeIDs), name.CStr(), value) || value < 0) {
            stream.ReportWarning("'%s' is not a line identifier; entry skipped", name.CStr());
            // The value is still consumed, which leaves the stream at the next entry; one bad name
            // thus costs one entry and not the table.
            return stream.SkipValue();
        }
        // A repeated identifier returns the slot it already has, and the read below overwrites the
        // code there. Null means the table could not grow, which ends the reading.
        LineCode* code = table.FindOrInsert(LineCodeIDs(value));
        if (code == nullptr) {
            stream.ReportError("table cannot take another entry");
            return false;
        }
        return LineCode::Read(stream, *code);
    });
}

const AttributeList& CommonLineCodes::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CommonLineCodes, Object>(
        [](AttributeDeclarer<CommonLineCodes>& d) { d.Member("IDMapping", &CommonLineCodes::idMapping); });
}

Rs_Descriptor& CommonLineCodes::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"CommonLineCodes",
                                    "LnCds",
                                    "IDs for linecodes used across different titles",
                                    32,
                                    kRsCategoryUi,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<CommonLineCodes>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<CommonLineCodes, RsTextForm::Record>::Register(descriptor);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_commonLineCodesDescriptor = CommonLineCodes::StaticRsDescriptor();

// The code is returned by value, so the caller holds nothing that points into the table.
LineCode CommonLineCodes::Find(LineCodeIDs id) const {
    const LineCode* code = idMapping.Find(id);
    return code != nullptr ? *code : LineCode();
}

LineCode CommonLineCodes::Lookup(LineCodeIDs id) {
    const CommonLineCodes* common = RsRef<CommonLineCodes>::Resolve(kCommonLineCodesResource).Get();
    // A table that is not loaded and an identifier without an entry give the same answer, so a
    // caller cannot tell the two apart.
    return common != nullptr ? common->Find(id) : LineCode();
}

}  // namespace Yx

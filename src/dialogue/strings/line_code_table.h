// LineCodeTable: the lines of one string table, sorted by line code
// (compared as unsigned 32-bit values), one entry per code.
//
// Text form, keyed by code name; a new name is registered as it is read:
//
//   { CMMN013TEXT = LineCodeData { Text = "Warning"; SoundCue = "VO_Warn"; VolumeDB = -6; }; ... }
//
// Reading keeps the order of the data only until its end: the table is then
// sorted stably and a code listed twice keeps its later listing.
#pragma once
#include <cstdint>

#include "core/sorted_array.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/strings/line_code_data.h"
#include "object/text/text_value.h"

namespace Yx {

// -1 sorts last.
struct LineCodeLess {
    bool operator()(const LineCode& a, const LineCode& b) const { return uint32_t(a.id) < uint32_t(b.id); }
};

class LineCodeTable : public SortedArray<LineCode, LineCodeData, LineCodeLess> {
public:
    LineCodeTable() : SortedArray(kMEMTAG_Localization) {}

    // The entries as read, before Normalize puts them in table order.
    Array<Entry>& Entries() { return m_entries; }
    // Stable sort by unsigned code, then one entry per code: the last of each
    // run of equal codes. Trims the capacity.
    void Normalize();
};

YX_TEXT_VALUE_DECLARE(LineCodeTable)

// The compiled form: a count and (line-code id, compiled record) pairs.
// Applying empties the table and inserts each pair as a new record (gain 1
// unless the record sets VolumeDB), so a code listed twice keeps its later
// listing there too.
template <>
struct CompiledValue<LineCodeTable> {
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records);
    static bool Apply(CompiledDataReader& reader, const Array<Any>& records, LineCodeTable& table);
};

}  // namespace Yx

/*
 * Converts line tables between text, compiled data and memory. The text reader appends entries in
 * file order and leaves sorting and duplicates to one Normalize at the end, while Apply inserts
 * compiled pairs one at a time. Compile works directly from the text stream and builds no table,
 * so duplicates are still present in its output and are settled by Apply.
 */
#include "dialogue/strings/line_code_table.h"

#include <algorithm>
#include <utility>

#include "object/reflection/attribute_list.h"

namespace Yx {

void LineCodeTable::Normalize() {
    const uint32_t count = m_entries.Count();
    if (count < 2)
        return;
    // Stable, so that of equal codes the later listing stays last whatever
    // the C library's sort would do.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return LineCodeLess()(a.key, b.key); });
    // Write marks the last entry kept. With codes 3, 3, 5 the second 3 overwrites index 0, then 5
    // moves to index 1 and the table shrinks to two entries.
    uint32_t write = 0;
    for (uint32_t read = 1; read < count; ++read) {
        if (LineCodeLess()(m_entries[write].key, m_entries[read].key))
            ++write;
        if (read != write)
            m_entries[write] = std::move(m_entries[read]);
    }
    m_entries.Resize(write + 1);
    m_entries.ShrinkToFit();
}

bool TextValue<LineCodeTable>::Write(TextOutputDataStream& stream, const LineCodeTable& table) {
    if (!stream.BeginKeyedBlock())
        return false;
    bool ok = true;
    for (const LineCodeTable::Entry& entry : table) {
        stream.WriteKey(entry.key.GetName());
        // The record is written before ok is tested, so one failure does not stop the later
        // entries and the block is still closed.
        ok = TextValue<LineCodeData>::Write(stream, entry.value) && ok;
    }
    stream.EndKeyedBlock();
    return ok;
}

bool TextValue<LineCodeTable>::Read(TextInputDataStream& stream, LineCodeTable& table) {
    Array<LineCodeTable::Entry>& entries = table.Entries();
    const bool ok = text_detail::ReadKeyedItems(stream, [&] {
        // Bounded by the text itself: each entry takes at least its key.
        if (entries.PushBack(LineCodeTable::Entry{}) < 0) {
            stream.ReportError("string table cannot take another line");
            return false;
        }
        // Taken after the append, since growing the array may move its entries; the key and record
        // are then read in place.
        LineCodeTable::Entry& entry = entries.Back();
        if (!LineCode::Read(stream, entry.key))
            return false;
        stream.Expect(TextInputDataStream::kTOK_Equals);
        return TextValue<LineCodeData>::Read(stream, entry.value);
    });
    // Runs after a failed read too, because lookups need sorted entries whatever was read.
    table.Normalize();
    return ok;
}

bool CompiledValue<LineCodeTable>::Compile(TextInputDataStream& stream, CompiledAttributeData& data,
                                           Array<Any>& records) {
    // The count is unknown until the items are read, so a zero holds its place and is patched
    // afterwards.
    const uint32_t countAt = data.Size();
    uint32_t count = 0;
    if (!data.Put(count))
        return false;
    const bool ok = text_detail::ReadKeyedItems(stream, [&] {
        ++count;
        LineCode code;
        if (!LineCode::Read(stream, code) || !data.Put(code.id))
            return false;
        stream.Expect(TextInputDataStream::kTOK_Equals);
        return CompiledValue<LineCodeData>::Compile(stream, data, records);
    });
    data.Patch(countAt, count);
    return ok;
}

bool CompiledValue<LineCodeTable>::Apply(CompiledDataReader& reader, const Array<Any>& records,
                                         LineCodeTable& table) {
    table.Clear();
    uint32_t count;
    if (!compiled_detail::GetCount(reader, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Declared inside the loop so that fields one record leaves unset do not inherit the
        // previous record's values.
        LineCode code;
        LineCodeData record;
        // The id comes before the record, in the order Compile put them. A failure keeps the
        // entries already inserted.
        if (!reader.Get(code.id) ||
            !CompiledValue<LineCodeData>::Apply(reader, records, record) || table.Insert(code, std::move(record)) < 0)
            return false;
    }
    return true;
}

}  // namespace Yx

// EffectRemapTable: the trail effects a weapon replaces, as pairs {source,
// replacement} sorted by the source's key, at most one pair per key. The
// key is the source reference's resource row (the word shifted right by
// four, compared unsigned), so the null reference (row 0x0FFFFFFF) sorts
// after every real row.
//
// Text form: an optional type name, then { Source = Replacement; ... } of
// effect resource names. A text read appends the pairs as written and then
// normalises the table (sorted, one pair per key, the one met last kept).
// Compiled form: a 32-bit count, then per pair the source and replacement
// reference words; applying inserts each pair at its sorted place, a
// repeated key replacing the replacement, and refuses (one log line) a
// count larger than the bytes that follow.
//
// A plain value; main thread. The references carry no counts.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "effects/effect.h"
#include "object/text/text_value.h"
#include "resources/rs_ref.h"

namespace Yx {

struct EffectRemapPair {
    RsRef<Effect> source;
    RsRef<Effect> replacement;
    bool operator==(const EffectRemapPair&) const = default;
};

class EffectRemapTable {
public:
    static uint32_t KeyOf(const RsRefBase& ref) { return ref.Value() >> 4; }

    uint32_t Count() const { return m_pairs.Count(); }
    bool IsEmpty() const { return m_pairs.IsEmpty(); }
    const EffectRemapPair& operator[](uint32_t index) const { return m_pairs[index]; }
    const EffectRemapPair* begin() const { return m_pairs.begin(); }
    const EffectRemapPair* end() const { return m_pairs.end(); }
    bool operator==(const EffectRemapTable& other) const;

    // At the pair's sorted place; a key already present takes the new
    // replacement. False when the array cannot grow.
    bool Insert(const RsRef<Effect>& source, const RsRef<Effect>& replacement);
    // Appends without ordering (a text read, before Normalise).
    void Append(const RsRef<Effect>& source, const RsRef<Effect>& replacement);
    // Sorts the table when out of order and collapses equal keys into the
    // pair met last; a table with fewer than two pairs is left as it is.
    void Normalise();
    // The replacement of effect, or effect itself when no pair has its key.
    RsRef<Effect> Lookup(const RsRef<Effect>& effect) const;
    void Clear() { m_pairs.Clear(); }

private:
    Array<EffectRemapPair> m_pairs;
};

template <>
struct TextValue<EffectRemapTable> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const EffectRemapTable& table);
    static bool Read(TextInputDataStream& stream, EffectRemapTable& table);
};

template <>
struct CompiledValue<EffectRemapTable> {
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records);
    static bool Apply(CompiledDataReader& reader, const Array<Any>& records, EffectRemapTable& table);
};

}  // namespace Yx

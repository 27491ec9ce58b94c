/*
 * Keeps effect replacements in a sorted array so that a lookup is a binary search. Pairs arrive
 * one at a time at their sorted place, or in bulk by appending and then normalising, which must
 * happen before any search. The text reader takes the bulk path; the compiled form is made from a
 * table read that way and applied pair by pair.
 */
#include "game/combat/effect_remap_table.h"

#include <algorithm>

#include "core/trace.h"

namespace Yx {

// Compares position by position, so two tables with the same pairs in a different order are
// unequal until both are normalised.
bool EffectRemapTable::operator==(const EffectRemapTable& other) const {
    if (Count() != other.Count())
        return false;
    for (uint32_t i = 0; i < Count(); ++i)
        if (!(m_pairs[i] == other.m_pairs[i]))
            return false;
    return true;
}

bool EffectRemapTable::Insert(const RsRef<Effect>& source, const RsRef<Effect>& replacement) {
    const uint32_t key = KeyOf(source);
    // Finds the first pair whose key is not below the new one. With keys 2, 5, 9, key 5 gives
    // index 1 and replaces there, while key 6 gives index 2 and is inserted.
    const EffectRemapPair* first =
        std::lower_bound(m_pairs.begin(), m_pairs.end(), key,
                         [](const EffectRemapPair& pair, uint32_t k) { return KeyOf(pair.source) < k; });
    // Kept as an index because growing the array may move its storage and leave the pointer
    // dangling.
    const uint32_t at = uint32_t(first - m_pairs.begin());
    if (at < m_pairs.Count() && KeyOf(m_pairs[at].source) == key) {
        m_pairs[at].replacement = replacement;
        return true;
    }
    if (m_pairs.PushBack(EffectRemapPair{source, replacement}) < 0)
        return false;
    // Swaps the new pair down from the end to its place: 2, 5, 9, 6 with place 2 becomes 2, 5, 6,
    // 9.
    for (uint32_t i = m_pairs.Count() - 1; i > at; --i)
        std::swap(m_pairs[i], m_pairs[i - 1]);
    return true;
}

void EffectRemapTable::Append(const RsRef<Effect>& source, const RsRef<Effect>& replacement) {
    m_pairs.PushBack(EffectRemapPair{source, replacement});
}

void EffectRemapTable::Normalise() {
    const uint32_t count = m_pairs.Count();
    if (count < 2)
        return;
    // From the back: an inversion sorts the whole table and de-duplicates
    // from the front; otherwise the lowest pair of equal neighbours starts
    // the de-duplication.
    int64_t start = -1;
    // With keys 1, 3, 3, 4, 4 the scan first sets start to 3, then lowers it to 1; the pairs
    // before start are unique and need no rewriting.
    for (uint32_t i = count - 1; i > 0; --i) {
        const uint32_t earlier = KeyOf(m_pairs[i - 1].source);
        const uint32_t later = KeyOf(m_pairs[i].source);
        if (earlier > later) {
            std::sort(m_pairs.begin(), m_pairs.end(), [](const EffectRemapPair& a, const EffectRemapPair& b) {
                return KeyOf(a.source) < KeyOf(b.source);
            });
            start = 0;
            break;
        }
        if (earlier == later)
            start = int64_t(i - 1);
    }
    if (start < 0)
        return;
    // write is the last pair kept and read the next one examined. A larger key opens a new slot,
    // an equal one overwrites the slot, so 1, 3, 3, 4, 4 from start 1 ends as 1, 3, 4 with write
    // at 2.
    uint32_t write = uint32_t(start);
    for (uint32_t read = write + 1; read < count; ++read) {
        if (KeyOf(m_pairs[read].source) > KeyOf(m_pairs[write].source))
            ++write;
        m_pairs[write] = m_pairs[read];
    }
    m_pairs.Resize(write + 1);
    m_pairs.ShrinkToFit();
}

RsRef<Effect> EffectRemapTable::Lookup(const RsRef<Effect>& effect) const {
    if (m_pairs.IsEmpty())
        return effect;
    const uint32_t key = KeyOf(effect);
    const EffectRemapPair* above =
        std::upper_bound(m_pairs.begin(), m_pairs.end(), key,
                         [](uint32_t k, const EffectRemapPair& pair) { return k < KeyOf(pair.source); });
    // The pair before above has a key no greater than the one sought, so not being less means
    // equal. The begin test covers an empty left side, where no pair precedes.
    if (above != m_pairs.begin() && KeyOf((above - 1)->source) >= key)
        return (above - 1)->replacement;
    return effect;
}

bool TextValue<EffectRemapTable>::Write(TextOutputDataStream& stream, const EffectRemapTable& table) {
    if (!stream.BeginKeyedBlock())
        return false;
    bool ok = true;
    for (const EffectRemapPair& pair : table) {
        RsRefBase::WriteKey(stream, pair.source.Value());
        // The write stands before ok in the condition, so a failed pair does not stop the later
        // ones from being written.
        ok = TextValue<RsRef<Effect>>::Write(stream, pair.replacement) && ok;
    }
    stream.EndKeyedBlock();
    return ok;
}

bool TextValue<EffectRemapTable>::Read(TextInputDataStream& stream, EffectRemapTable& table) {
    stream.SkipTypeName();
    EffectRemapTable read;
    const bool ok = text_detail::ReadKeyedItems(stream, [&] {
        RsRef<Effect> source;
        RsRef<Effect> replacement;
        if (!TextValue<RsRef<Effect>>::Read(stream, source))
            return false;
        stream.Expect(TextInputDataStream::kTOK_Equals);
        if (!TextValue<RsRef<Effect>>::Read(stream, replacement))
            return false;
        read.Append(source, replacement);
        return true;
    });
    // Has to come before the table is handed over, since Lookup and Insert search by order.
    read.Normalise();
    table = read;
    return ok;
}

bool CompiledValue<EffectRemapTable>::Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>&) {
    EffectRemapTable table;
    if (!TextValue<EffectRemapTable>::Read(stream, table))
        return false;
    // The count goes first, then two 32-bit words per pair, so three pairs take 4 + 24 = 28 bytes.
    bool ok = data.Put(uint32_t(table.Count()));
    for (const EffectRemapPair& pair : table)
        ok = data.Put(pair.source.Value()) && data.Put(pair.replacement.Value()) && ok;
    return ok;
}

bool CompiledValue<EffectRemapTable>::Apply(CompiledDataReader& reader, const Array<Any>&, EffectRemapTable& table) {
    uint32_t count = 0;
    if (!reader.Get(count))
        return false;
    // Checked before anything grows: a count the bytes cannot hold is a
    // corrupt table.
    if (uint64_t(count) * 8u > reader.Remaining()) {
        Trace::Printf(TT_Object, TL_Warning,
                      "MeleeTrailEffectRemapTable: %u pairs announced, %u bytes left; the table is refused", count,
                      reader.Remaining());
        return false;
    }
    // Pairs join whatever the table already holds, and a failure part way leaves those inserted so
    // far.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t source = 0;
        uint32_t replacement = 0;
        if (!reader.Get(source) || !reader.Get(replacement) ||
            !table.Insert(RsRef<Effect>(source), RsRef<Effect>(replacement)))
            return false;
    }
    return true;
}

}  // namespace Yx

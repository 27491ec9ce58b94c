/*
 * Turns a pair of world positions into a packed 64-bit key and keeps a yes or no answer per key in
 * a bounded hash table. A caller builds a key with MakeKey, puts the answer in bit 0 and passes it
 * to Store; Lookup builds the same key from either order of the points. Store does not check the
 * bound itself: the caller compares Count() with MaxCount(), and Prune makes room once the limit
 * is reached.
 */
#include "navigation/pair_result_cache.h"

#include <cmath>

#include "core/math_util.h"
#include "core/memory_tag.h"
#include "core/random_generator.h"
#include "object/entity/entity_world.h"

namespace Yx {

namespace {

constexpr float kCellScale = 0.33333334f;
// The biases shift signed cells into unsigned fields: base cells -4096 to 4095 fit 13 bits,
// offsets -128 to 127 fit 8.
constexpr int64_t kBaseBias = 4096;
constexpr int64_t kBaseLimit = 8191;
constexpr int64_t kOffsetBias = 128;
constexpr int64_t kOffsetLimit = 255;

// Truncation towards zero; NaN has no cell.
bool Cell(float coordinate, int64_t& out) {
    const float scaled = coordinate * kCellScale;
    if (std::isnan(scaled))
        return false;
    // Cell 0 is twice as wide as the others, since both -2.9 and 2.9 truncate to 0.
    out = FloatToInt32Saturating(scaled);
    return true;
}

bool Quantise(const vec3& p, int64_t out[3]) { return Cell(p.x, out[0]) && Cell(p.y, out[1]) && Cell(p.z, out[2]); }

bool LexLess(const int64_t a[3], const int64_t b[3]) {
    if (a[0] != b[0])
        return a[0] < b[0];
    if (a[1] != b[1])
        return a[1] < b[1];
    return a[2] < b[2];
}

}  // namespace

uint32_t PairResultCache::KeyHash::operator()(uint64_t key) const {
    // Bit 0 is shifted out because KeyEqual ignores it; keys that compare equal must hash alike.
    const uint32_t hi = uint32_t(key >> 32);
    const uint32_t lo = uint32_t(key);
    const uint32_t c = (lo >> 1) * 0x5BD1E995u;
    return (hi * 0x5BD1E995u) ^ (c >> 24) ^ c;
}

PairResultCache::PairResultCache() : m_table(kMEMTAG_Navigation) {
    // Seven eighths of the slots, less one: the table's own growth point is
    // never reached.
    m_maxCount = uint32_t((uint64_t(kSlotCount) * 7 + 7) / 8) - 1;
    m_table.Reserve(m_maxCount);
}

uint64_t PairResultCache::MakeKey(const vec3& a, const vec3& b) {
    int64_t qa[3];
    int64_t qb[3];
    if (!Quantise(a, qa) || !Quantise(b, qb))
        return kInvalidKey;
    // The lexicographically smaller cell becomes the base, so swapping the points changes nothing.
    // For x of 10 and -10 the cells are 3 and -3: base -3 is stored as 4093, offset 6 as 134.
    const int64_t* base = LexLess(qb, qa) ? qb : qa;
    const int64_t* other = base == qa ? qb : qa;
    uint64_t key = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t biased = base[axis] + kBaseBias;
        const int64_t offset = other[axis] - base[axis] + kOffsetBias;
        if (biased < 0 || biased > kBaseLimit || offset < 0 || offset > kOffsetLimit)
            return kInvalidKey;
        key |= uint64_t(biased) << (51 - 13 * axis);
        key |= uint64_t(offset) << (17 - 8 * axis);
    }
    return key;
}

int32_t PairResultCache::Lookup(const vec3& a, const vec3& b) const {
    const uint64_t key = MakeKey(a, b);
    if (key == kInvalidKey)
        return -1;
    const uint8_t* answer = m_table.Find(key);
    return answer != nullptr ? int32_t(*answer) : -1;
}

bool PairResultCache::Store(uint64_t key) {
    // Refuses 0 as well as 1. MakeKey yields no valid 0, because the x offset is at least 0 and so
    // sets bit 24.
    if ((key | 1) == kInvalidKey)
        return false;
    return m_table.Set(key & ~uint64_t(1), uint8_t(key & 1));
}

void PairResultCache::Prune(EntityWorld& world) {
    if (m_table.Count() < m_maxCount)
        return;
    RandomGenerator& random = world.Random();
    // Both draws come before the early return below, so the generator advances equally whenever
    // the cache is full.
    const uint32_t r1 = random.Next();
    const uint32_t r2 = random.Next();
    using Table = decltype(m_table);
    Table::Iterator position = m_table.begin();
    if (position == m_table.end())
        return;
    // With 8192 slots the limit is 7167, giving 0 to 4777 skips and 0 to 3582 removals. Skipping
    // wraps round the table; removal stops at the last slot.
    const uint32_t skips = uint32_t((uint64_t(r1) % (2 * uint64_t(m_maxCount))) / 3);
    for (uint32_t i = 0; i < skips; ++i) {
        ++position;
        if (position == m_table.end())
            position = m_table.begin();
    }
    const uint32_t removals = m_maxCount / 2 > 0 ? r2 % (m_maxCount / 2) : 0;
    uint32_t slot = position.Index();
    for (uint32_t removed = 0; removed < removals && slot < m_table.SlotCount(); ++removed) {
        const uint64_t key = Table::Iterator(&m_table, slot)->key;
        m_table.Remove(key);
        // A chained entry may have moved into the freed slot: it goes next.
        Table::Iterator next(&m_table, slot);
        slot = next.Index();
    }
}

}  // namespace Yx

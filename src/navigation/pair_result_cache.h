// PairResultCache: boolean answers about pairs of positions (the AI's line
// tests), so that the same question about nearby points is not asked twice.
//
// Positions are quantised to cells of three units; a pair packs into one
// 64-bit key (bits 51-63 base x, 38-50 base y, 25-37 base z, each + 4096;
// 17-24, 9-16, 1-8 the other point's cell offset, each + 128; bit 0 the
// stored answer). The key does not depend on the order of the points; 1 is
// the invalid key (out of range, or a coordinate that is NaN).
//
// The cache is bounded: its owner stores only while Count() is below
// MaxCount(), so the table never grows, and Prune, run once per rules tick,
// throws out a random run of entries drawn from the owning world's
// generator. The run depends on the table's slot order, which depends only
// on the keys and the order they went in, so every peer removes the same
// entries.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/hash_table.h"
#include "core/vec3.h"

namespace Yx {

class EntityWorld;

class PairResultCache {
public:
    static constexpr uint64_t kInvalidKey = 1;
    static constexpr uint32_t kSlotCount = 8192;

    PairResultCache();

    static uint64_t MakeKey(const vec3& a, const vec3& b);

    // -1 when the key is invalid or the pair is not stored, else the stored
    // answer (0 or 1).
    int32_t Lookup(const vec3& a, const vec3& b) const;
    // key with the answer in bit 0. True when a new entry was made; false
    // when an equal entry took the answer (or for the invalid key).
    bool Store(uint64_t key);
    // When full, removes a random run of entries; draws two values from
    // world's generator whenever it is full.
    void Prune(EntityWorld& world);

    uint32_t Count() const { return m_table.Count(); }
    uint32_t MaxCount() const { return m_maxCount; }
    uint32_t SlotCount() const { return m_table.SlotCount(); }
    // Whether the key (answer bit ignored) is stored.
    bool Contains(uint64_t key) const { return m_table.Contains(key & ~uint64_t(1)); }
    void Clear() { m_table.Clear(); }

    // The table's hash and equality: the answer bit takes no part.
    struct KeyHash {
        uint32_t operator()(uint64_t key) const;
    };
    struct KeyEqual {
        bool operator()(uint64_t a, uint64_t b) const { return (a | 1) == (b | 1); }
    };

private:
    // Key without the answer bit -> the answer.
    HashTable<uint64_t, uint8_t, KeyHash, KeyEqual> m_table;
    uint32_t m_maxCount;
};

}  // namespace Yx

// LodMap: the level of detail of every run-time sub-tile that holds
// geometry, keyed by the sub-tile's terrain-local centre, so that
// neighbours can stitch their shared edges. The engine's hash table with a
// bucket of its own, z + 1024 x + 2^20 (computed in uint32_t, where
// wrapping is defined), that keeps neighbouring sub-tiles in neighbouring
// buckets.
//
// Ownership: the terrain renderer's. Threading: render thread.
#pragma once
#include <cstdint>

#include "core/hash_table.h"
#include "core/memory_tag.h"
#include "core/pair.h"

namespace Yx {

struct LodMapBucket {
    uint32_t operator()(const Pair<int32_t>& key) const {
        return uint32_t(key.second) + uint32_t(key.first) * 1024u + (1u << 20);
    }
};

class LodMap {
public:
    // Inserts or overwrites; false when the table cannot grow.
    bool Set(int32_t x, int32_t z, uint8_t lod) { return m_table.Set(Pair<int32_t>{x, z}, lod); }
    void Remove(int32_t x, int32_t z) { m_table.Remove(Pair<int32_t>{x, z}); }
    // The entry, or null.
    const uint8_t* Find(int32_t x, int32_t z) const { return m_table.Find(Pair<int32_t>{x, z}); }
    // At least buckets buckets (a power of two).
    bool EnsureBuckets(uint32_t buckets) { return m_table.SlotCount() >= buckets || m_table.Resize(buckets); }
    uint32_t Buckets() const { return m_table.SlotCount(); }
    uint32_t Count() const { return m_table.Count(); }
    void Free() { m_table.Free(); }

private:
    HashTable<Pair<int32_t>, uint8_t, LodMapBucket> m_table{kMEMTAG_Terrain};
};

}  // namespace Yx

// The object caches' test doubles: a placement reader that hands every data
// handle the arrays of one table, and a build clock that ends each slice
// after one chunk.
#pragma once
#include <vector>

#include "render/scene/data/object_placements.h"

namespace Yx::test {

// Placement arrays held in vectors; Arrays views them.
struct PlacementTable {
    std::vector<ObjectMeshPlacement> meshes[ObjectPlacementArrays::kCategoryCount];
    std::vector<ObjectFoliagePlacement> foliage[ObjectPlacementArrays::kCategoryCount];

    ObjectPlacementArrays Arrays() const {
        ObjectPlacementArrays arrays;
        for (uint32_t c = 0; c < ObjectPlacementArrays::kCategoryCount; ++c) {
            arrays.meshes[c] = {reinterpret_cast<const uint8_t*>(meshes[c].data()),
                                meshes[c].size() * sizeof(ObjectMeshPlacement), uint32_t(meshes[c].size())};
            arrays.foliage[c] = {reinterpret_cast<const uint8_t*>(foliage[c].data()),
                                 foliage[c].size() * sizeof(ObjectFoliagePlacement), uint32_t(foliage[c].size())};
        }
        return arrays;
    }
};

inline ObjectPlacementArrays g_readerArrays;
inline bool ReadPlacementsDouble(const RsRefBase& /*data*/, ObjectPlacementArrays& out) {
    out = g_readerArrays;
    return true;
}

// Installs the reader double (answering arrays) for its lifetime.
class PlacementReaderScope {
public:
    explicit PlacementReaderScope(const ObjectPlacementArrays& arrays = {})
        : m_previous(SetObjectPlacementReader(&ReadPlacementsDouble)) {
        g_readerArrays = arrays;
    }
    ~PlacementReaderScope() {
        SetObjectPlacementReader(m_previous);
        g_readerArrays = {};
    }
    PlacementReaderScope(const PlacementReaderScope&) = delete;
    PlacementReaderScope& operator=(const PlacementReaderScope&) = delete;

private:
    ObjectPlacementReader m_previous;
};

// Moves on 0.02 s at every reading: the check before a slice's second chunk
// finds 0.04 s gone, past the 1/30 s budget.
inline double g_buildSeconds = 0.0;
inline double ChunkPerSliceClock() { return g_buildSeconds += 0.02; }
// Never moves: a build runs whole in one slice.
inline double StoppedClock() { return 0.0; }

}  // namespace Yx::test

/*
 * Reads placement records out of raw resource bytes and keeps the reader callback that supplies
 * those bytes. Callers check Fits once, then fetch records by category and index.
 */
#include "render/scene/data/object_placements.h"

#include "core/seam_registry.h"

#include <cstring>
#include <utility>

namespace Yx {

namespace {

ObjectPlacementReader g_placementReader = nullptr;

template <class T>
T ReadPlacementRecord(const ObjectPlacementSpan& span, uint32_t index) {
    T record;
    // Copied rather than cast, so the bytes need no alignment. The index is widened before
    // multiplying; mesh record 2 starts at byte 96, foliage record 2 at byte 232.
    std::memcpy(&record, span.bytes + size_t(index) * sizeof(T), sizeof(T));
    return record;
}

}  // namespace

bool ObjectPlacementArrays::Fits() const {
    // One array that claims too many records fails the whole set.
    for (uint32_t c = 0; c < kCategoryCount; ++c)
        if (!meshes[c].Fits(sizeof(ObjectMeshPlacement)) || !foliage[c].Fits(sizeof(ObjectFoliagePlacement)))
            return false;
    return true;
}

ObjectMeshPlacement ObjectPlacementArrays::Mesh(uint32_t category, uint32_t index) const {
    return ReadPlacementRecord<ObjectMeshPlacement>(meshes[category], index);
}

ObjectFoliagePlacement ObjectPlacementArrays::Foliage(uint32_t category, uint32_t index) const {
    return ReadPlacementRecord<ObjectFoliagePlacement>(foliage[category], index);
}

ObjectPlacementReader SetObjectPlacementReader(ObjectPlacementReader reader) {
    return std::exchange(g_placementReader, reader);
}
YX_SEAM("SetObjectPlacementReader", "render/scene/data", g_placementReader != nullptr);

ObjectPlacementReader GetObjectPlacementReader() { return g_placementReader; }

}  // namespace Yx

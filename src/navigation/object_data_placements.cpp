// Fills the scene graph's placement reader: the object caches read the
// meshes and trees of ObjectData through it. The records are the stored
// placements as they are (a mesh placement of 48 bytes, a foliage placement
// of 116), so the reader hands out views of the arrays, no copies.
#include <cstddef>

#include "navigation/object_data.h"
#include "render/scene/data/object_placements.h"

namespace Yx {

static_assert(sizeof(ObjectMeshRecord) == sizeof(ObjectMeshPlacement));
static_assert(offsetof(ObjectMeshRecord, meshSet) == offsetof(ObjectMeshPlacement, meshSet));
static_assert(offsetof(ObjectMeshRecord, value) == offsetof(ObjectMeshPlacement, reserved1));
static_assert(sizeof(ObjectTreeRecord) == sizeof(ObjectFoliagePlacement));
static_assert(offsetof(ObjectTreeRecord, meshSet) == offsetof(ObjectFoliagePlacement, mesh.meshSet));
static_assert(offsetof(ObjectTreeRecord, values) + sizeof(float) == offsetof(ObjectFoliagePlacement, simValues));

namespace {

template <class Record>
ObjectPlacementSpan SpanOf(const Array<Record>& records) {
    return {reinterpret_cast<const uint8_t*>(records.Data()), size_t(records.Count()) * sizeof(Record),
            records.Count()};
}

bool ReadObjectDataPlacements(const RsRefBase& data, ObjectPlacementArrays& out) {
    if (data.GetDescriptor() != &ObjectData::StaticRsDescriptor())
        return false;
    const ObjectData* object = RsRef<ObjectData>(data.Value()).GetOrLoad();
    if (object == nullptr)
        return false;
    for (uint32_t c = 0; c < ObjectPlacementArrays::kCategoryCount; ++c) {
        out.meshes[c] = SpanOf(object->meshes[c]);
        out.foliage[c] = SpanOf(object->trees[c]);
    }
    return true;
}

[[maybe_unused]] const ObjectPlacementReader g_previousPlacementReader =
    SetObjectPlacementReader(&ReadObjectDataPlacements);

}  // namespace

}  // namespace Yx

// The placements the scene graph's object caches read from an ObjectData
// resource: fifteen arrays of mesh placements, then fifteen of foliage
// placements, one per visual category. The resource itself belongs to the
// level's data; its owner fills the reader slot at start-up, and the cache
// reads every placement through the span checks here, never past the bytes
// an array has.
//
// Threading: the slot is set during static initialisation or start-up and
// read on the render thread; the spans are read-only views of a resource the
// caller keeps resident.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/rs_ref.h"

namespace Yx {

// One placed mesh (48 bytes as stored).
struct ObjectMeshPlacement {
    static constexpr uint32_t kFlag_CastsShadows = 1;

    float position[3];     // relative to the cache's origin [Units: wu]
    float orientation[4];  // quaternion x, y, z, w
    float scale;           // uniform
    uint32_t reserved0;    // carried, never interpreted here
    uint32_t flags;
    uint32_t meshSet;      // resource handle of a MeshSet
    uint32_t reserved1;    // carried, never interpreted here
};
static_assert(sizeof(ObjectMeshPlacement) == 48);
static_assert(offsetof(ObjectMeshPlacement, scale) == 28);
static_assert(offsetof(ObjectMeshPlacement, flags) == 36);
static_assert(offsetof(ObjectMeshPlacement, meshSet) == 40);

// One placed foliage mesh (116 bytes): the mesh placement, then the wind
// direction and the sway parameters in the order of FoliageSimParams.
struct ObjectFoliagePlacement {
    static constexpr uint32_t kSimValueCount = 17;

    ObjectMeshPlacement mesh;
    float simValues[kSimValueCount];
};
static_assert(sizeof(ObjectFoliagePlacement) == 116);
static_assert(offsetof(ObjectFoliagePlacement, simValues) == 48);

// A stored array: its bytes and the record count it claims.
struct ObjectPlacementSpan {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint32_t count = 0;

    // count records of stride bytes lie within size.
    bool Fits(size_t stride) const { return count == 0 || (bytes != nullptr && count <= size / stride); }
};

struct ObjectPlacementArrays {
    static constexpr uint32_t kCategoryCount = 15;

    ObjectPlacementSpan meshes[kCategoryCount];
    ObjectPlacementSpan foliage[kCategoryCount];

    // Every array's count fits its bytes.
    bool Fits() const;
    // Record index of a category's array; the caller has checked Fits and
    // the index against the count.
    ObjectMeshPlacement Mesh(uint32_t category, uint32_t index) const;
    ObjectFoliagePlacement Foliage(uint32_t category, uint32_t index) const;
};

// Fills out with the placement arrays of data, loading it when needed;
// false when data is not an ObjectData resource or cannot be loaded. The
// spans stay valid while data stays resident.
using ObjectPlacementReader = bool (*)(const RsRefBase& data, ObjectPlacementArrays& out);
// Answers the reader it replaces; without one no data has placements.
ObjectPlacementReader SetObjectPlacementReader(ObjectPlacementReader reader);
ObjectPlacementReader GetObjectPlacementReader();

}  // namespace Yx

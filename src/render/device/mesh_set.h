// MeshSet ("MshSt"): what one drawable object looks like at each level of
// detail: up to five meshes (the most detailed first), the materials and
// render flags of each level, the largest joint each skins with, whole-object
// bounds, the visual type and the texel-density constants. The authoring
// input is the list of level meshes (LODs), from which SetLODs computes
// everything from the intermediate meshes; what is saved is the computed
// result, so loading never needs the intermediate meshes.
//
// Ownership: the "MeshSet" resource type's manager makes and frees mesh
// sets; levels own their material arrays. Threading: level records are read
// on the main thread; each level's render count and last-used frame change
// only under the residency's stripe lock of the mesh set's handle, and the
// resident-level mask only on the thread that holds the device.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/shapes.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

using MeshRef = RsRef<Mesh>;

// The render-count marker: never counted since made or forgotten (counts as
// zero).
inline constexpr uint32_t kRenderCountUncounted = 0x80000000u;
// Set by the residency while the count holds one resource reference on the
// resource (cleared when its sweep drops it), so that a count that returns
// to 0 and rises again before the sweep does not take a second one.
inline constexpr uint32_t kRenderCountHoldsRow = 0x40000000u;
inline constexpr uint32_t kRenderCountMask = 0x3FFFFFFFu;
// New last-used frames lie this far behind the frame counter.
inline constexpr uint32_t kRenderFrameLag = 0x10000000u;

// One level of detail.
struct LODData : Object {
    YX_RECORD_DECLARE(LODData)
public:
    static const AttributeList& GetAttributeList();

    LODData();
    // The defaults: no mesh, no materials, uncounted, flags 0, not skinned.
    void Reset();

    MeshRef mesh;
    Array<MaterialRef> materials = Array<MaterialRef>(kMEMTAG_Mesh);
    // Outstanding level holds of the residency (bit 31: never held; bit 30:
    // the residency holds the mesh's row).
    uint32_t renderCount = kRenderCountUncounted;
    uint32_t lastUsedFrame = 0;
    // OR of Material::GetRenderFlags of the materials (11 bits).
    uint16_t flags = 0;
    // Largest joint the mesh skins with; -1 when not skinned.
    int16_t maxJoint = -1;
};

class MeshSet : public RTTIObject {
    YX_RTTI_DECLARE(MeshSet)
public:
    static constexpr uint32_t kMaxLevels = 5;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    MeshSet();

    // Computes the whole level cache from the intermediate meshes named
    // like the given meshes; the first kMaxLevels are used (the rest are
    // reported).
    void SetLODs(const Array<MeshRef>& meshes);
    // The level meshes in use.
    Array<MeshRef> GetLODs() const;
    // Stores the scale and scales the current box about its centre and the
    // sphere's radius by the largest component (applied to what is there:
    // twice scales twice).
    void SetBoundingBoxScale(const vec3& scale);
    // The camera-alpha box once set, else the bounding box.
    const Box3& CameraAlphaBoundingBox() const { return hasCameraAlphaBox ? cameraAlphaBox : boundingBox; }
    void SetCameraAlphaBoundingBox(const Box3& box);
    // Stores the low byte; a value outside the visual types is reported
    // (readers clamp with ClampVisualType).
    void SetVisualType(int32_t value);

    uint8_t visualType = 0;
    uint8_t levelCount = 0;
    uint8_t blendshapeLOD = 0;
    uint8_t maxVisibleLOD = 4;
    // Bit j while level j's mesh is loaded (the residency's update writes it).
    uint8_t residentLevels = 0;
    uint8_t hasFoliageSubsets = 0;
    uint8_t hasCameraAlphaBox = 0;
    // Set while the box came from a reader: a written box already carries
    // the scale written after it, which is then stored, not applied again.
    uint8_t boxHoldsScale = 0;
    float mipConstantUV0 = 0.0f;
    float mipConstantUV1 = 0.0f;
    Sphere boundingSphere;
    Box3 boundingBox;
    vec3 boundingBoxScale{1.0f, 1.0f, 1.0f};
    LODData levels[kMaxLevels];
    Box3 cameraAlphaBox;
};

using MeshSetRef = RsRef<MeshSet>;

// The wind-sway parameters of foliage (the foliage component's SimParams).
// The wind direction is not reflected: holders set it.
struct FoliageSimParams : Object {
    YX_RECORD_DECLARE(FoliageSimParams)
public:
    static const AttributeList& GetAttributeList();

    vec3 windDirection{0.0f, 0.0f, 0.0f};
    float windResponseMag = 0.0f;
    float branchWindResponseMag = 0.0f;
    vec2 windResponseFreq{0.0f, 0.0f};
    float branchFlutter = 0.0f;
    float leafFlutter = 0.0f;
    float branchFreq = 0.0f;
    float leafFreq = 0.0f;
    vec2 branchBendRange{0.0f, 0.0f};
    vec2 leafBendRange{0.0f, 0.0f};
    float branchWavelength = 0.0f;
    float leafWavelength = 0.0f;
};

}  // namespace Yx

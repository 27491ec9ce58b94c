/*
 * Turns a list of level meshes into the cached record that describes a drawable object. SetLODs
 * finds the intermediate mesh behind each level by name, gathers its materials, flags, joints and
 * bounds, and finally applies the stored scale. The attribute lists expose that cache, so a reader
 * can restore the fields without computing them again. Box and scale depend on each other:
 * boxHoldsScale tells the scale's setter whether the current box already includes it.
 */
#include "render/device/mesh_set.h"

#include <algorithm>
#include <atomic>
#include <cfloat>

#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/mesh_munger.h"
#include "render/device/visual_type_value.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kMeshSetObjectSize = 248;
constexpr uint32_t kMeshSetVersion = 8;

// The exchange returns the previous value, so exactly one caller prints even when several threads
// arrive together. Each call site passes its own flag, and the format must take a single integer.
void ReportOnce(std::atomic<bool>& reported, const char* format, int32_t value) {
    if (!reported.exchange(true, std::memory_order_relaxed))
        Trace::Printf(TT_Render, TL_Warning, format, value);
}

}  // namespace

YX_RECORD_DEFINE(LODData)
YX_RTTI_DEFINE(MeshSet, RTTIObject)
YX_RECORD_DEFINE(FoliageSimParams)

LODData::LODData() { Reset(); }

void LODData::Reset() {
    mesh = MeshRef();
    materials.Clear();
    renderCount = kRenderCountUncounted;
    // Unsigned subtraction wraps, which keeps the distance right near the start: at frame 0 the
    // value becomes 0xF0000000, still 0x10000000 frames behind.
    lastUsedFrame = TextureResidencyFrame() - kRenderFrameLag;
    flags = 0;
    maxJoint = -1;
}

const AttributeList& LODData::GetAttributeList() {
    static AttributeListHolder holder;
    // The render count and last-used frame are left out because they are run-time state; a level
    // filled through these attributes keeps the values Reset gave them.
    return holder.Get<LODData, Object>([](AttributeDeclarer<LODData>& d) {
        d.Member("Mesh", &LODData::mesh);
        d.Member("Materials", &LODData::materials);
        d.Member("Flags", &LODData::flags);
        d.Member("MaxJoint", &LODData::maxJoint);
    });
}

MeshSet::MeshSet() = default;

void MeshSet::SetVisualType(int32_t value) {
    visualType = uint8_t(value);
    // The check uses the full value, not the stored byte: 256 is stored as 0, which would hide the
    // bad input.
    if (!IsValidVisualType(value)) {
        static std::atomic<bool> reported{false};
        ReportOnce(reported, "MeshSet VisualType %d is not a visual type; drawn as the default type", value);
    }
}

void MeshSet::SetCameraAlphaBoundingBox(const Box3& box) {
    cameraAlphaBox = box;
    hasCameraAlphaBox = 1;
}

void MeshSet::SetBoundingBoxScale(const vec3& scale) {
    boundingBoxScale = scale;
    // Centre and half extents are taken before the box is replaced. A side from 0 to 4 scaled by
    // 0.5 has centre 2 and half extent 2, and becomes 1 to 3.
    const vec3 centre = boundingBox.Centre();
    const vec3 half = boundingBox.HalfExtents();
    const vec3 scaled{half.x * scale.x, half.y * scale.y, half.z * scale.z};
    boundingBox = Box3(centre - scaled, centre + scaled);
    // A sphere cannot stretch along one axis, so it follows the largest component: a scale of (1,
    // 2, 1) doubles the radius. Its centre stays where it is.
    boundingSphere.radius *= std::max({scale.x, scale.y, scale.z});
}

Array<MeshRef> MeshSet::GetLODs() const {
    Array<MeshRef> meshes;
    // levelCount is also set through an attribute and so may hold a larger number; the second test
    // keeps the loop inside the array.
    for (uint32_t i = 0; i < levelCount && i < kMaxLevels; ++i)
        meshes.PushBack(levels[i].mesh);
    return meshes;
}

void MeshSet::SetLODs(const Array<MeshRef>& meshes) {
    // All five levels are cleared, not just those about to be filled, so a shorter list leaves no
    // old meshes or materials behind.
    for (LODData& level : levels)
        level.Reset();
    uint32_t count = meshes.Count();
    if (count > kMaxLevels) {
        static std::atomic<bool> reported{false};
        ReportOnce(reported, "MeshSet LODs: %d meshes given; the first five are used", int32_t(count));
        count = kMaxLevels;
    }
    // Counts the positions given, including any skipped below, so a level keeps its index in the
    // input. With three meshes and an invalid second one the count is 3 and level 1 keeps its
    // defaults.
    levelCount = uint8_t(count);
    blendshapeLOD = 0;
    // FLT_MAX is the neutral start for the minimum taken over the subsets below.
    mipConstantUV0 = mipConstantUV1 = FLT_MAX;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        const MeshRef& handle = meshes[i];
        if (!handle.IsValid())
            continue;
        // The drawable mesh and its intermediate mesh are separate resource types linked only by
        // having the same name. A handle without a name gives a null source, and the level is
        // skipped.
        const char* name = handle.GetName();
        const RsRef<MeshMunger> source =
            name != nullptr && name[0] != '\0' ? RsRef<MeshMunger>::Resolve(name) : RsRef<MeshMunger>();
        const MeshMunger* munger = source.Get();
        if (munger == nullptr)
            continue;

        Box3 box;
        Sphere sphere;
        munger->ComputeBounds(box, sphere);
        if (first) {
            boundingBox = box;
            boundingSphere = sphere;
        } else {
            // The box grows to the union of the levels, so it holds whichever level is drawn.
            boundingBox = Box3(vec3::Min(boundingBox.min, box.min), vec3::Max(boundingBox.max, box.max));
            const float apart = (sphere.centre - boundingSphere.centre).Length();
            boundingSphere.radius = std::max({boundingSphere.radius, sphere.radius, apart});
        }

        LODData& level = levels[i];
        level.mesh = handle;
        // The intermediate mesh holds untyped handles; their values are rewrapped as material
        // references in the same order, which keeps the slot numbering.
        for (const RsRefBase& material : munger->materials)
            level.materials.PushBack(MaterialRef(material.Value()));
        level.flags = 0;
        // One material is enough to set a flag for the whole level: flags 0x1 and 0x4 combine to
        // 0x5.
        for (const MaterialRef& material : level.materials)
            level.flags |= Material::GetRenderFlags(material.Get());
        // The narrowing loses nothing, as GetMaxJoint returns -1 to 255.
        level.maxJoint = int16_t(munger->GetMaxJoint());

        for (const MeshMunger::Subset* subset : munger->subsets) {
            if (subset->foliage != 0)
                hasFoliageSubsets = 1;
            // Ends as the highest level index with blend shapes: shapes on levels 0 and 2 give 2.
            // The value 0 can mean either level 0 or no shapes at all.
            if (!subset->blendShapes.IsEmpty())
                blendshapeLOD = std::max<uint8_t>(blendshapeLOD, uint8_t(i));
            // The texture density comes from the first level that resolved, taking the smallest
            // value over its subsets: 0.25 and 0.1 give 0.1. A subset without usable UVs reports
            // FLT_MAX and so does not affect the minimum.
            if (first) {
                float uv0 = FLT_MAX;
                float uv1 = FLT_MAX;
                subset->ComputeMipConstants(uv0, uv1);
                mipConstantUV0 = std::min(mipConstantUV0, uv0);
                mipConstantUV1 = std::min(mipConstantUV1, uv1);
            }
        }
        // Reached only when a source was found, so the first level here means the first resolved
        // one, not index 0.
        first = false;
    }
    // The box now comes from unscaled geometry, so the flag is cleared and the stored scale is
    // applied to it.
    boxHoldsScale = 0;
    SetBoundingBoxScale(boundingBoxScale);
}

const AttributeList& MeshSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MeshSet, RTTIObject>([](AttributeDeclarer<MeshSet>& d) {
        // Setting goes through SetVisualType, so a bad value from a reader is reported like one
        // from code.
        d.Accessor<VisualType>(
            "VisualType", [](const MeshSet& m) { return VisualType(m.visualType); },
            [](MeshSet& m, const VisualType& v) { m.SetVisualType(int32_t(v)); });
        d.Member("MaxVisibleLOD", &MeshSet::maxVisibleLOD);
        // The setter recomputes the whole cache through SetLODs. With the write flag cleared, the
        // result is carried by the cache attributes declared after it.
        d.Accessor<Array<MeshRef>>(
             "LODs", [](const MeshSet& m) { return m.GetLODs(); },
             [](MeshSet& m, const Array<MeshRef>& meshes) { m.SetLODs(meshes); })
            .ClearFlags(kATTR_Write);
        d.FixedArray("_NonMagicalLODCache", &MeshSet::levels);
        d.Member("_NonMagicalLODCacheSize", &MeshSet::levelCount);
        d.Member("HasFoliageSubsets", &MeshSet::hasFoliageSubsets);
        d.Member("BlendshapeLOD", &MeshSet::blendshapeLOD);
        // Must stay ahead of BoundingBoxScale: the setter marks the box as already scaled, and the
        // scale's setter relies on that mark.
        d.Accessor<Box3>(
            "BoundingBox", [](const MeshSet& m) { return m.boundingBox; },
            [](MeshSet& m, const Box3& box) {
                m.boundingBox = box;
                m.boxHoldsScale = 1;
            });
        d.Member("BoundingSphere", &MeshSet::boundingSphere);
        d.Member("MipConstantUV0", &MeshSet::mipConstantUV0);
        // The same float under its second name (an accessor: one member
        // attribute per bytes).
        d.Accessor<float>(
            "_MipConstantUV1", [](const MeshSet& m) { return m.mipConstantUV0; },
            [](MeshSet& m, const float& v) { m.mipConstantUV0 = v; });
        d.Accessor<vec3>(
            "BoundingBoxScale", [](const MeshSet& m) { return m.boundingBoxScale; },
            [](MeshSet& m, const vec3& v) {
                // With a read box of 1 to 3 and a scale of 0.5, the scale is only stored; applying
                // it again would shrink the box to 1.5 to 2.5. Without a read box the scale is
                // applied at once.
                if (m.boxHoldsScale != 0)
                    m.boundingBoxScale = v;
                else
                    m.SetBoundingBoxScale(v);
            });
        // The getter falls back to the bounding box, while the setter marks the camera box as set,
        // after which it no longer follows changes to the bounding box.
        d.Accessor<Box3>(
            "CameraAlphaBoundingBox", [](const MeshSet& m) { return m.CameraAlphaBoundingBox(); },
            [](MeshSet& m, const Box3& box) { m.SetCameraAlphaBoundingBox(box); });
    });
}

Rs_Descriptor& MeshSet::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"MeshSet",          "MshSt",           "Describes a set of meshes.",
                                    kMeshSetObjectSize, kRsCategoryRender, 0,
                                    kMeshSetVersion,    kRsKindTextRecord, &RsRecordManager<MeshSet>(kMEMTAG_Mesh)};
    static Rs_Descriptor& registered = RsTextRecord<MeshSet>::Register(descriptor);
    return registered;
}

// Forces registration at startup; otherwise the type would be unknown until something first asked
// for its descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_meshSetDescriptor = MeshSet::StaticRsDescriptor();

const AttributeList& FoliageSimParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FoliageSimParams, Object>([](AttributeDeclarer<FoliageSimParams>& d) {
        using F = FoliageSimParams;
        // Attributes bind a name to a member pointer, so their order need not follow the struct,
        // where branchWindResponseMag stands before windResponseFreq.
        d.Member("WindResponseMag", &F::windResponseMag);
        d.Member("WindResponseFreq", &F::windResponseFreq);
        d.Member("BranchFreq", &F::branchFreq);
        d.Member("LeafFreq", &F::leafFreq);
        d.Member("BranchWindResponseMag", &F::branchWindResponseMag);
        d.Member("BranchFlutter", &F::branchFlutter);
        d.Member("LeafFlutter", &F::leafFlutter);
        d.Member("BranchBendRange", &F::branchBendRange);
        d.Member("LeafBendRange", &F::leafBendRange);
        d.Member("BranchWavelength", &F::branchWavelength);
        d.Member("LeafWavelength", &F::leafWavelength);
    });
}

}  // namespace Yx

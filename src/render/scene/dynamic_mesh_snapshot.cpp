// The dynamic mesh snapshot: a render-mesh component's mesh with its
// skeleton's skinning, its blend shapes and its per-instance modifiers.
#include <algorithm>
#include <climits>
#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "animation/skinning_block.h"
#include "object/entity/entity.h"
#include "render/device/mesh.h"
#include "render/device/render_context.h"
#include "render/device/shader_var.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/co_render_foliage.h"
#include "render/scene/frame_arena.h"
#include "render/scene/material_list.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_mesh_hooks.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

// Below this a blend-shape weight leaves a part as it is.
constexpr float kMinBlendShapeWeight = 0.001f;

// Skinning blocks come from the frame's arena.
class ArenaSkinningAllocator final : public SkinningFrameAllocator {
public:
    // Keeps a reference, so the arena must outlive the allocator. The allocator itself can be a
    // local: the blocks it hands out belong to the arena.
    explicit ArenaSkinningAllocator(FrameArena& arena) : m_arena(arena) {}
    void* Allocate(size_t bytes) override { return m_arena.Place(bytes); }

private:
    FrameArena& m_arena;
};

bool HasBlendShapes(const Mesh& data) {
    return std::any_of(data.subsets.begin(), data.subsets.end(),
                       [](const MeshSubset* subset) { return !subset->blendShapeWeights.IsEmpty(); });
}

// The lower of two levels, none (-1) counting as above every level.
int32_t LowerLevel(int32_t a, int32_t b) {
    // For example (-1, 2) gives 2 and (3, 1) gives 1; -1 comes back only when both are none.
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

}  // namespace

bool IsAttachedSkeleton(const CoSkeleton& skeleton) { return skeleton.GetSkeletonParent() != nullptr; }

// Settles the level first, then builds the drawable for whatever mesh the instance can show, and
// last tells the skeleton how much detail is needed.
void DynamicMeshSnapshot::Prepare(SceneFrame& frame, const vec3&, TaskDispatcher* batch, FrameArena& arena) {
    owner = &frame;
    if (component == nullptr)
        return;
    CoRenderMesh& source = *component;
    MeshInstance& instance = source.GetMeshInstance();
    int32_t wanted = level;
    // With nothing drawn or requested yet, a level that is already loaded is taken if it is at
    // most one step coarser. Wanting 1, a ready 2 is used, but a ready 3 is not and 1 is
    // requested.
    if (instance.drawn == 0 && instance.RequestedLevel() < 0) {
        const int32_t ready = instance.FindReadyLOD(wanted);
        if (ready >= 0 && ready <= wanted + 1)
            wanted = ready;
    }
    if (wanted != instance.RequestedLevel())
        instance.RequestLevel(wanted);
    const MaterialList* requested = instance.RequestedMaterials();
    // Both the mesh and its materials must be ready before the requested level is applied; until
    // then the call is skipped, and a later frame tries again.
    if (instance.RequestedMesh().GetIfResident() != nullptr && requested != nullptr && requested->IsReady())
        instance.ApplyLevelIfChanged();

    if (BeginMesh(frame, instance)) {
        if (source.IsA(CoRenderFoliage::StaticType()))
            BuildSwayBlock(static_cast<const CoRenderFoliage&>(source).params, frame, arena);
        if (const Mesh* data = mesh.GetIfResident())
            StartSkinning(frame, batch, *data);
        staticLightsOnly = source.litByStaticOnlyLights ? 1 : 0;
        FinishMesh(frame, instance, kFlag_DynamicMesh);
        // The instance colour and the component's factor multiply per channel, so 0.5 and 0.8 give
        // 0.4, and specular takes the same tint. Without the colour flag this block leaves the
        // modifiers alone.
        if (colour != 0) {
            modifiers.diffuse = vec3{source.instanceColour[0] * source.colourFactor[0],
                                     source.instanceColour[1] * source.colourFactor[1],
                                     source.instanceColour[2] * source.colourFactor[2]};
            modifiers.specular = modifiers.diffuse;
            modifiers.incandescenceOffset = source.instanceBias;
            modifiers.transparency = fade;
            modifiers.passOverrideMask = fade < 1.0f ? 0xFFFFFFFFu : 0u;
            modifiers.layerStrength = source.instanceScalar;
            for (uint32_t i = 0; i < 8; ++i)
                modifiers.customOffsets[i] = source.extraScalars[i];
        }
    }
    // Also when nothing is drawn: the skeleton follows the mesh's level.
    // (None on both counts: the skeleton's coarsest level.)
    const int32_t drawn = LowerLevel(instance.CurrentLevel(), instance.RequestedLevel());
    // The finer of the two levels counts: with 2 current and 1 requested the skeleton is asked for
    // 1, so its joints are there when the finer mesh arrives.
    source.RequestSkeletonDetail(drawn < 0 ? INT32_MAX : drawn);
}

// Asks the pose for the level's skinning matrices, then sets aside arena room for blend shapes if
// the mesh has them. Each early return leaves out only what has not been set up by then, so a mesh
// may be skinned without shapes.
void DynamicMeshSnapshot::StartSkinning(SceneFrame& frame, TaskDispatcher* batch, const Mesh& data) {
    CoSkeleton* skeleton = component->SkeletonComponent();
    const MeshInstance& instance = component->GetMeshInstance();
    const MeshSet* set = instance.LoadedMeshSet();
    // The range checks on level must stay ahead of the levels[level] access. A negative maxJoint
    // means the level uses no joint, so there is nothing to skin.
    if (skeleton == nullptr || set == nullptr || (instance.flags & MeshInstance::kFlag_Skinned) == 0 || level < 0 ||
        level >= int32_t(set->levelCount) || set->levels[level].maxJoint < 0)
        return;
    // An attached skeleton skins from its root's pose.
    CoSkeleton* root = IsAttachedSkeleton(*skeleton) ? skeleton->GetRootComponent() : skeleton;
    Skeleton* pose = root != nullptr ? root->GetSkeleton() : nullptr;
    if (pose == nullptr)
        return;
    if (const auto jointsOf = GetRenderMeshHooks().simulationJoints;
        jointsOf != nullptr && root->GetEntity() != nullptr) {
        const SimulationChain* chains = nullptr;
        uint32_t count = 0;
        // When the hook answers false its outputs are reset, so chains set on the pose earlier are
        // removed below rather than kept.
        if (!jointsOf(*root->GetEntity(), chains, count)) {
            chains = nullptr;
            count = 0;
        }
        // Written only on a change: meshes sharing a skeleton ask alike, and
        // an earlier mesh's job may be reading them.
        if (pose->SimulationChains() != chains || pose->SimulationChainCount() != count)
            pose->SetSimulationChains(chains, count);
    }
    ReservedArena* arena = frame.Arena();
    if (arena == nullptr)
        return;
    ArenaSkinningAllocator allocator(*arena);
    // maxJoint is an index, so a highest joint of 41 needs 42 matrices.
    const uint32_t joints = uint32_t(set->levels[level].maxJoint) + 1;
    // The 64-bit frame number is passed as its low and high halves: 4294967301 becomes 5 and 1.
    skinning =
        pose->GetSkinningMatrices(uint32_t(frame.number), uint32_t(frame.number >> 32), joints, allocator, batch);
    if (skinning == nullptr || !HasBlendShapes(data))
        return;
    // Weights and room for the slices now: the finalize step runs on the
    // render thread and only fills them.
    const uint32_t channels = pose->ChannelCount();
    const uint32_t parts = data.subsets.Count();
    // If any of the three is missing, or the pose has no channels, only the shapes are dropped;
    // the skinning set above stays.
    auto* copy = frame.Place<BlendShapeCopy>();
    auto* weights = channels > 0 ? static_cast<float*>(arena->Place(channels * sizeof(float))) : nullptr;
    auto* slices = static_cast<RingSlice*>(arena->Place(parts * sizeof(RingSlice)));
    if (copy == nullptr || weights == nullptr || slices == nullptr)
        return;
    // Copied out of the pose, so Finalize reads this frame's weights without touching the skeleton
    // from the render thread.
    std::copy_n(pose->ChannelValues(), channels, weights);
    copy->weights = weights;
    copy->weightCount = channels;
    copy->slices = slices;
    // Finalize writes at most one slice per part, so one entry for each part is enough.
    copy->sliceCapacity = parts;
    blendShapes = copy;
    // Queued only once the copy is complete, since Finalize relies on its weights and slices.
    frame.earlyFinalize.PushBack(this);
}

uint32_t DynamicMeshSnapshot::JointsUsed(const Mesh& data) {
    // Starting at -1 makes a mesh without joints answer 0; parts with highest joints 3 and 17
    // answer 18.
    int32_t highest = -1;
    for (const MeshSubset* subset : data.subsets)
        highest = std::max<int32_t>(highest, subset->maxJoint);
    return uint32_t(highest + 1);
}

// Gives each part with an active shape its own copy of its first vertex stream in the frame's
// dynamic buffer and records where it lies. Parts passed over get no slice and keep their own
// vertices.
void DynamicMeshSnapshot::Finalize(SceneFrame& frame, TaskDispatcher*) {
    const Mesh* data = mesh.GetIfResident();
    if (data == nullptr || blendShapes == nullptr)
        return;
    BlendShapeCopy& copy = *blendShapes;
    for (uint32_t part = 0; part < data->subsets.Count() && copy.sliceCount < copy.sliceCapacity; ++part) {
        const MeshSubset& subset = *data->subsets[part];
        float largest = 0.0f;
        // Indices beyond the copied channels are ignored, as mesh and skeleton may disagree on the
        // count. Magnitude decides, so a weight of -0.5 counts as much as 0.5.
        for (const uint16_t index : subset.blendShapeWeights)
            if (index < copy.weightCount)
                largest = std::max(largest, std::fabs(copy.weights[index]));
        if (largest <= kMinBlendShapeWeight || subset.streams.IsEmpty())
            continue;
        VertexBufferRecord& vertices = *subset.streams[0];
        const uint32_t stride = vertices.Stride();
        uint32_t offset = 0;
        // No room: the part draws without its shapes.
        VertexBufferRecord* buffer = frame.AllocDynamicVertices(subset.vertexCount * stride, stride, offset);
        // A draw record holds a single instance buffer, so every slice must lie in the same one; a
        // part given room in another buffer is left out.
        if (buffer == nullptr || (copy.ring != nullptr && copy.ring != buffer))
            continue;
        uint32_t start = 0;
        // The copy is addressed in vertices, not bytes: offset 640 at stride 32 is vertex 20.
        if (!VertexOffsetFromBytes(offset, stride, start) || !buffer->CopyVerticesFrom(start, vertices))
            continue;
        // Set only after a successful copy, so a non-null ring means there is at least one slice.
        copy.ring = buffer;
        copy.slices[copy.sliceCount++] = RingSlice{part, offset};
    }
}

// The record ends up pointing into offsets, so the caller must own that array and keep it alive
// until its draw call returns.
void DynamicMeshSnapshot::AddSkinningAndRing(MeshDrawRecord& record, Array<SubsetVertexOffset>& offsets) const {
    if (skinning != nullptr) {
        record.joints = &skinning->matrices[0].m[0][0];
        record.jointCount = skinning->count;
    }
    if (blendShapes == nullptr || blendShapes->ring == nullptr)
        return;
    const Mesh* data = mesh.GetIfResident();
    const VertexBufferRecord* ring = blendShapes->ring;
    for (uint32_t i = 0; i < blendShapes->sliceCount; ++i) {
        const RingSlice& slice = blendShapes->slices[i];
        // The ring hands out stride-aligned offsets; one that is not would
        // draw from the wrong vertex and is left out (reported).
        SubsetVertexOffset entry{slice.part, 0};
        if (data != nullptr && slice.part < data->subsets.Count() && !data->subsets[slice.part]->streams.IsEmpty() &&
            VertexOffsetFromBytes(slice.byteOffset, ring->Stride(), entry.vertexOffset))
            offsets.PushBack(entry);
    }
    // With no usable slice the record gets no instance buffer, and the parts draw from their own
    // streams.
    if (offsets.IsEmpty())
        return;
    record.instanceBuffer = ring;
    // Taken after the last PushBack, because growth could move the array's storage.
    record.vertexOffsets = offsets.Data();
    record.vertexOffsetCount = offsets.Count();
}

bool DynamicMeshSnapshot::DrawColour(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const {
    // Refuses to draw when the block is shorter than the mesh needs, say 20 matrices for 42
    // joints, since the vertices would refer to joints past its end.
    if (skinning != nullptr && skinning->count < JointsUsed(data))
        return false;
    FillColourRecord(params, context);
    params.depthParam = scale;
    params.modifiers = &modifiers;
    constexpr uint32_t kInlineOffsets = 5;
    SubsetVertexOffset inlineOffsets[kInlineOffsets];
    Array<SubsetVertexOffset> offsets(inlineOffsets, kInlineOffsets, kMEMTAG_SceneGraph);
    AddSkinningAndRing(params, offsets);
    SetFoliageConstants(params, context);
    DrawMesh(params, context, data);
    NoteDrawn(data, true);
    return true;
}

bool DynamicMeshSnapshot::DrawShadowDepth(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const {
    // Applies the same joint check as the colour draw, after asking whether this mesh casts depth
    // at all.
    if (!CastsDepth(params) || (skinning != nullptr && skinning->count < JointsUsed(data)))
        return false;
    params.modelMatrix = &drawMatrix.m[0][0];
    params.depthParam = scale;
    params.flagA = colour;
    params.flagB = castsShadow;
    params.materials = materials.Data();
    params.materialCount = materials.Count();
    params.modifiers = &modifiers;
    constexpr uint32_t kInlineOffsets = 5;
    SubsetVertexOffset inlineOffsets[kInlineOffsets];
    // Starts on stack storage for five entries and is declared here, not in the helper, so that
    // the pointer in params is still valid in DrawMeshDepth.
    Array<SubsetVertexOffset> offsets(inlineOffsets, kInlineOffsets, kMEMTAG_SceneGraph);
    AddSkinningAndRing(params, offsets);
    SetFoliageConstants(params, context);
    DrawMeshDepth(data, context, params);
    NoteDrawn(data, false);
    return true;
}

bool DynamicMeshSnapshot::DrawCombined(const MeshDrawRecord& params, RenderContext& context, const Mesh& data) const {
    return Combined(*this, params, context, data);
}

bool DynamicMeshSnapshot::Draw(RenderContext& context) { return DrawResident(*this, context); }

bool DynamicMeshSnapshot::DrawDepth(RenderContext& context) { return DrawResidentDepth(*this, context); }

}  // namespace Yx

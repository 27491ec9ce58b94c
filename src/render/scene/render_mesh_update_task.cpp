/*
 * Sorts a batch of meshes by visibility in two stages. Execute packs the in-view bit, the caster
 * bit and the detail level of each mesh into one byte, and Complete unpacks the bytes for the
 * frame's culling. Both stages use view B, and the codes are the only data passed between them, so
 * Execute must finish before Complete.
 */
#include "render/scene/render_mesh_update_task.h"

#include <algorithm>

#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "render/device/visual_type_value.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_culling.h"

namespace Yx {

// The pointer array is kept, not copied, so it must outlive the task. A count above 32 is cut to
// 32 and the meshes beyond it are not handled here.
RenderMeshUpdateTask::RenderMeshUpdateTask(Component* const* meshes, SceneFrame& frame, uint32_t count)
    : m_frame(&frame), m_meshes(meshes), m_count(count < kBatch ? count : kBatch) {}

uint8_t RenderMeshUpdateTask::ComputeCode(const SceneFrame& frame, const CoRenderMesh& mesh) {
    const MeshInstance& instance = mesh.GetMeshInstance();
    // With no includers the test is skipped and no mesh is rejected.
    if (frame.includerCount > 0 && !OverlapsAnyBox(instance.worldBox, frame.includerBoxes, frame.includerCount))
        return kCode_Rejected;
    const SceneView& view = frame.viewB;
    const vec3 lightDirection = frame.settings.sunDirection * -1.0f;
    // The bounding sphere swept away from the sun by shadowReach, which covers the space the
    // shadow can fall in.
    const Capsule capsule{instance.worldSphereCentre,
                          instance.worldSphereCentre + lightDirection * instance.shadowReach,
                          instance.worldSphereRadius};
    const CoRenderMesh* source = &mesh;
    // A mesh with this flag takes its distance, size and frustum box from its root, so the parts
    // of one object switch level and leave the view together. Without a root it uses its own.
    if ((instance.flags & MeshInstance::kFlag_ParentDistance) != 0)
        if (const CoRenderMesh* root = mesh.FindRootRenderMesh())
            source = root;
    const MeshInstance& sourceInstance = source->GetMeshInstance();
    const float distance = (sourceInstance.worldSphereCentre - view.position).Length();
    const float size = MeshCulling::ScreenSize(distance, sourceInstance.worldSphereRadius, view.inverseHalfDiagonal);

    const Array<OccluderVolume>& occluders = frame.occluderPlanes;
    const Array<OccluderVolume>& casterOccluders = frame.shadowOccluderPlanes;
    // The frustum test uses the source's box, but occlusion uses the mesh's own.
    const bool inView = mesh.IsActive() && source->IsActive() &&
                        (sourceInstance.flags & MeshInstance::kFlag_BoundsValid) != 0 &&
                        view.worldFrustum.IntersectsBox(sourceInstance.worldBox) &&
                        !IsBoxOccluded(occluders.Data(), instance.worldBox, occluders.Count());
    // Independent of inView: a mesh outside the frustum still casts when its swept capsule reaches
    // into it.
    const bool caster = (instance.flags & MeshInstance::kFlag_ShadowThisFrame) != 0 &&
                        view.worldFrustum.IntersectsCapsule(capsule.start, capsule.end, capsule.radius) &&
                        !IsCapsuleOccluded(occluders.Data(), capsule, occluders.Count()) &&
                        !IsBoxOccluded(casterOccluders.Data(), instance.worldBox, casterOccluders.Count());
    const int32_t level =
        MeshCulling::SelectLevelNoHysteresis(instance.visualType, FixedPointKey(size), FixedPointKey(distance));
    // Level 3, casting and in view, gives 3 * 16 + 2 + 1 = 51, and 51 / 16 gives back 3. Bit 2
    // stays clear here, so no result equals kCode_Rejected.
    return uint8_t(level * 16 + (caster ? kCode_Caster : 0) + (inView ? kCode_InView : 0));
}

void RenderMeshUpdateTask::Execute() {
    for (uint32_t i = 0; i < m_count; ++i)
        m_codes[i] = ComputeCode(*m_frame, *static_cast<const CoRenderMesh*>(m_meshes[i]));
}

namespace {

// A mesh left undrawn lowers its skeleton to the coarsest level its mesh set
// has.
void LowerSkeletonDetail(CoRenderMesh& mesh) {
    const MeshSet* set = mesh.GetMeshInstance().LoadedMeshSet();
    // Levels count from 0, so a set of 4 is asked for level 3; a set with one level has nothing
    // coarser.
    if (set != nullptr && set->levelCount > 1)
        mesh.RequestSkeletonDetail(int32_t(set->levelCount) - 1);
}

}  // namespace

void RenderMeshUpdateTask::Complete(TaskDispatcher*) {
    for (uint32_t i = 0; i < m_count; ++i) {
        auto& mesh = *static_cast<CoRenderMesh*>(m_meshes[i]);
        const uint8_t code = m_codes[i];
        // Every visual type is drawn: no per-type draw switch exists.
        const DynamicMeshSnapshot* snapshot =
            m_frame->CullMeshInstance(mesh, code == kCode_Rejected, (code & kCode_InView) != 0,
                                      (code & kCode_Caster) != 0, code / 16, m_frame->viewB);
        // An undrawn mesh keeps its skeleton detail only if it has a full-detail request and the
        // frame's fullDetailCount is above 0.
        if (snapshot == nullptr && (mesh.fullDetailRequest == 0 || m_frame->settings.options.fullDetailCount <= 0))
            LowerSkeletonDetail(mesh);
    }
}

}  // namespace Yx

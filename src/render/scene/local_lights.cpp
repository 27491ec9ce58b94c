#include "render/scene/local_lights.h"

#include <algorithm>

#include "core/memory_tag.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/light_records.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

namespace {

constexpr uint32_t kMaxObjectPointLights = 4;
constexpr uint32_t kInlineCandidates = 32;

// Axis by axis, leaving as soon as the partial distance passes the radius;
// a light exactly at its radius reaches the box.
bool ReachesBox(const PointLightRecord& light, const Box3& box) {
    const float r2 = light.radius * light.radius;
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = (&light.position.x)[axis];
        const float d = std::max(0.0f, (&box.min.x)[axis] - c) + std::max(0.0f, c - (&box.max.x)[axis]);
        sum += d * d;
        if (!(sum <= r2))
            return false;
    }
    return true;
}

// Keeps slots ascending by (priority, key): a light goes before the first
// kept one of a higher priority, or of its priority with a key equal or
// larger (so of two equal lights the later comes first); a fifth falls out.
void InsertByPriority(const PointLightRecord** slots, uint32_t& count, const PointLightRecord* light) {
    uint32_t at = 0;
    while (at < count && (slots[at]->priority < light->priority ||
                          (slots[at]->priority == light->priority && slots[at]->distanceKey < light->distanceKey)))
        ++at;
    if (at == kMaxObjectPointLights)
        return;
    const uint32_t last = count < kMaxObjectPointLights ? count : kMaxObjectPointLights - 1;
    for (uint32_t i = last; i > at; --i)
        slots[i] = slots[i - 1];
    slots[at] = light;
    if (count < kMaxObjectPointLights)
        ++count;
}

// A world coordinate in the tree's fixed point, clamped (NaN: the largest
// value), so that a broken box queries an edge of the tree, never converts
// out of range.
int32_t TreeFixed(float world, float origin) {
    return TruncateToKey32((double(world) - double(origin)) * kFixedPointOne);
}

}  // namespace

LocalLightGrid::LocalLightGrid(float originX, float originZ)
    : tree(originX, originZ, kSize, kDepth, kMEMTAG_SceneGraph) {}

uint32_t SelectObjectLights(const LocalLightGrid* grid, const PointLightRecord* pointLights,
                            uint32_t projectedCount, RenderSnapshot& snapshot,
                            const ProjectedLightRecord* projectedLights) {
    const uint32_t flags = snapshot.flags;
    const bool blended = (flags & kFlag_SortBlended) != 0;
    if ((flags & RenderSnapshot::kFlag_Colour) == 0 ||
        (!blended && (flags & RenderSnapshot::kFlag_LightsEveryPass) == 0)) {
        snapshot.flags &= ~uint32_t(RenderSnapshot::kFlag_Colour);
        return (flags & RenderSnapshot::kFlag_LocalLights) != 0 ? 1 : 0;
    }
    snapshot.flags &= ~uint32_t(RenderSnapshot::kFlag_Colour);
    const bool staticMesh = (flags & RenderSnapshot::kFlag_StaticMesh) != 0;
    const Box3& box = snapshot.bounds;
    const PointLightRecord* slots[kMaxObjectPointLights] = {};
    uint32_t count = 0;
    if (grid != nullptr && pointLights != nullptr) {
        const QuadTree& tree = grid->tree;
        // Most boxes meet few lights: the first ones land on the stack.
        uint32_t inlineCandidates[kInlineCandidates];
        Array<uint32_t> candidates(inlineCandidates, kInlineCandidates, kMEMTAG_SceneGraph);
        const float x = tree.GetOriginX();
        const float z = tree.GetOriginZ();
        tree.QueryBox(TreeFixed(box.min.x, x), TreeFixed(box.min.z, z), TreeFixed(box.max.x, x),
                      TreeFixed(box.max.z, z), candidates);
        for (uint32_t index : candidates) {
            const PointLightRecord& light = pointLights[index];
            // Restricted (static-only) lights light static meshes alone.
            if (light.staticOnly != 0 && !staticMesh)
                continue;
            if (ReachesBox(light, box))
                InsertByPriority(slots, count, &light);
        }
    }
    for (uint32_t i = 0; i < kMaxObjectPointLights; ++i)
        snapshot.localPointLights[i] = slots[i];
    snapshot.localProjectedLight = nullptr;
    if (blended)
        for (uint32_t i = 0; i < projectedCount; ++i) {
            const ProjectedLightRecord& light = projectedLights[i];
            if ((light.staticOnly == 0 || staticMesh) && light.frustum.IntersectsBox(box)) {
                snapshot.localProjectedLight = &light;
                break;
            }
        }
    const bool lit = count > 0 || snapshot.localProjectedLight != nullptr;
    if (lit)
        snapshot.flags |= RenderSnapshot::kFlag_LocalLights;
    else
        snapshot.flags &= ~uint32_t(RenderSnapshot::kFlag_LocalLights);
    return lit ? 1 : 0;
}

void LocalLightsTask::Run() {
    const SceneFrame& frame = *m_frame;
    for (uint32_t i = 0; i < m_count; ++i)
        SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), frame.projectedLights.Count(),
                           *m_snapshots[i], frame.projectedLights.Data());
}

void SceneFrame::BuildLocalLightGrid() {
    const float originX = viewB.position.x - LocalLightGrid::kSize * 0.5f;
    const float originZ = viewB.position.z - LocalLightGrid::kSize * 0.5f;
    if (localLightGrid == nullptr)
        localLightGrid = new LocalLightGrid(originX, originZ);
    else
        localLightGrid->tree.Reset(originX, originZ);
    QuadTree& tree = localLightGrid->tree;
    for (uint32_t i = 0; i < pointLights.Count(); ++i) {
        const PointLightRecord& light = pointLights[i];
        const uint16_t node = tree.GetNode(tree.ToFixedX(light.position.x), tree.ToFixedZ(light.position.z),
                                           QuadTree::ToFixed(light.radius), true);
        if (node != QuadTree::kNoNode)
            tree.AddItem(node, i);
    }
    tree.PruneEmpty();
}

void SceneFrame::GatherLocalLights() {
    if (!FrameSwitchOn(settings.switches, kFrameSwitch_PointLights) &&
        !FrameSwitchOn(settings.switches, kFrameSwitch_ProjectedLights))
        return;
    // The task array never grows while tasks are queued: it holds every
    // task of the frame from here on.
    const uint32_t wanted = localLightTasks.Count() + (staticMeshes.Count() + dynamicMeshes.Count()) / 64 + 4;
    localLightTasks.Reserve(wanted);
    SpawnLocalLightTasks(staticMeshes.Data(), staticMeshes.Count());
    SpawnLocalLightTasks(dynamicMeshes.Data(), dynamicMeshes.Count());
    if (dispatchers[1] != nullptr)
        dispatchers[1]->Flush();
}

uint32_t SceneFrame::SpawnLocalLightTasks(RenderSnapshot* const* snapshots, uint32_t count) {
    if (count == 0)
        return 0;
    if (pointLights.Count() == 0 && projectedLights.Count() == 0) {
        for (uint32_t i = 0; i < count; ++i)
            snapshots[i]->flags &= ~uint32_t(RenderSnapshot::kFlag_Colour);
        return count;
    }
    TaskDispatcher* batch = dispatchers[1];
    uint32_t handed = 0;
    if (batch != nullptr)
        for (; handed < count; handed += LocalLightsTask::kSlice) {
            const uint32_t size = count - handed < LocalLightsTask::kSlice ? count - handed : LocalLightsTask::kSlice;
            LocalLightsTask* task = Place<LocalLightsTask>(*this, snapshots + handed, size);
            if (task == nullptr)
                break;  // no room: the rest are chosen here
            if (localLightTasks.PushBack(task) < 0) {
                task->~LocalLightsTask();
                break;
            }
            batch->AddTask(task);
        }
    for (uint32_t i = handed; i < count; ++i)
        SelectObjectLights(localLightGrid, pointLights.Data(), projectedLights.Count(), *snapshots[i],
                           projectedLights.Data());
    return count;
}

}  // namespace Yx

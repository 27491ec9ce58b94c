// The scene graph's occluder and includer lists and the frame volumes built
// from them.
#include <algorithm>
#include <cmath>

#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "render/scene/co_occluder.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

// Only the first match goes, which is enough because the Add methods refuse a component that is
// already listed. A component that is not in the list, null included, changes nothing.
void RemoveInOrder(Array<Component*>& list, Component* component) {
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i] == component) {
            list.RemoveAt(i);
            return;
        }
}

// The box in the world: its matrix times the owner's rotation and position.
OrientedBox3 WorldBox(const Component& component, const OrientedBox3& box) {
    OrientedBox3 world = box;
    Entity* entity = component.GetEntity();
    // A component without an entity, or whose entity has no transform, keeps its box matrix as it
    // stands, so that matrix is then taken as already being in world space.
    if (CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr)
        world.matrix = Matrix44::Multiply(box.matrix, transform->GetAbsMatrix());
    return world;
}

}  // namespace

// Measures the diagonal of the projected box in clip units, scaled so that a full screen gives 1:
// a width and height of 2 have a diagonal of 2.828, times 0.353553 is 1. A box covering half the
// screen each way gives 1.414 * 0.353553 = 0.5. The edges are clamped before the subtraction, so
// parts outside the screen add nothing and a box wholly to one side has no width.
float SceneGraph::OccluderScreenSize(const OrientedBox3& box, const Matrix44& worldToProjection) {
    const Box3 local(box.halfExtents * -1.0f, box.halfExtents);
    const Box3 projected = Box3::FromCorners(Matrix44::Multiply(box.matrix, worldToProjection), local);
    const float width = std::clamp(projected.max.x, -1.0f, 1.0f) - std::clamp(projected.min.x, -1.0f, 1.0f);
    const float height = std::clamp(projected.max.y, -1.0f, 1.0f) - std::clamp(projected.min.y, -1.0f, 1.0f);
    const float size = std::sqrt(width * width + height * height) * 0.353553f;
    return size > 0.0f ? std::min(size, 1.0f) : 0.0f;
}

void SceneGraph::AddOccluder(Component* occluder) {
    if (occluder != nullptr && m_occluders.Find(occluder) < 0)
        m_occluders.PushBack(occluder);
}

void SceneGraph::RemoveOccluder(Component* occluder) { RemoveInOrder(m_occluders, occluder); }

void SceneGraph::AddIncluder(Component* includer) {
    if (includer != nullptr && m_includers.Find(includer) < 0)
        m_includers.PushBack(includer);
}

void SceneGraph::RemoveIncluder(Component* includer) { RemoveInOrder(m_includers, includer); }

void SceneGraph::_BuildCullingVolumes(SceneFrame& frame) {
    // All four lists are emptied before any test, so with the shadow switch off the shadow lists
    // end up empty instead of holding an earlier frame's volumes.
    frame.occluderPlanes.ClearKeepStorage();
    frame.occluders.ClearKeepStorage();
    frame.shadowOccluderPlanes.ClearKeepStorage();
    frame.shadowOccluders.ClearKeepStorage();
    const SceneView& view = frame.viewB;
    _BuildOccluderVolumes(view.worldFrustum, view.matrices[SceneView::kWorldToProjection], 0, view.position,
                          frame.occluderPlanes, frame.occluders);
    constexpr uint32_t kShadowOccluders = 8;
    if (m_render.switchSets[0].group21[kShadowOccluders] != 0) {
        // The shadow view is the culling view until the shadow cascades
        // give it a frustum of its own.
        _BuildOccluderVolumes(view.worldFrustum, view.matrices[SceneView::kWorldToProjection], 1, view.position,
                              frame.shadowOccluderPlanes, frame.shadowOccluders);
    }
}

void SceneGraph::_BuildOccluderVolumes(const Frustum& frustum, const Matrix44& worldToProjection, uint32_t kind,
                                       const vec3& eye, Array<OccluderVolume>& planes,
                                       Array<OrientedBox3>& boxes) {
    OrientedBox3 selected[kMaxOccluders];
    float sizes[kMaxOccluders] = {};
    uint32_t count = 0;
    // The smallest size among the boxes kept so far. It is compared only once the selection is
    // full.
    float smallest = 0.0f;
    for (Component* component : m_occluders) {
        // The cast is unchecked and AddOccluder accepts any Component, so callers must register
        // nothing but CoOccluder objects.
        const auto* occluder = static_cast<const CoOccluder*>(component);
        // Kind 0 leaves out only occluders marked for shadows alone, and kind 1 only those marked
        // for objects alone. An occluder with both flags, or with neither, takes part in both.
        const bool takesPart = kind == 0 ? (!occluder->shadowOccluder || occluder->objectOccluder)
                                         : (occluder->shadowOccluder || !occluder->objectOccluder);
        if (!takesPart)
            continue;
        const OrientedBox3 world = WorldBox(*occluder, occluder->box);
        if (!frustum.IntersectsBox(world.GetBounds()))
            continue;
        const float size = OccluderScreenSize(world, worldToProjection);
        if (!(size >= kMinOccluderScreenSize))
            continue;
        if (count < kMaxOccluders) {
            selected[count] = world;
            sizes[count++] = size;
        } else if (size >= smallest) {
            uint32_t replace = 0;
            for (uint32_t i = 1; i < count; ++i)
                if (sizes[i] < sizes[replace])
                    replace = i;
            selected[replace] = world;
            sizes[replace] = size;
        } else {
            continue;
        }
        // At least one entry is filled whenever this is reached, so the search range is not empty.
        smallest = *std::min_element(sizes, sizes + count);
    }
    planes.Reserve(planes.Count() + count);
    boxes.Reserve(boxes.Count() + count);
    Array<Plane> built(kMEMTAG_SceneGraph);
    Array<OccluderEdge> inner(kMEMTAG_SceneGraph);
    Array<OccluderEdge> silhouette(kMEMTAG_SceneGraph);
    for (uint32_t i = 0; i < count; ++i) {
        built.ClearKeepStorage();
        // A box that yields no planes for this eye is skipped in both outputs, which keeps planes
        // and boxes in step: the same index in each means the same occluder.
        if (BuildBoxOccluderPlanes(inner, selected[i], eye, built, silhouette) == 0 || built.Count() == 0)
            continue;
        OccluderVolume volume;
        // Plane slots that were not built repeat plane 0. The repeat puts no new limit on the
        // volume, so a test can run over the full fixed number of planes.
        for (uint32_t p = 0; p < OccluderVolume::kPlaneCount; ++p)
            volume.planes[p] = p < built.Count() ? built[p] : built[0];
        planes.PushBack(volume);
        boxes.PushBack(selected[i]);
    }
}

void SceneGraph::_BuildIncluderBoxes(SceneFrame& frame) {
    // Cleared first, so each early return leaves the frame with no includers instead of a stale
    // pointer.
    frame.includerBoxes = nullptr;
    frame.includerCount = 0;
    const uint32_t count = m_includers.Count();
    ReservedArena* arena = frame.Arena();
    if (count == 0 || arena == nullptr)
        return;
    // Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. The spare boxes are copies of
    // box 0, so a reader taking four at a time finds valid data, while includerCount still gives
    // the real number.
    const uint32_t padded = (count + 3u) & ~3u;
    auto* boxes = static_cast<Box3*>(arena->Place(sizeof(Box3) * padded));
    if (boxes == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* includer = static_cast<const CoIncluder*>(m_includers[i]);
        boxes[i] = WorldBox(*includer, includer->box).GetBounds();
    }
    for (uint32_t i = count; i < padded; ++i)
        boxes[i] = boxes[0];
    frame.includerBoxes = boxes;
    frame.includerCount = count;
}

}  // namespace Yx

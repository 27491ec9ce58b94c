// SceneGraph::MeshInstanceList: one chunk of an object cache's instances
// (at most 113 meshes or 89 foliage instances, one block), with the box of
// them all so that one test can skip the chunk, and per instance a culling
// record, a fade-in progress and a place in the visible-first order.
//
// Each frame PrepareForFrame tests the list's box, copies what culling
// reads from the frame, then culls and emits the visible instances' static
// snapshots in place; after the frame is drawn ReleaseHidden hands the
// hidden ones their level (255 releases every level).
//
// Ownership: the object cache owns its lists; a list owns its instance
// block (destroyed and freed with it). Threading: render thread only.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/vec3.h"
#include "render/scene/foliage_instance.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/scene_graph.h"

namespace Yx {

struct OccluderVolume;
struct SceneFrame;
class SceneView;

template <class T>
class SceneGraph::MeshInstanceList {
public:
    // The caster box starts as the list's box grown by this on every side.
    static constexpr float kCasterMargin = 350.0f;
    // Shadows are received this far (228) plus the caster margin.
    static constexpr float kCasterReach = 578.0f;
    static constexpr float kFadeInStep = 1.0f / 30.0f;

    // Takes over count constructed instances in block (allocated with
    // Memory::Alloc; null when count is 0).
    MeshInstanceList(const Box3& bounds, uint32_t category, T* block, uint32_t count);
    ~MeshInstanceList();
    MeshInstanceList(const MeshInstanceList&) = delete;
    MeshInstanceList& operator=(const MeshInstanceList&) = delete;

    // False when the records could not be allocated (the list is unusable).
    bool IsValid() const { return count == 0 || (m_records != nullptr); }

    void PrepareForFrame(SceneFrame& frame, const SceneView& view);
    void ReleaseHidden(SceneFrame& frame);

    uint32_t Count() const { return count; }
    T& Instance(uint32_t i) { return m_instances[i]; }
    const MeshCullingRecord& Record(uint32_t i) const { return m_records[i]; }
    float FadeProgress(uint32_t i) const { return m_progress[i]; }
    // Instance indices, visible first.
    uint8_t Order(uint32_t i) const { return m_order[i]; }

    Box3 bounds;
    Box3 casterBounds;
    uint32_t category = 0;
    uint32_t count = 0;
    uint32_t visibleCount = 0;
    uint32_t occludedCount = 0;
    uint32_t casterOccludedCount = 0;
    // Times the list was culled rather than skipped whole.
    uint32_t culls = 0;

private:
    void Cull();
    void EmitSnapshots();
    void UpdateCasterBounds();
    void ClearFrame();
    bool Occluded(const Box3& box, bool withCasterOccluders) const;

    T* m_instances = nullptr;
    MeshCullingRecord* m_records = nullptr;
    float* m_progress = nullptr;
    uint8_t* m_order = nullptr;

    // What one cull reads of its frame.
    SceneFrame* m_frame = nullptr;
    const SceneView* m_view = nullptr;
    uint8_t m_minLevel = 0;
    uint8_t m_maxLevel = 0;
    bool m_sizeLevels = false;
    bool m_nearFade = false;
    bool m_fadeEnabled = false;
    bool m_castersEnabled = false;
    float m_distanceScale = 1.0f;
    float m_levelScale = 1.0f;
    float m_extrusionFactor = 0.0f;
    vec3 m_lightDirection{0.0f, -1.0f, 0.0f};
    const OccluderVolume* m_occluders = nullptr;
    uint32_t m_occluderCount = 0;
    const OccluderVolume* m_casterOccluders = nullptr;
    uint32_t m_casterOccluderCount = 0;
    const Box3* m_includers = nullptr;
    uint32_t m_includerCount = 0;
};

}  // namespace Yx

// SceneGraph::ObjectCache: the static scenery of one ObjectData resource
// (a tile's or the level's placed rocks, buildings and trees) turned into
// ready mesh and foliage instances, in lists of at most 113 meshes or 89
// foliage instances that share one allocation and one box.
//
// The main thread makes a cache (one reference, the data held) and queues
// it; the render thread builds it in slices of at most 1/30 s of the build
// clock, each call resuming at the stored category and index, then culls
// its lists for each frame it is attached to (CullLists during the frame's
// Prepare) and hands the hidden instances their level after the frame is
// drawn (ReleaseHidden). A resource whose arrays claim more records than
// they hold is rejected whole (logged; the cache stays empty and is not
// attached); a placement with a non-finite value, a scale of 1e-5 or less,
// or a handle that is not a resident mesh set makes no instance.
//
// Ownership: counted (SceneTask): the scene graph's entries and every frame
// that draws the cache hold one reference each; the last Release destroys
// the lists, the data hold and the clump. Threading: AddRef and Release
// from any thread; everything else on the render thread (or with the
// device borrowed).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/vec3.h"
#include "render/scene/data/object_placements.h"
#include "render/scene/scene_graph.h"
#include "render/scene/scene_task.h"
#include "resources/rs_ref.h"

namespace Yx {

class FoliageInstance;
class MeshInstance;
class RsClumpInstance;

class SceneGraph::ObjectCache : public SceneTask {
public:
    static constexpr uint32_t kMeshChunk = 113;
    static constexpr uint32_t kFoliageChunk = 89;
    // A build slice ends once this much of the build clock has passed.
    static constexpr double kSliceSeconds = 0.033333335;
    // A placement scale at or below this makes no instance.
    static constexpr float kMinScale = 1e-5f;

    // Seconds for the build's time slices (tests step it); null restores the
    // processor time stamp. Answers the clock it replaces.
    using BuildClock = double (*)();
    static BuildClock SetBuildClock(BuildClock clock);

    // Holds data (one resource reference) until built; with the clump
    // instance kept under data's key, when there is one.
    ObjectCache(SceneKey key, const vec3& origin, const RsRefBase& data);

    // One build slice: true once built (or with nothing to build), false
    // when the slice ran out (call again to resume).
    bool Build();
    bool IsBuilt() const { return m_built; }
    // A build has started and not finished.
    bool IsBuilding() const { return m_started && !m_built; }
    // The data's arrays claimed more than they held.
    bool IsRejected() const { return m_rejected; }
    // Takes over clump (deleted with the cache).
    void SetClump(RsClumpInstance* clump);
    RsClumpInstance* Clump() const { return m_clump; }

    // Every list against view and the frame's occluders, emitting the
    // visible instances' snapshots into frame; nothing until built.
    void CullLists(SceneFrame& frame, const SceneView& view);
    // The hidden instances of the lists culled for frame get their level.
    void ReleaseHidden(SceneFrame& frame);
    void CullForFrame(SceneFrame& frame, const SceneView& view) override { CullLists(frame, view); }
    void ReleaseHiddenForFrame(SceneFrame& frame) override { ReleaseHidden(frame); }

    const Array<MeshInstanceList<MeshInstance>*>& MeshLists() const { return m_meshLists; }
    const Array<MeshInstanceList<FoliageInstance>*>& FoliageLists() const { return m_foliageLists; }
    const Box3& Bounds() const { return m_bounds; }
    uint32_t ResumeCategory() const { return m_resumeCategory; }
    uint32_t ResumeMeshIndex() const { return m_resumeMesh; }
    uint32_t ResumeFoliageIndex() const { return m_resumeFoliage; }
    bool IsIncomplete() const { return m_incomplete; }

    SceneKey key;
    vec3 origin;
    RsRefBase data;
    // The render-option group switch that gates it.
    uint32_t group = 0;

protected:
    ~ObjectCache() override;

private:
    // Builds the chunks of one array from *index, false when the slice ran
    // out first.
    template <class T>
    bool BuildArray(uint32_t category, uint32_t& index, double start);
    bool InitInstance(const ObjectMeshPlacement& placement, MeshInstance& instance, uint32_t category) const;
    void FinishBuild();
    void Destroy();

    Array<MeshInstanceList<MeshInstance>*> m_meshLists{kMEMTAG_SceneGraph};
    Array<MeshInstanceList<FoliageInstance>*> m_foliageLists{kMEMTAG_SceneGraph};
    ObjectPlacementArrays m_arrays;
    Box3 m_bounds;
    RsClumpInstance* m_clump = nullptr;
    SceneFrame* m_culledFrame = nullptr;
    uint32_t m_resumeCategory = 0;
    uint32_t m_resumeMesh = 0;
    uint32_t m_resumeFoliage = 0;
    bool m_dataHeld = false;
    bool m_started = false;
    bool m_built = false;
    bool m_incomplete = false;
    bool m_rejected = false;
};

}  // namespace Yx

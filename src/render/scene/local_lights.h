// A frame's local lights for blended geometry: the grid of the frame's point
// lights (a loose quad tree over 1024 x 1024 units around the culling view),
// the per-snapshot choice of up to four point lights and one projected
// light, and the tasks that make that choice in slices of 64 snapshots on
// the light batch.
//
// Ownership: the grid belongs to its frame (made on first use, re-origined
// each frame); the tasks live in the frame's arena until its reset.
// Threading: the grid is built on the render thread and only read while the
// tasks run; each task writes only the light slots and flags of its own
// snapshots.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/quad_tree.h"
#include "core/task_dispatcher.h"
#include "render/scene/scene_frame.h"

namespace Yx {

class RenderSnapshot;
struct PointLightRecord;
struct ProjectedLightRecord;

struct LocalLightGrid {
    static constexpr float kSize = 1024.0f;
    static constexpr uint32_t kDepth = 5;

    LocalLightGrid(float originX, float originZ);

    QuadTree tree;
};

// Chooses snapshot's object lights (see the implementation for the rules);
// answers 1 when it got any light. grid may be null (no point lights).
uint32_t SelectObjectLights(const LocalLightGrid* grid, const PointLightRecord* pointLights,
                            uint32_t projectedCount, RenderSnapshot& snapshot,
                            const ProjectedLightRecord* projectedLights);

class LocalLightsTask final : public FrameTask, public TaskDispatcher::ThreadTask {
public:
    static constexpr uint32_t kSlice = 64;

    // snapshots: count (1..64) snapshots of frame.
    LocalLightsTask(SceneFrame& frame, RenderSnapshot* const* snapshots, uint32_t count)
        : m_frame(&frame), m_snapshots(snapshots), m_count(count) {}

    // Chooses the lights of the task's slice (a worker, or the caller).
    void Run();
    uint32_t Count() const { return m_count; }

protected:
    void Execute() override { Run(); }

private:
    SceneFrame* m_frame;
    RenderSnapshot* const* m_snapshots;
    uint32_t m_count;
};

}  // namespace Yx

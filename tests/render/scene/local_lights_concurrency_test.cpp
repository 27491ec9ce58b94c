/*
 * Compares light selection spread over worker threads with the same selection made on one thread.
 * Two equal sets of snapshots share one frame's lights and grid: one set goes straight through
 * SelectObjectLights, the other through the frame's mesh lists and GatherLocalLights. The grid
 * must be built before either runs, and the batch must be waited for before the results are read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/light_records.h"
#include "render/scene/local_lights.h"
#include "render/scene/render_snapshot.h"

namespace Yx {
namespace {

// Selection reads the flags and bounds, so the draw calls can be empty.
class SliceSnapshot final : public RenderSnapshot {
public:
    bool Draw(RenderContext&) override { return true; }
    bool DrawDepth(RenderContext&) override { return true; }
};

// The light tasks on two workers choose what one thread chooses.
TEST(LocalLightsConcurrency, WorkersChooseTheSingleThreadedLights) {
    SceneFrame::InitArenaPool();
    {
        ThreadPool pool("Render", 2);
        ASSERT_TRUE(pool.Start());
        TaskDispatcher batch(0, 0, &pool, 1);
        auto frame = std::make_unique<SceneFrame>();
        for (int i = 0; i < 40; ++i) {
            PointLightRecord light;
            light.position = vec3{float(i % 8) * 6.0f - 24.0f, 0.0f, float(i / 8) * 6.0f - 12.0f};
            light.radius = 4.0f + float(i % 3);
            light.intensity = 1.0f;
            // 7 and 40 share no factor, so the 40 keys are all different and no choice rests on
            // how ties are broken.
            light.distanceKey = FixedPointKey(float((i * 7) % 40));
            light.staticOnly = i % 5 == 0 ? 1 : 0;
            frame->pointLights.PushBack(light);
        }
        const uint32_t kCount = 300;
        // Sized once and not resized afterwards, because the frame's lists keep pointers to these
        // elements.
        std::vector<SliceSnapshot> snapshots(kCount);
        std::vector<SliceSnapshot> alone(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            SliceSnapshot& s = snapshots[i];
            s.flags = RenderSnapshot::kFlag_Colour |
                      (i % 2 == 0 ? uint32_t(RenderSnapshot::kFlag_Blended) : uint32_t(RenderSnapshot::kFlag_Opaque)) |
                      (i % 3 == 0 ? uint32_t(RenderSnapshot::kFlag_StaticMesh) : 0u);
            const vec3 centre{float(i % 20) * 3.0f - 30.0f, 0.0f, float(i / 20) * 2.0f - 15.0f};
            s.bounds = Box3(centre - vec3{1, 1, 1}, centre + vec3{1, 1, 1});
            alone[i].flags = s.flags;
            alone[i].bounds = s.bounds;
            (i < kCount / 2 ? frame->staticMeshes : frame->dynamicMeshes).PushBack(&s);
        }
        frame->BuildLocalLightGrid();
        // These results are the reference. Both runs pick from the same pointLights array, so the
        // chosen lights can be compared by address.
        for (SliceSnapshot& s : alone)
            SelectObjectLights(frame->localLightGrid, frame->pointLights.Data(), 0, s, nullptr);
        frame->dispatchers[1] = &batch;
        frame->GatherLocalLights();
        batch.Wait(true);
        EXPECT_EQ(frame->localLightTasks.Count(), 6u);  // 150 each: 64, 64, 22
        for (uint32_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(snapshots[i].flags, alone[i].flags) << i;
            for (int slot = 0; slot < 4; ++slot)
                EXPECT_EQ(snapshots[i].localPointLights[slot], alone[i].localPointLights[slot]) << i << " " << slot;
        }
        // The vectors own the snapshots, so the lists drop their pointers before the frame goes.
        // The frame is then destroyed ahead of the pool's shutdown and the release of the arena
        // pool.
        frame->staticMeshes.Clear();
        frame->dynamicMeshes.Clear();
        frame.reset();
        pool.Shutdown();
    }
    SceneFrame::FreeArenaPool();
}

}  // namespace
}  // namespace Yx

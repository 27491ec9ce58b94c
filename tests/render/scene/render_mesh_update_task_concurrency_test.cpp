/*
 * Runs the render mesh update on two pool threads and compares each stored code with the same
 * computation made on the test thread. The scene places its tasks in the frame, the dispatcher in
 * slot 0 hands them to the workers, and the codes are read after the wait returns. Reading them
 * earlier would race with the workers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "render/scene/render_mesh_update_task.h"
#include "render/scene/render_mesh_test_support.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

// The batches run on two workers; their codes equal a run on this thread.
TEST(RenderMeshUpdateTaskConcurrency, WorkersComputeTheSingleThreadedCodes) {
    SceneFrame::InitArenaPool();
    {
        ThreadPool pool("Render", 2);
        ASSERT_TRUE(pool.Start());
        TaskDispatcher batch(0, 0, &pool, 1);
        SceneGraph scene{RenderSettings()};
        auto frame = std::make_unique<SceneFrame>();
        test::LookFromOrigin(*frame);
        frame->dispatchers[0] = &batch;
        std::vector<std::unique_ptr<CoRenderMesh>> meshes;
        for (int i = 0; i < 100; ++i) {
            meshes.push_back(std::make_unique<CoRenderMesh>());
            const float side = float(i % 7) - 3.0f;
            // Centres run from -200 for mesh 0 to 790 for mesh 99, so the first twenty lie behind
            // the camera and mesh 20 lies level with it.
            test::PlaceRenderMesh(*meshes.back(), frame->viewB.forward * float(i * 10 - 200) + vec3{side, 0, side},
                                  0.5f + float(i % 5), i % 3 == 0);
            meshes.back()->SetActive(i % 4 != 0);
            scene.AddRenderMesh(meshes.back().get());
        }
        scene.UpdateRenderMeshes(frame.get(), 1.0f / 30.0f);
        batch.Wait(true);
        ASSERT_EQ(frame->localLightTasks.Count(), 4u);
        // The index runs on across the tasks, since 100 meshes split into 32, 32, 32 and 4 in the
        // order they were added.
        uint32_t index = 0;
        for (FrameTask* task : frame->localLightTasks) {
            const auto* update = static_cast<const RenderMeshUpdateTask*>(task);
            for (uint32_t i = 0; i < update->Count(); ++i, ++index)
                EXPECT_EQ(update->Code(i), RenderMeshUpdateTask::ComputeCode(*frame, *meshes[index])) << index;
        }
        EXPECT_EQ(index, 100u);
        frame.reset();
        for (auto& mesh : meshes)
            scene.RemoveRenderMesh(mesh.get());
        pool.Shutdown();
    }
    SceneFrame::FreeArenaPool();
}

}  // namespace
}  // namespace Yx

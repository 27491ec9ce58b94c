/*
 * Checks how a scene splits its render meshes into update tasks, what code a mesh gets, and how
 * collected tasks fill the frame with snapshots. The code tests call ComputeCode directly on one
 * mesh, while the batch tests go through UpdateRenderMeshes. A code keeps its view and caster bits
 * at the bottom and its detail level from bit 4 up. Each test needs the arena pool before it makes
 * a frame, and destroys the frame before it frees the pool.
 */
#include "render/scene/render_mesh_update_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/scene/co_light.h"
#include "render/scene/data/visual_type.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_mesh_test_support.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

class RenderMeshUpdateTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        test::LookFromOrigin(*frame);
        forward = frame->viewB.forward;
    }
    void TearDown() override {
        // Reset by hand, because a fixture member would otherwise live until after TearDown, when
        // the arena pool is already gone.
        frame.reset();
        SceneFrame::FreeArenaPool();
    }

    std::unique_ptr<SceneFrame> frame;
    vec3 forward;
};

// Sums the time steps it is given, so one update with 0.5 can be told from none (0) and from two
// (1.0).
struct CountingLight : CoPointLight {
    void Update(float dt) override { updated += dt; }
    float updated = 0.0f;
};

TEST_F(RenderMeshUpdateTaskTest, BatchesOfThirtyTwoAndNoneWithoutMeshes) {
    SceneGraph scene{RenderSettings()};
    std::vector<std::unique_ptr<CoRenderMesh>> meshes;
    scene.UpdateRenderMeshes(frame.get(), 1.0f / 30.0f);
    EXPECT_EQ(frame->localLightTasks.Count(), 0u);
    // One mesh more than a batch holds, so the split must give a full task of 32 and a second task
    // of 1.
    for (int i = 0; i < 33; ++i) {
        meshes.push_back(std::make_unique<CoRenderMesh>());
        scene.AddRenderMesh(meshes.back().get());
    }
    // The growth of the arena from here shows that the tasks themselves are placed in the frame's
    // memory. The check is a lower bound, which leaves room for alignment and other data.
    const size_t before = frame->Arena()->Offset();
    scene.UpdateRenderMeshes(frame.get(), 1.0f / 30.0f);
    ASSERT_EQ(frame->localLightTasks.Count(), 2u);
    EXPECT_EQ(static_cast<RenderMeshUpdateTask*>(frame->localLightTasks[0])->Count(), 32u);
    EXPECT_EQ(static_cast<RenderMeshUpdateTask*>(frame->localLightTasks[1])->Count(), 1u);
    EXPECT_GE(frame->Arena()->Offset() - before, 2 * sizeof(RenderMeshUpdateTask));
    // Without a frame nothing is placed, yet the lights are updated.
    CountingLight light;
    scene.AddLight(&light);
    scene.UpdateRenderMeshes(nullptr, 0.5f);
    EXPECT_EQ(light.updated, 0.5f);
    EXPECT_EQ(frame->localLightTasks.Count(), 2u);
    scene.RemoveLight(&light);
    // The frame belongs to the fixture and outlives the local meshes, so it is reset while they
    // still exist.
    frame->Reset();
    for (auto& mesh : meshes)
        scene.RemoveRenderMesh(mesh.get());
}

TEST_F(RenderMeshUpdateTaskTest, CodesForViewCastersIncludersAndActivity) {
    CoRenderMesh mesh;
    test::PlaceRenderMesh(mesh, forward * 50.0f, 1.0f, true);
    using Task = RenderMeshUpdateTask;
    // The mask drops the level bits, which depend on size and distance, and leaves the two bits
    // this test is about.
    EXPECT_EQ(Task::ComputeCode(*frame, mesh) & 3, Task::kCode_InView | Task::kCode_Caster);
    // Inactive: never in view, still casts.
    mesh.SetActive(false);
    EXPECT_EQ(Task::ComputeCode(*frame, mesh) & 3, Task::kCode_Caster);
    // Made active again so that the 0 below comes from the position behind the camera and not from
    // inactivity.
    mesh.SetActive(true);
    // Behind the camera: neither.
    test::PlaceRenderMesh(mesh, forward * -50.0f, 1.0f, true);
    EXPECT_EQ(Task::ComputeCode(*frame, mesh) & 3, 0);
    // Missed by the includers: rejected.
    Box3 includers[4];
    for (Box3& box : includers)
        box = Box3(vec3{1000, 1000, 1000}, vec3{1001, 1001, 1001});
    frame->includerBoxes = includers;
    frame->includerCount = 1;
    // Compared without the mask: a rejected mesh carries no view, caster or level bits beside the
    // rejection.
    EXPECT_EQ(Task::ComputeCode(*frame, mesh), Task::kCode_Rejected);
}

// Size thresholds that give level 0 up close and level 4 far away.
class RenderMeshUpdateTaskLevelTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        test::LookFromOrigin(*frame);
        forward = frame->viewB.forward;
        // The definitions must be in the resource system before LoadVisualTypes reads them. Four
        // thresholds separate five levels, 0 to 4.
        ASSERT_NE(AddFile("renderer.pak", {{"Renderer\\VisualTypes", &VisualTypeDefinitions::StaticRsDescriptor(),
                                            test::MungedText("VisualTypeDefinitions { VisualTypeDefs = { kVT_Default = "
                                                             "{ DiagonalLODThresholds = [0.05, 0.02, 0.01, 0.005]; "
                                                             "}; }; }")}}),
                  nullptr);
        ASSERT_TRUE(LoadVisualTypes());
    }
    void TearDown() override {
        // Unloaded while the resource system that supplied the definitions is still up; the base
        // fixture takes it down last.
        UnloadVisualTypes();
        frame.reset();
        SceneFrame::FreeArenaPool();
        RsFixture::TearDown();
    }

    std::unique_ptr<SceneFrame> frame;
    vec3 forward;
};

TEST_F(RenderMeshUpdateTaskLevelTest, AnAttachedWeaponDropsLevelsWithItsDistantMech) {
    auto* root = new CoRenderMesh;
    auto* child = new CoRenderMesh;
    test::MechWithWeapon entities(root, child);
    // The weapon is near, the mech far (and large on screen only up close).
    test::PlaceRenderMesh(*root, forward * 4000.0f, 5.0f, false);
    // Radius over distance is 1/10 for the weapon and 5/4000 = 0.00125 for the mech, so the two
    // lie on opposite sides of the whole threshold range from 0.05 to 0.005.
    test::PlaceRenderMesh(*child, forward * 10.0f, 1.0f, false);
    const uint8_t own = RenderMeshUpdateTask::ComputeCode(*frame, *child);
    // The flag is the one thing that changes between the two codes, so the step from level 0 to
    // level 4 comes from the parent's distance.
    child->GetMeshInstance().flags |= MeshInstance::kFlag_ParentDistance;
    const uint8_t attached = RenderMeshUpdateTask::ComputeCode(*frame, *child);
    EXPECT_EQ(own / 16, 0);
    EXPECT_EQ(attached / 16, 4);
    EXPECT_EQ(RenderMeshUpdateTask::ComputeCode(*frame, *root) / 16, 4);
}

// Collecting the batch culls each mesh with its code into the frame.
class RenderMeshUpdateTaskCollectTest : public test::ResidencyFixture {};

TEST_F(RenderMeshUpdateTaskCollectTest, CollectingTheBatchCullsEveryMesh) {
    SceneFrame::InitArenaPool();
    {
        SceneGraph scene{RenderSettings()};
        TaskDispatcher batch(0, 0, nullptr, 1);
        auto frame = std::make_unique<SceneFrame>();
        test::LookFromOrigin(*frame);
        frame->dispatchers[0] = &batch;
        const MeshSetRef set(LoadedMeshSet(2));
        // The bounds belong to the shared set and must be in place before UpdateWorldBounds, which
        // derives each instance's world bounds from them and from its matrix.
        set.Get()->boundingSphere = Sphere{vec3{0, 0, 0}, 1.0f};
        set.Get()->boundingBox = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
        std::vector<std::unique_ptr<CoRenderMesh>> meshes;
        for (int i = 0; i < 3; ++i) {
            meshes.push_back(std::make_unique<CoRenderMesh>());
            meshes.back()->SetMeshSet(set);
            const float side = i == 2 ? -1.0f : 1.0f;  // the last one behind the view
            meshes.back()->GetMeshInstance().worldMatrix.SetTranslation(frame->viewB.forward * (side * 20.0f));
            meshes.back()->GetMeshInstance().UpdateWorldBounds();
            scene.AddRenderMesh(meshes.back().get());
        }
        scene.UpdateRenderMeshes(frame.get(), 1.0f / 30.0f);
        batch.Wait(true);
        // Two meshes lie 20 in front and one lies 20 behind, which leaves two snapshots. The
        // second one belongs to the second mesh, so the order of adding is kept.
        ASSERT_EQ(frame->dynamicMeshes.Count(), 2u);
        EXPECT_EQ(static_cast<DynamicMeshSnapshot*>(frame->dynamicMeshes[1])->component, meshes[1].get());
        frame.reset();
        for (auto& mesh : meshes)
            scene.RemoveRenderMesh(mesh.get());
    }
    SceneFrame::FreeArenaPool();
}

}  // namespace
}  // namespace Yx

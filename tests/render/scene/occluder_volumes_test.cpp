/*
 * Checks how the scene turns occluders and includers registered by hand into a frame's culling
 * data: which boxes are kept for the camera and for the shadow view, and when they are dropped.
 * The fixture owns the scene, one frame and the occluders; a test registers components, runs a
 * build step on the frame and reads the frame's lists. A build does not add to the last one, so a
 * test can change a switch or a registration and build again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "render/scene/co_occluder.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/render_mesh_test_support.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

// Occluders and includers registered by hand in front of a frame's view.
class OccluderVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SceneFrame::InitArenaPool();
        scene = std::make_unique<SceneGraph>(RenderSettings());
        frame = std::make_unique<SceneFrame>();
        test::LookFromOrigin(*frame);
        forward = frame->viewB.forward;
    }
    void TearDown() override {
        // The frame goes before the arena pool it was set up with, the reverse of SetUp.
        frame.reset();
        scene.reset();
        SceneFrame::FreeArenaPool();
    }

    // The scene takes a raw pointer. Holding the occluder by unique_ptr lets the vector grow
    // without moving it, so the registration and the returned reference stay valid.
    CoOccluder& Occluder(const vec3& centre, const vec3& half) {
        occluders.push_back(std::make_unique<CoOccluder>());
        CoOccluder& occluder = *occluders.back();
        occluder.box.matrix.SetTranslation(centre);
        occluder.box.halfExtents = half;
        scene->AddOccluder(&occluder);
        return occluder;
    }

    std::unique_ptr<SceneGraph> scene;
    std::unique_ptr<SceneFrame> frame;
    std::vector<std::unique_ptr<CoOccluder>> occluders;
    vec3 forward;
};

TEST_F(OccluderVolumesTest, TheThirteenthEqualOccluderReplacesTheFirst) {
    for (int i = 0; i < 13; ++i)
        Occluder(forward * 40.0f + vec3{0, float(i) * 0.01f, 0}, vec3{3, 3, 3});
    scene->_BuildCullingVolumes(*frame);
    ASSERT_EQ(frame->occluders.Count(), SceneGraph::kMaxOccluders);
    EXPECT_EQ(frame->occluderPlanes.Count(), SceneGraph::kMaxOccluders);
    // The thirteen boxes have y from 0 to 0.12. Slot 0 holds 12 * 0.01 and slot 1 still holds
    // 0.01, so the late box took over a slot rather than shifting the list.
    EXPECT_FLOAT_EQ(frame->occluders[0].matrix.GetTranslation().y, 0.12f);
    EXPECT_FLOAT_EQ(frame->occluders[1].matrix.GetTranslation().y, 0.01f);
    // Camera occluders only: none for the shadow view.
    EXPECT_EQ(frame->shadowOccluders.Count(), 0u);
    // A box 10 ahead hides one 50 ahead behind it, not one beside.
    const Box3 behind(forward * 50.0f - vec3{0.1f, 0.1f, 0.1f}, forward * 50.0f + vec3{0.1f, 0.1f, 0.1f});
    EXPECT_TRUE(IsBoxOccluded(frame->occluderPlanes.Data(), behind, frame->occluderPlanes.Count()));
}

TEST_F(OccluderVolumesTest, ScreenSizeViewKindsAndTheShadowSwitch) {
    const Matrix44& projection = frame->viewB.matrices[SceneView::kWorldToProjection];
    OrientedBox3 wall;
    wall.matrix.SetTranslation(forward * 10.0f);
    wall.halfExtents = vec3{100, 100, 100};
    // The box reaches 100 to each side from 10 ahead, so the viewpoint is inside it; the size must
    // come out as the full screen, 1, and no more.
    EXPECT_NEAR(SceneGraph::OccluderScreenSize(wall, projection), 1.0f, 1e-5f);
    wall.halfExtents = vec3{0.01f, 0.01f, 0.01f};
    EXPECT_LT(SceneGraph::OccluderScreenSize(wall, projection), SceneGraph::kMinOccluderScreenSize);

    Occluder(forward * 40.0f, vec3{3, 3, 3}).shadowOccluder = true;  // both views
    CoOccluder& shadowOnly = Occluder(forward * 40.0f, vec3{3, 3, 3});
    shadowOnly.objectOccluder = false;
    shadowOnly.shadowOccluder = true;
    Occluder(forward * 40.0f, vec3{0.01f, 0.01f, 0.01f});  // too small
    Occluder(forward * -40.0f, vec3{3, 3, 3});              // behind the view
    scene->_BuildCullingVolumes(*frame);
    // The small box and the one behind keep shadowOccluder at false, so they compete only for the
    // camera list and fail there. That leaves one box for the camera and two for the shadow view.
    EXPECT_EQ(frame->occluders.Count(), 1u);
    EXPECT_EQ(frame->shadowOccluders.Count(), 2u);
    scene->RenderState().switchSets[0].group21[8] = 0;
    scene->_BuildCullingVolumes(*frame);
    EXPECT_EQ(frame->occluders.Count(), 1u);
    EXPECT_EQ(frame->shadowOccluders.Count(), 0u);
}

// Slots 5 to 7 repeat box 0, so code that walks all eight meets no unset box, while the count
// still gives the real number.
TEST_F(OccluderVolumesTest, FiveIncludersGiveEightBoxesAndCountFive) {
    std::vector<std::unique_ptr<CoIncluder>> includers;
    for (int i = 0; i < 5; ++i) {
        includers.push_back(std::make_unique<CoIncluder>());
        includers.back()->box.matrix.SetTranslation(vec3{float(i) * 10.0f, 0, 0});
        scene->AddIncluder(includers.back().get());
    }
    scene->_BuildIncluderBoxes(*frame);
    ASSERT_NE(frame->includerBoxes, nullptr);
    EXPECT_EQ(frame->includerCount, 5u);
    for (uint32_t i = 5; i < 8; ++i) {
        EXPECT_EQ(frame->includerBoxes[i].min.x, frame->includerBoxes[0].min.x);
        EXPECT_EQ(frame->includerBoxes[i].max.x, frame->includerBoxes[0].max.x);
    }
    // Box 4 is centred at 40 with a half extent of 0.5, hence 39.5.
    EXPECT_EQ(frame->includerBoxes[4].min.x, 39.5f);
    // The includers die with this test body, before TearDown resets the scene, so they must leave
    // it here.
    for (auto& includer : includers)
        scene->RemoveIncluder(includer.get());
    scene->_BuildIncluderBoxes(*frame);
    EXPECT_EQ(frame->includerBoxes, nullptr);
}

TEST_F(OccluderVolumesTest, ComponentsRegisterOnTheirEntityAndLeaveAtOnce) {
    auto* occluder = new CoOccluder;
    auto* includer = new CoIncluder;
    EXPECT_EQ(occluder->box.halfExtents.x, 0.5f);
    EXPECT_TRUE(occluder->objectOccluder);
    EXPECT_FALSE(occluder->shadowOccluder);
    {
        test::MechWithWeapon entities(new CoRenderMesh, new CoRenderMesh);
        Entity* entity = entities.mech;
        ASSERT_TRUE(entity->AddComponent(occluder));
        ASSERT_TRUE(entity->AddComponent(includer));
        EXPECT_EQ(scene->OccluderCount(), 1u);
        EXPECT_EQ(scene->IncluderCount(), 1u);
        EXPECT_TRUE(CoIncluder::Enable(entity, false));
        EXPECT_FALSE(includer->active);
        EXPECT_FALSE(CoIncluder::Enable(entities.weapon, true));
        EXPECT_FALSE(CoIncluder::Enable(nullptr, true));
        // Removal hands ownership back, so the test deletes the occluder; the includer stays on
        // the mech and goes with it at the end of the scope.
        ASSERT_TRUE(entity->RemoveComponent(occluder));
        EXPECT_EQ(scene->OccluderCount(), 0u);
        delete occluder;
    }
    EXPECT_EQ(scene->IncluderCount(), 0u);
}

// A negative extent is raised to 0 in place and the box accepted. The later cases copy that
// repaired box, so each is refused for its one bad value alone.
TEST(CoOccluder, UnusableBoxesAreRefused) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    OrientedBox3 box;
    box.halfExtents = vec3{-1.0f, 2.0f, 0.5f};
    EXPECT_TRUE(SanitizeOccluderBox(box));
    EXPECT_EQ(box.halfExtents.x, 0.0f);
    OrientedBox3 nan = box;
    nan.halfExtents.y = kNaN;
    EXPECT_FALSE(SanitizeOccluderBox(nan));
    OrientedBox3 infinite = box;
    infinite.matrix.m[3][0] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(SanitizeOccluderBox(infinite));
    OrientedBox3 flat = box;
    flat.matrix.m[2][2] = 0.0f;
    EXPECT_FALSE(SanitizeOccluderBox(flat));
}

}  // namespace
}  // namespace Yx

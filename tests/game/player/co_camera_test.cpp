// CoCamera and CameraView: the lens setters and their refusals, the
// effective field of view, the lazily rebuilt matrix sets, the frustum and
// line-of-sight tests, and the levelled stick frame.
#include "game/player/co_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/euler.h"
#include "core/math_util.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/player/camera_view.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "render/scene/camera_projection_shift.h"
#include "support/test_support.h"

namespace Yx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void ExpectNear(const vec3& a, const vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(CoCamera, LensSettersRoundAndClampAsDocumented) {
    CoCamera camera;
    EXPECT_EQ(camera.GetViewportWidth(), CoCamera::kDefaultViewportWidth);  // no display
    EXPECT_EQ(camera.GetViewportHeight(), CoCamera::kDefaultViewportHeight);
    camera.SetNearClip(0.3f);
    EXPECT_EQ(camera.GetNearClip(), 0.25f);
    camera.SetFarClip(3000.0f);
    EXPECT_EQ(camera.GetFarClip(), 4096.0f);
    camera.SetFarClip(1000.0f);
    EXPECT_EQ(camera.GetFarClip(), 1024.0f);
    // Focus 0.1 becomes 0.5, then at least DOF near + 0.5.
    camera.SetFocusPlane(0.1f);
    EXPECT_EQ(camera.GetDOFFocusPlane(), 3.0f);
    camera.SetFocusPlane(5000.0f);
    EXPECT_EQ(camera.GetDOFFocusPlane(), 799.5f);
    camera.SetDOFNearPlane(900.0f);  // not past focus - 0.5
    EXPECT_EQ(camera.GetDOFNearPlane(), 799.0f);
    camera.SetDOFFarPlane(0.0f);  // not before focus + 0.5
    EXPECT_EQ(camera.GetDOFFarPlane(), 800.0f);
    camera.SetAbsPosition(vec3(0.0f, 0.0f, 0.0f));
    camera.FocusOn(vec3(0.0f, 3.0f, 4.0f));
    EXPECT_EQ(camera.GetDOFFocusPlane(), 5.0f);
    camera.FocusOn(vec3(0.0f, 0.0f, 0.1f));
    EXPECT_EQ(camera.GetDOFFocusPlane(), 0.25f);  // the near clip
    // An empty DOF range: the upper bound wins.
    camera.SetDOFNearPlane(0.0f);
    camera.SetDOFFarPlane(0.0f);
    camera.SetDOFNearPlane(700.0f);
    camera.SetFocusPlane(100.0f);
    EXPECT_EQ(camera.GetDOFFocusPlane(), camera.GetDOFFarPlane() - 0.5f);
    // A viewport needs both sizes.
    camera.SetViewport(0, 600);
    EXPECT_EQ(camera.GetViewportWidth(), 1280u);
    camera.SetViewport(800, 600);
    EXPECT_EQ(camera.GetViewportWidth(), 800u);
    camera.SetFieldOfView(70.0f);
    camera.renderScale = 0.5f;
    camera.ResetLens();
    EXPECT_EQ(camera.GetFieldOfView(), 45.0f);
    EXPECT_EQ(camera.GetViewportWidth(), 1280u);
    EXPECT_EQ(camera.GetNearClip(), 0.25f);
    EXPECT_EQ(camera.GetFarClip(), 4096.0f);
    EXPECT_EQ(camera.GetDOFFocusPlane(), 8.5f);
    EXPECT_EQ(camera.renderScale, 1.0f);
}

// log2 of 0, a negative value or NaN would make a clip 0, infinite or NaN;
// a field of view outside (0, 180) or not finite would make NaN matrices.
// Each is refused with one log line and the lens keeps its value, through
// code and through the attributes alike.
TEST(CoCamera, RefusesLensValuesThatWouldPoisonTheMatrices) {
    CoCamera camera;
    camera.SetNearClip(0.5f);
    camera.SetFarClip(512.0f);
    for (float bad : {0.0f, -1.0f, kNaN, kInf}) {
        test::TraceCapture capture;
        camera.SetNearClip(bad);
        camera.SetFarClip(bad);
        EXPECT_EQ(camera.GetNearClip(), 0.5f) << bad;
        EXPECT_EQ(camera.GetFarClip(), 512.0f) << bad;
        EXPECT_EQ(capture.Lines().size(), 2u) << bad;
    }
    const AttributeList& list = CoCamera::GetAttributeList();
    for (float bad : {0.0f, -10.0f, 180.0f, kNaN, kInf}) {
        test::TraceCapture capture;
        camera.SetFieldOfView(bad);
        list.FindByName("FieldOfView")->SetAny(&camera, Any::MakeFloat(bad));
        EXPECT_EQ(camera.GetFieldOfView(), 45.0f) << bad;
        EXPECT_EQ(capture.Lines().size(), 2u) << bad;
    }
    for (const char* name : {"DOFNearPlane", "DOFFarPlane", "DOFFocusPlane", "DOFFocusedRange", "DOFBlurScale"}) {
        test::TraceCapture capture;
        list.FindByName(name)->SetAny(&camera, Any::MakeFloat(kNaN));
        EXPECT_EQ(capture.Lines().size(), 1u) << name;
    }
    EXPECT_EQ(camera.GetDOFNearPlane(), 2.5f);
    EXPECT_EQ(camera.GetDOFBlurScale(), 0.4f);
    camera.SetFocusPlane(kNaN);
    EXPECT_EQ(camera.GetDOFFocusPlane(), 8.5f);
    camera.GetViewInfo();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_TRUE(std::isfinite(camera.ReferenceSet().viewProjection.m[row][column]));
}

TEST(CoCamera, ANarrowDisplayWidensTheFieldOfViewUnlessKept) {
    CoCamera camera;
    camera.SetViewport(1024, 768);
    EXPECT_EQ(camera.GetEffectiveFieldOfView(), 45.0f);  // kept by default
    camera.SetKeepFieldOfView(false);
    const float widened = 2.0f * RadToDeg(std::atan(std::tan(DegToRad(22.5f)) * 4.0f / 3.0f));
    EXPECT_NEAR(camera.GetEffectiveFieldOfView(), widened, 1e-4f);
    EXPECT_NEAR(camera.GetEffectiveFieldOfView(), 57.8f, 0.05f);
    camera.SetViewport(1920, 1080);
    EXPECT_EQ(camera.GetEffectiveFieldOfView(), 45.0f);
    camera.SetViewport(3440, 1440);  // wider than 16:9: unchanged
    EXPECT_EQ(camera.GetEffectiveFieldOfView(), 45.0f);
}

TEST(CoCamera, MatricesAreRebuiltOnlyWhenTheChainOrTheLensChanged) {
    CoTransform parent;
    CoCamera camera;
    ASSERT_TRUE(camera.SetParent(&parent));
    camera.GetViewInfo();
    camera.GetProjectionInfo();
    EXPECT_EQ(camera.RebuildCount(), 1u);
    parent.SetAbsPosition(vec3(0.0f, 0.0f, 5.0f));
    const CameraView moved = camera.GetViewInfo();
    EXPECT_EQ(camera.RebuildCount(), 2u);
    ExpectNear(Matrix44::TransformProject(moved.inverseViewProjection, vec3()), vec3(0.0f, 0.0f, 5.0f) + vec3(0, 0, -0.25f), 1e-3f);
    camera.SetNearClip(0.5f);
    camera.GetViewInfo();
    EXPECT_EQ(camera.RebuildCount(), 3u);
    SetCameraRebuildForced(true);
    camera.GetViewInfo();
    SetCameraRebuildForced(false);
    EXPECT_EQ(camera.RebuildCount(), 4u);
    camera.GetViewInfo();
    EXPECT_EQ(camera.RebuildCount(), 4u);
}

// A new parent whose counter is lower by what the re-parenting added to the
// camera's gives the same key; the camera must still see its new place.
TEST(CoCamera, AReparentingThatKeepsTheKeyRebuilds) {
    uint64_t added = 0;
    {
        CoTransform from;
        CoTransform to;
        CoTransform probe;
        probe.SetParent(&from);
        const uint64_t before = probe.ChangeCount();
        probe.SetParent(&to);
        added = probe.ChangeCount() - before;
    }
    CoTransform oldParent;
    CoTransform newParent;
    for (int i = 0; i < 6; ++i)
        oldParent.SetAbsPosition(vec3(0.0f, float(i), 0.0f));
    while (newParent.ChangeCount() + added < oldParent.ChangeCount())
        newParent.SetAbsPosition(vec3(50.0f, 0.0f, float(newParent.ChangeCount())));
    CoCamera camera;
    ASSERT_TRUE(camera.SetParent(&oldParent, nullptr));
    camera.GetViewInfo();
    const uint64_t key = camera.CacheKey();
    const uint32_t builds = camera.RebuildCount();
    ASSERT_TRUE(camera.SetParent(&newParent));
    ASSERT_EQ(camera.GetChainVersion(), key);  // the sums agree
    const CameraView view = camera.GetViewInfo();
    EXPECT_EQ(camera.RebuildCount(), builds + 1);
    ExpectNear(Matrix44::TransformProject(view.inverseViewProjection, vec3()), camera.GetAbsPosition() + vec3(0, 0, -0.25f), 1e-3f);
}

// The display set follows this machine (aspect, sub-pixel shift); the
// reference set does not.
TEST(CoCamera, TheReferenceSetIgnoresTheDisplayAndTheShift) {
    CoCamera wide;
    CoCamera narrow;
    narrow.SetViewport(640, 480);
    narrow.SetKeepFieldOfView(false);
    SetCameraProjectionShift({0.01f, -0.02f});
    const CameraView narrowDisplay = narrow.GetProjectionInfo();
    const CameraView narrowReference = narrow.GetViewInfo();
    SetCameraProjectionShift({});
    const CameraView wideReference = wide.GetViewInfo();
    EXPECT_TRUE(narrowReference.viewProjection == wideReference.viewProjection);
    EXPECT_FALSE(narrowDisplay.projection == narrowReference.projection);
    // The shifted projection and its inverse still undo each other.
    const Matrix44 round = narrowDisplay.viewProjection * narrowDisplay.inverseViewProjection;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(round.m[row][column], row == column ? 1.0f : 0.0f, 1e-3f) << row << column;
    // A point ahead projects to the centre in depth [0, 1].
    const vec3 clip = Matrix44::TransformProject(wideReference.viewProjection, vec3(0.0f, 0.0f, -10.0f));
    EXPECT_NEAR(clip.x, 0.0f, 1e-5f);
    EXPECT_NEAR(clip.y, 0.0f, 1e-5f);
    EXPECT_GT(clip.z, 0.0f);
    EXPECT_LT(clip.z, 1.0f);
}

TEST(CameraView, SpheresInPartlyInAndOutOfTheFrustum) {
    CoCamera camera;  // at the origin looking down -Z
    const CameraView view = camera.GetViewInfo();
    const struct {
        Sphere sphere;
        bool in;
        bool fully;
    } cases[] = {
        {{vec3(0.0f, 0.0f, -10.0f), 1.0f}, true, true},
        {{vec3(0.0f, 0.0f, -0.25f), 0.5f}, true, false},  // across the near plane
        {{vec3(0.0f, 0.0f, -4096.0f), 5.0f}, true, false},
        {{vec3(0.0f, 0.0f, 10.0f), 1.0f}, false, false},  // behind
        {{vec3(100.0f, 0.0f, -10.0f), 1.0f}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CameraView::IsSphereInFrustum(c.sphere, view), c.in) << c.sphere.centre.z;
        EXPECT_EQ(CameraView::IsSphereFullyInFrustum(c.sphere, view), c.fully) << c.sphere.centre.z;
    }
}

TEST(CameraView, ASphereBehindAHitIsNotVisible) {
    test::ServiceCalls().clear();
    test::ScriptedCombatPhysics physics;
    CoCamera camera;
    const CameraView view = camera.GetViewInfo();
    const Sphere ahead{vec3(0.0f, 0.0f, -20.0f), 1.0f};
    EXPECT_TRUE(CameraView::IsSphereVisible(ahead, view));
    physics.rayHits.push_back(test::ScriptedCombatPhysics::Hit(nullptr, 0.5f));
    EXPECT_FALSE(CameraView::IsSphereVisible(ahead, view));
    // Out of the frustum: no ray at all.
    EXPECT_FALSE(CameraView::IsSphereVisible({vec3(0.0f, 0.0f, 20.0f), 1.0f}, view));
    const std::vector<std::string> expected = {"CombatPhysics::CastRay 1 22", "CombatPhysics::CastRay 1 22"};
    EXPECT_EQ(test::ServiceCalls(), expected);
}

TEST(CameraView, StickAndWorldDirectionsRoundTripForATiltedCamera) {
    CoCamera camera;
    // Level, looking down -Z: ahead is stick up, world +X is stick right.
    const vec2 ahead = CameraView::WorldToStick(vec3(0.0f, 0.0f, -1.0f), camera);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 1.0f, 1e-5f);
    const vec2 right = CameraView::WorldToStick(vec3(1.0f, 0.0f, 0.0f), camera);
    EXPECT_NEAR(right.x, 1.0f, 1e-5f);
    EXPECT_NEAR(right.y, 0.0f, 1e-5f);
    // Pitched down: the heading stays.
    camera.SetAbsOrientation(quat::FromEuler(Euler(35.0f, 0.0f, 0.0f)));
    const vec2 pitched = CameraView::WorldToStick(vec3(0.0f, 0.0f, -1.0f), camera);
    EXPECT_NEAR(pitched.y, 1.0f, 1e-4f);
    // Pitched, yawed and rolled: stick and world turn back into each other
    // and stay on the ground plane.
    camera.SetAbsOrientation(quat::FromEuler(Euler(-25.0f, 130.0f, 20.0f)));
    for (const vec2 stick : {vec2(1.0f, 0.0f), vec2(0.0f, 1.0f), vec2(-0.6f, 0.8f), vec2(0.3f, -0.4f)}) {
        const vec3 world = CameraView::StickToWorld(stick, camera);
        EXPECT_NEAR(world.y, 0.0f, 1e-5f);
        EXPECT_NEAR(world.Length(), std::sqrt(stick.x * stick.x + stick.y * stick.y), 1e-5f);
        const vec2 back = CameraView::WorldToStick(world, camera);
        EXPECT_NEAR(back.x, stick.x, 1e-5f);
        EXPECT_NEAR(back.y, stick.y, 1e-5f);
    }
    const quat levelled = CameraView::GetLevelledOrientation(camera);
    ExpectNear(quat::Rotate(vec3(0.0f, 1.0f, 0.0f), levelled), vec3(0.0f, 1.0f, 0.0f));
}

}  // namespace
}  // namespace Yx

// CameraTargetTracker and the camera math: the tracker's cases as one
// table, the damped spring step against hand-computed values, spherical
// coordinates and angle wrapping.
#include "game/player/camera_target_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/spring.h"
#include "game/player/camera_math.h"
#include "game/player/camera_settings.h"
#include "game/player/test_camera_world.h"

namespace Yx {
namespace {

// A camera at the origin looking down -Z (right is +X) and a target.
class CameraTargetTrackerTest : public ::testing::Test {
public:
    void SetUp() override {
        Entity* camera = world.MakeCamera("TrackerCamera", nullptr);
        ASSERT_NE(camera, nullptr);
        tracker.camera.Set(camera);
        targetEntity = world.Make("Target");
        targetTransform = new CoTransform();
        ASSERT_TRUE(targetEntity->AddComponent(targetTransform));
    }
    // Public because the case lambdas call it through a plain fixture reference; a TEST_F body
    // belongs to a derived class, which could not reach a protected member that way.
    void Place(const vec3& position) { targetTransform->SetAbsPosition(position); }

    // Declared before the tracker, so destroyed after it: the tracker never outlives the world its
    // camera lives in.
    test::CameraTestWorld world{WORLD_LocalGame};
    CameraTargetTracker tracker;
    Entity* targetEntity = nullptr;
    CoTransform* targetTransform = nullptr;
};

TEST_F(CameraTargetTrackerTest, FollowsItsTargetAsTheCasesRequire) {
    constexpr float kDt = 1.0f / 30.0f;
    const struct Case {
        const char* name;
        std::function<void(CameraTargetTracker&, CameraTargetTrackerTest&)> run;
    } cases[] = {
        {"without the target spring the look point is the raw position plus the offset spring",
         [](CameraTargetTracker& t, CameraTargetTrackerTest& f) {
             t.offset = vec3(0.0f, 1.0f, 0.0f);
             f.Place(vec3(3.0f, 1.0f, -2.0f));
             t.ResetToEntity(f.targetEntity, true);
             EXPECT_EQ(t.currentOffset, vec3(0.0f, 1.0f, 0.0f));
             t.offset = vec3(0.0f, 2.0f, 0.0f);
             f.Place(vec3(4.0f, 1.0f, -2.0f));
             // The reset put the offset on its goal of 1. One step then takes the position from 3
             // to 4 whole, while the offset has only begun to move toward 2; the exact LookPoint
             // comparison shows that nothing else is smoothed.
             t.Update(kDt, false, false, true, false);
             EXPECT_GT(t.currentOffset.y, 1.0f);
             EXPECT_LT(t.currentOffset.y, 2.0f);
             EXPECT_EQ(t.LookPoint(), vec3(4.0f, 1.0f, -2.0f) + t.currentOffset);
         }},
        {"vertical only: sideways at once, a jump smoothed",
         [](CameraTargetTracker& t, CameraTargetTrackerTest& f) {
             t.targetSpringOn = true;
             t.verticalOnly = true;
             t.targetSpring.k = 1000.0f;
             f.Place(vec3(0.0f, 0.0f, -10.0f));
             t.ResetToEntity(f.targetEntity, true);
             // A jump on all three axes: x 0 to 5 and z -10 to -12 must arrive exactly, and only
             // the rise from 0 to 3 may be left part-way by the spring.
             f.Place(vec3(5.0f, 3.0f, -12.0f));
             t.Update(kDt, false, false, true, false);
             EXPECT_EQ(t.LookPoint().x, 5.0f);
             EXPECT_EQ(t.LookPoint().z, -12.0f);
             EXPECT_GT(t.LookPoint().y, 0.0f);
             EXPECT_LT(t.LookPoint().y, 3.0f);
         }},
        {"a screen-space target behind the camera is centred and lifted only",
         [](CameraTargetTracker& t, CameraTargetTrackerTest& f) {
             t.screenSpace = true;
             t.offset = vec3(2.0f, 1.5f, 0.0f);
             t.maxWorldOffset = 2.5f;
             f.Place(vec3(0.0f, 0.0f, 10.0f));
             t.ResetToEntity(f.targetEntity, true);
             // Planted after the reset, so a pan of exactly 0 afterwards must come from Update.
             // The sideways 2 of the offset is dropped and the lift kept: (0, 0, 10) + (0, 1.5,
             // 0).
             t.panSpring.position = 0.7f;
             t.Update(kDt, false, false, true, true);
             EXPECT_EQ(t.panSpring.position, 0.0f);
             EXPECT_EQ(t.offsetGoal, vec3(0.0f, 1.5f, 0.0f));
             EXPECT_EQ(t.LookPoint(), vec3(0.0f, 1.5f, 10.0f));
         }},
        {"kCTP_Left pins the pan at -1 at once",
         [](CameraTargetTracker& t, CameraTargetTrackerTest& f) {
             t.screenSpace = true;
             t.panningMode = kCTP_Left;
             t.offset = vec3(2.0f, 0.0f, 0.0f);
             t.maxWorldOffset = 2.5f;
             f.Place(vec3(0.0f, 0.0f, -10.0f));
             t.ResetToEntity(f.targetEntity, false);
             // A pan easing to the left would still be short of -1 and carry a velocity after one
             // update. The offset goal turns negative although offset.x is +2, because its side
             // comes from the pan and left is -X.
             t.Update(kDt, false, false, true, false);
             EXPECT_EQ(t.panSpring.position, -1.0f);
             EXPECT_EQ(t.panSpring.velocity, 0.0f);
             EXPECT_LT(t.offsetGoal.x, 0.0f);
         }},
        {"a target right of the view line with the pan at rest prefers the left side",
         [](CameraTargetTracker& t, CameraTargetTrackerTest& f) {
             t.screenSpace = true;
             t.panningMode = kCTP_None;
             f.Place(vec3(3.0f, 0.0f, -10.0f));
             t.ResetToEntity(f.targetEntity, false);
             // The reset leaves the preference at +1; the side is chosen in Update, from the
             // target's place at x = 3.
             EXPECT_EQ(t.preferredSide, 1.0f);
             t.Update(kDt, false, false, true, false);
             EXPECT_EQ(t.preferredSide, -1.0f);
         }},
        {"an offset velocity below 0.005 in every component stops the spring where it is",
         [](CameraTargetTracker& t, CameraTargetTrackerTest& f) {
             t.offset = vec3(0.0f, 1.0f, 0.0f);
             f.Place(vec3(0.0f, 0.0f, -5.0f));
             t.ResetToEntity(f.targetEntity, true);
             // Set after the reset, which would put it back on the goal of 1. The remaining 0.0001
             // gives too little velocity to count, so the update zeroes the velocity and leaves
             // the offset there instead of creeping on.
             t.currentOffset = vec3(0.0f, 1.0001f, 0.0f);
             t.Update(kDt, false, false, true, false);
             EXPECT_EQ(t.offsetVelocity, vec3());
             EXPECT_EQ(t.currentOffset.y, 1.0001f);
         }},
        {"a point keeps the offset goal and no pan",
         [](CameraTargetTracker& t, CameraTargetTrackerTest&) {
             t.screenSpace = true;
             t.ResetToPoint(vec3(1.0f, 2.0f, -3.0f), true);
             t.panSpring.goal = 1.0f;
             t.Update(kDt, false, false, true, false);
             EXPECT_EQ(t.panSpring.goal, 0.0f);
             EXPECT_EQ(t.LookPoint(), vec3(1.0f, 2.0f, -3.0f));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tracker for each case, so settings and spring state can't leak into the next. The
        // target is shared, but its position needs no reset because a case that follows the entity
        // calls Place first.
        CameraTargetTracker fresh;
        fresh.camera.Set(tracker.camera.Peek());
        targetTransform->SetAbsOrientation(quat::Identity());
        c.run(fresh, *this);
    }
}

TEST_F(CameraTargetTrackerTest, SettingsAndTheScreenOffset) {
    CameraSettings settings;
    settings.targetOffsets[kTARGET_Secondary] = vec3(2.0f, 0.5f, 0.0f);
    settings.maxTargetWorldOffsets[kTARGET_Secondary] = 1.0f;
    settings.targetPanningSpringKs[kTARGET_Secondary] = 9.0f;
    settings.targetSpringK = 250.0f;
    tracker.ApplySettings(settings, kTARGET_Secondary);
    EXPECT_EQ(tracker.offset, vec3(2.0f, 0.5f, 0.0f));
    EXPECT_EQ(tracker.panSpring.k, 9.0f);
    EXPECT_EQ(tracker.targetSpring.k, 250.0f);
    EXPECT_TRUE(tracker.targetSpringOn && tracker.verticalOnly);
    // min(max world offset, |tan(fov / 2) x R x offset.x|), R = 5, fov 45.
    EXPECT_EQ(tracker.GetMaxScreenOffset(), 1.0f);
    // With the cap of 1 out of the way the view term decides: tan(22.5 degrees) x 5 x 2 is about
    // 4.14, which the check before had cut to 1.
    tracker.maxWorldOffset = 100.0f;
    EXPECT_NEAR(tracker.GetMaxScreenOffset(), std::tan(22.5f * 0.017453292f) * 5.0f * 2.0f, 1e-5f);
}

// One step of the spring from displacement 1 and velocity 0.5, against the
// fourth-order Runge-Kutta step worked out by hand (in double precision):
// the velocity change and the position after the step.
TEST(SpringRK4Delta, MatchesHandComputedSteps) {
    // The position moves with the new velocity, not the old: for k = 100 and dt = 1/30 it is 1 +
    // (0.5 - 2.5998) / 30 = 0.9300. At k = 1000 the same dt is too coarse, and the step drives the
    // spring away from its goal, to 1.0905; the table pins that result too.
    const struct {
        float k;
        float dt;
        double change;
        double position;
    } cases[] = {
        {10.0f, 1.0f / 30.0f, -0.3967335576463522, 1.0034422147451216},
        {10.0f, 1.0f / 240.0f, -0.05416641188983634, 1.001857639950459},
        {100.0f, 1.0f / 30.0f, -2.599813290656912, 0.9300062236447696},
        {100.0f, 1.0f / 240.0f, -0.43992577519990594, 1.0002503092700004},
        {1000.0f, 1.0f / 30.0f, 2.214525064743995, 1.0904841688248},
        {1000.0f, 1.0f / 240.0f, -3.761354083754002, 0.986411024651025},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(SpringRK4Delta(0.5f, 1.0f, c.k, c.dt, 1.0f), c.change, 1e-5 * (1.0 + std::fabs(c.change))) << c.k;
        SpringFloat spring{1.0f, 0.0f, 0.5f, c.k, 1.0f};
        spring.Update(c.dt);
        EXPECT_NEAR(spring.position, c.position, 1e-5) << c.k;
        EXPECT_EQ(spring.goal, 0.0f);
    }
    // Critically damped, a step never overshoots its goal.
    const struct {
        // k = 1000 is paired with 1/240 only, as at 1/30 the table above has it moving away from
        // the goal.
        float k;
        float dt;
    } steps[] = {{10.0f, 1.0f / 30.0f}, {100.0f, 1.0f / 30.0f}, {1000.0f, 1.0f / 240.0f}};
    for (const auto& s : steps) {
        // Starts at rest on both sides of the goal, x above and y below, so a crossing in either
        // direction fails at the step where it happens.
        SpringVec3 spring{vec3(1.0f, -2.0f, 0.5f), vec3(), vec3(), s.k, 1.0f};
        for (int i = 0; i < 300; ++i) {
            spring.Update(s.dt);
            ASSERT_GE(spring.position.x, 0.0f) << s.k << " step " << i;
            ASSERT_LE(spring.position.y, 0.0f) << s.k << " step " << i;
        }
        EXPECT_NEAR(spring.position.x, 0.0f, 1e-3f) << s.k;
    }
}

TEST(CameraMath, SphericalCoordinatesAndWrappedAngles) {
    // Azimuth turns from +Z toward +X; altitude is negative upward, so straight up is -90. The
    // zero vector has no direction and still must give finite angles, the same as straight up.
    const struct {
        vec3 v;
        vec3 spherical;  // radius, azimuth, altitude
    } vectors[] = {
        {vec3(0.0f, 1.0f, 0.0f), vec3(1.0f, 0.0f, -90.0f)},
        {vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, -90.0f)},
        {vec3(0.0f, -2.0f, 0.0f), vec3(2.0f, 0.0f, 90.0f)},
        {vec3(0.0f, 0.0f, 3.0f), vec3(3.0f, 0.0f, 0.0f)},
        {vec3(1.0f, 0.0f, 0.0f), vec3(1.0f, 90.0f, 0.0f)},
    };
    for (const auto& c : vectors) {
        const vec3 s = CartesianToSpherical(c.v);
        EXPECT_NEAR(s.x, c.spherical.x, 1e-5f);
        EXPECT_NEAR(s.y, c.spherical.y, 1e-4f);
        EXPECT_NEAR(s.z, c.spherical.z, 1e-4f);
    }
    // The range excludes -180 and includes 180: 190 - 360 = -170, while -180 and 540 both land on
    // 180.
    const struct {
        float in;
        float out;
    } angles[] = {{190.0f, -170.0f}, {-180.0f, 180.0f}, {540.0f, 180.0f}, {720.5f, 0.5f}, {-190.0f, 170.0f}};
    for (const auto& a : angles)
        EXPECT_FLOAT_EQ(WrapAngle(a.in), a.out) << a.in;
    // 10 - 350 = -340, which wraps to the short way round, +20.
    EXPECT_FLOAT_EQ(WrapAngleDifference(10.0f, 350.0f), 20.0f);

    Matrix44 m = Matrix44::Translation(vec3(1.0f, 2.0f, 3.0f));
    const Matrix44 before = m;
    RotateMatrixX(m, 0.0f);
    EXPECT_TRUE(m == before);
    // The rotation is multiplied on from the left. The translation in the matrix makes the order
    // matter, as the reversed product would be a different matrix.
    RotateMatrixX(m, 90.0f);
    EXPECT_TRUE(m == Matrix44::RotationX(90.0f) * before);
}

}  // namespace
}  // namespace Yx

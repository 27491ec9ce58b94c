// CoGameCameraController's chase: the spherical axes with their limits,
// ideals and holds, the spring step, collision against a scripted sweep,
// and the ground-slope pitch over plane doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math_util.h"
#include "game/player/test_game_camera.h"
#include "input/input_state.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

// The documented step in double precision: the velocity change of one RK4
// step of -k d - 2 sqrt(k) v.
double ReferenceChaseSpringDelta(double v, double d, double k, double h) {
    const double c = 2.0 * std::sqrt(k);
    const auto a = [&](double dd, double vv) { return -k * dd - c * vv; };
    const double k1 = h * a(d, v);
    const double k2 = h * a(d + (v + k1 / 2.0) * h / 2.0, v + k1 / 2.0);
    const double k3 = h * a(d + (v + k2 / 2.0) * h / 2.0, v + k2 / 2.0);
    const double k4 = h * a(d + (v + k3) * h, v + k3);
    return (k1 + k4) / 6.0 + (k2 + k3) / 3.0;
}

// Ground along a plane y = a x + b z, or a cliff: beyond x = 7 the ground is
// 50 up and steep.
class ChasePlaneGround : public test::ScriptedCombatPhysics {
public:
    bool GetGroundHeightAndNormal(const vec3& position, float& height, vec3& normal) const override {
        ++rays;
        if (cliff && position.x > 7.0f) {
            height = 50.0f;
            normal = vec3(-1.0f, 1.0f, 0.0f).SafeNormalize();
            return true;
        }
        height = a * position.x + b * position.z;
        normal = vec3(-a, 1.0f, -b).SafeNormalize();
        return true;
    }
    float a = 0.0f;
    float b = 0.0f;
    bool cliff = false;
    mutable int rays = 0;
};

}  // namespace

class CoGameCameraControllerChaseTest : public test::GameCameraFixture {
protected:
    // Calm settings with the axes' springs off: an axis jumps by its error.
    static CameraSettings Direct() {
        CameraSettings s = Calm();
        for (CameraSpring& spring : s.sphericalSprings)
            spring.enabled = false;
        return s;
    }
};

TEST_F(CoGameCameraControllerChaseTest, AnglesWrapAndStayWithinTheirLimits) {
    CameraSettings s = Direct();
    s.minAltitude = -100.0f;
    s.maxAltitude = 100.0f;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    controller->Spherical() = vec3(5.0f, 190.0f, 95.0f);
    Tick();
    EXPECT_FLOAT_EQ(controller->Spherical().y, -170.0f);
    EXPECT_FLOAT_EQ(controller->Spherical().z, 80.0f);
    // With the springs the stick drives the altitude; it stops at 80.
    CameraSettings sprung = Calm();
    sprung.minAltitude = -100.0f;
    sprung.maxAltitude = 100.0f;
    controller->SetSettingsSlot(&sprung, 0, owner, 2);
    for (float y : {1.0f, -1.0f}) {
        controller->Spherical().z = 75.0f * y;
        controller->SphericalVelocity() = vec3();
        ControllerState state;
        state.stick[1][1] = y;
        for (int i = 0; i < 90; ++i) {
            controller->HandleInput(state);
            Tick();
            ASSERT_LE(std::fabs(controller->Spherical().z), 80.0f);
        }
        EXPECT_FLOAT_EQ(controller->Spherical().z, 80.0f * y);
    }

    // YawClamp keeps the azimuth within its band about 0.
    s.yawClamp = 30.0f;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    controller->Spherical().y = 50.0f;
    Tick();
    EXPECT_FLOAT_EQ(controller->Spherical().y, 30.0f);
    controller->Spherical().y = -170.0f;
    Tick();
    EXPECT_FLOAT_EQ(controller->Spherical().y, -30.0f);
}

TEST_F(CoGameCameraControllerChaseTest, NaturalIdealsApplyWhileTheTargetMovesOrEarly) {
    CameraSettings s = Direct();
    s.naturalIdealSettings[kCAMAXIS_Azimuth] = {};
    s.naturalIdealSettings[kCAMAXIS_Azimuth].enabled = true;
    s.naturalIdealSettings[kCAMAXIS_Azimuth].ideal = 90.0f;
    s.naturalIdealSettings[kCAMAXIS_Azimuth].speed = 1.0f;
    s.naturalIdealSettings[kCAMAXIS_Altitude] = s.naturalIdealSettings[kCAMAXIS_Azimuth];
    s.naturalIdealSettings[kCAMAXIS_Altitude].ideal = -20.0f;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    // Still target: the altitude ideal applies in the first 2 s only, the
    // azimuth ideal not at all.
    Tick();
    EXPECT_FLOAT_EQ(controller->Spherical().y, 0.0f);
    EXPECT_FLOAT_EQ(controller->Spherical().z, -20.0f);
    Tick(0.5f, 4);
    controller->Spherical().z = 5.0f;
    Tick();
    EXPECT_FLOAT_EQ(controller->Spherical().z, 5.0f);
    // A moving target brings both.
    MoveOwner(vec3(1.0f, 0.0f, 0.0f));
    Tick();
    EXPECT_FLOAT_EQ(controller->Spherical().y, 90.0f);
    EXPECT_FLOAT_EQ(controller->Spherical().z, -20.0f);
}

// Close to the target the altitude ideal is capped toward -60 (looking down
// from above) and taken at speed 0.6: at radius 2.5 against c = 4, e = 0.5
// and the cap is 0.75 x -60.
TEST_F(CoGameCameraControllerChaseTest, ALowRadiusCapsTheAltitude) {
    CameraSettings s = Direct();
    s.useAltitudeObstacleAvoidance = true;
    s.naturalIdealSettings[kCAMAXIS_Altitude] = {};
    s.naturalIdealSettings[kCAMAXIS_Altitude].enabled = true;
    s.naturalIdealSettings[kCAMAXIS_Altitude].ideal = 0.0f;
    s.naturalIdealSettings[kCAMAXIS_Altitude].speed = 1.0f;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    Tick(0.5f, 5);  // past the first 2 s: only the cap makes the ideal apply
    struct Case {
        float radius, cap;
        bool capped;
    } cases[] = {{2.5f, -45.0f, true}, {1.0f, -60.0f, true}, {0.5f, -60.0f, true}, {4.5f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        controller->Spherical() = vec3(c.radius, 0.0f, 7.0f);
        Tick();
        EXPECT_NEAR(controller->Spherical().z, c.capped ? 7.0f - 0.6f * (7.0f - c.cap) : 7.0f, 1e-3f);
    }
    // Pitching by hand lifts the cap (the natural ideal, which holds the
    // axis, does not apply past 2 s with the target at rest).
    ControllerState state;
    state.stick[1][1] = 0.5f;
    controller->HandleInput(state);
    controller->Spherical() = vec3(2.5f, 0.0f, 7.0f);
    Tick();
    EXPECT_TRUE(controller->PitchInputActive());
    EXPECT_FLOAT_EQ(controller->Spherical().z, 7.0f);
}

// An immediate ideal within its band counts as reached and holds for its
// hold limit; then it is off and the axis completed. The band is 3 degrees
// with the axis spring, 0.1 without.
TEST_F(CoGameCameraControllerChaseTest, ImmediateIdealsHoldThenComplete) {
    CameraSettings s = Direct();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    TransientIdealSpherical& ideal = controller->Slot(0)->immediateIdealSettings[kCAMAXIS_Altitude];
    ideal.enabled = true;
    ideal.ideal = 10.0f;
    ideal.speed = 1.0f;
    ideal.holdTime = 0.5f;
    Tick(0.1f);
    EXPECT_FLOAT_EQ(controller->Spherical().z, 10.0f);
    Tick(0.1f, 4);
    EXPECT_TRUE(ideal.enabled);
    Tick(0.1f, 2);
    EXPECT_FALSE(ideal.enabled);
    EXPECT_TRUE(ideal.finished);

    // With the spring a 2.5 degree error is within the band: nothing moves
    // and a zero hold limit completes at once.
    CameraSettings sprung = Calm();
    controller->SetSettingsSlot(&sprung, 0, owner, 2);
    controller->Spherical().z = 0.0f;
    TransientIdealSpherical& near = controller->Slot(0)->immediateIdealSettings[kCAMAXIS_Altitude];
    near.enabled = true;
    near.ideal = 2.5f;
    near.speed = 1.0f;
    Tick();
    EXPECT_FLOAT_EQ(controller->Spherical().z, 0.0f);
    EXPECT_TRUE(near.finished);
    EXPECT_FALSE(near.enabled);
}

TEST_F(CoGameCameraControllerChaseTest, TheSpringStepIsOneCriticallyDampedRungeKuttaStep) {
    CameraSettings s = Calm();
    s.maxSphericalAccel = vec3(1e6f, 1e6f, 1e6f);
    s.maxSphericalVelocity = vec3(1e6f, 1e6f, 1e6f);
    controller->SetSettingsSlot(&s, 0, owner, 2);
    CameraSettings& slot = *controller->Slot(0);
    const float h = 0.1f;
    for (float strength : {10.0f, 100.0f, 400.0f}) {
        for (float speed : {0.5f, 1.0f, 3.0f}) {
            SCOPED_TRACE(strength * 10.0f + speed);
            slot.sphericalSprings[kCAMAXIS_Radius].strength = strength;
            controller->SphericalVelocity() = vec3();
            CoGameCameraController::AxisStep step;
            step.error = 2.0f;
            step.speed = speed;
            const float value = controller->StepAxis(kCAMAXIS_Radius, 7.0f, step, h);
            // Below 1 the speed scales the error, from 1 the stiffness.
            const double error = speed < 1.0f ? 2.0 * speed : 2.0;
            const double k = double(strength) * (speed < 1.0f ? 1.0 : speed);
            const double v = ReferenceChaseSpringDelta(0.0, error, k, h);
            EXPECT_NEAR(controller->SphericalVelocity().x, v, 1e-3 * std::fabs(v));
            EXPECT_NEAR(value, 7.0 + v * h, 1e-3);
        }
    }
    // The change is clamped to the acceleration, the velocity to its
    // maximum; below 0.005 it stops.
    slot.sphericalSprings[kCAMAXIS_Radius].strength = 100.0f;
    slot.maxSphericalAccel.x = 1.5f;
    slot.maxSphericalVelocity.x = 2.0f;
    CoGameCameraController::AxisStep step;
    step.error = 20.0f;
    controller->SphericalVelocity() = vec3();
    controller->StepAxis(kCAMAXIS_Radius, 7.0f, step, h);
    EXPECT_FLOAT_EQ(controller->SphericalVelocity().x, -1.5f);
    controller->StepAxis(kCAMAXIS_Radius, 7.0f, step, h);
    EXPECT_FLOAT_EQ(controller->SphericalVelocity().x, -2.0f);
    step.error = 0.0f;
    controller->SphericalVelocity() = vec3(0.004f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(controller->StepAxis(kCAMAXIS_Radius, 7.0f, step, h), 7.0f);
    EXPECT_EQ(controller->SphericalVelocity().x, 0.0f);

    // The stopping factor halves an input-driven velocity once the stick
    // rests or pushes the way it already goes.
    slot.maxSphericalAccel.y = 1e6f;
    slot.maxSphericalVelocity.y = 1e6f;
    struct Stop {
        float input, velocity;
        bool halved;
    } stops[] = {{0.0f, 10.0f, true}, {-0.5f, -10.0f, true}, {0.5f, -10.0f, false}};
    const float short_ = 0.01f;
    for (const Stop& c : stops) {
        CoGameCameraController::AxisStep byInput;
        byInput.fromInput = true;
        byInput.input = c.input;
        controller->SphericalVelocity() = vec3(0.0f, c.velocity, 0.0f);
        controller->StepAxis(kCAMAXIS_Azimuth, 0.0f, byInput, short_);
        const float free = c.velocity + SpringRK4Delta(c.velocity, 0.0f, 100.0f, short_, 1.0f);
        EXPECT_NEAR(controller->SphericalVelocity().y, c.halved ? free * 0.5f : free, 1e-4f) << c.input;
    }
}

// ---- Collision.

TEST_F(CoGameCameraControllerChaseTest, CollisionKeepsTheCameraOffTheWallAndTheTarget) {
    CameraSettings s = Calm();
    s.enableCollision = true;
    controller->SetSettingsSlot(&s, 0, owner, 2);
    const vec3 target(0.0f, 1.0f, 0.0f);
    const vec3 desired(0.0f, 1.0f, 5.0f);
    // The sweep reaches the near clip (0.25) past the camera: 5.25 long.
    struct Case {
        float fraction, distance;
    } cases[] = {{0.5f, 0.5f * 5.25f - 0.25f}, {0.01f, 0.3f}, {-1.0f, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        physics.castHits.clear();
        if (c.fraction >= 0.0f)
            physics.castHits.push_back(test::ScriptedCombatPhysics::Hit(nullptr, c.fraction));
        const vec3 placed = controller->ResolveCollision(desired, target);
        EXPECT_NEAR((placed - target).Length(), c.distance, 1e-4f);
        EXPECT_NEAR(placed.x, 0.0f, 1e-6f);
    }

    // Through the tick: pushed into a wall it stays 0.3 from the target.
    physics.castHits = {test::ScriptedCombatPhysics::Hit(nullptr, 0.01f)};
    Tick();
    EXPECT_TRUE(controller->CollidedThisStep());
    EXPECT_NEAR((CameraPosition() - controller->OrbitPoint()).Length(), 0.3f, 1e-4f);

    // Nearer than 0.25 (here a radius of 0.1) it goes out to 0.25.
    physics.castHits.clear();
    controller->Spherical().x = 0.1f;
    Tick();
    EXPECT_NEAR((CameraPosition() - controller->OrbitPoint()).Length(), 0.25f, 1e-4f);
}

TEST_F(CoGameCameraControllerChaseTest, TheSceneFloorCountsAsACollision) {
    SceneGraph scene{RenderSettings()};
    scene.SetMinCameraHeight(2.0f);
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    Tick();
    EXPECT_TRUE(controller->CollidedThisStep());
    EXPECT_FLOAT_EQ(CameraPosition().y, 2.3f);
    scene.SetMinCameraHeight(-10.0f);
    Tick();
    EXPECT_FALSE(controller->CollidedThisStep());
}

// A target that turns non-finite leaves the camera where it was; it follows
// again once the target is back.
TEST_F(CoGameCameraControllerChaseTest, ANonFiniteTargetLeavesTheCameraFinite) {
    const CameraSettings s = Calm();
    controller->SetSettingsSlot(&s, 0, owner, 2);
    Tick();
    const vec3 before = CameraPosition();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MoveOwner(vec3(nan, 0.0f, 0.0f));
    Tick(1.0f / 30.0f, 3);
    ASSERT_FALSE(IsFinite(controller->OrbitPoint()));
    EXPECT_EQ(CameraPosition(), before);
    EXPECT_TRUE(IsFinite(controller->Spherical()));
    MoveOwner(vec3(1.0f, 0.0f, 0.0f));
    Tick(1.0f / 30.0f, 3);
    EXPECT_NEAR((CameraPosition() - vec3(1.0f, 0.0f, 0.0f)).Length(), 5.0f, 1e-3f);
}

// ---- Ground-slope pitch.

class CoGameCameraControllerDiscTest : public CoGameCameraControllerChaseTest {
protected:
    void SetUp() override {
        CoGameCameraControllerChaseTest::SetUp();
        CameraSettings s = Calm();
        s.enableHeavyMetalDisc = true;
        controller->SetSettingsSlot(&s, 0, owner, 2);
        ground.rays = 0;
    }
    ChasePlaneGround ground;
};

TEST_F(CoGameCameraControllerDiscTest, PitchFollowsTheSlopeAlongTheAzimuth) {
    // Rising 0.2 per unit along +Z: atan(0.2) x 0.66 degrees.
    ground.b = 0.2f;
    struct Case {
        vec3 target;
        float azimuth, slope;
    } cases[] = {{vec3(0.0f, 0.0f, 0.0f), 0.0f, 0.2f},
                 {vec3(-7.0f, -2.2f, -11.0f), 0.0f, 0.2f},
                 {vec3(-1000.5f, -200.0f, -900.25f), 90.0f, 0.0f},
                 {vec3(4.0f, 0.0f, 1.0f), 180.0f, -0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.x);
        controller->Target(0).lookPoint = c.target;
        controller->Spherical().y = c.azimuth;
        controller->UpdateHeavyMetalDisc(0.0f, true);
        float expected = RadToDeg(std::atan(c.slope)) * 0.66f;
        EXPECT_NEAR(controller->DiscPitch().goal, expected, 2e-3f);
        EXPECT_EQ(controller->DiscPitch().position, controller->DiscPitch().goal);
    }
    // The scales by the sign, then the range.
    CameraSettings& slot = *controller->Slot(0);
    slot.downHillHmdPitchScale = 2.0f;
    slot.upHillHmdPitchScale = 0.5f;
    slot.hmdPitchRange = {-40.0f, 10.0f};
    controller->Target(0).lookPoint = vec3();
    controller->Spherical().y = 0.0f;
    controller->UpdateHeavyMetalDisc(0.0f, true);
    EXPECT_FLOAT_EQ(controller->DiscPitch().goal, 10.0f);
    controller->Spherical().y = 180.0f;
    controller->UpdateHeavyMetalDisc(0.0f, true);
    EXPECT_NEAR(controller->DiscPitch().goal, -RadToDeg(std::atan(0.2f)) * 0.66f * 0.5f, 2e-3f);

    // Without the snap the spring follows.
    controller->UpdateHeavyMetalDisc(0.0f, true);
    slot.hmdPitchRange = {-40.0f, 40.0f};
    slot.downHillHmdPitchScale = 1.0f;
    controller->Spherical().y = 0.0f;
    controller->UpdateHeavyMetalDisc(1.0f / 30.0f, false);
    const SpringFloat& pitch = controller->DiscPitch();
    EXPECT_GT(pitch.position, -RadToDeg(std::atan(0.2f)) * 0.33f);
    EXPECT_LT(pitch.position, pitch.goal);
}

// Ground beyond 12 units of height from the target weighs nothing.
TEST_F(CoGameCameraControllerDiscTest, FarGroundWeighsNothing) {
    ground.cliff = true;
    controller->Target(0).lookPoint = vec3();
    controller->UpdateHeavyMetalDisc(0.0f, true);
    EXPECT_EQ(controller->DiscPitch().goal, 0.0f);
}

// The cache holds each cell once, wherever it lies; a fresh cache holds no
// cell (the origin's too).
TEST_F(CoGameCameraControllerDiscTest, SamplesAreCachedPerCell) {
    for (uint32_t i = 0; i < CoGameCameraController::kGroundSampleCount; ++i)
        ASSERT_FALSE(controller->GroundSampleAt(i).valid);
    EXPECT_EQ(CoGameCameraController::GroundSampleIndex(-1, -16), 15u * 16u + 0u);
    EXPECT_EQ(CoGameCameraController::GroundSampleIndex(-17, 3), 15u * 16u + 3u);
    controller->Target(0).lookPoint = vec3();
    controller->UpdateHeavyMetalDisc(0.0f, true);
    EXPECT_EQ(ground.rays, 121);
    controller->UpdateHeavyMetalDisc(0.0f, true);
    EXPECT_EQ(ground.rays, 121);
    // One cell over: one new column.
    controller->Target(0).lookPoint = vec3(-3.0f, 0.0f, 0.0f);
    controller->UpdateHeavyMetalDisc(0.0f, true);
    EXPECT_EQ(ground.rays, 132);
    const auto& sample = controller->GroundSampleAt(CoGameCameraController::GroundSampleIndex(-6, -5));
    EXPECT_TRUE(sample.valid);
    EXPECT_EQ(sample.cellX, -6);
    EXPECT_EQ(sample.cellZ, -5);
}

// A target without a finite position takes no sample; a huge one samples
// at the saturated cells.
TEST_F(CoGameCameraControllerDiscTest, NonFiniteOrHugeTargetsAreSafe) {
    ground.b = 0.2f;
    controller->Target(0).lookPoint = vec3();
    controller->UpdateHeavyMetalDisc(0.0f, true);
    const float goal = controller->DiscPitch().goal;
    const int rays = ground.rays;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    controller->Target(0).lookPoint = vec3(nan, 0.0f, 0.0f);
    controller->UpdateHeavyMetalDisc(0.1f, false);
    EXPECT_EQ(ground.rays, rays);
    EXPECT_EQ(controller->DiscPitch().goal, goal);
    controller->Target(0).lookPoint = vec3(3e38f, 0.0f, -3e38f);
    controller->UpdateHeavyMetalDisc(0.1f, false);
    EXPECT_TRUE(std::isfinite(controller->DiscPitch().position));
}

}  // namespace Yx

// CoCameraController: camera shakes (their envelope, hand-over, fall-off,
// refusals, handles and motion), the look-at and the controller's tick, and
// that a camera of the Game world draws no lock-step number.
#include "game/player/co_camera_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/euler.h"
#include "core/random_generator.h"
#include "effects/data/camera_shake_data.h"
#include "game/player/test_camera_world.h"
#include "object/reflection/attribute_list.h"
#include "support/trace_text.h"

namespace Yx {

// A controller that takes shakes while allowed.
class ShakeTestController : public CoCameraController {
    YX_RTTI_DECLARE(ShakeTestController)
public:
    bool AllowsCameraShake() const override { return allow; }
    bool allow = true;
};

YX_RTTI_DEFINE(ShakeTestController, CoCameraController)

namespace {

CameraShakeData Shake(float strength, float duration, float fadeIn = 0.0f, float fadeOut = 0.0f) {
    CameraShakeData shake;
    shake.strength = strength;
    shake.duration = duration;
    shake.fadeInTime = fadeIn;
    shake.fadeOutTime = fadeOut;
    return shake;
}

class CoCameraControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = new ShakeTestController();
        camera = world.MakeCamera("Camera", controller);
        ASSERT_NE(camera, nullptr);
    }
    // Takes a place in the running list, not a handle, so the number holds only until a shake is
    // removed.
    float StrengthOf(uint32_t shake) const { return controller->Shakes()[shake]->GetStrength(); }

    test::CameraTestWorld world{WORLD_LocalGame};
    ShakeTestController* controller = nullptr;
    Entity* camera = nullptr;
};

TEST_F(CoCameraControllerTest, AShakeFadesInHoldsFadesOutAndGoesAtItsEnd) {
    controller->AddCameraShake(Shake(2.0f, 1.0f, 0.25f, 0.5f));
    // S x 4t, then S, then S x (1 - (t - 0.5) / 0.5); gone at the first
    // tick where t >= 1.
    const float expected[] = {1.0f, 2.0f, 2.0f, 2.0f, 1.5f, 1.0f, 0.5f};
    // Steps of 1/8 add up exactly in a float, so the envelope's corners at 0.25, 0.5 and 1 are hit
    // without rounding. At t = 0.625 the fade-out gives 2 x (1 - 0.125 / 0.5) = 1.5; the seventh
    // tick stops at 0.875.
    for (float strength : expected) {
        controller->Tick(0.125f);
        ASSERT_EQ(controller->Shakes().Count(), 1u);
        EXPECT_FLOAT_EQ(StrengthOf(0), strength) << controller->Shakes()[0]->elapsed;
    }
    // The eighth tick reaches t = 1 and removes the shake in the same call; with the list empty
    // the leader is -1 and the shake time 0.
    controller->Tick(0.125f);
    EXPECT_EQ(controller->Shakes().Count(), 0u);
    EXPECT_EQ(controller->StrongestShake(), -1);
    EXPECT_EQ(controller->ShakeTime(), 0.0f);

    // Without a fade-out it is full until its end; held, it never ends.
    CameraShakeInstance sharp(Shake(1.0f, 1.0f), controller);
    sharp.elapsed = 0.999f;
    EXPECT_EQ(sharp.GetStrength(), 1.0f);
    sharp.elapsed = 1.0f;
    EXPECT_EQ(sharp.GetStrength(), 0.0f);
    CameraShakeInstance held(Shake(1.0f, 1.0f, 0.5f, 0.5f), controller);
    // Hold cancels the end and the fade-out but not the fade-in: 0.25 / 0.5 gives half strength,
    // and 30 seconds into a one-second shake it is still full.
    held.hold = true;
    held.elapsed = 0.25f;
    EXPECT_EQ(held.GetStrength(), 0.5f);
    held.elapsed = 30.0f;
    EXPECT_EQ(held.GetStrength(), 1.0f);
}

TEST_F(CoCameraControllerTest, TheStrongerShakeLeadsAndHandsOverWhenItEnds) {
    // The weaker shake goes in first, so a leader at index 1 shows that strength and not order
    // decides.
    controller->AddCameraShake(Shake(1.0f, 1.0f));
    controller->AddCameraShake(Shake(2.0f, 0.5f));
    EXPECT_EQ(controller->StrongestShake(), 1);
    controller->Tick(0.25f);
    EXPECT_EQ(controller->StrongestShake(), 1);
    EXPECT_EQ(controller->ShakeTime(), 0.25f);
    controller->Tick(0.25f);  // the stronger one ends
    EXPECT_EQ(controller->Shakes().Count(), 1u);
    EXPECT_EQ(controller->StrongestShake(), 0);
    EXPECT_EQ(StrengthOf(0), 1.0f);
    // The time now follows the survivor, which has aged in the background since its start: 0.25 +
    // 0.25. The hand-over doesn't restart it.
    EXPECT_EQ(controller->ShakeTime(), 0.5f);
    controller->Tick(0.5f);
    EXPECT_EQ(controller->StrongestShake(), -1);
    EXPECT_EQ(controller->ShakeTime(), 0.0f);
}

// The fall-off is applied once, at the start: full within the inner range,
// half halfway, nothing from the outer range on; the rumble's strengths go
// with the shake's.
TEST_F(CoCameraControllerTest, AShakeAtAPointFallsOffOnceOverItsRange) {
    CameraShakeData shake = Shake(1.0f, 1.0f);
    shake.innerOuterRange = {10.0f, 30.0f};
    shake.controllerRumble.duration = 0.5f;
    shake.controllerRumble.lowFrequencyStrength = 1.0f;
    shake.controllerRumble.highFrequencyStrength = 0.5f;
    const struct {
        float distance;
        float scale;  // 0: not started
    } cases[] = {{5.0f, 1.0f}, {20.0f, 0.5f}, {30.0f, 0.0f}, {45.0f, 0.0f}};
    // Halfway, at 20, the scale is (30 - 20) / (30 - 10) = 0.5. At 30 and beyond no entry is made
    // at all, rather than one with strength 0. The list is cleared first, or the shake of the case
    // before would still be counted.
    for (const auto& c : cases) {
        controller->ClearCameraShakes();
        controller->AddCameraShakeAt(shake, vec3(0.0f, c.distance, 0.0f));
        if (c.scale == 0.0f) {
            EXPECT_EQ(controller->Shakes().Count(), 0u) << c.distance;
            continue;
        }
        ASSERT_EQ(controller->Shakes().Count(), 1u) << c.distance;
        const CameraShakeInstance& started = *controller->Shakes()[0];
        EXPECT_FLOAT_EQ(started.data.strength, c.scale) << c.distance;
        EXPECT_FLOAT_EQ(started.data.controllerRumble.lowFrequencyStrength, c.scale) << c.distance;
        EXPECT_FLOAT_EQ(started.data.controllerRumble.highFrequencyStrength, 0.5f * c.scale) << c.distance;
        EXPECT_FALSE(started.positional);  // never scaled a second time
        EXPECT_EQ(started.strengthScale, 1.0f);
    }
    // Without an outer range every distance gets the whole shake.
    controller->ClearCameraShakes();
    controller->AddCameraShakeAt(Shake(1.0f, 1.0f), vec3(500.0f, 0.0f, 0.0f));
    ASSERT_EQ(controller->Shakes().Count(), 1u);
    EXPECT_EQ(controller->Shakes()[0]->data.strength, 1.0f);
}

TEST_F(CoCameraControllerTest, RefusedShakesAreNotStarted) {
    // Filled in beforehand, so IsNull below can hold only if the refused call cleared the handle.
    CameraShakeHandle handle{this, 3, 3};
    controller->AddCameraShake(Shake(0.0f, 1.0f), &handle);
    EXPECT_TRUE(handle.IsNull());
    controller->AddCameraShake(CameraShakeData());  // the default: no shake
    // From here strength and duration are acceptable, and the veto alone must refuse the shake.
    controller->allow = false;
    controller->AddCameraShake(Shake(1.0f, 1.0f));
    EXPECT_EQ(controller->Shakes().Count(), 0u);
    // The base controller takes none.
    CoCameraController base;
    base.AddCameraShake(Shake(1.0f, 1.0f));
    EXPECT_EQ(base.Shakes().Count(), 0u);
    // Component's state list, then its own two.
    EXPECT_EQ(CoCameraController::GetAttributeList().Count(), 3u);
    EXPECT_STREQ(CoCameraController::GetAttributeList()[0]->CStr(), "States");
    EXPECT_STREQ(CoCameraController::GetAttributeList()[1]->CStr(), "RotationSensitivity");
    EXPECT_STREQ(CoCameraController::GetAttributeList()[2]->CStr(), "MovementSensitivity");
}

TEST_F(CoCameraControllerTest, HandlesGoStaleWhenTheirShakeEndsAndTheirEntryComesBackNewer) {
    CameraShakeHandle first;
    controller->AddCameraShake(Shake(1.0f, 0.5f), &first);
    const CameraShakeHandleTable& handles = controller->ShakeHandles();
    ASSERT_TRUE(handles.IsLive(first));
    EXPECT_EQ(first.generation, 0);
    controller->Tick(0.5f);
    EXPECT_FALSE(handles.IsLive(first));
    EXPECT_EQ(handles.LiveCount(), 0u);
    CameraShakeHandle second;
    controller->AddCameraShake(Shake(1.0f, 0.5f), &second);
    // The entry is reused with its generation one higher, 0 then 1. That is what keeps the old
    // handle dead although it names the same index.
    EXPECT_EQ(second.index, first.index);
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_TRUE(handles.IsLive(second));
    EXPECT_FALSE(handles.IsLive(first));
    controller->ClearCameraShakes();
    EXPECT_FALSE(handles.IsLive(second));

    // Freed entries come back newest first; a stale handle frees nothing.
    CameraShakeHandleTable table;
    const CameraShakeHandle a = table.Allocate();
    const CameraShakeHandle b = table.Allocate();
    EXPECT_TRUE(table.Free(a));
    EXPECT_TRUE(table.Free(b));
    // A second Free is refused. Had it put the entry on the free list again, the next Allocate
    // would return a's index instead of b's, the last one freed.
    EXPECT_FALSE(table.Free(a));
    const CameraShakeHandle c = table.Allocate();
    EXPECT_EQ(c.index, b.index);
    EXPECT_EQ(c.generation, 1);
    EXPECT_EQ(table.LiveCount(), 1u);
}

TEST_F(CoCameraControllerTest, TheShakeMotionSamplesTheNoiseAtItsSixArguments) {
    // Start values that are not neutral, since without a shake the call must overwrite both with a
    // zero offset and the identity.
    vec3 offset{1.0f, 1.0f, 1.0f};
    quat rotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.0f);
    controller->GetShakeOffset(offset, rotation);
    EXPECT_EQ(offset, vec3());
    EXPECT_EQ(rotation, quat::Identity());

    CameraShakeData shake = Shake(0.8f, 2.0f, 0.0f, 0.5f);
    shake.frequency = 12.0f;
    shake.movement = vec3(0.5f, 1.0f, 0.25f);
    shake.rotation = vec3(5.0f, 3.0f, 2.0f);
    controller->AddCameraShake(shake);
    constexpr uint32_t kSeed = 4242;
    // Seeded before the tick, because the tick already samples the noise for the camera; the
    // second generator below then gives the same numbers from the same seed.
    controller->Noise().Init(kSeed);
    controller->Tick(0.1f);
    controller->GetShakeOffset(offset, rotation);

    PerlinNoise noise(kMEMTAG_Gameplay);
    noise.Init(kSeed);
    // Elapsed 0.1 is before the fade-out, which starts at 2 - 0.5 = 1.5, so the strength is the
    // full 0.8 and both u and c come to 2.4. The movement axes sample at 2.4, 2.36 and 2.62, and
    // the rotation 0.5 further along each, which gives six different points of the one noise.
    const float u = 2.0f * 12.0f * 0.1f;
    const float c = 3.0f * 0.8f;
    const float m1 = noise.Noise1(u), m2 = noise.Noise1(0.9f * u + 0.2f), m3 = noise.Noise1(0.8f * u + 0.7f);
    const float r1 = noise.Noise1(u + 0.5f), r2 = noise.Noise1(0.9f * u + 0.2f + 0.5f),
                r3 = noise.Noise1(0.8f * u + 0.7f + 0.5f);
    // Movement carries a further factor of 0.1 that rotation does not.
    EXPECT_FLOAT_EQ(offset.x, 0.5f * m1 * c * 0.1f);
    EXPECT_FLOAT_EQ(offset.y, 1.0f * m2 * c * 0.1f);
    EXPECT_FLOAT_EQ(offset.z, 0.25f * m3 * c * 0.1f);
    const quat expected = quat::FromEuler(Euler(5.0f * r1 * c, 3.0f * r2 * c, 2.0f * r3 * c));
    EXPECT_FLOAT_EQ(rotation.x, expected.x);
    EXPECT_FLOAT_EQ(rotation.y, expected.y);
    EXPECT_FLOAT_EQ(rotation.w, expected.w);
    // Noise of zero throughout would satisfy the comparisons above without testing anything.
    EXPECT_NE(offset, vec3());
    // The tick handed the same motion to the camera.
    const CoCamera* lens = camera->GetComponent<CoCamera>();
    EXPECT_EQ(lens->GetShakeOffset(), offset);
    EXPECT_EQ(lens->renderScale, 1.0f);
}

TEST_F(CoCameraControllerTest, LookAtFacesTheTargetAndIgnoresATargetAtTheEye) {
    CoTransform* transform = camera->GetCoTransform();
    // The eye comes first and the target second: from z = 3 to z = -7 is straight down -Z.
    controller->LookAt(vec3(1.0f, 2.0f, 3.0f), vec3(1.0f, 2.0f, -7.0f), 0.0f, 0.0f);
    EXPECT_EQ(transform->GetAbsPosition(), vec3(1.0f, 2.0f, 3.0f));
    const vec3 forward = transform->GetForward();
    EXPECT_NEAR(forward.z, -1.0f, 1e-5f);
    controller->LookAt(vec3(0.0f, 0.0f, 0.0f), vec3(10.0f, 0.0f, 0.0f), 0.0f, 0.0f);
    EXPECT_NEAR(transform->GetForward().x, 1.0f, 1e-5f);
    EXPECT_NEAR(transform->GetUp().y, 1.0f, 1e-5f);
    const Transform before = transform->GetAbsTransform();
    const uint64_t changes = transform->ChangeCount();
    // With eye and target equal there is no direction to face. The call leaves the transform
    // untouched, so the new eye position (4, 4, 4) is dropped too, and the change count shows that
    // nothing was written.
    controller->LookAt(vec3(4.0f, 4.0f, 4.0f), vec3(4.0f, 4.0f, 4.0f), 0.0f, 0.0f);
    EXPECT_EQ(transform->GetAbsTransform().position, before.position);
    EXPECT_EQ(transform->ChangeCount(), changes);
}

TEST(CoCameraControllerLens, WithoutACameraTheTickDoesNothing) {
    test::CameraTestWorld world(WORLD_LocalGame);
    auto* controller = new ShakeTestController();
    // The false leaves out the camera component, to which the tick would hand its motion.
    ASSERT_NE(world.MakeCamera("Bare", controller, false), nullptr);
    controller->AddCameraShake(Shake(1.0f, 1.0f));
    controller->Tick(0.5f);
    ASSERT_EQ(controller->Shakes().Count(), 1u);
    // The shake was accepted but doesn't age: half a second of ticking leaves it at 0.
    EXPECT_EQ(controller->Shakes()[0]->elapsed, 0.0f);
}

// Cameras are presentation: one in the Game world seeds its noise and
// starts its shakes from the local generator, so neither the world's nor the
// simulation's generator moves and nothing reaches the sync trace; a
// camera of a presentation world seeds from that world's own generator.
TEST(CoCameraControllerLockstep, AGameWorldCameraDrawsNoLockstepNumber) {
    test::TraceText trace;
    // Installed before the world is made, so whatever is traced while it and its camera are set up
    // is caught as well.
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    {
        test::CameraTestWorld game(WORLD_Game);
        // Taken before the camera exists, because seeding its noise already draws.
        const uint32_t worldNext = game.world.Random().Peek();
        const uint32_t simNext = SimRandom().Peek();
        const uint32_t localNext = LocalRandom().Peek();
        auto* controller = new ShakeTestController();
        ASSERT_NE(game.MakeCamera("GameCamera", controller), nullptr);
        CameraShakeData shake = Shake(1.0f, 0.5f);
        shake.controllerRumble.duration = 0.2f;
        for (int tick = 0; tick < 40; ++tick) {
            // A shake lasts 0.5 s, or 15 ticks, so one every 10 ticks makes starts, overlaps and
            // ends all fall inside the run.
            if (tick % 10 == 0)
                controller->AddCameraShakeAt(shake, vec3(1.0f, 0.0f, 0.0f));
            controller->Tick(1.0f / 30.0f);
        }
        EXPECT_EQ(game.world.Random().Peek(), worldNext);
        EXPECT_EQ(SimRandom().Peek(), simNext);
        // The local generator must have moved; otherwise the unchanged ones would prove only that
        // nothing was drawn.
        EXPECT_NE(LocalRandom().Peek(), localNext);
        EXPECT_EQ(trace.lines.find("GetRNG"), std::string::npos) << trace.lines;
    }
    SetSyncTraceSink(previous);

    test::CameraTestWorld local(WORLD_LocalGame);
    // Here making the camera must by itself move the world's generator: no shake or tick follows.
    const uint32_t localWorldNext = local.world.Random().Peek();
    ASSERT_NE(local.MakeCamera("LocalCamera", new ShakeTestController()), nullptr);
    EXPECT_NE(local.world.Random().Peek(), localWorldNext);
}

}  // namespace
}  // namespace Yx

// The script camera controller playing camera paths: frame timing, the
// first tick, the blend-in, the clips, parenting, short paths, looping,
// stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "game/player/co_script_camera_controller.h"
#include "game/player/test_camera_world.h"
#include "object/entity/co_transform.h"
#include "physics/world/physics_memory.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Plays sampled camera paths through a script camera and checks the frame, position and lens after
// each step. Paths are built so that x equals the frame number, which lets the camera's position
// tell which frame is shown. A case starts a path, may set a blend or looping, calls Play and then
// advances time with Tick; until Play, the camera stays on its first frame. The physics kit starts
// before the world and is shut down last, after the world and the resources are gone. The
// controller and camera are plain pointers into that world and end with it.
class CoScriptCameraControllerTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        ASSERT_TRUE(StartPhysicsKit());
        world = std::make_unique<test::CameraTestWorld>(WORLD_Game);
        controller = new CoScriptCameraController();
        camera = world->MakeCamera("Script", controller);
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override {
        // The world goes first, so the controller and its path reference are gone before the
        // resource fixture and the kit shut down.
        world.reset();
        test::RsFixture::TearDown();
        ShutdownPhysicsKit();
    }

    // A path of frames frames 1/30 s apart (x = frame number, field of view
    // value 120, render scale 1), with float tracks when clips is set
    // (near 1.5, far 3000); NumFrames numFrames (-1: frames).
    RsRef<CameraPath> MakePath(int frames, bool clips = false, int numFrames = -1) {
        std::vector<PkAnimationFrame> data(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            data[size_t(i)].translation = vec3(float(i), 0.0f, 0.0f);
            data[size_t(i)].scale = vec3(120.0f, 1.0f, 1.0f);
            data[size_t(i)].floats[0] = 1.5f;
            data[size_t(i)].floats[1] = 3000.0f;
        }
        CameraPath* path = CameraPath::CreateRecord();
        // The animation spans the gaps between frames: 61 frames last 60 / 30 = 2 s. The max keeps
        // an empty path from getting a negative length.
        path->m_pAnimation = PkSampledAnimation::Create(data.data(), frames, float(std::max(frames - 1, 0)) / 30.0f,
                                                        clips ? 2 : 0);
        // Kept apart from the animation's own count, so that a case can make the two disagree.
        path->m_nNumFrames = uint32_t(numFrames < 0 ? frames : numFrames);
        uint32_t ref = kRsNullRef;
        manager->BindRuntimeInstance(ref, &CameraPath::StaticRsDescriptor(), path);
        return RsRef<CameraPath>(ref);
    }
    float X() { return camera->GetCoTransform()->GetAbsPosition().x; }

    std::unique_ptr<test::CameraTestWorld> world;
    CoScriptCameraController* controller = nullptr;
    Entity* camera = nullptr;
};

// A 61-frame path: frame 30 at 1 s, and the end on frame 60, never 61.
TEST_F(CoScriptCameraControllerTest, FramesFollowTheTimeAndEndOnTheLastFrame) {
    controller->StartCameraPath(Matrix44::Identity(), MakePath(61), false);
    // The path lasts 61 / 30 s, one frame longer than its animation, so the last frame is shown
    // for its full time.
    EXPECT_NEAR(controller->Duration(), 2.0333334f, 1e-5f);
    EXPECT_TRUE(controller->IsStopped());
    EXPECT_EQ(controller->CurrentFrame(), 0);
    controller->Play();
    controller->Tick(1.0f);
    EXPECT_EQ(controller->CurrentFrame(), 30);
    EXPECT_FLOAT_EQ(X(), 30.0f);
    // The track's value of 120 appears on the lens as 60 degrees.
    EXPECT_EQ(camera->GetComponent<CoCamera>()->GetFieldOfView(), 60.0f);
    // The time is now far past the end, so both the frame and the stop come from clamping to the
    // last frame.
    controller->Tick(5.0f);
    EXPECT_EQ(controller->CurrentFrame(), 60);
    EXPECT_FLOAT_EQ(X(), 60.0f);
    EXPECT_TRUE(controller->IsStopped());
    controller->Tick(1.0f);  // stopped: nothing moves
    EXPECT_EQ(controller->CurrentFrame(), 60);
}

TEST_F(CoScriptCameraControllerTest, ZeroFirstTickShowsFrameZero) {
    // The last argument makes the first tick count as zero time. The first 0.5 s is dropped, and
    // the second gives 0.5 * 30 = frame 15.
    controller->StartCameraPath(Matrix44::Identity(), MakePath(61), true);
    controller->Play();
    controller->Tick(0.5f);
    EXPECT_EQ(controller->CurrentFrame(), 0);
    EXPECT_EQ(controller->Time(), 0.0f);
    controller->Tick(0.5f);
    EXPECT_EQ(controller->CurrentFrame(), 15);
}

// A 1 s blend reaches the path at exactly 1 s, flat at both ends. It moves
// the drawn view only: the transform (what every peer reads) is on the
// path throughout.
TEST_F(CoScriptCameraControllerTest, BlendInIsSmoothAndReachesThePathAtItsEnd) {
    CoCamera* lens = camera->GetComponent<CoCamera>();
    // Falls back to the transform when no display pose is set, which is the state before a blend
    // and after it ends.
    const auto drawnX = [&] { return lens->HasDisplayPose() ? lens->DisplayPose().GetTranslation().x : X(); };
    controller->StartCameraPath(Matrix44::Identity(), MakePath(61), false);
    controller->SetBlendIn(quat::Identity(), vec3(100, 0, 0), 1.0f, 120.0f);
    EXPECT_FLOAT_EQ(drawnX(), 100.0f);
    EXPECT_FLOAT_EQ(X(), 0.0f);
    controller->Play();
    // 1/64 is exact in binary, so 64 steps add up to exactly 1 and the equality check at the end
    // holds. Steps of 1/30 would leave a rounding error.
    const float step = 1.0f / 64.0f;
    controller->Tick(step);
    // At 1/64 s this is 0.47, so the transform still shows frame 0. The blend weight is about
    // 0.0007, which moves the drawn view by roughly 0.07 of the 100 units.
    const float pathX = controller->Time() * 30.0f;
    EXPECT_FLOAT_EQ(X(), std::trunc(pathX));
    // s(x) = (3 - 2x) x^2: the first step moves a tiny fraction of the way.
    EXPECT_LT(100.0f - drawnX(), 0.01f * (100.0f - pathX));
    // With the step above this makes 63, so the time is 63/64 s. The path is then at 29.53 and the
    // transform shows frame 29, as frames are cut down and not rounded.
    for (int i = 1; i < 63; ++i)
        controller->Tick(step);
    // One step before the end the camera is almost on the path.
    EXPECT_GT(drawnX() - std::trunc(controller->Time() * 30.0f), 0.0f);
    EXPECT_LT(drawnX() - std::trunc(controller->Time() * 30.0f), 0.01f * 100.0f);
    EXPECT_FLOAT_EQ(X(), std::trunc(controller->Time() * 29.999998f + 0.005f));
    controller->Tick(step);
    EXPECT_EQ(controller->Time(), 1.0f);
    // At the end of the blend the display pose is removed, and the view is drawn from the
    // transform again.
    EXPECT_FALSE(lens->HasDisplayPose());
    EXPECT_FLOAT_EQ(X(), 30.0f);
}

TEST_F(CoScriptCameraControllerTest, ClipsComeFromTheFloatTracksOrKeepTheirDefaults) {
    // Without float tracks the lens gets 0.5 and 4096. With them, the near value 1.5 gives 1 and
    // the far value 3000 gives 4096, so the track values do not reach the lens unchanged.
    struct Case {
        bool clips;
        float nearClip;
        float farClip;
    } const cases[] = {{false, 0.5f, 4096.0f}, {true, 1.0f, 4096.0f}};
    for (const Case& c : cases) {
        controller->StartCameraPath(Matrix44::Identity(), MakePath(5, c.clips), false);
        const CoCamera* lens = camera->GetComponent<CoCamera>();
        EXPECT_EQ(lens->GetNearClip(), c.nearClip) << c.clips;
        EXPECT_EQ(lens->GetFarClip(), c.farClip) << c.clips;
    }
}

TEST_F(CoScriptCameraControllerTest, StartMatrixPlacesAFreeCameraButNotAParentedOne) {
    Matrix44 start = Matrix44::Identity();
    start.SetTranslation(vec3(0, 0, 1000));
    controller->StartCameraPath(start, MakePath(5), false);
    EXPECT_EQ(camera->GetCoTransform()->GetAbsPosition(), vec3(0, 0, 1000));
    Entity* parent = world->Make("Parent");
    auto* parentTransform = new CoTransform();
    ASSERT_TRUE(parent->AddComponent(parentTransform));
    parentTransform->SetAbsPosition(vec3(5, 0, 0));
    camera->GetCoTransform()->SetParent(parentTransform);
    // The camera got its parent after the path had started. Restarting takes that into account and
    // also sets the path playing, so no Play is needed.
    controller->Restart(true);
    controller->Tick(2.0f / 30.0f);
    EXPECT_EQ(camera->GetCoTransform()->GetRelTransform().position, vec3(2, 0, 0));
    // The path's frame 2 is now relative to the parent at x = 5, giving 7. The 1000 units from the
    // start matrix no longer apply.
    EXPECT_EQ(camera->GetCoTransform()->GetAbsPosition(), vec3(7, 0, 0));
}

// No frames: the path ends at once on frame 0; one frame the same. NumFrames
// beyond the animation never samples past its last frame.
TEST_F(CoScriptCameraControllerTest, ShortPathsEndAtOnceAndFrameCountsAreClamped) {
    struct Case {
        int frames;
        int numFrames;
        int lastFrame;
    } const cases[] = {{1, 0, 0}, {1, 1, 0}, {10, 200, 9}};
    for (const Case& c : cases) {
        controller->StartCameraPath(Matrix44::Identity(), MakePath(c.frames, false, c.numFrames), false);
        controller->Play();
        // 200 frames last 6.7 s, so ten ticks of a second are enough to finish. The bound keeps a
        // path that never stops from hanging the test.
        for (int i = 0; i < 10 && !controller->IsStopped(); ++i)
            controller->Tick(1.0f);
        EXPECT_TRUE(controller->IsStopped()) << c.numFrames;
        EXPECT_EQ(controller->CurrentFrame(), c.lastFrame) << c.numFrames;
        EXPECT_FLOAT_EQ(X(), float(c.lastFrame)) << c.numFrames;
    }
}

TEST_F(CoScriptCameraControllerTest, LoopingRestartsAndKeepsPlaying) {
    controller->StartCameraPath(Matrix44::Identity(), MakePath(31), false);
    controller->SetLoop(true);
    controller->Play();
    controller->Tick(5.0f);
    EXPECT_FALSE(controller->IsStopped());
    // The time past the end is dropped and not carried into the next round: 5 s on a path of about
    // 1 s restarts at 0.
    EXPECT_EQ(controller->Time(), 0.0f);
    EXPECT_EQ(controller->CurrentFrame(), 0);
    controller->Tick(0.5f);
    EXPECT_EQ(controller->CurrentFrame(), 15);
}

TEST_F(CoScriptCameraControllerTest, StopReleasesAnUnlockedRequestAndFreezes) {
    const RsRef<CameraPath> path = MakePath(31);
    controller->StartCameraPath(Matrix44::Identity(), path, false);
    controller->Play();
    controller->Tick(0.5f);
    ASSERT_NE(path.Acquire(), nullptr);
    // The path is locked by the Acquire above, so stopping must not unload it. After the unlock, a
    // second stop lets it go.
    controller->StopCameraPath();
    EXPECT_TRUE(path.IsLoaded());  // locked: kept
    path.Unlock();
    controller->StopCameraPath();
    EXPECT_FALSE(path.IsLoaded());
    // Frame 15 was reached before the stop, and the camera stays there even after the path has
    // been unloaded.
    EXPECT_FLOAT_EQ(X(), 15.0f);
    EXPECT_FALSE(controller->AllowsCameraShake());
    controller->SetAllowShakes(true);
    EXPECT_TRUE(controller->AllowsCameraShake());
}

}  // namespace
}  // namespace Yx

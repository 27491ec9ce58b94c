// The camera commands on the test world with the real camera registry and an
// override camera carrying a lens and a script controller: cuts and glides,
// following a path, the clip and depth-of-field planes, shakes and the
// screen fade with the manager's Game-world fade record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/math_util.h"
#include "cutscene/commands/camera_commands.h"
#include "cutscene/commands/cutscene_camera_world.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_script_camera_controller.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"
#include "support/registrations.h"

namespace Yx {

// A chase camera's controller that counts the hints it is given.
class HintCountingController : public CoCameraController {
    YX_RTTI_DECLARE(HintCountingController)
public:
    void CameraHintFromSourceCamera(Entity* source, bool flag, float value) override {
        if (source != nullptr && flag && value == 1.0f)
            ++hints;
    }
    int hints = 0;
};
YX_RTTI_DEFINE(HintCountingController, CoCameraController)

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class CameraCommandsTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        cameras = new test::CutsceneCameraWorld();
        ASSERT_TRUE(cameras->Ready());
        world = cameras->world;
        registry = cameras->registry;
        camera = cameras->camera;
        lens = cameras->lens;
        script = cameras->script;
    }
    void TearDown() override {
        delete cutscene;
        delete cameras;
        test::RsFixture::TearDown();
    }

    // Starts command as the timeline does, with the run current.
    void Start(CutsceneCommand& command) {
        CurrentCutscene scope(cutscene);
        command.started = true;
        command.Start();
    }
    // Steps an active command by dt until it finishes (at most limit steps);
    // answers the steps taken.
    int RunToEnd(CutsceneCommand& command, float dt, int limit = 1000) {
        CurrentCutscene scope(cutscene);
        int steps = 0;
        while (!command.IsFinished() && steps < limit) {
            command.Update(dt);
            ++steps;
        }
        return steps;
    }
    vec3 Position() { return camera->GetCoTransform()->GetAbsPosition(); }

    // A path of frames frames along x (x = frame number), field of view 60.
    RsRef<CameraPath> MakePath(int frames) {
        std::vector<PkAnimationFrame> data(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            data[size_t(i)].translation = vec3(float(i), 0.0f, 0.0f);
            data[size_t(i)].scale = vec3(120.0f, 1.0f, 1.0f);
        }
        CameraPath* path = CameraPath::CreateRecord();
        path->m_pAnimation = PkSampledAnimation::Create(data.data(), frames, float(frames - 1) / 30.0f, 0);
        path->m_nNumFrames = uint32_t(frames);
        uint32_t ref = kRsNullRef;
        manager->BindRuntimeInstance(ref, &CameraPath::StaticRsDescriptor(), path);
        return RsRef<CameraPath>(ref);
    }

    test::CutsceneCameraWorld* cameras = nullptr;
    test::CutsceneTestWorld* world = nullptr;
    Cutscene* cutscene = new Cutscene();
    CameraRegistry* registry = nullptr;
    Entity* camera = nullptr;
    CoCamera* lens = nullptr;
    CoScriptCameraController* script = nullptr;
};

TEST(RegistrationsOfOwner, CutsceneCommandsRegistersWhatItsRowsSay) {
    test::ExpectClassTypesOfOwner("cutscene/commands");
}

// Length 0, negative and NaN cut in the tick they start; a field of view of
// 0 (or one the lens cannot take) leaves the lens alone.
TEST_F(CameraCommandsTest, CutsPlaceTheCameraAtOnce) {
    struct Case {
        float length;
        float fieldOfView;
        float expectedFieldOfView;
    } const cases[] = {{0.0f, 0.0f, 45.0f}, {0.0f, 70.0f, 70.0f}, {-5.0f, 0.0f, 45.0f},
                       {kNaN, 30.0f, 30.0f}, {0.0f, 200.0f, 45.0f}, {0.0f, kNaN, 45.0f}};
    for (const Case& c : cases) {
        lens->ResetLens();
        registry->SetOverrideOn(false);
        CcCameraSetTransform cut;
        cut.position = vec3(3.0f, 4.0f, 5.0f);
        cut.orientation = vec3(0.0f, 90.0f, 0.0f);
        cut.length = c.length;
        cut.fieldOfView = c.fieldOfView;
        Start(cut);
        EXPECT_TRUE(cut.IsFinished()) << c.length;
        EXPECT_NEAR((Position() - vec3(3.0f, 4.0f, 5.0f)).Length(), 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(lens->GetFieldOfView(), c.expectedFieldOfView) << c.fieldOfView;
        EXPECT_TRUE(registry->IsOverrideOn());
        EXPECT_TRUE(cutscene->inCutsceneMode);
    }
}

// Length 30 lasts one second of 1/30 s steps: the position on the smoothstep
// of the progress, the field of view on the tangent of the half angle with
// the linear progress.
TEST_F(CameraCommandsTest, AGlideOfThirtyFramesLastsOneSecond) {
    lens->SetFieldOfView(40.0f);
    CcCameraSetTransform glide;
    glide.position = vec3(30.0f, 0.0f, 0.0f);
    glide.length = 30.0f;
    glide.fieldOfView = 80.0f;
    Start(glide);
    EXPECT_FALSE(glide.IsFinished());
    EXPECT_FLOAT_EQ(Position().x, 0.0f);
    {
        CurrentCutscene scope(cutscene);
        for (int i = 0; i < 10; ++i)
            glide.Update(1.0f / 30.0f);
    }
    const float p = 10.0f / 30.0f;
    EXPECT_NEAR(Position().x, 30.0f * (3.0f - 2.0f * p) * p * p, 1e-3f);
    const float expected =
        2.0f * RadToDeg(Atan(Tan(DegToRad(20.0f)) * (1.0f - p) + Tan(DegToRad(40.0f)) * p));
    EXPECT_NEAR(lens->GetFieldOfView(), expected, 1e-3f);
    EXPECT_EQ(RunToEnd(glide, 1.0f / 30.0f), 20);
    EXPECT_NEAR(Position().x, 30.0f, 1e-4f);
    EXPECT_NEAR(lens->GetFieldOfView(), 80.0f, 1e-3f);
}

// The curve first moves across the start view and ends along the target's;
// both curves end on the target.
TEST_F(CameraCommandsTest, CurveInterpolationBendsThePathButEndsOnTheTarget) {
    CcCameraSetTransform straight;
    straight.position = vec3(10.0f, 0.0f, 10.0f);
    straight.orientation = vec3(0.0f, 90.0f, 0.0f);
    straight.length = 30.0f;
    Start(straight);
    RunToEnd(straight, 0.25f);
    const vec3 end = Position();
    camera->GetCoTransform()->SetAbsPositionAndOrientation(quat::Identity(), vec3(0.0f, 0.0f, 0.0f));
    CcCameraSetTransform curve;
    curve.position = straight.position;
    curve.orientation = straight.orientation;
    curve.length = 30.0f;
    curve.curveInterpolation = true;
    Start(curve);
    {
        CurrentCutscene scope(cutscene);
        curve.Update(0.5f);
    }
    const vec3 half = Position();
    // The linear glide's midpoint is (5, 0, 5); the curve leaves that line.
    EXPECT_GT((half - vec3(5.0f, 0.0f, 5.0f)).Length(), 0.5f);
    RunToEnd(curve, 0.5f);
    EXPECT_NEAR((Position() - end).Length(), 0.0f, 1e-3f);
}

// The near clip becomes the power of two at or below the value, the far clip
// 4096; teardown gives the saved planes back.
TEST_F(CameraCommandsTest, NearPlaneIsSetAndRestored) {
    registry->SetOverrideOn(true);
    lens->SetNearClip(1.0f);
    lens->SetFarClip(1024.0f);
    {
        CcCameraSetNearPlane plane;
        plane.nearPlane = 0.3f;
        Start(plane);
        EXPECT_FLOAT_EQ(lens->GetNearClip(), 0.25f);
        EXPECT_FLOAT_EQ(lens->GetFarClip(), 4096.0f);
    }
    EXPECT_FLOAT_EQ(lens->GetNearClip(), 1.0f);
    EXPECT_FLOAT_EQ(lens->GetFarClip(), 1024.0f);
}

TEST_F(CameraCommandsTest, DepthOfFieldIsClampedToAConsistentSet) {
    struct Case {
        float nearPlane, farPlane, focus, range, blur;
        float expectNear, expectFar, expectFocus, expectRange, expectBlur;
    } const cases[] = {
        // The defaults on a default lens (near clip 0.25, focus 8.5).
        {2.5f, 800.0f, 8.5f, 0.75f, 0.4f, 2.5f, 800.0f, 8.5f, 0.75f, 0.4f},
        // A focus of 0.2 rises to the near plane + 0.5; blur 12 becomes 8.
        {2.5f, 800.0f, 0.2f, 0.75f, 12.0f, 2.5f, 800.0f, 3.0f, 0.75f, 8.0f},
        // Blur -1 becomes 0; a range wider than the near plane shrinks to it.
        {1.0f, 800.0f, 8.5f, 5.0f, -1.0f, 1.0f, 800.0f, 8.5f, 1.0f, 0.0f},
        // NaN takes each clamp's bound.
        {kNaN, kNaN, kNaN, kNaN, kNaN, 8.0f, 9.0f, 8.5f, 8.0f, 0.0f},
    };
    for (const Case& c : cases) {
        lens->ResetLens();
        CcCameraDOF dof;
        dof.dofNearPlane = c.nearPlane;
        dof.dofFarPlane = c.farPlane;
        dof.dofFocusPlane = c.focus;
        dof.dofFocusRange = c.range;
        dof.dofBlurScale = c.blur;
        Start(dof);
        EXPECT_FLOAT_EQ(lens->GetDOFNearPlane(), c.expectNear);
        EXPECT_FLOAT_EQ(lens->GetDOFFarPlane(), c.expectFar);
        EXPECT_FLOAT_EQ(lens->GetDOFFocusPlane(), c.expectFocus);
        EXPECT_FLOAT_EQ(lens->GetDOFFocusedRange(), c.expectRange);
        EXPECT_FLOAT_EQ(lens->GetDOFBlurScale(), c.expectBlur);
    }
}

// With the override on, the cutscene camera alone shakes, whether or not it
// takes shakes, and its flag is given back; strength 0 shakes nothing.
TEST_F(CameraCommandsTest, ShakesReachOnlyTheCutsceneCameraUnderTheOverride) {
    registry->SetOverrideOn(true);
    CcDoCameraShake none;
    none.strength = 0.0f;
    Start(none);
    EXPECT_TRUE(script->Shakes().IsEmpty());
    for (float bad : {kNaN, -1.0f})
        for (float duration : {kNaN, 3.0f}) {
            CcDoCameraShake broken;
            broken.strength = bad;
            broken.duration = duration;
            Start(broken);
        }
    EXPECT_TRUE(script->Shakes().IsEmpty());
    CcDoCameraShake shake;
    Start(shake);
    EXPECT_EQ(script->Shakes().Count(), 1u);
    EXPECT_FALSE(script->AllowsCameraShake());
    CcToggleCameraShake allow;
    allow.allowShakes = true;
    Start(allow);
    EXPECT_TRUE(script->AllowsCameraShake());
    Start(shake);
    EXPECT_EQ(script->Shakes().Count(), 2u);
    EXPECT_TRUE(script->AllowsCameraShake());
}

// Down to black: the scene graph fades out and the Game-world record heads
// to 1; RestoreAtEnd undoes the switch at teardown, else the screen stays
// black.
TEST_F(CameraCommandsTest, ScreenFadeWritesTheScreenAndTheGameWorldRecord) {
    CutsceneManager* manager = CutsceneManager::Get();
    ASSERT_NE(manager, nullptr);
    for (bool restore : {false, true}) {
        world->scene.SetAlphaFadeout(false);
        manager->GameFade() = CutsceneManager::Fade();
        {
            CcScreenFade down;
            down.restoreAtEnd = restore;
            Start(down);
            EXPECT_TRUE(world->scene.Settings().fadeOn);
            EXPECT_GT(manager->GameFade().rate, 0.0f);
            manager->GameFade().strength = 1.0f;
        }
        EXPECT_EQ(world->scene.Settings().fadeOn, !restore);
        EXPECT_EQ(manager->GameFade().rate > 0.0f, !restore);
        EXPECT_FLOAT_EQ(manager->GameFade().hold, restore ? 0.05f : 0.0f);
    }
}

// The blend-in's start field of view: converted to the bars' frame only on a
// display narrower than 1.76 shown full frame, for a letterboxed cutscene.
TEST(LetterboxedFieldOfView, ConvertsOnlyNarrowFullFrameViews) {
    const float converted = 2.0f * RadToDeg(Atan(Tan(DegToRad(30.0f)) * 1.333f * 0.5625f));
    struct Case {
        float aspect;
        bool letterboxed, fullFrame;
        float expected;
    } const cases[] = {{1.333f, true, true, converted},
                       {1.777f, true, true, 60.0f},
                       {1.333f, false, true, 60.0f},
                       {1.333f, true, false, 60.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(LetterboxedFieldOfView(60.0f, c.aspect, c.letterboxed, c.fullFrame), c.expected);
}

// The path plays from the cutscene's origin; without an interpolation time
// there is no blend-in; the command finishes when the controller reaches
// the last frame.
TEST_F(CameraCommandsTest, FollowPathPlaysThePathFromTheOrigin) {
    Matrix44 origin = Matrix44::Identity();
    origin.SetTranslation(vec3(0.0f, 0.0f, 100.0f));
    cutscene->originMatrix = origin;
    CcCameraFollowPath follow;
    follow.cameraPath = MakePath(31);
    Start(follow);
    EXPECT_TRUE(registry->IsOverrideOn());
    EXPECT_TRUE(cutscene->inCutsceneMode);
    EXPECT_EQ(follow.blendFieldOfView, 0.0f);
    EXPECT_FALSE(follow.IsFinished());
    EXPECT_FLOAT_EQ(Position().z, 100.0f);
    int ticks = 0;
    while (!follow.IsFinished() && ticks < 100) {
        script->Tick(1.0f / 30.0f);
        ++ticks;
    }
    EXPECT_EQ(ticks, 31);
    EXPECT_NEAR(Position().x, 30.0f, 1e-4f);
}

// A positive interpolation time starts from the player's view.
TEST_F(CameraCommandsTest, FollowPathBlendsInFromThePlayersCamera) {
    registry->RegisterPlayer(world->playerOne);
    CameraRegistryEntry* entry = registry->FindEntry(world->playerOne);
    ASSERT_NE(entry, nullptr);
    Entity* playerCamera = Prototype::CreateEntity(vec3(50.0f, 0.0f, 0.0f), FindPrototype(Name::Intern("CutsceneCamera")),
                                                   Domain::GetDefault(), Prototype::kCreate_AddToWorld,
                                                   quat::Identity());
    ASSERT_NE(playerCamera, nullptr);
    registry->InitCameraViewport(*entry, playerCamera);
    registry->SetLocalController(world->playerOne);
    CoCamera* playerLens = playerCamera->GetComponent<CoCamera>();
    playerLens->SetFieldOfView(60.0f);
    playerLens->SetViewport(1333, 1000);
    playerLens->fullFrame = true;
    ASSERT_EQ(registry->GetLocalPlayer(), world->playerOne);
    CcCameraFollowPath follow;
    follow.cameraPath = MakePath(31);
    follow.interpolationTime = 15.0f;
    Start(follow);
    EXPECT_FLOAT_EQ(follow.blendFieldOfView, LetterboxedFieldOfView(60.0f, 1.333f, true, true));
    // The drawn view starts at the player's camera; the camera's transform,
    // which every peer shares, is on the path.
    ASSERT_TRUE(lens->HasDisplayPose());
    EXPECT_NEAR(lens->DisplayPose().GetTranslation().x, 50.0f, 1e-3f);
    EXPECT_NEAR(Position().x, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(follow.letterboxBlend, 1.0f);
}

// Two machines with different views and displays blend in differently but
// place the shared camera alike on every tick and finish on the same tick.
TEST_F(CameraCommandsTest, TheBlendInChangesNothingPeersShare) {
    registry->RegisterPlayer(world->playerOne);
    registry->SetLocalController(world->playerOne);
    Entity* playerCamera = world->Make(world->game, "PlayerCamera");
    auto* playerLens = new CoCamera();
    playerCamera->AddComponent(playerLens);
    registry->InitCameraViewport(*registry->FindEntry(world->playerOne), playerCamera);
    struct Run {
        std::vector<float> xs;
        int finishedAt = -1;
    };
    const auto run = [&](const vec3& from, uint32_t width, uint32_t height) {
        playerLens->SetAbsPositionAndOrientation(quat::Identity(), from);
        playerLens->SetViewport(width, height);
        playerLens->fullFrame = true;
        CcCameraFollowPath follow;
        follow.cameraPath = MakePath(31);
        follow.interpolationTime = 20.0f;
        Start(follow);
        Run result;
        for (int tick = 0; tick < 60 && result.finishedAt < 0; ++tick) {
            script->Tick(1.0f / 30.0f);
            result.xs.push_back(Position().x);
            if (follow.IsFinished())
                result.finishedAt = tick;
        }
        return result;
    };
    const Run first = run(vec3(50.0f, 3.0f, 0.0f), 1333, 1000);
    const Run second = run(vec3(-20.0f, 0.0f, 9.0f), 1920, 1080);
    EXPECT_EQ(first.xs, second.xs);
    EXPECT_EQ(first.finishedAt, second.finishedAt);
    EXPECT_GE(first.finishedAt, 0);
}

// Skipping an active path lands on its last frame and ends the command; a
// path that the skip reaches before its start does nothing unless it leaves
// a hint.
TEST_F(CameraCommandsTest, SkipLandsOnTheLastFrame) {
    CcCameraFollowPath follow;
    follow.cameraPath = MakePath(31);
    Start(follow);
    follow.skipFlag = true;
    EXPECT_EQ(RunToEnd(follow, 1.0f / 30.0f), 1);
    EXPECT_NEAR(Position().x, 30.0f, 1e-4f);

    for (bool hint : {false, true}) {
        registry->SetOverrideOn(false);
        CcCameraFollowPath late;
        late.cameraPath = MakePath(31);
        late.leaveCameraAsHint = hint;
        late.skipFlag = true;
        Start(late);
        EXPECT_EQ(registry->IsOverrideOn(), hint);
        EXPECT_EQ(RunToEnd(late, 1.0f / 30.0f), hint ? 1 : 0);
    }
}

// The hint reaches the local player's chase camera in single player only,
// from either command.
TEST_F(CameraCommandsTest, LeaveCameraAsHintOnlyOutsideMultiplayer) {
    registry->RegisterPlayer(world->playerOne);
    registry->SetLocalController(world->playerOne);
    Entity* chase = world->Make(world->game, "Chase");
    chase->AddComponent(new CoCamera());
    auto* recorder = new HintCountingController();
    chase->AddComponent(recorder);
    registry->InitCameraViewport(*registry->FindEntry(world->playerOne), chase);
    for (bool multiplayer : {false, true}) {
        world->services.multiplayer = multiplayer;
        recorder->hints = 0;
        CcCameraFollowPath follow;
        follow.cameraPath = MakePath(2);
        follow.leaveCameraAsHint = true;
        Start(follow);
        follow.End();
        CcCameraSetTransform cut;
        cut.leaveCameraAsHint = true;
        Start(cut);
        cut.End();
        CcCameraSetTransform quiet;
        Start(quiet);
        quiet.End();
        EXPECT_EQ(recorder->hints, multiplayer ? 0 : 2);
    }
}

// Without a path, or a camera, nothing happens and the command is finished.
TEST_F(CameraCommandsTest, FollowPathWithoutAPathDoesNothing) {
    CcCameraFollowPath follow;
    EXPECT_TRUE(follow.Preload(1.0f, false));
    Start(follow);
    EXPECT_TRUE(follow.IsFinished());
    EXPECT_FALSE(registry->IsOverrideOn());
}

}  // namespace
}  // namespace Yx

/*
 * Checks the sizes, lifetime and publication of the render target set, and the fade, overlay and
 * letterbox state it advances over time. The plain tests build a set on a small device manager, or
 * let a scene graph make one, and read the targets back by slot. The fixture at the end pairs a
 * scene graph with a set of its own and drives UpdateFade by hand with chosen time steps. Where a
 * scene graph is used, the frame arena pool is initialised before it and freed after it.
 */
#include "render/scene/render_target_set.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/assert.h"
#include "core/random_generator.h"
#include "render/device/render_device_test_support.h"
#include "render/device/render_random.h"
#include "render/scene/frame_services.h"
#include "render/scene/post_process.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

TEST(RenderTargetSet, SupersamplingScalesTheWidthAtTwoAndBothAxesAtFour) {
    struct Case {
        uint32_t flags;
        uint32_t factor, width, height;
    };
    // Factor, width and height are the expected results for a 64 by 48 back buffer. The last row
    // sets both flags and shows that the two-sample one wins: the factor is 2 and only the width
    // doubles.
    const Case cases[] = {
        {0, 1, 64, 48}, {kDisplaySsaa2x, 2, 128, 48}, {kDisplaySsaa4x, 4, 128, 96}, {kDisplaySsaa2x | kDisplaySsaa4x, 2, 128, 48}};
    for (const Case& c : cases) {
        test::DeviceManager m(64, 48);
        RenderTargetSet set(*m.manager, nullptr, c.flags);
        EXPECT_EQ(set.Supersampling(), c.factor) << c.flags;
        for (uint32_t slot : {RenderTargetSet::kSceneColour, RenderTargetSet::kSceneDepth, RenderTargetSet::kNormal,
                              RenderTargetSet::kDepthAsColour, RenderTargetSet::kCopy}) {
            const Texture* target = set.Target(slot);
            ASSERT_NE(target, nullptr) << slot;
            EXPECT_EQ(target->width, c.width) << slot;
            EXPECT_EQ(target->height, c.height) << slot;
        }
        // The half-size target is half of the supersampled width, not of the back buffer's: 64 in
        // the 128-wide cases.
        EXPECT_EQ(set.Target(RenderTargetSet::kHalfColour)->width, c.width / 2);
        // Colour and depth pair up on the strict device at every factor.
        RenderContext context(m.device.get(), nullptr, nullptr);
        context.SetRenderTarget(set.Target(RenderTargetSet::kSceneColour), set.Target(RenderTargetSet::kSceneDepth),
                                true);
        context.SetRenderTarget(set.Target(RenderTargetSet::kHalfColour), set.Target(RenderTargetSet::kHalfDepth),
                                true);
        // The never-made slots stay empty.
        EXPECT_EQ(set.Target(RenderTargetSet::kFullBloom), nullptr);
        EXPECT_EQ(set.Target(RenderTargetSet::kScreenDepthColour), nullptr);
        // The screen depth slot is an alias: both slots return the same texture, so it has no
        // storage of its own.
        EXPECT_EQ(set.Target(RenderTargetSet::kScreenDepth), set.Target(RenderTargetSet::kDepthAsColour));
        EXPECT_EQ(set.Target(RenderTargetSet::kSceneColour)->flags & kTextureSrgb, kTextureSrgb);
    }
}

TEST(RenderTargetSet, DownsampleLevelsRoundTheSmallOnesToPowersOfTwo) {
    struct Case {
        uint32_t level, width, height;
    };
    // Levels 1 and 2 are exact halvings. From level 3 here each side is rounded up: 1280 x 720
    // shifted by 3 is 160 x 90, which becomes 256 x 128, and shifted by 5 is 40 x 22, which
    // becomes 64 x 32.
    for (const Case& c : {Case{1, 640, 360}, Case{2, 320, 180}, Case{3, 256, 128}, Case{5, 64, 32}}) {
        uint32_t w;
        uint32_t h;
        RenderTargetSet::DownsampleSize(1280, 720, c.level, w, h);
        EXPECT_EQ(w, c.width) << c.level;
        EXPECT_EQ(h, c.height) << c.level;
    }
    uint32_t w;
    uint32_t h;
    RenderTargetSet::DownsampleSize(4, 4, 5, w, h);
    EXPECT_EQ(w, 0u);  // 0 stays 0
}

TEST(RenderTargetSet, TargetsSurviveAResetAndRecreateAtANewSize) {
    test::DeviceManager m(64, 48);
    RenderTargetSet set(*m.manager, nullptr, 0);
    const uint64_t madeBefore = m.DefaultPoolObjects();
    // Guards the equality check after the reset, which would hold trivially if the set had made
    // nothing.
    EXPECT_GT(madeBefore, 0u);
    m->AcquireDevice();
    EXPECT_TRUE(m->ResetDevice(m->CurrentParams()));
    m->ReleaseDevice();
    EXPECT_EQ(m.device->TotalCounters().Rule(gfx::RuleId::kResetSurvivors), 0u);
    // No object survived the reset, yet the count is the same as before, so the targets were
    // released for it and made again.
    EXPECT_EQ(m.DefaultPoolObjects(), madeBefore);
    ASSERT_NE(set.Target(RenderTargetSet::kSceneColour)->internal, nullptr);

    EXPECT_TRUE(set.Recreate(32, 20));
    EXPECT_EQ(set.Target(RenderTargetSet::kSceneColour)->width, 32u);
    EXPECT_EQ(set.Target(RenderTargetSet::kSceneDepth)->height, 20u);
    EXPECT_EQ(set.Downsample(1, 0)->width, 16u);
    // A second reset shows that the targets come back at the recreated 32 x 20, not at the 64 x 48
    // they were first made with.
    m->AcquireDevice();
    EXPECT_TRUE(m->ResetDevice(m->CurrentParams()));
    m->ReleaseDevice();
    EXPECT_EQ(set.Target(RenderTargetSet::kSceneColour)->width, 32u);
    EXPECT_EQ(m.device->TotalCounters().Rule(gfx::RuleId::kResetSurvivors), 0u);

    // A size of 0 is refused and keeps the targets; a huge one is held.
    {
        test::AssertCapture capture;
        EXPECT_FALSE(set.Recreate(0, 20));
    }
    EXPECT_EQ(set.Target(RenderTargetSet::kSceneColour)->width, 32u);
    uint32_t w;
    uint32_t h;
    RenderTargetSet huge(*m.manager, nullptr, kDisplaySsaa4x);
    huge.ReleaseTargets();
    huge.ReleaseDownsampleChain();
    {
        test::AssertCapture capture;
        // The result is ignored because only the size limit matters here. With four samples both
        // sides double, so an unheld width would be 200000.
        huge.Recreate(100000, 3);
    }
    huge.GetSize(true, w, h);
    EXPECT_LE(w, gfx::kMaxTextureSide);
}

TEST(RenderTargetSet, BackBufferTargetBindsTheManagersRecords) {
    test::DeviceManager m(64, 48, kDisplayDepthTarget);
    ASSERT_NE(m->BackBufferTarget(), nullptr);
    RenderContext context(m.device.get(), nullptr, nullptr);
    context.SetBackBufferTarget();
    EXPECT_EQ(context.ColourTarget(0), m->BackBufferTarget());
    EXPECT_EQ(context.DepthTarget(), m->DepthTarget());
    context.SetRenderTarget(nullptr, nullptr, true);
}

// The published frame targets must follow the set through its whole life: equal to its textures
// after construction and after a resize, and null once the scene graph is gone.
TEST(RenderTargetSet, TheSceneGraphMakesPublishesAndResizesTheSet) {
    test::DeviceManager m(64, 48);
    SceneFrame::InitArenaPool();
    {
        SceneGraph scene{RenderSettings()};
        RenderTargetSet* set = RenderTargetSet::Get();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(SceneFrameTargets().sceneColour, set->Target(RenderTargetSet::kSceneColour));
        EXPECT_EQ(SceneFrameTargets().shadowAtlas, scene.ShadowAtlas());
        EXPECT_EQ(SceneFrameTargets().shadowDepth, scene.ShadowDepth());
        EXPECT_EQ(SceneFrameTargets().screenDepthColour, nullptr);
        scene.ResizeTargets(32, 24);
        EXPECT_EQ(set->Target(RenderTargetSet::kSceneColour)->width, 32u);
        EXPECT_EQ(SceneFrameTargets().sceneColour, set->Target(RenderTargetSet::kSceneColour));
        EXPECT_NE(SceneFrameHooks().drawShadowMaps, nullptr);
        EXPECT_NE(SceneFrameHooks().setPostConstants, nullptr);
    }
    EXPECT_EQ(RenderTargetSet::Get(), nullptr);
    EXPECT_EQ(SceneFrameTargets().sceneColour, nullptr);
    SceneFrame::FreeArenaPool();
}

TEST(RenderTargetSet, LetterboxBarsKeepASixteenByNinePicture) {
    EXPECT_EQ(LetterboxBar(1280, 720), 0.0f);
    // A 16:9 picture 1024 wide is 576 high, leaving 192 of 768 rows. Each bar takes 96 of them,
    // and 96 / 768 is 0.125.
    EXPECT_FLOAT_EQ(LetterboxBar(1024, 768), 0.125f);
    // A height of 0 gives no bar instead of a division by zero.
    EXPECT_EQ(LetterboxBar(1920, 0), 0.0f);
}

class ScreenFadeTest : public test::ResidencyFixture {
protected:
    void SetUp() override {
        // The base fixture goes first because the set below is built on its graphics object.
        ResidencyFixture::SetUp();
        SceneFrame::InitArenaPool();
        scene = std::make_unique<SceneGraph>(RenderSettings());
        set = std::make_unique<RenderTargetSet>(*graphics, scene.get(), 0);
    }
    // Tears down in reverse order of SetUp. The set was given the scene's pointer, so it goes
    // before the scene, and the arena pool is freed only once the scene is gone.
    void TearDown() override {
        set.reset();
        scene.reset();
        SceneFrame::FreeArenaPool();
        ResidencyFixture::TearDown();
    }
    // Advances the fade in small fixed steps. The 1e-4 margin stops rounding in the summed time
    // from adding one step too many.
    void Run(float seconds, float step = 0.01f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += step)
            set->UpdateFade(scene.get(), step);
    }
    std::unique_ptr<SceneGraph> scene;
    std::unique_ptr<RenderTargetSet> set;
};

TEST_F(ScreenFadeTest, OverlayAtSixTenthsShowsAndFadesForOneAndTwoThirdSecondsEach) {
    const TextureRef texture(LoadedTexture());
    set->SetOverlayTexture(texture, 0.6f);
    // The stored strength is 0.6 * 1.6666666 + 1 = 2. It then falls by 0.6 a second, so it is
    // opaque down to 1 and fades from there to 0, each part taking about 1.67 s.
    EXPECT_FLOAT_EQ(set->OverlayStrength(), 2.0f);
    Run(1.6f);
    EXPECT_GE(set->OverlayStrength(), 1.0f);  // still opaque
    Run(0.1f);
    EXPECT_LT(set->OverlayStrength(), 1.0f);
    // 3.25 s have now passed in total, leaving 2 - 3.25 * 0.6 = 0.05, so the texture is still
    // held. The next 0.1 s takes it past 0 and lets the texture go.
    Run(1.55f);
    EXPECT_GT(set->OverlayStrength(), 0.0f);
    EXPECT_TRUE(set->OverlayTexture().IsValid());
    Run(0.1f);
    EXPECT_FALSE(set->OverlayTexture().IsValid());
    EXPECT_EQ(set->OverlayStrength(), 0.0f);

    // Out-of-range strengths are held; below 1e-5 means none.
    set->SetOverlayTexture(texture, 7.0f);
    EXPECT_FLOAT_EQ(set->OverlayStrength(), 1.0f * 1.6666666f + 1.0f);
    set->SetOverlayTexture(texture, -3.0f);
    EXPECT_FALSE(set->OverlayTexture().IsValid());
}

TEST_F(ScreenFadeTest, FadeToSceneFromBlackHoldsThenFadesAtPointEight) {
    scene->SetAlphaFadeout(true);
    Run(0.6f);
    EXPECT_EQ(set->FadeAmount(), 1.0f);
    EXPECT_TRUE(set->FadeOn());
    scene->SetAlphaFadeout(false);
    // The first step after the fadeout is switched off leaves the screen fully black. The next one
    // lowers the amount by 0.25 * 0.8 = 0.2.
    set->UpdateFade(scene.get(), 0.05f);
    EXPECT_EQ(set->FadeAmount(), 1.0f);
    set->UpdateFade(scene.get(), 0.25f);
    EXPECT_NEAR(set->FadeAmount(), 0.8f, 1e-5f);
}

TEST_F(ScreenFadeTest, LetterboxSnapsWhileBlackAndMovesOtherwise) {
    set->SetLetterbox(true);
    // Half a millisecond moves the bars halfway, so the full move takes about 1 ms. The 0.01 s
    // step after it would overshoot and is held at 1.
    set->UpdateFade(scene.get(), 0.0005f);
    EXPECT_FLOAT_EQ(set->LetterboxAmount(), 0.5f);
    set->UpdateFade(scene.get(), 0.01f);
    EXPECT_EQ(set->LetterboxAmount(), 1.0f);
    scene->Settings().fadeLevel = 1.0f;
    set->SetLetterbox(false);
    // With a step of zero seconds no timed movement is possible, so reaching 0 proves that the
    // bars jump while the fade level is 1.
    set->UpdateFade(scene.get(), 0.0f);
    EXPECT_EQ(set->LetterboxAmount(), 0.0f);
}

}  // namespace
}  // namespace Yx

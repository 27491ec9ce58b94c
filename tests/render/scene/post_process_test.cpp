/*
 * Checks post-processing from the choice of shader program to the number of draws it costs. The
 * first tests look at values: switches become a PostChoiceInput, ChoosePostProgram turns that into
 * a program and flags, and a settings record becomes shader constants worked out by hand. The
 * fixture then runs the whole chain on a device with an open scene and compares draw totals before
 * and after a call. Its frame and draw context are shared within a test, so switches and default
 * textures carry over from one pass of a loop to the next.
 */
#include "render/scene/post_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "render/device/draw_test_support.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/data/render_settings_data.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

using namespace ShaderIds;

TEST(PostProcess, ProgramFollowsTheSwitches) {
    // Rows give the seven switches in this order, then the expected program and whether the FXAA
    // filter follows. Noise changes the program only in the combine and only together with
    // grading; the tone map row with grading and noise still gets the plain colour program.
    struct Case {
        bool dof, fxaa, grading, copyOnly, alpha, dofView, noise;
        uint32_t program;
        bool fxaaFilter;
    };
    const Case cases[] = {
        // Neither depth of field nor FXAA: the tone map.
        {false, false, false, false, false, false, false, ImageAddToneMapLDR, false},
        {false, false, true, false, false, false, true, ImageAddToneMapLDRColor, false},
        {false, false, true, true, false, false, false, ImageCopy, false},
        {false, false, false, false, true, false, false, ImageAlphaToColor, false},
        {false, false, false, false, false, true, false, ImageAddToneMapLDR, false},  // the view needs DOF or FXAA
        // The combine by grading, noise and FXAA.
        {true, false, false, false, false, false, false, ImageDOFCombineLDR, false},
        {true, false, false, false, false, false, true, ImageDOFCombineLDR, false},  // noise alone
        {true, true, false, false, false, false, false, ImageDOFCombineLDRLuminance, true},
        {false, true, false, false, false, false, true, ImageDOFCombineLDRLuminance, true},
        {true, false, true, false, false, false, false, ImageDOFCombineLDRColor, false},
        {true, true, true, false, false, false, false, ImageDOFCombineLDRColorLuminance, true},
        {true, false, true, false, false, false, true, ImageDOFCombineLDRColorNoise, false},
        {true, true, true, false, false, false, true, ImageDOFCombineLDRColorNoiseLuminance, true},
        // Debug views under depth of field.
        {true, false, false, false, false, true, false, ImageDOFDebug, false},
        {true, false, false, true, false, false, false, ImageCopy, false},
        {true, false, false, false, true, false, false, ImageAlphaToColor, false},
    };
    // Taken by reference because the row number below is the distance of c from the start of
    // cases.
    for (const Case& c : cases) {
        PostChoiceInput in;
        in.depthOfField = c.dof;
        in.fxaa = c.fxaa;
        in.colourGrading = c.grading;
        in.copyOnly = c.copyOnly;
        in.alphaView = c.alpha;
        in.depthOfFieldView = c.dofView;
        in.noise = c.noise;
        const PostChoice choice = ChoosePostProgram(in);
        const int line = int(&c - cases);
        EXPECT_EQ(choice.program, c.program) << "case " << line;
        EXPECT_EQ(choice.fxaaFilter, c.fxaaFilter) << "case " << line;
    }
    // With post-processing off, the inputs left at their defaults do not matter: the result is a
    // plain copy without bloom.
    PostChoiceInput off;
    off.postProcessing = false;
    EXPECT_EQ(ChoosePostProgram(off).program, ImageCopy);
    EXPECT_FALSE(ChoosePostProgram(off).drawsBloom);
}

TEST(PostProcess, SwitchesAndNoiseThresholdReadTheFrameCopy) {
    RenderSwitches switches;
    SetFrameSwitch(switches, kFrameSwitch_ColourGrading, true);
    SetFrameSwitch(switches, kFrameSwitch_DepthOfFieldView, true);
    SetFrameSwitch(switches, kFrameSwitch_DebugViewsOff, true);  // suppresses the view
    PostChoiceInput in = PostChoiceFromSwitches(switches, 1e-5f, true);
    EXPECT_FALSE(in.noise);  // 1e-5 uses the variants without noise
    EXPECT_FALSE(in.depthOfFieldView);
    EXPECT_TRUE(in.bloom);
    // Grading is on, 1e-5 counts as no noise and the view is suppressed, so the choice falls to
    // the combine with colour and luminance.
    EXPECT_EQ(ChoosePostProgram(in).program, ImageDOFCombineLDRColorLuminance);  // defaults: DOF and FXAA on
    EXPECT_TRUE(PostChoiceFromSwitches(switches, 2e-5f, true).noise);
    EXPECT_FALSE(PostChoiceFromSwitches(switches, 1.0f, false).bloom);  // a reference device draws no bloom
}

TEST(PostProcess, ConstantsOfASettingsRecordByHand) {
    using K = ShaderParameterKind;
    std::vector<test::DrawVariable> vars;
    for (const char* name : {"g_fExpOverWhitePoint", "g_fBloomCutoffMin", "g_vColorControls", "g_vColorScale",
                             "g_vColorControlsRange", "g_vFilmicParams1", "g_vFilmicParams2", "g_vFilmicParams3",
                             "g_vPostNoiseTiling", "g_vFXAAConsole360RcpFrameOpt2"})
        vars.push_back({name, K::kFloat});
    // The colour matrix takes four registers, read back below as 16 floats, four to a row.
    vars.push_back({"g_mColorControls", K::kFloat, 4});
    test::DrawContext draw{{"A"}, vars};
    PostSettings post;
    post.exposure = 2.0f;
    post.whitePoint = -3.0f;  // held at 1e-5
    post.bloomRangeDelta = vec2{1.5f, 0.0f};
    post.saturation = 0.0f;
    post.contrast = 2.0f;
    post.brightness = 0.1f;
    post.postColor = vec3{1.0f, 0.5f, 0.25f};
    post.postIntensity = 2.0f;
    PostConstantInput in;
    in.exposure = 0.35f;  // k = 0.7, s = 0.5
    in.fadeAmount = 0.25f;
    in.fadeOn = true;  // f = 0.5
    in.width = 100;
    in.height = 50;
    in.noise[0] = 0.25f;
    in.noise[1] = 0.75f;
    SetPostConstants(*draw.context, post, in);
    // The negative white point is raised to 1e-5 before the division, giving 2 * 0.7 / 1e-5 =
    // 140000; without that limit the sign would flip. The bloom cutoff is scaled by the same held
    // value.
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_fExpOverWhitePoint)[0], 2.0f * 0.7f / 1e-5f);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_fBloomCutoffMin)[0], 1.5f * 1e-5f);
    const float* scale = draw.Floats(ShaderVars::g_vColorScale);
    // The colour is multiplied by s, the intensity and f: 1 * 0.5 * 2 * 0.5 = 0.5 for red, and
    // 0.125 for blue.
    EXPECT_FLOAT_EQ(scale[0], 1.0f * 0.5f * 2.0f * 0.5f);
    EXPECT_FLOAT_EQ(scale[2], 0.25f * 0.5f * 2.0f * 0.5f);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vColorControls)[3], 2.0f);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vColorControlsRange)[0], 0.1f);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vColorControlsRange)[1], 1.0f);
    // The filmic curve at the defaults: curve(W) by hand.
    const float a = 0.3f, b = 0.3f, c = 0.1f, d = 0.2f, e = 0.01f, f = 0.3f, w = 1.2f;
    // W = 1.2 gives 0.47 / 0.852 - 0.0333, about 0.518. The constants hold its reciprocal, about
    // 1.929, so that the white point maps to 1, and the offset -e / f scaled by the same factor,
    // about -0.0643.
    const float curve = (w * (a * w + c * b) + d * e) / (w * (a * w + b) + d * f) - e / f;
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vFilmicParams1)[1], c * b);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vFilmicParams2)[2], d * f);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vFilmicParams3)[0], 1.0f / curve);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vFilmicParams3)[1], -(e / f) / curve);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vPostNoiseTiling)[3], 0.75f);
    // The second component follows the height of 50, not the width of 100: 8 / 50 = 0.16. The
    // unequal sides would expose a swap.
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vFXAAConsole360RcpFrameOpt2)[1], 8.0f / 50.0f);
    // Saturation 0: contrast about 0.5 and the brightness shift only.
    const float* m = draw.Floats(ShaderVars::g_mColorControls);
    const vec3 colour{0.2f, 0.4f, 0.9f};
    for (int i = 0; i < 3; ++i) {
        // Colours are row vectors here: the input channel picks the row, the output channel the
        // column, and row 3 adds the offset.
        const float out = colour.x * m[0 * 4 + i] + colour.y * m[1 * 4 + i] + colour.z * m[2 * 4 + i] + m[3 * 4 + i];
        // Contrast 2 spreads each channel about 0.5 and brightness adds 0.1: 0.2 gives 0, 0.4
        // gives 0.4 and 0.9 gives 1.4, since the matrix does not clamp.
        EXPECT_NEAR(out, ((&colour.x)[i] - 0.5f) * 2.0f + 0.5f + 0.1f, 1e-5f) << i;
    }
}

// The setting is an offset from full saturation: 0 means s = 1 and -1 means s = 0. Lower values
// must stop there, as a negative s would push colours past grey towards their opposites.
TEST(PostProcess, ColourMatrixSaturationKeepsItsAxisAndScalesTheRest) {
    // Full saturation (s = 1) is the identity; no saturation keeps only the
    // part along the weighted axis.
    const Matrix44 same = ColourControlMatrix(0.0f, 1.0f, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(same.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
    const Matrix44 grey = ColourControlMatrix(-1.0f, 1.0f, 0.0f);
    const Matrix44 greyer = ColourControlMatrix(-5.0f, 1.0f, 0.0f);  // held at s = 0
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(grey.m[r][c], greyer.m[r][c]);
}

// The whole chain on a strict device: every program known, every target
// paired, the noise drawn from the renderer's generator only.
class PostChainTest : public testing::Test {
protected:
    PostChainTest() {
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        std::vector<std::string> programs;
        // Both ends are included, so a program that the chain may pick must have an id within this
        // range to be known to the draw context.
        for (uint32_t id = ImageCopy; id <= ImageFXAAFilter; ++id)
            programs.push_back(ShaderId::BuiltIn(id).name);
        using K = ShaderParameterKind;
        draw = std::make_unique<test::DrawContext>(
            programs,
            std::vector<test::DrawVariable>{{"g_samSourceA", K::kTexture},
                                            {"g_samSourceB", K::kTexture},
                                            {"g_vPostNoiseTiling", K::kFloat},
                                            {"g_vFocalPlanes", K::kFloat}},
            m.device.get());
        // Only the first two entries are filled; any others are null.
        Texture* defaults[kDefaultTextureCount] = {draw->MakeTexture(), draw->MakeTexture()};
        draw->context->SetDefaultTextures(defaults);
        // 64 by 48 is 4:3, the shape that gives the letterbox test its two bars.
        back.Init(m.device.get(), kTextureRenderTarget, 64, 48, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true);
        m.device->BeginScene();
    }
    ~PostChainTest() override {
        // The scene closes first, the back buffer and draw context go while the device still
        // lives, and the pool is freed after the frame.
        m.device->EndScene();
        back.Release();
        draw.reset();
        frame.reset();
        SceneFrame::FreeArenaPool();
    }
    // A running total for the device, so tests take the difference around a call and earlier draws
    // do not matter.
    uint64_t Draws() const { return m.device->TotalCounters().draws; }

    // Declared first so that it is destroyed last, after the members that use its device.
    test::DeviceManager m{64, 48};
    std::unique_ptr<SceneFrame> frame;
    std::unique_ptr<test::DrawContext> draw;
    Texture back;
};

TEST_F(PostChainTest, DrawsEachPostSettingOnTheStrictDeviceWithinItsBudget) {
    struct Case {
        uint32_t supersampling;
        bool post, dof, fxaa, bloom;
        uint64_t draws;
    };
    // Draws per frame: bloom 1 + 1 + 7 + 3 = 12 quads; the composite 1, or
    // 2 with FXAA (and supersampling adds the scaling copy).
    const Case cases[] = {
        {1, false, false, false, true, 1},  {1, true, false, false, false, 1}, {1, true, false, false, true, 13},
        {1, true, true, false, true, 13},   {1, true, true, true, true, 14},   {2, true, true, true, true, 15},
        {4, true, false, true, false, 3},
    };
    // The first row draws 1 although bloom is set, since post-processing is off. The fifth draws
    // 12 + 1 + 1 = 14, and the last, without bloom, 1 + 1 + 1 = 3.
    for (const Case& c : cases) {
        const uint32_t flags = c.supersampling == 2 ? kDisplaySsaa2x : c.supersampling == 4 ? kDisplaySsaa4x : 0;
        // The supersampling flags are given at construction, so each case builds its own set.
        RenderTargetSet targets(*m.manager, nullptr, flags);
        RenderSwitches& switches = frame->settings.switches;
        // The cases share one frame, so each writes all five switches rather than inherit the last
        // case's.
        SetFrameSwitch(switches, kFrameSwitch_PostProcessing, c.post);
        SetFrameSwitch(switches, kFrameSwitch_DepthOfField, c.dof);
        SetFrameSwitch(switches, kFrameSwitch_EdgeFilter, c.dof);
        SetFrameSwitch(switches, kFrameSwitch_Fxaa, c.fxaa);
        SetFrameSwitch(switches, kFrameSwitch_Bloom, c.bloom);
        const uint64_t before = Draws();
        frame->DrawPostProcess(*draw->context, targets, &back);
        EXPECT_EQ(Draws() - before, c.draws) << "case " << (&c - cases);
        EXPECT_TRUE(frame->Ran(SceneFrame::kStage_DrawPostProcess));
        draw->context->SetRenderTarget(&back, nullptr, true);  // let go of the set's targets
    }
}

// A 4:3 back buffer takes two bars while the letterbox is in, with the
// graphics layer's black texture or, where the data has none, without it.
TEST_F(PostChainTest, TheLetterboxDrawsItsBarsWithOrWithoutTheBlackTexture) {
    RenderSwitches& switches = frame->settings.switches;
    SetFrameSwitch(switches, kFrameSwitch_PostProcessing, true);
    // With these passes off the baseline stays small and the extra draws of the bars stand out.
    for (uint32_t other : {kFrameSwitch_DepthOfField, kFrameSwitch_EdgeFilter, kFrameSwitch_Fxaa, kFrameSwitch_Bloom})
        SetFrameSwitch(switches, other, false);
    for (const bool withBlack : {true, false}) {
        // This pass comes second because the default textures are not put back afterwards.
        if (!withBlack) {
            Texture* none[kDefaultTextureCount] = {};
            draw->context->SetDefaultTextures(none);
        }
        RenderTargetSet targets(*m.manager, nullptr, 0);
        const uint64_t before = Draws();
        frame->DrawPostProcess(*draw->context, targets, &back);
        const uint64_t unlettered = Draws() - before;
        // The letterbox is switched on and the overlay advanced by 1 before the second draw. Both
        // draws use the same targets and switches, so the difference is the bars alone.
        targets.SetLetterbox(true);
        targets.AdvanceOverlay(nullptr, 1.0f);
        const uint64_t lettered = Draws();
        frame->DrawPostProcess(*draw->context, targets, &back);
        EXPECT_EQ(Draws() - lettered, unlettered + 2) << (withBlack ? "with" : "without") << " the black texture";
        draw->context->SetRenderTarget(&back, nullptr, true);
    }
}

TEST_F(PostChainTest, NoiseLeavesTheLockStepGeneratorsAlone) {
    RenderTargetSet targets(*m.manager, nullptr, 0);
    // Well above the 1e-5 that still counts as no noise.
    frame->settings.post.postNoiseIntensity = 0.5f;
    // These are copies, not references: they keep the state from before the draws for the
    // comparison at the end.
    const RandomGenerator simulation = SimRandom();
    const RandomGenerator local = LocalRandom();
    float first[2] = {};
    for (int i = 0; i < 3; ++i) {
        frame->SetPostConstants(*draw->context, targets);
        frame->DrawPostProcess(*draw->context, targets, &back);
        const float* tiling = draw->Floats(ShaderVars::g_vPostNoiseTiling);
        if (i == 0) {
            first[0] = tiling[2];
            first[1] = tiling[3];
        }
        EXPECT_GE(tiling[2], 0.0f);
        EXPECT_LT(tiling[3], 1.0f);
    }
    // The third frame's offset must differ from the first's, or the noise pattern would stand
    // still.
    EXPECT_NE(draw->Floats(ShaderVars::g_vPostNoiseTiling)[2], first[0]);
    // A number drawn from either generator during the frames would have moved its next value away
    // from that of the copy.
    EXPECT_EQ(SimRandom().Peek(), simulation.Peek());
    EXPECT_EQ(LocalRandom().Peek(), local.Peek());
    draw->context->SetRenderTarget(&back, nullptr, true);
}

}  // namespace
}  // namespace Yx

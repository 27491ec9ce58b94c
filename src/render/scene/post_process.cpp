/*
 * Turns the finished scene colour into the picture on the back buffer. The switches are reduced to
 * a small set of choices, from which one final shader program is picked; bloom is built first if
 * that choice asks for it, and the program then runs directly or through intermediate targets when
 * edge smoothing or supersampling needs them. The overlay and the letterbox bars go on last, over
 * the result. SetPostConstants loads the shader values these passes read, and the targets come
 * from the RenderTargetSet, where several are reused as scratch space.
 */
#include "render/scene/post_process.h"

#include <atomic>
#include <cmath>

#include "core/math_util.h"
#include "core/seam_registry.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/render_random.h"
#include "render/scene/data/render_settings_data.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

// Atomic, so the drawer can be swapped while a frame is being drawn. DrawBloom loads it once into
// a local, so its null test and its call see the same pointer.
std::atomic<GlowSourceDrawer> g_glowDrawer{nullptr};

// Slightly under 16:9 (1.778), so near-widescreen sizes such as 1360 by 768 (1.771) get no thin
// bars.
constexpr float kLetterboxAspect = 1.76f;
constexpr float kSixteenByNine = 0.5625f;
constexpr float kMinWhitePoint = 1e-5f;
constexpr float kExposureKnee = 0.7f;

const ShaderId* Shader(uint32_t id) { return &ShaderId::BuiltIn(id); }

}  // namespace

// Returns the drawer that was set before, so a caller can put it back later. Null removes the
// drawer, and bloom then runs without that step.
GlowSourceDrawer SetGlowSourceDrawer(GlowSourceDrawer drawer) { return g_glowDrawer.exchange(drawer); }
YX_SEAM("SetGlowSourceDrawer", "render/scene", g_glowDrawer.load() != nullptr);

PostChoiceInput PostChoiceFromSwitches(const RenderSwitches& switches, float noiseIntensity, bool hardwareDevice) {
    PostChoiceInput in;
    in.postProcessing = FrameSwitchOn(switches, kFrameSwitch_PostProcessing);
    // Bloom needs both its switch and a hardware device. On any other device type it stays off
    // whatever the switch says.
    in.bloom = FrameSwitchOn(switches, kFrameSwitch_Bloom) && hardwareDevice;
    in.depthOfField = FrameSwitchOn(switches, kFrameSwitch_DepthOfField);
    in.fxaa = FrameSwitchOn(switches, kFrameSwitch_Fxaa);
    in.colourGrading = FrameSwitchOn(switches, kFrameSwitch_ColourGrading);
    in.copyOnly = FrameSwitchOn(switches, kFrameSwitch_CopyOnly);
    in.alphaView = FrameSwitchOn(switches, kFrameSwitch_AlphaView);
    // The second switch overrules the first: with debug views off, the depth-of-field view cannot
    // be chosen.
    in.depthOfFieldView = FrameSwitchOn(switches, kFrameSwitch_DepthOfFieldView) &&
                          !FrameSwitchOn(switches, kFrameSwitch_DebugViewsOff);
    in.noise = noiseIntensity > kPostNoiseThreshold;
    return in;
}

// The tests run in order of priority, and the first that applies decides. Without post-processing
// the result is a plain copy. With depth of field or FXAA on, the debug view beats copy-only,
// which beats the alpha view, which beats the normal combine programs. Otherwise the choice falls
// to the simpler tone-map programs, which have no noise variant.
PostChoice ChoosePostProgram(const PostChoiceInput& in) {
    using namespace ShaderIds;
    PostChoice out;
    if (!in.postProcessing) {
        out.program = ImageCopy;
        return out;
    }
    if (in.depthOfField || in.fxaa) {
        if (in.depthOfFieldView) {
            out.program = ImageDOFDebug;
            return out;
        }
        out.drawsBloom = in.bloom;
        if (in.copyOnly) {
            out.program = ImageCopy;
        } else if (in.alphaView) {
            out.program = ImageAlphaToColor;
        } else {
            // Set only for the combine programs, so the copy and alpha views are never passed
            // through the FXAA filter. The Luminance variants are chosen in exactly the cases
            // where that filter runs afterwards.
            out.fxaaFilter = in.fxaa;
            if (!in.colourGrading)
                out.program = in.fxaa ? ImageDOFCombineLDRLuminance : ImageDOFCombineLDR;
            else if (!in.noise)
                out.program = in.fxaa ? ImageDOFCombineLDRColorLuminance : ImageDOFCombineLDRColor;
            else
                out.program = in.fxaa ? ImageDOFCombineLDRColorNoiseLuminance : ImageDOFCombineLDRColorNoise;
        }
        return out;
    }
    out.drawsBloom = in.bloom;
    if (in.copyOnly)
        out.program = ImageCopy;
    else if (in.alphaView)
        out.program = ImageAlphaToColor;
    else
        out.program = in.colourGrading ? ImageAddToneMapLDRColor : ImageAddToneMapLDR;
    return out;
}

// Builds one matrix that applies saturation, then contrast about the middle value 0.5, then
// brightness. Saturation 0 gives a scale of 1, so the rotation cancels with its transpose and the
// two weight matrices cancel each other. What remains is (c - 0.5) * contrast + 0.5 + brightness:
// with contrast 2 and brightness 0, 0.75 becomes 1.0 and 0.5 stays put. Contrast 1 with both
// others 0 therefore leaves colours unchanged.
Matrix44 ColourControlMatrix(float saturation, float contrast, float brightness) {
    static constexpr float kLuminance[3] = {0.3f, 0.59f, 0.11f};
    Matrix44 toWeights;
    Matrix44 fromWeights;
    for (int i = 0; i < 3; ++i) {
        toWeights.m[i][i] = 1.0f / kLuminance[i];
        fromWeights.m[i][i] = kLuminance[i];
    }
    // Columns x', y', u: the axis u onto z.
    const vec3 u = vec3{kLuminance[0], kLuminance[1], kLuminance[2]}.SafeNormalize();
    // x and y are unit vectors at right angles to u and to each other. That makes the matrix a
    // pure rotation, whose transpose is its inverse; the product below depends on this.
    const vec3 x = vec3::CrossNormalized(vec3{0.0f, 0.0f, 1.0f}, u);
    const vec3 y = vec3::Cross(u, x);
    Matrix44 rotate;
    const vec3 columns[3] = {x, y, u};
    // Each axis fills one column. Reading from the address of x relies on a vec3 being three
    // floats in a row.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotate.m[row][column] = (&columns[column].x)[row];
    Matrix44 scale;
    // Scales the two axes across u and leaves u alone. Saturation below -1 stops at 0, since a
    // negative scale would turn hues around.
    const float s = Max(saturation + 1.0f, 0.0f);
    scale.m[0][0] = s;
    scale.m[1][1] = s;
    Matrix44 contrastScale;
    for (int i = 0; i < 3; ++i)
        contrastScale.m[i][i] = contrast;
    return toWeights * rotate * scale * rotate.Transposed() * fromWeights *
           Matrix44::Translation(vec3{-0.5f, -0.5f, -0.5f}) * contrastScale *
           Matrix44::Translation(vec3{0.5f + brightness, 0.5f + brightness, 0.5f + brightness});
}

void SetPostConstants(RenderContext& context, const PostSettings& post, const PostConstantInput& in) {
    // Splits the exposure into two factors whose product is the exposure itself. At 1.4, k is 1.4
    // and s is 1; at 0.35, k stays at 0.7 and s is 0.5. Above the knee the change goes into the
    // tone-map input through k, and below it into the final colour scale through s.
    const float k = Max(in.exposure, kExposureKnee);
    const float s = Clamp(in.exposure / kExposureKnee, 0.0f, 1.0f);
    // The fade follows a different curve in each state. An amount of 0.25 gives 0.5 with the fade
    // on and about 0.16 with it off. An amount of 1 gives 1 either way, which takes the colour
    // scale below to zero.
    const float f = std::pow(Clamp(in.fadeAmount, 0.0f, 1.0f), in.fadeOn ? 0.5f : 1.3f);
    const float whitePoint = Max(post.whitePoint, kMinWhitePoint);
    context.SetShaderFloat(ShaderVars::g_fExpOverWhitePoint, post.exposure * k / whitePoint);
    context.SetShaderFloat(ShaderVars::g_fBloomCutoffMin, post.bloomRangeDelta.x * whitePoint);
    context.SetShaderFloat(ShaderVars::g_fBloomStrength, post.bloomStrengthDelta);
    context.SetShaderVector4(ShaderVars::g_vBloomColor, &post.bloomColorMask.x);
    const float controls[4] = {post.postNoiseIntensity, post.saturation, post.brightness, post.contrast};
    context.SetShaderVector4(ShaderVars::g_vColorControls, controls);
    const vec3 colourScale = post.postColor * ((1.0f - f) * post.postIntensity * s);
    context.SetShaderVector3(ShaderVars::g_vColorScale, &colourScale.x);
    const Matrix44 colour = ColourControlMatrix(post.saturation, post.contrast, post.brightness);
    context.SetShaderMatrix(ShaderVars::g_mColorControls, &colour.m[0][0]);
    // The output range that brightness leaves, kept within 0 to 1: brightness 0.2 gives 0.2 to
    // 1.0, and -0.2 gives 0 to 0.8.
    context.SetShaderVector2(ShaderVars::g_vColorControlsRange, Max(post.brightness, 0.0f),
                             Min(post.brightness + 1.0f, 1.0f));

    const float a = post.filmicShoulderStrength;
    const float b = post.filmicLinearStrength;
    const float c = post.filmicLinearAngle;
    const float d = post.filmicToeStrength;
    const float e = post.filmicToeNumerator;
    const float ff = post.filmicToeDenominator;
    const float w = post.filmicWhitePoint;
    // The filmic curve evaluated at the white point w. Dividing by it makes an input of w come out
    // as 1, and subtracting e / ff makes an input of 0 come out as 0. Both ff and curveW are
    // divisors, so the settings must keep them away from zero.
    const float curveW = (w * (a * w + c * b) + d * e) / (w * (a * w + b) + d * ff) - e / ff;
    const float params1[4] = {a, c * b, d * e, 0.0f};
    const float params2[4] = {a, b, d * ff, 0.0f};
    context.SetShaderVector4(ShaderVars::g_vFilmicParams1, params1);
    context.SetShaderVector4(ShaderVars::g_vFilmicParams2, params2);
    // The division by curveW and the subtraction of e / ff are folded into one scale and one
    // offset, applied to the quotient that the first two parameter sets describe.
    context.SetShaderVector2(ShaderVars::g_vFilmicParams3, 1.0f / curveW, -(e / ff) / curveW);

    const TextureRef* textures[2] = {&post.postNoiseTexture, &post.postVignetteTexture};
    const uint32_t vars[2] = {ShaderVars::g_samPostNoise, ShaderVars::g_samPostVignette};
    const uint32_t defaults[2] = {kDefaultTextureNoise, kDefaultTextureWhite};
    for (int i = 0; i < 2; ++i) {
        const Texture* texture = textures[i]->GetIfResident();
        if (texture == nullptr) {
            if (textures[i]->IsValid())
                textures[i]->RequestLoad(1);
            texture = context.defaultTextures[defaults[i]];
        }
        context.SetShaderTexture(vars[i], texture);
    }
    context.SetShaderVector3(ShaderVars::g_vVignetteColor, &post.postVignetteColor.x);
    const float tiling[4] = {post.postNoiseTiling.x, post.postNoiseTiling.y, in.noise[0], in.noise[1]};
    context.SetShaderVector4(ShaderVars::g_vPostNoiseTiling, tiling);

    // The FXAA offsets below are counted in pixels and turned into fractions of the target. At a
    // width of 1000, rw is 0.001, so opt reaches 0.0005 to each side and opt2 0.002. A size of 0
    // is raised to 1 to keep the division valid.
    const float rw = 1.0f / float(Max(in.width, 1u));
    const float rh = 1.0f / float(Max(in.height, 1u));
    const float opt[4] = {-0.5f * rw, -0.5f * rh, 0.5f * rw, 0.5f * rh};
    const float opt2[4] = {-2.0f * rw, -2.0f * rh, 2.0f * rw, 2.0f * rh};
    const float opt360[4] = {8.0f * rw, 8.0f * rh, -4.0f * rw, -4.0f * rh};
    context.SetShaderVector4(ShaderVars::g_vFXAAConsoleRcpFrameOpt, opt);
    context.SetShaderVector4(ShaderVars::g_vFXAAConsoleRcpFrameOpt2, opt2);
    context.SetShaderVector4(ShaderVars::g_vFXAAConsole360RcpFrameOpt2, opt360);
    context.SetShaderFloat(ShaderVars::g_fFXAAQualitySubpix, 0.75f);
    context.SetShaderFloat(ShaderVars::g_fFXAAQualityEdgeThreshold, 0.166f);
    context.SetShaderFloat(ShaderVars::g_fFXAAQualityEdgeThresholdMin, 0.0833f);
    context.SetShaderFloat(ShaderVars::g_fFXAAConsoleEdgeSharpness, 8.0f);
    context.SetShaderFloat(ShaderVars::g_fFXAAConsoleEdgeThreshold, 0.125f);
    context.SetShaderFloat(ShaderVars::g_fFXAAConsoleEdgeThresholdMin, 0.05f);
}

// Height of each bar as a fraction of the screen, such that the picture between them is 16:9. At
// 1024 by 768 the aspect is 1.333, times 0.5625 is 0.75, and half of the remaining 0.25 is 0.125.
// Two bars of 96 lines leave 576, which is 1024 * 9 / 16. Since bars need an aspect below 1.76,
// the result cannot be negative.
float LetterboxBar(uint32_t width, uint32_t height) {
    if (height == 0)
        return 0.0f;
    const float aspect = float(width) / float(height);
    return aspect < kLetterboxAspect ? (1.0f - aspect * kSixteenByNine) * 0.5f : 0.0f;
}

// ---- The frame's part.

void SceneFrame::SetPostConstants(RenderContext& context, const RenderTargetSet& targets) const {
    PostConstantInput in;
    in.exposure = viewA.exposure;
    in.fadeAmount = targets.FadeAmount();
    in.fadeOn = targets.FadeOn();
    targets.GetSize(true, in.width, in.height);
    // Presentation noise: the renderer's own generator, never the one
    // lock-step code draws from.
    in.noise[0] = float(RenderRandomDraw()) * (1.0f / 4294967296.0f);
    in.noise[1] = float(RenderRandomDraw()) * (1.0f / 4294967296.0f);
    // The qualifier is needed because the member function of the same name hides the free one.
    Yx::SetPostConstants(context, settings.post, in);
}

// Builds the bloom picture in the half-size colour target, through which the caller then reads it.
// The source parameter is both input and output: it comes in as the scene colour and leaves as the
// half-size target. If either half-size target is missing, nothing is drawn and source keeps its
// value.
void SceneFrame::DrawBloom(RenderContext& context, RenderTargetSet& targets, Texture*& source) {
    using namespace ShaderIds;
    // Only the half-size form: the full-resolution one would draw into
    // targets the set does not make.
    Texture* target = targets.Target(RenderTargetSet::kHalfColourSecond);
    Texture* half = targets.Target(RenderTargetSet::kHalfColour);
    if (target == nullptr || half == nullptr)
        return;
    context.SetRenderTarget(target, targets.Target(RenderTargetSet::kHalfDepth), true);
    context.DrawScreenQuad(target, targets.Target(RenderTargetSet::kDepthAsColour), Shader(ImageDownsampleDepth),
                           nullptr, nullptr, nullptr);
    // Either the filtered scene or a clear to zero forms the base of the bloom. With the clear,
    // only what the glow drawer adds reaches the blur.
    if (settings.options.brightnessBloom != 0) {
        context.DrawScreenQuad(target, source, Shader(ImageBloomFilterLDR), nullptr, nullptr, nullptr);
    } else if (gfx::Device* device = context.Device()) {
        device->Clear(gfx::kClearTarget, 0, 1.0f, 0);
    }
    // Has to come after the filter or the clear, which would wipe its output, and before the copy
    // that feeds the blur.
    if (GlowSourceDrawer drawer = g_glowDrawer.load())
        drawer(*this, context);
    context.CopyTargetToTexture(0, 0, *half);
    source = half;

    // All four levels are checked before the first blur pass, so the passes below use their
    // targets without further null tests. If one is missing, the half-size target keeps the
    // unblurred picture.
    for (uint32_t level = 1; level <= 4; ++level)
        if (targets.Downsample(level, 0) == nullptr)
            return;
    struct Pass {
        uint32_t program;
        uint32_t level;
    };
    // Each pass reads the result of the one before. Level 1 gets a single pass, while levels 2 to
    // 4 get two, the second reading what the first wrote at the same level. NextDownsample must
    // therefore hand out a texture other than the current one.
    static constexpr Pass kDown[] = {{ImageBoxFilter4, 1},     {ImageBoxFilter4ToLinear, 2}, {ImageDiamondFilter4, 2},
                                     {ImageBoxFilter4, 3},     {ImageDiamondFilter4, 3},     {ImageBoxFilter4, 4},
                                     {ImageDiamondFilter4, 4}};
    bool first = true;
    for (const Pass& pass : kDown) {
        context.SetShaderFloat(ShaderVars::g_fBoxFilterWidth, first ? 1.0f : 2.0f);
        first = false;
        Texture* into = targets.NextDownsample(pass.level);
        context.DrawScreenQuad(into, source, Shader(pass.program), nullptr, nullptr, nullptr);
        source = into;
    }
    // On the way back up, level 4 is merged with level 3, that result with level 2, and that one
    // with level 1 into the half-size target.
    Texture* up = targets.CurrentDownsample(4);
    for (uint32_t level : {3u, 2u}) {
        // Fetched before NextDownsample moves the level on, so the blurred result is read as a
        // source while the merge is written elsewhere.
        Texture* last = targets.CurrentDownsample(level);
        Texture* into = targets.NextDownsample(level);
        context.DrawScreenQuadTwoSources(into, up, last, Shader(ImageMaxToGamma), nullptr);
        up = into;
    }
    context.DrawScreenQuadTwoSources(half, up, targets.CurrentDownsample(1), Shader(ImageMax), nullptr);
    source = half;
}

void SceneFrame::DrawPostProcess(RenderContext& context, RenderTargetSet& targets, Texture* backBuffer) {
    using namespace ShaderIds;
    // The overload without arguments runs even for a frame that draws no world; the rest is
    // skipped in that case.
    DrawPostProcess();
    if (!drawsWorld)
        return;
    if (backBuffer == nullptr && GraphicsManager::Get() != nullptr)
        backBuffer = GraphicsManager::Get()->BackBufferTarget();
    // Without a back-buffer record a quad with no destination draws into
    // whatever the last pass left bound: bind the device's own first.
    const auto toBack = [&] {
        // Called just before each back-buffer quad and not once at the start, since the bloom and
        // intermediate passes leave their own targets bound.
        if (backBuffer == nullptr)
            context.SetBackBufferTarget();
    };
    context.SetShaderVector2(ShaderVars::g_vScreenTargetExpand, 1.0f, 1.0f);
    Texture* source = targets.Target(RenderTargetSet::kSceneColour);
    if (source == nullptr)
        return;
    const RenderSwitches& switches = settings.switches;
    const GraphicsManager* graphics = GraphicsManager::Get();
    // Without a graphics manager the device counts as hardware, so bloom is not held back.
    const bool hardware = graphics == nullptr || graphics->CurrentParams().type == DeviceType::kHal;
    const PostChoiceInput in = PostChoiceFromSwitches(switches, settings.post.postNoiseIntensity, hardware);
    const PostChoice choice = ChoosePostProgram(in);
    // With post-processing off, the copy is the whole job: no overlay or letterbox is drawn, and
    // kPostSource is not updated.
    if (!in.postProcessing) {
        toBack();
        context.DrawScreenQuad(backBuffer, source, Shader(ImageCopy), nullptr, nullptr, nullptr);
        return;
    }
    const bool edgeFilter = FrameSwitchOn(switches, kFrameSwitch_EdgeFilter);
    if (in.depthOfField || edgeFilter)
        SetDepthOfFieldConstants(context, targets, in.depthOfField, edgeFilter);

    if (choice.drawsBloom)
        DrawBloom(context, targets, source);
    // Fetched again because DrawBloom may have pointed source at the half-size target.
    Texture* scene = targets.Target(RenderTargetSet::kSceneColour);
    Texture* bloom = choice.drawsBloom ? targets.Target(RenderTargetSet::kHalfColour)
                                       : context.defaultTextures[kDefaultTextureBlack];
    Texture* normal = targets.Target(RenderTargetSet::kNormal);
    // True for the programs that merge scene and bloom on the depth-of-field or FXAA route. The
    // others are drawn straight to the back buffer, with one source for the copy, alpha and debug
    // programs and two for the tone-map programs.
    const bool combine = choice.program != ImageCopy && choice.program != ImageAlphaToColor &&
                         choice.program != ImageDOFDebug && (in.depthOfField || in.fxaa);
    if (!combine && choice.program != ImageAddToneMapLDR && choice.program != ImageAddToneMapLDRColor) {
        toBack();
        context.DrawScreenQuad(backBuffer, scene, Shader(choice.program), nullptr, nullptr, nullptr);
    } else if (!combine) {
        toBack();
        context.DrawScreenQuadTwoSources(backBuffer, scene, bloom, Shader(choice.program), nullptr);
    } else if (targets.Supersampling() == 1) {
        if (choice.fxaaFilter) {
            // The normal target serves as scratch space, because the FXAA filter needs the
            // combined picture as a texture. Its earlier contents are lost from here on.
            context.DrawScreenQuadTwoSources(normal, scene, bloom, Shader(choice.program), nullptr);
            toBack();
            context.DrawScreenQuad(backBuffer, normal, Shader(ImageFXAAFilter), nullptr, nullptr, nullptr);
        } else {
            toBack();
            context.DrawScreenQuadTwoSources(backBuffer, scene, bloom, Shader(choice.program), nullptr);
        }
    } else {
        // With supersampling, the whole picture is finished in the set's own targets and reaches
        // the back buffer only in the last copy. The FXAA pass reads the normal target and writes
        // the scene colour, overwriting it, because a pass must not read the texture it draws
        // into.
        context.DrawScreenQuadTwoSources(normal, scene, bloom, Shader(choice.program), nullptr);
        Texture* result = normal;
        if (choice.fxaaFilter) {
            context.DrawScreenQuad(scene, normal, Shader(ImageFXAAFilter), nullptr, nullptr, nullptr);
            result = scene;
        }
        toBack();
        context.DrawScreenQuad(backBuffer, result, Shader(ImageCopy), nullptr, nullptr, nullptr);
    }
    targets.SetTarget(RenderTargetSet::kPostSource, backBuffer);
    DrawOverlayAndLetterbox(context, targets, backBuffer);
}

void SceneFrame::SetDepthOfFieldConstants(RenderContext& context, const RenderTargetSet& targets, bool depthOfField,
                                          bool edgeFilter) {
    const float* dof = settings.depthEdgeValues;
    const PostSettings& post = settings.post;
    // The limits keep each blur ramp at least 0.3 long, so the ratios below never divide by zero
    // and stay at about 3.3 or less. With dof[0..2] at 3, 30 and 10, dof[4] at 2 and no offsets,
    // near runs from 3 to 8 and far from 12 to 30, giving ratios of 0.2 and about 0.056.
    const float nearEnd = Max(dof[2] - dof[4], 0.3f);
    const float farEnd = post.dofPlaneOffsets.y + dof[1];
    const float farStart = Min(dof[4] + dof[2], farEnd - 0.3f);
    const float nearStart = Min(nearEnd - 0.3f, Max(post.dofPlaneOffsets.x + dof[0], 0.1f));
    // Supersampling by 4 doubles the blur, the square root turning a factor in area into one in
    // length. With depth of field off the blur is 0, so these constants can also be set for the
    // edge filter alone.
    const float blur =
        depthOfField ? dof[3] * post.dofBlurMultiplier * std::sqrt(float(targets.Supersampling())) : 0.0f;
    const float planes[3] = {nearEnd, farStart, farEnd};
    context.SetShaderVector3(ShaderVars::g_vFocalPlanes, planes);
    const float coc[3] = {blur * dof[5], blur * dof[6], blur * Max(dof[5], dof[6])};
    context.SetShaderVector3(ShaderVars::g_vFocalBlurCoC, coc);
    context.SetShaderVector2(ShaderVars::g_vFocalPlaneRatios, 1.0f / (nearEnd - nearStart), 1.0f / (farEnd - farStart));
    const bool edge = edgeFilter && !FrameSwitchOn(settings.switches, kFrameSwitch_DebugViewsOff);
    context.SetShaderFloat(ShaderVars::g_fEdgeAAScale, edge ? dof[7] : 0.0f);
    context.SetShaderFloat(ShaderVars::g_fEdgeAAZBias, dof[8]);
    // Used without a null test: the caller must have made sure that the scene colour target
    // exists, as DrawPostProcess does before it gets here.
    const Texture* scene = targets.Target(RenderTargetSet::kSceneColour);
    context.SetShaderVector2(ShaderVars::g_vEdgeAAWidthTexels, 1.0f / float(Max(uint32_t(scene->width), 1u)),
                             1.0f / float(Max(uint32_t(scene->height), 1u)));
    context.SetShaderVector2(ShaderVars::g_vEdgeAAMin, dof[9], dof[10]);
}

void SceneFrame::DrawOverlayAndLetterbox(RenderContext& context, RenderTargetSet& targets, Texture* backBuffer) {
    using namespace ShaderIds;
    const TextureRef overlay = targets.OverlayTexture();
    const float strength = targets.OverlayStrength();
    if (overlay.IsValid() && strength > 0.0f) {
        // An overlay that is not resident is left out for this frame, and no load is requested
        // here. The strength is capped at 1 and curved to give the alpha: 0.5 becomes about 0.41.
        if (const Texture* texture = overlay.GetIfResident()) {
            const float colour[4] = {1.0f, 1.0f, 1.0f, std::pow(Min(strength, 1.0f), 1.3f)};
            context.DrawScreenQuad(backBuffer, texture, Shader(ImageSpriteCopy), nullptr, nullptr, colour);
        }
    }
    const float amount = targets.LetterboxAmount();
    uint32_t width;
    uint32_t height;
    targets.GetSize(false, width, height);
    const float bar = LetterboxBar(width, height);
    Texture* black = context.defaultTextures[kDefaultTextureBlack];
    if (black == nullptr && amount > 0.0f && bar > 0.0f) {
        // Data without the graphics layer's black texture: the set's own
        // small target, cleared to opaque black, stands in.
        black = targets.Target(RenderTargetSet::kBarFill);
        gfx::Device* device = context.Device();
        if (black != nullptr && device != nullptr) {
            context.SetRenderTarget(black, nullptr, false);
            device->Clear(gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
            // The clear above bound the small target. With no back-buffer texture to name, the bar
            // quads draw into whatever is bound, so the back buffer has to be bound again.
            if (backBuffer == nullptr)
                context.SetBackBufferTarget();
        } else {
            black = nullptr;
        }
    }
    if (amount > 0.0f && bar > 0.0f && black != nullptr) {
        const float colour[4] = {1.0f, 1.0f, 1.0f, amount};
        // Rectangles are left, top, right and bottom as fractions of the screen. A bar of 0.125
        // covers 0 to 0.125 at the top and 0.875 to 1 at the bottom. The letterbox amount is
        // passed as the alpha, so the bars can fade in.
        const float top[4] = {0.0f, 0.0f, 1.0f, bar};
        const float bottom[4] = {0.0f, 1.0f - bar, 1.0f, 1.0f};
        context.DrawScreenQuad(backBuffer, black, Shader(ImageSpriteCopy), nullptr, top, colour);
        context.DrawScreenQuad(backBuffer, black, Shader(ImageSpriteCopy), nullptr, bottom, colour);
    }
    // Sets the rectangle to 0, 0, 1, 1, the full screen, whether or not bars were drawn.
    for (int i = 0; i < 4; ++i)
        targets.postRect[i] = i < 2 ? 0.0f : 1.0f;
}

}  // namespace Yx

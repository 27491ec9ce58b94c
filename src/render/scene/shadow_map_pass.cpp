// The shadow-map draw: both cascades into their atlas tiles, each caster
// drawn depth-only with the cascade's caster planes as the program's clip
// distances when it asks for them.
#include <cmath>

#include "core/math_util.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_states.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

// Scales the depth offset in DrawShadowMaps when SoftShadows holds; the larger value below applies
// otherwise.
constexpr float kSoftShadowBias = 0.1f;
constexpr float kHardShadowBias = 0.22f;
// The fade band is this share of the second cascade's extent.
constexpr float kShadowFadeShare = 0.35f;
// Held in the context's pass mask while the casters draw; the previous mask is put back
// afterwards.
constexpr uint32_t kShadowPassCode = 512;
// A depth surface of this format draws with the reversed depth range.
constexpr int32_t kReversedDepthFormat = kTEXFMT_D24FS8;

// Bit p of the mask switches clip plane p, and 0 turns them all off. Without a device nothing
// happens.
void SetClipPlaneMask(gfx::Device* device, uint32_t mask) {
    if (device != nullptr)
        device->SetRenderState(gfx::RenderState::kClipPlaneEnable, mask);
}

}  // namespace

bool SoftShadows(const FrameSettings& settings, uint32_t supersampling) {
    const RenderOptions& options = settings.options;
    // The shadow-map draw picks its bias by this and the overlay picks its filter, so both must be
    // given the same supersampling factor to agree.
    return options.shadowAlternate != 0 || supersampling != 1 || options.wideShadowFilters[0] != 0 ||
           options.wideShadowFilters[1] != 0;
}

Matrix44 ShadowAtlasPlacement(uint32_t cascade, uint32_t atlasHeight) {
    // An atlas 2432 texels high gives a scale of 0.5: cascade 0 then covers v from 0.5 to 1 and
    // cascade 1 from 0 to 0.5. This must match the viewport tops in DrawShadowMaps.
    const float scale = atlasHeight != 0 ? float(kShadowTileTexels) / float(atlasHeight) : 1.0f;
    Matrix44 placement;
    placement.m[1][1] = scale;
    placement.m[3][1] = cascade == 0 ? scale : 0.0f;
    return placement;
}

void SceneFrame::SetShadowConstants(RenderContext& context) const {
    const float r = ShadowRangeScale(settings);
    context.SetShaderVector2(ShaderVars::g_vShadowNearDist, kShadowCascadeNear[0] * r, kShadowCascadeNear[1] * r);
    context.SetShaderVector2(ShaderVars::g_vShadowFarDist, kShadowCascadeFar[0] * r, kShadowCascadeFar[1] * r);
    // A zero range scale leaves no fade band: the band is held at a small
    // width so that the constants stay finite.
    const float e = Max((kShadowCascadeFar[1] - kShadowCascadeFar[0]) * r * kShadowFadeShare, 1e-5f);
    // At scale 1 the band is 167.2 x 0.35 = 58.52 units and the pair is about (0.0171, 2.896). A
    // distance d then fades as d * x - y, from 0 at 169.48 to 1 at 228.
    context.SetShaderVector2(ShaderVars::g_vShadowFade, 1.0f / e, (kShadowCascadeFar[1] * r - e) / e);
}

void SceneFrame::DrawShadowMaps(RenderContext& context, const ShadowMapTargets& targets) {
    // Leaves before any state is touched, so nothing needs restoring.
    if (targets.atlas == nullptr || targets.depth == nullptr)
        return;
    gfx::Device* device = context.Device();
    const float r = ShadowRangeScale(settings);
    const vec3 light = ShadowLight();

    const Matrix44& viewToWorld = viewA.matrices[SceneView::kViewToWorld];
    Matrix44 viewToShadow[kShadowCascadeCount];
    for (uint32_t i = 0; i < kShadowCascadeCount; ++i) {
        // Read from left to right: view A to world, world to the cascade's clip space, clip space
        // to texture coordinates, and those into the cascade's tile.
        viewToShadow[i] = viewToWorld * cascades[i].lightViewProjection * kClipToTexture *
                          ShadowAtlasPlacement(i, targets.atlas->height);
        cascades[i].viewToShadowTexture = viewToShadow[i];
    }
    context.SetShaderVector3(ShaderVars::g_vShadowDirection, &light.x);
    // Eight rows, because the two four-row matrices lie back to back in the array. The same
    // matrices are also set one by one below.
    context.SetShaderMatrix(ShaderVars::g_amViewToShadowTexture, &viewToShadow[0].m[0][0], 8);
    context.SetShaderMatrix(ShaderVars::g_mViewToShadowTexture0, &viewToShadow[0].m[0][0]);
    context.SetShaderMatrix(ShaderVars::g_mViewToShadowTexture1, &viewToShadow[1].m[0][0]);
    SetShadowConstants(context);

    ShaderBinding* binding = context.Binding();
    // Remembered so that the limit of 1 used for the shadow maps can be undone at the end. Without
    // a binding the value is never used.
    const uint8_t anisotropy = binding != nullptr ? binding->AnisotropyLimit() : 1;
    if (binding != nullptr)
        binding->SetAnisotropyLimit(1);
    const uint32_t previousPassMask = context.passMask;
    const ShaderId* previousOverride = context.shaderOverride;
    // All four colour slots and the depth surface are saved, since binding the atlas replaces
    // them.
    Texture* previousColour[4] = {context.ColourTarget(0), context.ColourTarget(1), context.ColourTarget(2),
                                  context.ColourTarget(3)};
    Texture* previousDepth = context.DepthTarget();
    context.passMask = kShadowPassCode;
    context.shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
    context.SetShaderBool(ShaderVars::g_bShadowCastDepthAsColor, true);

    // A reversed range swaps the viewport's depth limits and clears to 0 instead of 1. Both must
    // change together, or the cleared depth would reject every caster.
    const bool reversed = targets.depth->format == kReversedDepthFormat;
    const float bias = SoftShadows(settings, targets.supersampling) ? kSoftShadowBias : kHardShadowBias;
    const bool castersOn = FrameSwitchOn(settings.switches, kFrameSwitch_ShadowMaps);
    const Matrix44& camWorldToWorld = viewA.matrices[SceneView::kCameraWorldToWorld];
    for (uint32_t i = 0; i < kShadowCascadeCount; ++i) {
        ShadowCascadeRecord& cascade = cascades[i];
        context.SetRenderTarget(targets.atlas, targets.depth, true);
        // Cascade 0 starts at row 1216, in the lower half of the image, and cascade 1 at row 0.
        const uint32_t top = kShadowTileTexels * (1 - i);
        const gfx::Viewport viewport{0, top, kShadowTileTexels, kShadowTileTexels, reversed ? 1.0f : 0.0f,
                                     reversed ? 0.0f : 1.0f};
        const gfx::Rect scissor{0, int32_t(top), int32_t(kShadowTileTexels), int32_t(top + kShadowTileTexels)};
        if (device != nullptr) {
            // Viewport and scissor go first so that the clear works under this tile's rectangle;
            // cascade 1 must not wipe what cascade 0 has just drawn.
            device->SetViewport(viewport);
            device->SetScissorRect(scissor);
            device->Clear(gfx::kClearZBuffer | gfx::kClearStencil, 0, reversed ? 0.0f : 1.0f, 0);
        }
        static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        context.SetShaderVector4(ShaderVars::g_vImageClearColor, kWhite);
        const float atlasHeight = float(Max(uint32_t(targets.atlas->height), 1u));
        const float tile[4] = {0.0f, float(top) / atlasHeight, 1.0f, float(top + kShadowTileTexels) / atlasHeight};
        // The clear above covers only depth and stencil, so the colour side of the tile is filled
        // white by a quad. Its rectangle is given as fractions of the atlas: 0.5 to 1 for cascade
        // 0 when the atlas is 2432 high.
        context.DrawScreenQuad(targets.atlas, context.defaultTextures[kDefaultTextureWhite],
                               &ShaderId::BuiltIn(ShaderIds::ImageClear), nullptr, tile, nullptr);
        if (device != nullptr) {
            // Set again after the quad, so that the casters stay inside the tile whatever state
            // the quad left behind.
            device->SetViewport(viewport);
            device->SetScissorRect(scissor);
        }

        // The caster planes as clip distances: clip space of the cascade,
        // the inside positive.
        const Matrix44 inverse = Matrix44::InvertOrIdentity(cascade.lightViewProjection);
        for (uint32_t p = 0; p < kMaxSilhouettePlanes; ++p) {
            // Unused slots get a zero plane, whose distance is 0 everywhere and so clips nothing.
            // It also overwrites a plane left by the previous cascade.
            const vec4 plane = p < cascade.casterPlaneCount ? ClipSpaceCasterPlane(cascade.worldCasterPlanes[p], inverse)
                                                            : vec4{0.0f, 0.0f, 0.0f, 0.0f};
            context.SetShaderVector4(ShaderVars::g_vClipPlane0 + p, &plane.x);
        }
        // One low bit for each plane in use: a count of 4 gives 15, and a count of 0 gives 0.
        const uint32_t planeMask = (1u << cascade.casterPlaneCount) - 1u;
        // Dividing by the box depth turns a world-unit bias into a share of the depth range, and
        // the power of three triples it for cascade 1. With range 100, scale 1 and the hard bias,
        // the offsets are 0.0022 and 0.0066.
        context.SetDepthOffset(std::pow(3.0f, float(i)) / Max(cascade.range, 1e-5f) * r * bias);
        const Matrix44 camWorldToProject = camWorldToWorld * cascade.lightViewProjection;
        context.SetShaderMatrix(ShaderVars::g_mCamWorldToProject, &camWorldToProject.m[0][0]);

        // Reset outside the switch test, so that with casters off the count reads 0. The tile has
        // been cleared by then and simply stays empty.
        cascade.drawnCasters = 0;
        if (castersOn) {
            // Mirrors the device's clip-plane mask. Starting from 0 is right for the second
            // cascade because the loop body ends by switching the planes off.
            uint32_t planesOn = 0;
            for (ShadowCasterRecord* record : shadowCasters) {
                // The integer key test comes first and spares most of the work of the plane test.
                // Casters were culled against view B when gathered; here they must also touch this
                // cascade's own box.
                if (!ShadowCasterInCascade(*record, i, r) ||
                    !SweptSphereMeetsFrustum(Capsule{record->start, record->end, record->radius}, cascade.volume))
                    continue;
                const uint32_t wanted =
                    (record->snapshot->flags & RenderSnapshot::kFlag_DepthUnlessNear) != 0 ? planeMask : 0u;
                // The list is ordered by light depth, not by flag, so the mask is sent only when
                // it differs from the caster before.
                if (wanted != planesOn) {
                    SetClipPlaneMask(device, wanted);
                    planesOn = wanted;
                }
                // Only a snapshot that reports it has drawn is counted.
                if (record->snapshot->DrawDepth(context))
                    ++cascade.drawnCasters;
            }
        }
        // The planes and the offset belong to this cascade alone; left on, they would clip and
        // shift whatever is drawn next.
        SetClipPlaneMask(device, 0);
        context.SetDepthOffset(0.0f);
    }

    context.SetShaderBool(ShaderVars::g_bShadowCastDepthAsColor, false);
    context.passMask = previousPassMask;
    context.shaderOverride = previousOverride;
    // Goes after the last draw into the atlas, and the back-buffer case below has to follow it.
    context.SetRenderTargets(previousColour, previousDepth, true);
    // No colour target recorded means the back buffer, which naming none
    // does not bind again: the atlas (and its tile's viewport) would stay for
    // everything drawn after.
    if (previousColour[0] == nullptr)
        context.SetBackBufferTarget();
    if (binding != nullptr)
        binding->SetAnisotropyLimit(anisotropy);
}

void SceneFrame::DrawOcclusionAndShadowOverlay(RenderContext& context, RenderTargetSet& targets) {
    // The overload without arguments runs first, even when the targets below turn out to be
    // absent.
    DrawOcclusionAndShadowOverlay();
    using namespace ShaderIds;
    constexpr uint32_t kOcclusionPassCode = 2;
    constexpr float kSampleSpread = 1.3f;
    constexpr float kSampleDepthShare = 0.4f;
    constexpr float kPixelOffset = 0.25f;
    Texture* overlay = targets.Target(RenderTargetSet::kShadowOverlay);
    Texture* sceneDepth = targets.Target(RenderTargetSet::kDepthAsColour);
    if (overlay == nullptr || sceneDepth == nullptr)
        return;
    // Both ways out after this point put the mask back, the early return included; a new exit has
    // to do the same.
    const uint32_t previousPassMask = context.passMask;
    context.passMask = kOcclusionPassCode;
    const RenderOptions& options = settings.options;
    const bool wide = SoftShadows(settings, targets.Supersampling());
    const bool shadows = FrameSwitchOn(settings.switches, kFrameSwitch_ShadowMaps);
    const bool occlusion = options.ambientOcclusion != 0;
    const bool overlayOnly = options.occlusionOverlayOnly != 0;
    const Texture* white = context.defaultTextures[kDefaultTextureWhite];
    // Draws one full-target quad with a built-in program, without a rectangle of its own.
    const auto quad = [&](Texture* into, const Texture* from, uint32_t program) {
        context.DrawScreenQuad(into, from, &ShaderId::BuiltIn(program), nullptr, nullptr, nullptr);
    };

    if (occlusion || overlayOnly) {
        uint32_t width;
        uint32_t height;
        targets.GetSize(true, width, height);
        const EnvironmentSettings& environment = settings.environment;
        const float s = environment.ssaoSampleWidth;
        // Turns a sample width in pixels into texture units: a width of 4 on a target 640 wide
        // gives 4 / 640 x 1.3 = 0.008125. The lower limit of 1 guards against division by an empty
        // size.
        context.SetShaderVector2(ShaderVars::g_vSSAOSampleToTexture, s / float(Max(width, 1u)) * kSampleSpread,
                                 s / float(Max(height, 1u)) * kSampleSpread);
        context.SetShaderFloat(ShaderVars::g_fSSAOSampleDepth, kSampleDepthShare * environment.ssaoSampleDepth);
        context.SetShaderFloat(ShaderVars::g_fSSAOSampleCutoff, environment.ssaoSampleCutoff);
        context.SetShaderFloat(ShaderVars::g_fSSAOSampleCutoffDepthSlope, environment.ssaoSampleCutoffDepthSlope);
        // The passes alternate between the two, reading one while writing the other, so they must
        // be different targets.
        Texture* a = targets.NextDownsample(1);
        Texture* b = targets.NextDownsample(1);
        context.SetShaderFloat(ShaderVars::g_fSSAOPixelOffset, kPixelOffset);
        // B holds the linear depth the occlusion reads: bound as that input
        // once written, and let go before it is written again.
        quad(b, white, RenderSSAODepth);
        context.SetShaderTexture(ShaderVars::g_samSSAOLinearDepth, b);
        // With occlusion off, only the shadow part of the overlay is wanted, so white is copied in
        // as an unoccluded start.
        quad(a, white, occlusion ? RenderSSAO : ImageCopy);
        // Drawn before the filter, so the shadows are smoothed and upscaled together with the
        // occlusion.
        if (overlayOnly && shadows) {
            context.SetShaderInt(ShaderVars::g_iCurrentShadowMapIndex, 0);
            quad(a, sceneDepth, ImageShadowOverlayLo);
        }
        context.SetShaderTexture(ShaderVars::g_samSSAOLinearDepth, nullptr);
        quad(b, a, ImageBilateralFilterWide);
        quad(overlay, b, ImageBilateralUpscale);
        // The shadows are already in the overlay by now, so the full-size shadow quads further
        // down are skipped.
        if (overlayOnly) {
            context.passMask = previousPassMask;
            return;
        }
    } else {
        // Without an occlusion pass nothing has written the overlay yet, so it starts from white.
        context.SetRenderTarget(overlay, nullptr, false);
        if (gfx::Device* device = context.Device())
            device->Clear(gfx::kClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    }
    // These quads need the overlay already filled, by the upscale or by the clear. The stencil
    // quad runs first with shadow map index 1, then the overlay quad with index 0, so the index
    // must be set before each of them.
    if (shadows) {
        context.SetShaderInt(ShaderVars::g_iCurrentShadowMapIndex, 1);
        quad(overlay, sceneDepth, ImageShadowGenerateStencil);
        context.SetShaderInt(ShaderVars::g_iCurrentShadowMapIndex, 0);
        quad(overlay, sceneDepth, wide ? ImageShadowOverlayWide : ImageShadowOverlay);
    }
    context.passMask = previousPassMask;
}

}  // namespace Yx

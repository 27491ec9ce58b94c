// Drawing a frame's lists: each snapshot through its colour or depth slot
// under the list's pass mask, with its local lights bound only when they
// differ from the previous mesh's; the glow sources; the scene copy the
// later lists sample; the screen layers' sprites.
#include <cmath>

#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/scene/light_records.h"
#include "render/scene/render_snapshot.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

// This all-ones mask goes back into the context after each list, so a later draw outside a list is
// not held to the last list's bits.
constexpr uint32_t kListPassAll = 0xFFFFFFFFu;
constexpr uint32_t kListPassGlow = 192;

// The shadow receivers' bindings every list leaves behind.
void BindShadowReceiving(RenderContext& context, const FrameTargets& targets) {
    // Both list drawers end with this call, after the lights are reset. A null overlay or atlas is
    // skipped, so the texture already bound to that sampler stays.
    context.SetShaderBool(ShaderVars::g_bShadowRec, true);
    if (targets.shadowOverlay != nullptr)
        context.SetShaderTexture(ShaderVars::g_samShadowOverlay, targets.shadowOverlay);
    if (targets.shadowAtlas != nullptr)
        context.SetShaderTexture(ShaderVars::g_samShadowMapAtlas, targets.shadowAtlas);
}

// Turns a light pointer into its index, so lights can be compared as plain numbers. The pointer
// must lie inside the storage of the array passed in, since subtracting unrelated pointers is
// undefined. Null gives -1, the same value ResetObjectLights stores for "nothing bound".
template <class Record>
int32_t LightIdentity(const Record* light, const Array<Record>& lights) {
    return light != nullptr ? int32_t(light - lights.Data()) : -1;
}

}  // namespace

// An empty list returns before any state is touched. Otherwise the mask holds for the whole list,
// and each snapshot's lights are bound before its own draw. Afterwards the full mask, unlit state
// and shadow bindings are put back for whatever draws next.
void SceneFrame::DrawList(uint32_t passMask, RenderContext& context, const Array<RenderSnapshot*>& list) {
    if (list.Count() == 0)
        return;
    context.passMask = passMask;
    for (RenderSnapshot* snapshot : list) {
        BindObjectLights(*snapshot, context);
        snapshot->Draw(context);
    }
    context.passMask = kListPassAll;
    ResetObjectLights(context);
    BindShadowReceiving(context, targets);
}

// The flag lives on the frame and holds just while this list draws. Pass mask, shader override and
// lights are left alone here, so the caller sets them first, as DrawDepthPrepass does.
void SceneFrame::DrawDepthList(RenderContext& context, const Array<RenderSnapshot*>& list, bool opaqueOnly) {
    opaqueDepthOnly = opaqueOnly;
    for (RenderSnapshot* snapshot : list)
        snapshot->DrawDepth(context);
    opaqueDepthOnly = false;
}

void SceneFrame::DrawGlowSources(RenderContext& context) {
    if (glow.Count() == 0 && particleBloom.Count() == 0)
        return;
    // The branch switch stays on across both lists and must be turned off again below, or later
    // draws would still take the bloom branch.
    context.SetShaderBool(ShaderVars::g_bBloomBranch, true);
    context.passMask = kListPassGlow;
    for (const Array<RenderSnapshot*>* list : {&glow, &particleBloom})
        for (RenderSnapshot* snapshot : *list) {
            BindObjectLights(*snapshot, context);
            snapshot->Draw(context);
        }
    context.passMask = kListPassAll;
    context.SetShaderBool(ShaderVars::g_bBloomBranch, false);
    ResetObjectLights(context);
    BindShadowReceiving(context, targets);
}

// Returns true when something was bound. lastBoundLights holds four point light indices, then the
// projected light's index in slot 4. With {2, 5, -1, -1} cached, a mesh using lights 2 and 5 in
// that order binds nothing; the order 5, 2 counts as different and binds again.
bool SceneFrame::BindObjectLights(const RenderSnapshot& snapshot, RenderContext& context) {
    if ((snapshot.flags & RenderSnapshot::kFlag_LocalLights) == 0) {
        ResetObjectLights(context);
        return false;
    }
    bool bound = false;
    int32_t points[4];
    bool samePoints = true;
    for (uint32_t i = 0; i < 4; ++i) {
        points[i] = LightIdentity(snapshot.localPointLights[i], pointLights);
        samePoints = samePoints && points[i] == lastBoundLights[i];
    }
    // The four point lights are bound as one group, so one differing slot rewrites all four cached
    // indices. Cache and bindings must change together, or a later mesh would skip a bind it
    // needs.
    if (!samePoints) {
        for (uint32_t i = 0; i < 4; ++i)
            lastBoundLights[i] = points[i];
        BindPointLights(context, snapshot.localPointLights);
        bound = true;
    }
    const int32_t projected = LightIdentity(snapshot.localProjectedLight, projectedLights);
    if (projected != lastBoundLights[4]) {
        lastBoundLights[4] = projected;
        BindProjectedLight(context, &snapshot.localProjectedLight);
        bound = true;
    }
    return bound;
}

// Turns the local lights off and sets the cache to -1. A following mesh with a light then differs
// from the cache and binds it, while one whose slots are all null matches and keeps this dark
// state.
void SceneFrame::ResetObjectLights(RenderContext& context) {
    static constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
    context.SetShaderBool(ShaderVars::g_bPointLightA, false);
    context.SetShaderVector3(ShaderVars::g_vPointLightColorA, kZero);
    context.SetShaderVector3(ShaderVars::g_vPointLightInnerColorA, kZero);
    context.SetShaderBool(ShaderVars::g_bPointLightB, false);
    context.SetShaderBool(ShaderVars::g_bPointLightC, false);
    context.SetShaderBool(ShaderVars::g_bPointLightD, false);
    context.SetShaderBool(ShaderVars::g_bProjectedLight, false);
    context.SetShaderTexture(ShaderVars::g_samProjectedLight, context.defaultTextures[kDefaultTextureBlack]);
    context.SetShaderVector3(ShaderVars::g_vProjectedLightColor, kZero);
    for (int32_t& light : lastBoundLights)
        light = -1;
}

// Copies the scene colour into the copy target and binds it for sampling. The quad draws
// elsewhere, so the colour targets, depth target and depth offset are saved first and put back
// after. Without both textures nothing changes, and the samplers keep their earlier image.
void SceneFrame::CopyScreenImage(RenderContext& context) {
    if (targets.sceneColour == nullptr || targets.copy == nullptr)
        return;
    Texture* colour[4];
    for (uint32_t i = 0; i < 4; ++i)
        colour[i] = context.ColourTarget(i);
    Texture* depth = context.DepthTarget();
    const float depthOffset = context.DepthOffset();
    context.SetDepthOffset(0.0f);
    context.DrawScreenQuad(targets.copy, targets.sceneColour, &ShaderId::BuiltIn(ShaderIds::ImageCopy), nullptr,
                           nullptr, nullptr);
    context.SetRenderTargets(colour, depth, false);
    context.SetDepthOffset(depthOffset);
    context.SetShaderTexture(ShaderVars::g_samScreenImage, targets.copy);
    context.SetShaderTexture(ShaderVars::g_samScreenImagePoint, targets.copy);
    ++screenCopies;
}

// The layer indexes the sprite lists unchecked, so it must be below kSpriteLayerCount, as in
// DrawLayers. Sprites are drawn in list order, so later ones land over earlier ones.
void SceneFrame::DrawLayerSprites(RenderContext& context, int32_t layer) {
    Texture* destination = context.ColourTarget(0);
    for (const SpriteItem& item : sprites[layer]) {
        // A sprite whose texture is not resident is left out of this draw and the rest of the
        // layer goes on.
        const Texture* texture = item.texture.GetIfResident();
        if (texture == nullptr)
            continue;
        if (std::fabs(item.rotation) > 1e-5f) {
            const Matrix44 rotation = item.RotationMatrix(int32_t(context.backWidth), int32_t(context.backHeight));
            context.SetShaderMatrix(ShaderVars::g_mBlitRotation, &rotation.m[0][0]);
        }
        const float source[4] = {item.u0, item.v0, item.u1, item.v1};
        const float rect[4] = {item.left, item.top, item.right, item.bottom};
        const float colour[4] = {item.color.r, item.color.g, item.color.b, item.color.a};
        const uint32_t shader = item.rotation != 0.0f ? ShaderIds::ImageSpriteCopyRotated : ShaderIds::ImageSpriteCopy;
        context.DrawScreenQuad(destination, texture, &ShaderId::BuiltIn(shader), source, rect, colour);
    }
}

}  // namespace Yx

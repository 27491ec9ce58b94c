// The shadow, sky, ocean, post and screen-text stages as the frame's passes call
// them, through the frame's stage hooks (installed at static
// initialisation): they draw with the process's render-target set and the
// frame's targets, and do nothing without them; text needs the graphics
// manager's fonts.
#include "render/scene/frame_services.h"
#include "render/scene/post_process.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

void GatherCasters(SceneFrame& frame) { frame.GatherShadowCasters(); }

void DrawCascades(SceneFrame& frame, RenderContext& context) {
    const RenderTargetSet* screen = RenderTargetSet::Get();
    frame.DrawShadowMaps(context, ShadowMapTargets{frame.targets.shadowAtlas, frame.targets.shadowDepth,
                                                   screen != nullptr ? screen->Supersampling() : 1u});
}

void DrawHalfSky(SceneFrame& frame, RenderContext& context) {
    if (const RenderTargetSet* screen = RenderTargetSet::Get())
        frame.DrawSky(context, frame.targets.halfDepth, *screen, nullptr);
}

// The scene graph's ocean grid as the frame received it; the screen's depth
// as colour is what the sea samples without a depth texture of its own.
void DrawSea(SceneFrame& frame, RenderContext& context, bool depth) {
    frame.DrawOcean(context, depth, frame.oceanMesh, RenderTargetSet::Get());
}

void SetPost(SceneFrame& frame, RenderContext& context) {
    if (const RenderTargetSet* screen = RenderTargetSet::Get())
        frame.SetPostConstants(context, *screen);
}

void DrawGlow(SceneFrame& frame, RenderContext& context) { frame.DrawGlowSources(context); }

// World labels are placed through the main view.
void DrawLayerText(SceneFrame& frame, RenderContext& context, int32_t layer) {
    frame.text.DrawLayer(context, layer, frame.viewA.matrices[SceneView::kWorldToProjection]);
}

const bool g_installed = [] {
    FrameStageHooks& hooks = SceneFrameHooks();
    hooks.gatherShadowCasters = &GatherCasters;
    hooks.drawShadowMaps = &DrawCascades;
    hooks.drawSky = &DrawHalfSky;
    hooks.drawOcean = &DrawSea;
    hooks.setPostConstants = &SetPost;
    hooks.drawLayerText = &DrawLayerText;
    SetGlowSourceDrawer(&DrawGlow);
    return true;
}();

}  // namespace

}  // namespace Yx

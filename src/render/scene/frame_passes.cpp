// The frame's preparation and its passes in draw order: the snapshots are
// prepared (main thread, then render thread), keyed and sorted, split into
// pass lists, and drawn by the shadow stage, the depth pre-pass, the sky and
// the main pass. Every draw goes through the render context; options and
// switches are read only from the frame's own copies, never from the scene
// graph's records, which scripts write on the main thread meanwhile.
#include <algorithm>
#include <cmath>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/seam_registry.h"
#include "core/task_dispatcher.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_types.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_id.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_task.h"
#include "render/scene/snapshot_sort.h"

namespace Yx {

namespace {

constexpr float kProjectedFadeStart = 200.0f;
constexpr float kProjectedFadeEnd = 220.0f;
// A child mesh sorts just after its parent, or just before it while fading.
constexpr float kChildSortOffset = 1.0f / 8192.0f;
// The pass masks are bit sets: 14 is 2 + 4 + 8, so the translucent mask shares bit 8 with the
// ambient copy pass, while 1, 16 and 32 stand alone.
constexpr uint32_t kPassOpaque = 1;
constexpr uint32_t kPassAmbientCopy = 8;
constexpr uint32_t kPassTranslucent = 14;
constexpr uint32_t kPassScreenCopy = 16;
constexpr uint32_t kPassAdditive = 32;
constexpr uint32_t kPassAll = 0xFFFFFFFFu;

// Hands out the address of the built-in shader rather than a copy. DrawDepthPrepass keeps this
// pointer in the context for a whole pass, so the object has to outlive the call.
const ShaderId* PassShader(uint32_t id) { return &ShaderId::BuiltIn(id); }

float PassClamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Finalizes each snapshot, flushes the batch and empties the list so that a second run cannot
// finalize the same entries again. It does not wait for the batch; a caller that needs the results
// calls WaitFor. Finalize must not append to the list being walked, since growth could move its
// storage under the loop.
void RunFinalizeList(SceneFrame& frame, Array<RenderSnapshot*>& list, TaskDispatcher* batch) {
    for (RenderSnapshot* snapshot : list)
        snapshot->Finalize(frame, batch);
    if (batch != nullptr)
        batch->Flush();
    list.ClearKeepStorage();
}

void WaitFor(TaskDispatcher* batch) {
    if (batch != nullptr)
        batch->Wait(true);
}

// Binds scene colour and normals together, with the last two slots empty. Without a scene colour
// the bound targets stay as they are.
void BindColourAndNormal(RenderContext& context, const FrameTargets& targets) {
    if (targets.sceneColour == nullptr)
        return;
    Texture* colour[4] = {targets.sceneColour, targets.normal, nullptr, nullptr};
    context.SetRenderTargets(colour, targets.sceneDepth, false);
}

// For this format the far plane is 0 rather than 1, so each place that clears depth, or a colour
// copy of it, has to ask here first.
bool DepthIsReversed(const Texture* depth) { return depth != nullptr && depth->format == kTEXFMT_D24FS8; }

void ReverseList(Array<RenderSnapshot*>& list) {
    if (list.Count() > 1)
        std::reverse(list.Data(), list.Data() + list.Count());
}

// Grows the storage when it is too small and leaves a larger one alone, so storage already
// reserved is kept.
void RaiseCapacity(Array<RenderSnapshot*>& list, uint32_t count) {
    if (list.Capacity() < count)
        list.Reserve(count);
}

}  // namespace

void ClearDepthStencil(RenderContext& context, bool depthToo) {
    gfx::Device* device = context.Device();
    // The clear acts on the bound depth target, whose format also picks the far value, so the
    // caller must bind that target first. With none bound the call does nothing.
    if (device == nullptr || context.DepthTarget() == nullptr)
        return;
    const uint32_t flags = gfx::kClearStencil | (depthToo ? gfx::kClearZBuffer : 0u);
    device->Clear(flags, 0, DepthIsReversed(context.DepthTarget()) ? 0.0f : 1.0f, 0);
}

// Works from viewA's position, while Prepare later culls and keys with viewB. Light distances and
// fades are brought up to date before any snapshot is prepared. Without an arena the snapshots are
// not prepared, but the lights still are.
void SceneFrame::PrepareSnapshots() {
    stages |= kStage_PrepareSnapshots;
    TaskDispatcher* batch = dispatchers[0];
    const vec3 eye = viewA.position;
    for (PointLightRecord& light : pointLights)
        PointLightRecord::Prepare(light, eye);
    for (ProjectedLightRecord& light : projectedLights) {
        // Measures how far the eye lies outside the light's box on each axis. With bounds 0 to 10,
        // an eye at 13 gives 3, one at -4 gives 4, and one at 5 gives max(-5, -5, 0) = 0. An eye
        // inside the box therefore has distance 0 and full fade.
        vec3 excess;
        for (int axis = 0; axis < 3; ++axis) {
            const float p = (&eye.x)[axis];
            (&excess.x)[axis] = std::max({p - light.boundsMax[axis], light.boundsMin[axis] - p, 0.0f});
        }
        light.distance = excess.Length();
        light.distanceKey = FixedPointKey(light.distance);
        // Full strength up to 200 units, gone from 220 on: at 210 the fade is 1 - 10 / 20 = 0.5.
        // The clamp keeps nearer and farther lights within 0 to 1.
        light.fade =
            PassClamp01(1.0f - (light.distance - kProjectedFadeStart) / (kProjectedFadeEnd - kProjectedFadeStart));
    }
    if (m_arena != nullptr)
        for (Array<RenderSnapshot*>* list : {&particles, &dynamicMeshes, &decals}) {
            // A snapshot's Prepare may append to other lists, never to these.
            const uint32_t count = list->Count();
            for (uint32_t i = 0; i < count; ++i)
                (*list)[i]->Prepare(*this, eye, batch, *m_arena);
        }
    // The batch must finish before this returns, since later stages read what the snapshots'
    // Prepare calls queued.
    WaitFor(batch);
}

// Writes the depth and its fixed-point key together; the sorts read the key, so a changed depth
// needs a new key. Blended snapshots that are not yet classified are keyed by a far corner instead
// of the distance to the box.
void SceneFrame::ComputeSortKey(RenderSnapshot& snapshot, const SceneView& view) {
    const uint32_t flags = snapshot.flags;
    const Box3& box = snapshot.bounds;
    float depth = box.DistanceTo(view.position);
    constexpr uint32_t kBlended = kFlag_SortBlended;
    if ((flags & kBlended) != 0 && (flags & RenderSnapshot::kFlag_Classified) == 0) {
        // The far corner along the view, as for instance distances.
        const vec3 corner{view.forward.x >= 0.0f ? box.max.x : box.min.x,
                          view.forward.y >= 0.0f ? box.max.y : box.min.y,
                          view.forward.z >= 0.0f ? box.max.z : box.min.z};
        depth = (corner - view.position).Length();
    }
    // Opaque lists are walked by rising key and blended ones by falling key. The sign flips with
    // the fade, so the child is drawn just after its parent in both cases.
    if ((flags & RenderSnapshot::kFlag_Attached) != 0)
        depth += snapshot.fade >= 1.0f ? kChildSortOffset : -kChildSortOffset;
    snapshot.sortDepth = depth;
    snapshot.sortKey = FixedPointKey(depth);
}

// Sorts several lists through one scratch array sized for the longest. Lists of 5, 1 and 300
// entries share 300 pointers, and the single-entry list is skipped. False means the scratch could
// not be allocated and the lists keep their old order.
bool SceneFrame::SortLists(Array<RenderSnapshot*>* const* lists, uint32_t count) {
    uint32_t longest = 0;
    for (uint32_t i = 0; i < count; ++i)
        longest = std::max(longest, lists[i]->Count());
    if (longest < 2)
        return true;
    void* block = Memory::Alloc(sizeof(RenderSnapshot*) * size_t(longest), 16, kMEMTAG_SceneGraph);
    if (block == nullptr)
        return false;  // left unsorted: nothing is written through a missing array
    auto* scratch = static_cast<RenderSnapshot**>(block);
    for (uint32_t i = 0; i < count; ++i)
        if (lists[i]->Count() >= 2)
            SortSnapshotsByKey(lists[i]->Data(), lists[i]->Count(), scratch);
    Memory::Free(block);
    return true;
}

// A null context skips the device work, while finalizing, culling, sorting and the light grid
// still run. The order matters: the hooks and cull tasks can add snapshots, so the lists are
// sorted after them.
void SceneFrame::Prepare(RenderContext* context) {
    stages |= kStage_Prepare;
    if (context != nullptr)
        if (ShaderBinding* binding = context->Binding())
            binding->SetAnisotropyLimit(2);
    TaskDispatcher* lightBatch = dispatchers[1];
    RunFinalizeList(*this, earlyFinalize, lightBatch);
    const FrameStageHooks& hooks = SceneFrameHooks();
    const RenderOptions& options = settings.options;
    if (context != nullptr && terrain != nullptr && options.terrain != 0 && hooks.updateTerrain != nullptr)
        hooks.updateTerrain(*this, *context);
    if (context != nullptr && ambientMeshes != nullptr && options.ambientMeshes != 0 && options.groups[0] != 0 &&
        hooks.updateAmbientMeshes != nullptr)
        hooks.updateAmbientMeshes(*this, *context);
    for (SceneTask* task : sceneTasks)
        task->CullForFrame(*this, viewB);
    {
        Array<RenderSnapshot*>* tiles[] = {&terrainTiles, &nearTiles, &farTiles};
        SortLists(tiles, 3);
    }
    // The early finalize work and anything the cull tasks queued on this batch must be done before
    // the post-light list is finalized.
    WaitFor(lightBatch);
    RunFinalizeList(*this, postLightFinalize, lightBatch);
    if (m_arena != nullptr) {
        // The count is taken once, so the loop covers the static meshes present at this point and
        // not any appended while they are prepared.
        const uint32_t count = staticMeshes.Count();
        for (uint32_t i = 0; i < count; ++i)
            staticMeshes[i]->Prepare(*this, viewB.position, lightBatch, *m_arena);
    }
    // These keys must be written before the sort below reads them. The cast is unchecked, so each
    // entry in dynamicMeshes has to be a MeshSnapshot.
    for (RenderSnapshot* snapshot : dynamicMeshes)
        if (static_cast<MeshSnapshot*>(snapshot)->colour != 0)
            ComputeSortKey(*snapshot, viewB);
    {
        Array<RenderSnapshot*>* opaque[] = {&drawables, &depthList, &ambient, &skyObjects, &particleOpaque,
                                            &particleTranslucent, &particleBloom};
        // The count must match the array above. The sort leaves every list nearest first, and the
        // two blended particle lists are then turned round.
        SortLists(opaque, 7);
        // Blended particles draw back to front.
        ReverseList(particleTranslucent);
        ReverseList(particleBloom);
    }
    // The grid is built before lights are gathered from it, and the batch is drained before the
    // frame constants are written. A frame without a world skips all of this.
    if (drawsWorld) {
        BuildLocalLightGrid();
        GatherLocalLights();
        WaitFor(lightBatch);
        if (context != nullptr)
            SetFrameConstants(*context);
    }
}

// Splits the sorted drawables into pass lists, so it relies on Prepare having sorted them. The
// forward walk keeps opaque meshes nearest first; the backward walk gives the blended lists
// farthest first. One snapshot can land in several lists: one that is both blended and scene-image
// goes into translucent and screenCopy.
void SceneFrame::ClassifyDrawables() {
    const uint32_t count = drawables.Count();
    RaiseCapacity(opaqueStatic, count / 2);
    RaiseCapacity(opaqueDynamic, dynamicMeshes.Count() / 2);
    RaiseCapacity(translucent, dynamicMeshes.Count() / 2);
    RaiseCapacity(screenCopy, 128);
    RaiseCapacity(reverse, 64);
    for (RenderSnapshot* snapshot : drawables) {
        const uint32_t flags = snapshot->flags;
        // An opaque mesh that is fading is held back here and reaches the translucent list below,
        // because kFlag_SortBlended includes the fading flag.
        if ((flags & RenderSnapshot::kFlag_Opaque) != 0 && (flags & RenderSnapshot::kFlag_Fading) == 0)
            ((flags & RenderSnapshot::kFlag_StaticMesh) != 0 ? opaqueStatic : opaqueDynamic).PushBack(snapshot);
    }
    // The test comes before the decrement, so three drawables give 2, 1, 0 and an empty list gives
    // no pass, with no unsigned wrap inside the loop.
    for (uint32_t i = count; i-- > 0;) {
        RenderSnapshot* snapshot = drawables[i];
        const uint32_t flags = snapshot->flags;
        // This flag takes the snapshot out of the other blended lists, so it is not drawn a second
        // time with the translucent ones.
        if ((flags & RenderSnapshot::kFlag_Reverse) != 0) {
            reverse.PushBack(snapshot);
            continue;
        }
        if ((flags & kFlag_SortBlended) != 0)
            translucent.PushBack(snapshot);
        if ((flags & RenderSnapshot::kFlag_SceneImage) != 0)
            screenCopy.PushBack(snapshot);
        if ((flags & RenderSnapshot::kFlag_Additive) != 0)
            additive.PushBack(snapshot);
    }
}

// Classifies and gathers casters even without a context, because those steps need no device.
// Environment lights are blended first, and the shadow maps are drawn last, from cells that are
// already sorted.
void SceneFrame::DrawShadowStage(RenderContext* context) {
    stages |= kStage_DrawShadowStage;
    if (!drawsWorld)
        return;
    if (context != nullptr)
        BlendEnvironmentLights(*context);
    ClassifyDrawables();
    // The third batch must be finished before the hook gathers casters. The cells are sorted
    // afterwards, since the hook may add to them.
    WaitFor(dispatchers[2]);
    const FrameStageHooks& hooks = SceneFrameHooks();
    if (hooks.gatherShadowCasters != nullptr)
        hooks.gatherShadowCasters(*this);
    SortRecordsByKey(shadowCells.Data(), shadowCells.Count());
    if (context == nullptr)
        return;
    if (FrameSwitchOn(settings.switches, kFrameSwitch_ShadowMaps) && hooks.drawShadowMaps != nullptr)
        hooks.drawShadowMaps(*this, *context);
    // Set whether or not shadow maps were drawn, so the passes that follow start from a zero
    // offset.
    context->SetShaderVector2(ShaderVars::g_vShadowTexCoordOffset, 0.0f, 0.0f);
}

void SceneFrame::SetCameraConstants(RenderContext* context) {
    stages |= kStage_SetCameraConstants;
    if (context != nullptr)
        WriteCameraConstants(*context);
}

// Fills the depth target, and a colour target holding the same depth, before the main pass. The
// override, mask and depth-as-colour switch set here must all be undone at the end, or the main
// pass would go on drawing depth.
void SceneFrame::DrawDepthPrepass(RenderContext* context) {
    stages |= kStage_DrawDepthPrepass;
    if (context == nullptr)
        return;
    RenderContext& ctx = *context;
    if (targets.depthAsColour != nullptr)
        ctx.SetRenderTarget(targets.depthAsColour, targets.sceneDepth,
                            !FrameSwitchOn(settings.switches, kFrameSwitch_NoForcedDepthTarget));
    // Comes after the target is bound, because the clear reads the bound depth target and its
    // format.
    ClearDepthStencil(ctx, true);
    // The colour copy of depth is cleared to the same far value as the depth buffer, 0 when
    // reversed and 1 otherwise, so uncovered pixels agree in both.
    const float c = DepthIsReversed(ctx.DepthTarget()) ? 0.0f : 1.0f;
    const float clear[4] = {c, c, c, c};
    ctx.SetShaderVector4(ShaderVars::g_vImageClearColor, clear);
    ctx.DrawScreenQuad(nullptr, ctx.defaultTextures[kDefaultTextureBlack], PassShader(ShaderIds::ImageClear), nullptr,
                       nullptr, nullptr);
    ctx.shaderOverride = PassShader(ShaderIds::RenderMesh);
    ctx.SetShaderBool(ShaderVars::g_bDepthAsColor, true);
    ResetObjectLights(ctx);
    ctx.passMask = kPassOpaque;
    // Only this list asks for opaque depth explicitly; the terrain lists take the default. The far
    // tiles are not drawn in this pass.
    DrawDepthList(ctx, depthList, true);
    DrawDepthList(ctx, terrainTiles);
    DrawDepthList(ctx, nearTiles);
    if (FrameSwitchOn(settings.switches, kFrameSwitch_OceanDepth) &&
        FrameSwitchOn(settings.switches, kFrameSwitch_Ocean) && settings.options.groups[0] != 0) {
        if (SceneFrameHooks().drawOcean != nullptr)
            SceneFrameHooks().drawOcean(*this, ctx, true);
        const int32_t v = ctx.oceanLevel;
        // Steps through levels 1 to oceanDepthLevels - 1 and skips 0. With four levels the values
        // run 1, 2, 3, then 1 again, since 3 < 3 fails and 0 + 1 is taken. It moves on after the
        // hook has drawn, so the hook sees the previous level, and it moves on even when no hook
        // is set.
        ctx.oceanLevel = (v < ctx.oceanDepthLevels - 1 ? v : 0) + 1;
        oceanLevelIndex = ctx.oceanLevel;
    }
    ctx.passMask = kPassAll;
    ctx.shaderOverride = nullptr;
    ctx.SetShaderBool(ShaderVars::g_bDepthAsColor, false);
    // The pre-pass had its own colour target bound, so scene colour and normals are put back for
    // the stages that follow.
    BindColourAndNormal(ctx, targets);
}

void SceneFrame::BindScreenDepth(RenderContext& context) const {
    if (targets.screenDepth != nullptr)
        context.SetShaderTexture(ShaderVars::g_samScreenDepth, targets.screenDepth);
    if (targets.screenDepthColour != nullptr)
        context.SetShaderTexture(ShaderVars::g_samScreenDepthColor, targets.screenDepthColour);
}

// Without a world the stage is not even recorded. With one, the late finalize list is run and
// emptied before the context is checked, so it does not depend on a device.
void SceneFrame::DrawSkyAndScene(RenderContext* context) {
    if (!drawsWorld)
        return;
    stages |= kStage_DrawSkyAndScene;
    WaitFor(dispatchers[1]);
    RunFinalizeList(*this, lateFinalize, dispatchers[1]);
    if (context == nullptr)
        return;
    RenderContext& ctx = *context;
    // The sky goes into its own target with its own depth and is then copied into the scene
    // colour. This happens before the main pass, so the scene's meshes are drawn over it.
    if (targets.halfSky != nullptr) {
        ctx.SetRenderTarget(targets.halfSky, targets.halfDepth, false);
        if (SceneFrameHooks().drawSky != nullptr)
            SceneFrameHooks().drawSky(*this, ctx);
        if (targets.sceneColour != nullptr) {
            ctx.SetRenderTarget(targets.sceneColour, targets.sceneDepth, false);
            ctx.DrawScreenQuad(targets.sceneColour, targets.halfSky, PassShader(ShaderIds::ImageReloadSky), nullptr,
                               nullptr, nullptr);
        }
    }
    // The sky steps bind a single colour target, so the normal target has to be attached again
    // before the opaque lists.
    BindColourAndNormal(ctx, targets);
    DrawMainPass(ctx);
}

// Draws opaque lists, ocean, deferred lights and then blended lists. Each scene copy is taken just
// before a list that may sample it, so moving a list across a copy changes what it sees behind it.
void SceneFrame::DrawMainPass(RenderContext& context) {
    ResetObjectLights(context);
    const RenderSwitches& switches = settings.switches;
    const RenderOptions& options = settings.options;
    for (const Array<RenderSnapshot*>* list :
         {&terrainTiles, &nearTiles, &opaqueStatic, &opaqueDynamic, &ambient, &particleOpaque})
        DrawList(kPassOpaque, context, *list);
    // The ambient list was already drawn with the opaque mask; here it is drawn again under its
    // own mask, after the copy. With terrain on and ambient meshes off, the copy is still taken,
    // ahead of the far tiles.
    if (options.terrain != 0 || options.ambientMeshes != 0) {
        CopyScreenImage(context);
        if (options.ambientMeshes != 0)
            DrawList(kPassAmbientCopy, context, ambient);
    }
    if (options.terrain != 0)
        DrawList(kPassOpaque, context, farTiles);
    if (FrameSwitchOn(switches, kFrameSwitch_Ocean) && options.groups[0] != 0 &&
        SceneFrameHooks().drawOcean != nullptr)
        SceneFrameHooks().drawOcean(*this, context, false);
    BindScreenDepth(context);
    // The lights add up in the secondary target when there is one, otherwise straight in the scene
    // colour. The bound depth target is passed along unchanged.
    Texture* lightTarget = targets.sceneColourSecondary != nullptr ? targets.sceneColourSecondary : targets.sceneColour;
    if (lightTarget != nullptr)
        context.SetRenderTarget(lightTarget, context.DepthTarget(), false);
    DrawDeferredLights(context);
    if (targets.sceneColour != nullptr) {
        context.SetRenderTarget(targets.sceneColour, context.DepthTarget(), false);
        context.SetRenderTarget(targets.sceneColour, targets.sceneDepth, false);
    }
    // Blended lists come after the deferred lights, since they are lit per object through DrawList
    // instead.
    DrawList(kPassTranslucent, context, reverse);
    if (additive.Count() > 0) {
        // With the switch on, additive meshes sample the copy from the earlier step, if one was
        // taken, which lacks the ocean, the deferred lights and the reverse list.
        if (!FrameSwitchOn(switches, kFrameSwitch_NoScreenCopy))
            CopyScreenImage(context);
        DrawList(kPassAdditive, context, additive);
    }
    DrawList(kPassTranslucent, context, translucent);
    DrawList(kPassTranslucent, context, particleTranslucent);
    // A fresh copy holds the additive and translucent results too. It is skipped when nothing
    // samples it, which saves a full-screen draw.
    if (screenCopy.Count() > 0) {
        CopyScreenImage(context);
        DrawList(kPassScreenCopy, context, screenCopy);
    }
}

// Sprites and text alternate layer by layer, so a layer's text covers its own sprites but lies
// under the next layer's.
void SceneFrame::DrawLayers(RenderContext& context) {
    for (int32_t layer = 0; layer < kSpriteLayerCount; ++layer) {
        DrawLayerSprites(context, layer);
        if (SceneFrameHooks().drawLayerText != nullptr)
            SceneFrameHooks().drawLayerText(*this, context, layer);
    }
}

bool SceneFrame::DrawInterface(RenderContext& context) {
    stages |= kStage_DrawInterface;
    // Without a world nothing else covers the back buffer, whose content
    // after a present is undefined: the interface draws over black, so
    // translucent panels do not pile up frame after frame.
    if (gfx::Device* device = context.Device(); !drawsWorld && device != nullptr)
        device->Clear(gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
    // Returns whether the interface drew. A missing snapshot counts as not drawn, and the layers
    // are drawn either way.
    const bool drew = flashSnapshot != nullptr && flashSnapshot->Render(context);
    // The layers under the interface now; DrawScreenLayers draws them again
    // on top of everything.
    DrawLayers(context);
    return drew;
}

void SceneFrame::DrawScreenLayers(RenderContext* context) {
    stages |= kStage_DrawScreenLayers;
    if (context != nullptr)
        DrawLayers(*context);
}

// A function-local static is built on the first call, so start-up code in other files can set
// hooks without depending on the order in which globals are initialised.
FrameStageHooks& SceneFrameHooks() {
    static FrameStageHooks hooks;
    return hooks;
}

// Built on first use like the hooks. Frames work from a copy, so a change here reaches only frames
// that take their copy afterwards.
FrameTargets& SceneFrameTargets() {
    static FrameTargets targets;
    return targets;
}
// Each entry pairs a hook's name with a test of whether it is set. The entries match the members
// of FrameStageHooks one for one, so a new hook needs its own line here.
YX_SEAM("SceneFrameHooks.updateTerrain", "render/scene", SceneFrameHooks().updateTerrain != nullptr);
YX_SEAM("SceneFrameHooks.updateAmbientMeshes", "render/scene", SceneFrameHooks().updateAmbientMeshes != nullptr);
YX_SEAM("SceneFrameHooks.drawSky", "render/scene", SceneFrameHooks().drawSky != nullptr);
YX_SEAM("SceneFrameHooks.drawOcean", "render/scene", SceneFrameHooks().drawOcean != nullptr);
YX_SEAM("SceneFrameHooks.gatherShadowCasters", "render/scene", SceneFrameHooks().gatherShadowCasters != nullptr);
YX_SEAM("SceneFrameHooks.drawShadowMaps", "render/scene", SceneFrameHooks().drawShadowMaps != nullptr);
YX_SEAM("SceneFrameHooks.setPostConstants", "render/scene", SceneFrameHooks().setPostConstants != nullptr);
YX_SEAM("SceneFrameHooks.drawLayerText", "render/scene", SceneFrameHooks().drawLayerText != nullptr);
YX_SEAM("SceneFrameHooks.requestParticles", "render/scene", SceneFrameHooks().requestParticles != nullptr);

}  // namespace Yx

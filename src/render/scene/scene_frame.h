// SceneFrame: one frame the main thread builds from the scene graph and
// hands to the render thread, which draws, presents and destroys it. It
// carries copies of everything the render thread reads (the settings, the
// screen sprites and text), so the render thread never reads the scene
// graph's own lists.
//
// The stages here do the least until their renderers land: each notes that
// it ran (Stages), so that the hand-off and the loop can be checked.
//
// Ownership: the scene graph's frame slots own frames. Threading: built on
// the main thread; after the hand-over only the render thread touches it.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "render/device/sprite_item.h"
#include "render/device/text_queue.h"
#include "render/scene/frame_settings.h"

namespace Yx {

class FlashRenderSnapshot;
class RenderContext;
class TaskDispatcher;

inline constexpr int32_t kSpriteLayerCount = 3;

struct SceneFrame {
    // The stages of the frame's build and draw, in the order they run.
    enum Stage : uint32_t {
        kStage_SetupShadowCascades = 1u << 0,
        kStage_BuildCullingVolumes = 1u << 1,
        kStage_BuildIncluderBoxes = 1u << 2,
        kStage_UpdateRenderMeshes = 1u << 3,
        kStage_PrepareSnapshots = 1u << 4,
        kStage_Prepare = 1u << 5,
        kStage_DrawShadowStage = 1u << 6,
        kStage_SetCameraConstants = 1u << 7,
        kStage_DrawDepthPrepass = 1u << 8,
        kStage_DrawOcclusionAndShadowOverlay = 1u << 9,
        kStage_DrawSkyAndScene = 1u << 10,
        kStage_DrawPostProcess = 1u << 11,
        kStage_DrawInterface = 1u << 12,
        kStage_DrawScreenLayers = 1u << 13,
        kStage_StampParticleData = 1u << 14,
    };

    SceneFrame();
    ~SceneFrame() { Reset(); }
    SceneFrame(const SceneFrame&) = delete;
    SceneFrame& operator=(const SceneFrame&) = delete;

    // Releases the Flash snapshot and empties the frame's copies.
    void Reset();
    // Takes over the caller's reference to snapshot (null: none), releasing
    // the one held.
    void SetFlashSnapshot(FlashRenderSnapshot* snapshot);

    // Build stages (main thread).
    void SetupShadowCascades() { stages |= kStage_SetupShadowCascades; }
    void PrepareSnapshots() { stages |= kStage_PrepareSnapshots; }
    // Draw stages (render thread, device owned).
    void Prepare() { stages |= kStage_Prepare; }
    void DrawShadowStage() { stages |= kStage_DrawShadowStage; }
    void SetCameraConstants() { stages |= kStage_SetCameraConstants; }
    void DrawDepthPrepass() { stages |= kStage_DrawDepthPrepass; }
    void DrawOcclusionAndShadowOverlay() { stages |= kStage_DrawOcclusionAndShadowOverlay; }
    void DrawSkyAndScene() { stages |= kStage_DrawSkyAndScene; }
    void DrawPostProcess() { stages |= kStage_DrawPostProcess; }
    // The interface: the Flash snapshot draws itself; answers whether it
    // drew anything (which asks for the frame to be presented).
    bool DrawInterface(RenderContext& context);
    void DrawScreenLayers() { stages |= kStage_DrawScreenLayers; }
    void StampParticleData() { stages |= kStage_StampParticleData; }
    // Drops the frame's queued scene tasks without running them.
    void ReleaseSceneTasks();

    bool Ran(Stage stage) const { return (stages & stage) != 0; }

    // 48880 for the first frame a scene graph builds.
    uint64_t number = 0;
    const void* camera = nullptr;
    // Cleared without a camera or with world rendering off.
    bool drawsWorld = true;
    FrameSettings settings;
    // Seconds since the previous build (1/30 without a running world).
    float timeStep = 0.0f;
    float worldTime = 0.0f;
    float buildTime = 0.0f;
    // The shadow reach of every mesh is scaled by this.
    float shadowLengthFactor = 0.0f;
    // The scene graph's dispatchers for this frame: build, light batch,
    // shadow batch (not owned).
    TaskDispatcher* dispatchers[3] = {nullptr, nullptr, nullptr};
    // Lights the build handed over (the light stage lands later).
    uint32_t lightCount = 0;
    Array<SpriteItem> sprites[kSpriteLayerCount];
    TextQueue text;
    FlashRenderSnapshot* flashSnapshot = nullptr;
    uint32_t stages = 0;
};

}  // namespace Yx

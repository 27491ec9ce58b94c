// What the frame's passes draw into and call but do not own: the screen
// targets (the render-target set), the scene graph's own targets and light
// volumes, and the stages other renderers add (sky, ocean, shadow maps,
// post constants, screen text). Every member may be empty: a pass whose
// target is missing leaves the bound targets as they are, and a stage whose
// hook is unset does nothing. The owners fill these at start-up (the
// scene graph copies them into each frame it builds).
//
// Ownership: nothing here is owned. Threading: read on the render thread
// only; the hooks are set once before the render thread starts.
#pragma once
#include <cstdint>

namespace Yx {

class IndexBufferRecord;
class RenderContext;
class Texture;
class VertexBufferRecord;
class VertexDeclarationRecord;
struct SceneFrame;

// A light volume's device geometry (an indexed triangle list).
struct LightVolumeBuffers {
    const VertexDeclarationRecord* declaration = nullptr;
    const VertexBufferRecord* vertices = nullptr;
    const IndexBufferRecord* indices = nullptr;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;

    bool Valid() const { return declaration != nullptr && vertices != nullptr && indices != nullptr; }
};

struct FrameTargets {
    // The screen targets.
    Texture* depthAsColour = nullptr;
    Texture* sceneDepth = nullptr;
    Texture* sceneColour = nullptr;
    // Where the deferred lights add up (the scene colour when null).
    Texture* sceneColourSecondary = nullptr;
    Texture* normal = nullptr;
    Texture* copy = nullptr;
    Texture* shadowOverlay = nullptr;
    Texture* screenDepth = nullptr;
    // Never filled yet: while empty it is not bound (binding nothing would
    // unbind the sampler the programs expect).
    Texture* screenDepthColour = nullptr;
    Texture* halfSky = nullptr;
    Texture* halfDepth = nullptr;
    // The scene graph's.
    Texture* shadowAtlas = nullptr;
    Texture* shadowDepth = nullptr;
    Texture* lightMap = nullptr;
    // A face-sized target the environment faces are blended in before each
    // is copied into the cube.
    Texture* environmentBlend = nullptr;
    Texture* environmentCube = nullptr;
    LightVolumeBuffers pointLightVolume;
    LightVolumeBuffers projectedLightVolume;
};

// Stages of other renderers, called through the frame.
struct FrameStageHooks {
    // With a terrain and the terrain option: the terrain submits its tile
    // snapshots for the frame.
    void (*updateTerrain)(SceneFrame& frame, RenderContext& context) = nullptr;
    // With an ambient-mesh grid, its option and group 0: the grid follows the
    // culling view and lists what it draws.
    void (*updateAmbientMeshes)(SceneFrame& frame, RenderContext& context) = nullptr;
    void (*drawSky)(SceneFrame& frame, RenderContext& context) = nullptr;
    // depth: the depth pre-pass form, else the colour form.
    void (*drawOcean)(SceneFrame& frame, RenderContext& context, bool depth) = nullptr;
    void (*gatherShadowCasters)(SceneFrame& frame) = nullptr;
    void (*drawShadowMaps)(SceneFrame& frame, RenderContext& context) = nullptr;
    void (*setPostConstants)(SceneFrame& frame, RenderContext& context) = nullptr;
    // The screen text of one layer (0-2).
    void (*drawLayerText)(SceneFrame& frame, RenderContext& context, int32_t layer) = nullptr;
    // Main thread, from the scene graph's BuildFrame of a frame that draws
    // the world: the particles add their render requests to the frame's
    // scene batch (their snapshots are listed when the build waits for it).
    void (*requestParticles)(SceneFrame& frame) = nullptr;
};

// The process's hooks and targets (set before the render thread starts;
// each drawn frame takes a copy of the targets).
FrameStageHooks& SceneFrameHooks();
FrameTargets& SceneFrameTargets();

}  // namespace Yx

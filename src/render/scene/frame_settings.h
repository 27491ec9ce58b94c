// The render settings a frame carries, so that the main thread can go on
// changing the scene graph's while the render thread draws: copied once per
// frame build, masked by a few global conditions and blended with the
// settings overrides.
//
// Threading: CopySettingsToFrame runs on the main thread during the frame
// build; afterwards only the render thread reads the frame's record.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "render/scene/environment_settings.h"
#include "render/scene/render_options.h"

namespace Yx {

class SceneGraph;

// The depth-of-field and edge values the scene graph keeps for frames.
inline constexpr uint32_t kDepthEdgeValueCount = 11;

// What the scene graph keeps beside its blended environment records.
struct SceneRenderSettings {
    RenderOptions options;
    float depthEdgeValues[kDepthEdgeValueCount] = {2.5f, 450.0f, 8.0f,   0.5f,   1.5f,  2.2f,
                                                   2.2f, 13.0f,  1.001f, 0.004f, 0.005f};
    // The first set goes into every frame; one member of it enables the
    // adaptive vertical sync.
    RenderSwitches switchSets[2];
    // Held by the cutscene command "Freeze Terrain LOD": frames do not update
    // the terrain's levels of detail.
    bool freezeTerrainLod = false;
};

struct FrameSettings {
    RenderOptions options;
    EnvironmentSettings environment;
    PostSettings post;
    FogSettings fog;
    PerfSettings perf;
    float depthEdgeValues[kDepthEdgeValueCount] = {};
    RenderSwitches switches;
    // Toward the sun (unit): the negated light direction of the environment.
    vec3 sunDirection{0.0f, 1.0f, 0.0f};
};

// The player's display choices as every frame takes them: the gamma (the
// options' brightness) and the switches of shadow maps, screen-space ambient
// occlusion, the FXAA edge filter and bloom.
struct DisplayChoices {
    float gamma = 0.0f;
    bool shadowMaps = true;
    bool ambientOcclusion = true;
    bool fxaa = true;
    bool bloom = true;
};
// Writes the choices into the options and the first switch set. Main thread.
void ApplyDisplayChoices(SceneRenderSettings& settings, const DisplayChoices& choices);

// Copies the scene graph's settings into frame, in this order: the options,
// environment, post, fog, performance and depth-of-field values and the
// first switch set; the sun direction (the negated third row of the sun
// matrix); the masks (world rendering off turns off the frame's terrain and
// sky options, its first switch, the particle hand-off and the lights'
// group switches; the scene's switches 5, 12 and 18 and its value 68 gate
// the rest; the freeze flag turns off terrain updates); then the overrides,
// advanced by timeStep seconds (post) and the fixed step (fog, performance).
void CopySettingsToFrame(SceneGraph& scene, FrameSettings& frame, float timeStep);

}  // namespace Yx

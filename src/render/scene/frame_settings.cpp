/*
 * Turns the scene graph's live settings into the private copy one frame draws with, and writes the
 * player's display choices into those live settings. ApplyDisplayChoices changes the scene's side,
 * so a choice reaches a frame at the next CopySettingsToFrame. There the plain copies come first,
 * and the sun direction, the masks and the overrides then work on the copied values. Masking reads
 * the scene's record but clears members in the frame's, so the scene keeps its own choices for
 * later frames.
 */
#include "render/scene/frame_settings.h"

#include "render/scene/frame_pass_support.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

// Switch numbers and group members the masking reads and clears.
constexpr uint32_t kSwitchWorld = 0;
constexpr uint32_t kSwitchAmbientGate = 5;
constexpr uint32_t kSwitchOff12 = 12;
constexpr uint32_t kSwitchCleared13 = 13;
constexpr uint32_t kSwitchOff18 = 18;
constexpr uint32_t kGroup21Ninth = 8;
constexpr uint32_t kGroup21Eighteenth = 17;
constexpr uint32_t kGroup12Cleared[] = {1, RenderSwitches::kGroup12_DepthOfField, 4};
// The particle hand-off runs while the value before the group of 21 is
// below this, or exactly kHandOffException.
constexpr int32_t kHandOffLimit = 50;
constexpr int32_t kHandOffException = 101;

// Conditions come from the scene's first switch set, while the writes go to the frame's copy. Each
// write is a 0, so a member the scene has off stays off even when its condition holds.
void Mask(const SceneRenderSettings& scene, FrameSettings& frame) {
    const RenderSwitches& own = scene.switchSets[0];
    const bool world = scene.options.worldRendering != 0;
    const bool s5 = own.leading[kSwitchAmbientGate] != 0;
    const bool s12 = own.leading[kSwitchOff12] != 0;
    const bool s18 = own.leading[kSwitchOff18] != 0;
    const int32_t m = own.value68;
    RenderSwitches& out = frame.switches;
    if (!world) {
        out.leading[kSwitchWorld] = 0;
        frame.options.terrain = 0;
        frame.options.sky = 0;
    }
    if (scene.freezeTerrainLod)
        frame.options.terrainUpdate = 0;
    if (!(s5 && world && !s12))
        frame.options.ambientMeshes = 0;
    if (!(world && !s12))
        out.group21[kGroup21Eighteenth] = 0;
    if (!(world && !s12 && !s18))
        out.group21[kGroup21Ninth] = 0;
    // A value of 49 or 101 keeps the hand-off; 50 and 100 clear it.
    if (!(world && !s12 && (m < kHandOffLimit || m == kHandOffException)))
        out.leading[RenderSwitches::kSwitch_ParticleHandOff] = 0;
    if (s12) {
        out.leading[kSwitchCleared13] = 0;
        for (uint32_t member : kGroup12Cleared)
            out.group12[member] = 0;
    }
}

}  // namespace

void ApplyDisplayChoices(SceneRenderSettings& settings, const DisplayChoices& choices) {
    settings.options.gamma = choices.gamma;
    settings.options.brightnessBloom = choices.bloom ? 1 : 0;
    settings.options.ambientOcclusion = choices.ambientOcclusion ? 1 : 0;
    SetFrameSwitch(settings.switchSets[0], kFrameSwitch_ShadowMaps, choices.shadowMaps);
    SetFrameSwitch(settings.switchSets[0], kFrameSwitch_Fxaa, choices.fxaa);
}

void CopySettingsToFrame(SceneGraph& scene, FrameSettings& frame, float timeStep) {
    const SceneRenderSettings& settings = scene.RenderState();
    const SceneEnvironment& environment = scene.Environment();
    frame.options = settings.options;
    frame.environment = environment.environment;
    frame.post = environment.post;
    frame.fog = environment.fog;
    frame.perf = environment.perf;
    for (uint32_t i = 0; i < kDepthEdgeValueCount; ++i)
        frame.depthEdgeValues[i] = settings.depthEdgeValues[i];
    frame.switches = settings.switchSets[0];

    // Reads the frame's environment, so it must come after that record is copied.
    frame.sunDirection = -frame.environment.GetSunMatrix().GetRow3(2);

    // Must follow the copy of options and switches, which would otherwise bring the cleared
    // members back.
    Mask(settings, frame);

    scene.Overrides().Blend(frame.post, frame.fog, frame.perf, timeStep, SceneGraph::OverrideCameraActive());
}

}  // namespace Yx

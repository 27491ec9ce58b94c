// Small pieces the frame's passes share: the render switches they read by
// number (from the frame's copy only), the flags that make a snapshot sort
// and draw as blended, and the stencil clear.
//
// Threading: render thread (the switches are the frame's own copy).
#pragma once
#include <cstdint>

#include "render/scene/render_options.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

class RenderContext;

// Switch numbers are byte offsets into RenderSwitches.
enum FrameSwitch : uint32_t {
    kFrameSwitch_NoScreenCopy = 9,
    kFrameSwitch_Fog = 13,
    kFrameSwitch_OceanDepth = 19,
    kFrameSwitch_PointLights = 74,
    kFrameSwitch_ProjectedLights = 75,
    kFrameSwitch_ShadowMaps = 82,
    kFrameSwitch_Ocean = 89,
    kFrameSwitch_OceanSimple = 91,
    kFrameSwitch_PostProcessing = 120,
    kFrameSwitch_Bloom = 121,
    kFrameSwitch_FullResolutionBloom = 122,
    kFrameSwitch_DepthOfField = 123,
    kFrameSwitch_EdgeFilter = 124,
    kFrameSwitch_NoForcedDepthTarget = 125,
    // The same switch as the post chain reads it: no edge filter scale and
    // no depth-of-field view.
    kFrameSwitch_DebugViewsOff = 125,
    kFrameSwitch_Fxaa = 126,
    kFrameSwitch_ColourGrading = 127,
    kFrameSwitch_CopyOnly = 128,
    kFrameSwitch_AlphaView = 129,
    kFrameSwitch_DepthOfFieldView = 130,
};
static_assert(kFrameSwitch_PointLights == uint32_t(RenderSwitches::kSwitch_Group21) + RenderSwitches::kGroup21_PointLights);

inline bool FrameSwitchOn(const RenderSwitches& switches, uint32_t number) {
    return number < sizeof(RenderSwitches) && reinterpret_cast<const uint8_t*>(&switches)[number] != 0;
}

inline void SetFrameSwitch(RenderSwitches& switches, uint32_t number, bool on) {
    if (number < sizeof(RenderSwitches))
        reinterpret_cast<uint8_t*>(&switches)[number] = on ? 1 : 0;
}

// Blended, blended late or fading: drawn back to front, lit per object.
inline constexpr uint32_t kFlag_SortBlended =
    RenderSnapshot::kFlag_Blended | RenderSnapshot::kFlag_BlendedLate | RenderSnapshot::kFlag_Fading;

// Clears the stencil (and depth with depthToo) of the bound depth target to
// 0 and the far depth (0 for the reversed float format, else 1).
void ClearDepthStencil(RenderContext& context, bool depthToo);

// The terrain's four light-basis weights (20, 65, 115 and 160 degrees) for
// a sun heading in degrees: folded into [0, 180], held within [5, 175],
// normalised.
void TerrainLightBasisWeights(float sunHeading, float (&weights)[4]);

}  // namespace Yx

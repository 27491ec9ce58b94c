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
    kFrameSwitch_NoForcedDepthTarget = 125,
};
static_assert(kFrameSwitch_PointLights == uint32_t(RenderSwitches::kSwitch_Group21) + RenderSwitches::kGroup21_PointLights);

inline bool FrameSwitchOn(const RenderSwitches& switches, uint32_t number) {
    return number < sizeof(RenderSwitches) && reinterpret_cast<const uint8_t*>(&switches)[number] != 0;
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

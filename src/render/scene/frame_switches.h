// The switches of a frame's RenderSwitches that the shadow, post and ocean
// passes read, by number (the byte each occupies).
#pragma once
#include <cstdint>
#include <cstring>

#include "render/scene/render_options.h"

namespace Yx {

enum FrameSwitch : uint32_t {
    kFrameSwitch_ShadowMaps = 82,
    kFrameSwitch_OceanSimple = 91,
    kFrameSwitch_PostProcessing = 120,
    kFrameSwitch_Bloom = 121,
    kFrameSwitch_FullResolutionBloom = 122,
    kFrameSwitch_DepthOfField = 123,
    kFrameSwitch_EdgeFilter = 124,
    kFrameSwitch_DebugViewsOff = 125,
    kFrameSwitch_Fxaa = 126,
    kFrameSwitch_ColourGrading = 127,
    kFrameSwitch_CopyOnly = 128,
    kFrameSwitch_AlphaView = 129,
    kFrameSwitch_DepthOfFieldView = 130,
};

// Whether the byte of switch number is set (false past the record).
inline bool FrameSwitchOn(const RenderSwitches& switches, uint32_t number) {
    if (number >= sizeof(RenderSwitches))
        return false;
    uint8_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&switches) + number, 1);
    return value != 0;
}

inline void SetFrameSwitch(RenderSwitches& switches, uint32_t number, bool on) {
    if (number < sizeof(RenderSwitches)) {
        const uint8_t value = on ? 1 : 0;
        std::memcpy(reinterpret_cast<uint8_t*>(&switches) + number, &value, 1);
    }
}

}  // namespace Yx

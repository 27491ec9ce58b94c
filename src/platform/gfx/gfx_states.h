// Render and sampler states: their numbers (the values compiled state blocks
// and sampler records carry), their defaults, the values each accepts, and
// the dense slot each occupies in a device's state record.
#pragma once
#include <cstdint>

namespace Yx::gfx {

enum class RenderState : uint32_t {
    kZEnable = 7,
    kFillMode = 8,
    kZWriteEnable = 14,
    kAlphaTestEnable = 15,
    kSrcBlend = 19,
    kDestBlend = 20,
    kCullMode = 22,
    kZFunc = 23,
    kAlphaRef = 24,
    kAlphaFunc = 25,
    kAlphaBlendEnable = 27,
    kStencilEnable = 52,
    kStencilFail = 53,
    kStencilZFail = 54,
    kStencilPass = 55,
    kStencilFunc = 56,
    kStencilRef = 57,
    kStencilMask = 58,
    kStencilWriteMask = 59,
    kClipPlaneEnable = 152,  // bit i enables the shader's clip plane i (0 to 5)
    kColourWriteEnable = 168,
    kBlendOp = 171,
    kTwoSidedStencilMode = 185,
    kCcwStencilFail = 186,
    kCcwStencilZFail = 187,
    kCcwStencilPass = 188,
    kCcwStencilFunc = 189,
    kColourWriteEnable1 = 190,
    kColourWriteEnable2 = 191,
    kColourWriteEnable3 = 192,
    kSrgbWriteEnable = 194,
};
inline constexpr uint32_t kRenderStateCount = 31;
// One past the largest render-state number.
inline constexpr uint32_t kRenderStateNumberLimit = 195;

enum class SamplerState : uint32_t {
    kAddressU = 1,
    kAddressV = 2,
    kAddressW = 3,
    kBorderColour = 4,
    kMagFilter = 5,
    kMinFilter = 6,
    kMipFilter = 7,
    kMaxAnisotropy = 10,
    kSrgbTexture = 11,
};
inline constexpr uint32_t kSamplerStateCount = 9;
inline constexpr uint32_t kSamplerStateNumberLimit = 12;

// Samplers 0-15 and the vertex samplers 257-260 in one dense range.
inline constexpr uint32_t kSamplerSlotCount = 20;

// The dense slot of a render-state number, or -1 when no such state exists.
int32_t RenderStateSlot(uint32_t state);
// The state of slot (0 .. kRenderStateCount - 1).
RenderState RenderStateOfSlot(uint32_t slot);
// "ZFUNC"; null for a number that is no state.
const char* RenderStateName(uint32_t state);
// The value a device holds after creation and reset.
uint32_t RenderStateDefault(RenderState state);
// Whether value is one the state accepts (an enumeration's range, 0/1 for
// switches, a write mask of four bits, any word for masks and references).
bool IsRenderStateValueValid(RenderState state, uint32_t value);

int32_t SamplerStateSlot(uint32_t state);
SamplerState SamplerStateOfSlot(uint32_t slot);
const char* SamplerStateName(uint32_t state);
uint32_t SamplerStateDefault(SamplerState state);
bool IsSamplerStateValueValid(SamplerState state, uint32_t value);

// The dense slot of a sampler number (0-15, 257-260), or -1.
inline int32_t SamplerSlot(uint32_t sampler) {
    if (sampler < 16)
        return static_cast<int32_t>(sampler);
    if (sampler >= 257 && sampler < 261)
        return static_cast<int32_t>(sampler - 257 + 16);
    return -1;
}
inline uint32_t SamplerOfSlot(uint32_t slot) { return slot < 16 ? slot : slot - 16 + 257; }

}  // namespace Yx::gfx

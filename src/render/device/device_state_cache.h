// DeviceStateCache: the render context's shadow of the device's render
// states. Draw code writes wanted words; Commit, run right before each draw,
// sends only the words that differ from what the device holds (the applied
// block), the three states that change from draw to draw first, then the
// rest in a fixed order with whole groups skipped by one mask test. Device
// state is never read back: Invalidate marks it unknown after code outside
// the engine drew.
//
// Ownership: one per render context, owning the context's program binding.
// Threading: the context's drawing thread.
#pragma once
#include <cstdint>
#include <memory>

#include "render/device/shader_library_format.h"

namespace Yx {

namespace gfx {
class Device;
}

class ShaderBinding;
class ShaderLibrary;

// Words of a RenderStateBlock.
enum RenderStateWord : uint32_t {
    kRSW_FillMode = 0,
    kRSW_CullMode = 1,
    kRSW_AlphaTestEnable = 2,
    kRSW_AlphaBlendEnable = 3,
    kRSW_AlphaFunc = 4,
    kRSW_AlphaRef = 5,
    kRSW_SrcBlend = 6,
    kRSW_DestBlend = 7,
    kRSW_BlendOp = 8,
    kRSW_ColourWriteEnable = 9,
    kRSW_ZEnable = 10,
    kRSW_ZWriteEnable = 11,
    kRSW_ZFunc = 12,
    kRSW_StencilEnable = 13,
    kRSW_StencilRef = 14,
    kRSW_StencilMask = 15,
    kRSW_StencilWriteMask = 16,
    kRSW_StencilFunc = 17,
    kRSW_StencilPass = 18,
    kRSW_StencilFail = 19,
    kRSW_StencilZFail = 20,
    kRSW_BlendMarker = 21,  // not a device state
    kRSW_TwoSidedStencil = 26,
    kRSW_BackStencilRef = 27,        // compared, never sent
    kRSW_BackStencilMask = 28,       // compared, never sent
    kRSW_BackStencilWriteMask = 29,  // compared, never sent
    kRSW_CcwStencilFunc = 30,
    kRSW_CcwStencilPass = 31,
    kRSW_CcwStencilFail = 32,
    kRSW_CcwStencilZFail = 33,
};

// The default block, and the change-mask bit of each word (0 for words that
// are never compared).
const RenderStateBlock& DefaultRenderStateBlock();
uint32_t RenderStateWordMask(uint32_t word);
// Device states Commit can send.
inline constexpr uint32_t kCachedRenderStateCount = 26;
inline constexpr uint32_t kStateMaskUnknown = 0xFFFFFFFFu;

class DeviceStateCache {
public:
    // device may be null (nothing is sent); library null: no program binding.
    DeviceStateCache(gfx::Device* device, ShaderLibrary* library);
    ~DeviceStateCache();
    DeviceStateCache(const DeviceStateCache&) = delete;
    DeviceStateCache& operator=(const DeviceStateCache&) = delete;

    void Commit();
    // After foreign drawing: the next Commit sends all 26 states.
    void Invalidate();
    // Unbinds streams 0-15 and the indices; the scene bracket itself is the
    // graphics manager's, one per frame.
    void EndScene();
    // The start of a frame: both blocks to the defaults, the device state
    // unknown, no state block source until a program is bound, the binding
    // invalidated.
    void BeginFrame();

    // The bound program's block (copied into wanted), or null: Commit then
    // sends nothing and the device keeps the states it holds.
    void SetStateBlockSource(const RenderStateBlock* block);
    const RenderStateBlock* StateBlockSource() const { return m_source; }

    RenderStateBlock& Wanted() { return m_wanted; }
    const RenderStateBlock& Applied() const { return m_applied; }
    uint32_t ChangeMask() const { return m_changeMask; }
    gfx::Device* Device() const { return m_device; }
    ShaderBinding* Binding() const { return m_binding.get(); }

    // Shadows of the four colour-write states that mesh drawing sets directly.
    uint32_t colourWrite[4] = {15, 15, 15, 15};
    bool blendedDecal = false;
    uint8_t flags[2] = {0, 0};

private:
    void Send(uint32_t word);

    gfx::Device* m_device;
    const RenderStateBlock* m_source;
    RenderStateBlock m_wanted;
    uint32_t m_changeMask = kStateMaskUnknown;
    RenderStateBlock m_applied;
    std::unique_ptr<ShaderBinding> m_binding;
};

}  // namespace Yx

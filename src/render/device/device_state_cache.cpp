/*
 * Keeps two copies of the render states, the wanted one and the one last sent, and sends the
 * device the difference. A program's block enters through SetStateBlockSource, draw code may alter
 * the wanted copy, and Commit compares, sends and records. The change mask is either 0 or all
 * ones, the latter meaning that the device's state is unknown and everything must be sent.
 * BeginFrame drops the source, so a block has to be set again before Commit does anything.
 */
#include "render/device/device_state_cache.h"

#include <cstring>

#include "platform/gfx/gfx_device.h"
#include "render/device/shader_binding.h"

namespace Yx {

namespace {

constexpr RenderStateBlock kDefaultBlock = {{
    3, 3, 0, 0, 8, 0, 2, 1, 1, 15, 1, 1, 4, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 8, 1, 1, 1,  // 0-20
    0, 0, 0, 0, 0,                                                                       // 21-25
    0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 8, 1, 1, 1,                                          // 26-33
    0xFFFFFFFFu,                                                                         // 34
}};

// Indexed by word, in step with kWordState and the RenderStateWord values. Words 18 to 20 share
// one bit and so do 31 to 33, so a change to one of them sends all three. A 0 means that a change
// to the word goes unnoticed.
constexpr uint32_t kWordMask[kRenderStateBlockWords] = {
    0x1,       0x2,        0x4,        0x8,        0x10,        0x20,       0x40,       0x80,      0x100,
    0x200,     0x400,      0x800,      0x1000,     0x2000,      0x4000,     0x8000,     0x10000,   0x20000,
    0x40000,   0x40000,    0x40000,    0,          0,           0,          0,          0,         0x1000000,
    0x2000000, 0x4000000,  0x8000000,  0x10000000, 0x20000000,  0x20000000, 0x20000000, 0,
};

// The device state of each word; 0 for words that are never sent.
constexpr gfx::RenderState kNoState = gfx::RenderState(0);
constexpr gfx::RenderState kWordState[kRenderStateBlockWords] = {
    gfx::RenderState::kFillMode,        gfx::RenderState::kCullMode,         gfx::RenderState::kAlphaTestEnable,
    gfx::RenderState::kAlphaBlendEnable, gfx::RenderState::kAlphaFunc,       gfx::RenderState::kAlphaRef,
    gfx::RenderState::kSrcBlend,        gfx::RenderState::kDestBlend,        gfx::RenderState::kBlendOp,
    gfx::RenderState::kColourWriteEnable, gfx::RenderState::kZEnable,        gfx::RenderState::kZWriteEnable,
    gfx::RenderState::kZFunc,           gfx::RenderState::kStencilEnable,    gfx::RenderState::kStencilRef,
    gfx::RenderState::kStencilMask,     gfx::RenderState::kStencilWriteMask, gfx::RenderState::kStencilFunc,
    gfx::RenderState::kStencilPass,     gfx::RenderState::kStencilFail,      gfx::RenderState::kStencilZFail,
    kNoState,                           kNoState,                            kNoState,
    kNoState,                           kNoState,                            gfx::RenderState::kTwoSidedStencilMode,
    kNoState,                           kNoState,                            kNoState,
    gfx::RenderState::kCcwStencilFunc,  gfx::RenderState::kCcwStencilPass,   gfx::RenderState::kCcwStencilFail,
    gfx::RenderState::kCcwStencilZFail, kNoState,
};

// Words compared although nothing is sent for them.
constexpr uint32_t kUnsentComparedWords[] = {kRSW_BackStencilRef, kRSW_BackStencilMask, kRSW_BackStencilWriteMask};

}  // namespace

void RenderStateBlock::SetDefaults() { *this = kDefaultBlock; }

const RenderStateBlock& DefaultRenderStateBlock() { return kDefaultBlock; }

// A word past the end answers 0, the same as one that is never compared.
uint32_t RenderStateWordMask(uint32_t word) { return word < kRenderStateBlockWords ? kWordMask[word] : 0; }

// The applied block starts as the defaults, but the change mask starts as unknown, so the first
// Commit that has a source sends everything regardless.
DeviceStateCache::DeviceStateCache(gfx::Device* device, ShaderLibrary* library)
    : m_device(device), m_source(&kDefaultBlock), m_wanted(kDefaultBlock), m_applied(kDefaultBlock) {
    if (library != nullptr)
        m_binding = std::make_unique<ShaderBinding>(*library, device);
}

DeviceStateCache::~DeviceStateCache() = default;

// Copies the block once. Later edits to the block itself do not reach the wanted words, and a new
// call overwrites changes made through Wanted().
void DeviceStateCache::SetStateBlockSource(const RenderStateBlock* block) {
    m_source = block;
    m_wanted = block != nullptr ? *block : kDefaultBlock;
}

// Records the value as applied even without a device, so the comparison works the same way there.
void DeviceStateCache::Send(uint32_t word) {
    m_applied.words[word] = m_wanted.words[word];
    if (m_device != nullptr)
        m_device->SetRenderState(kWordState[word], m_wanted.words[word]);
}

void DeviceStateCache::Commit() {
    // Leaves the change mask alone, so an unknown state stays pending until a source is set.
    if (m_source == nullptr)
        return;
    uint32_t local = m_changeMask;
    // When the state is unknown every bit is already set and comparing could add nothing.
    if (local != kStateMaskUnknown) {
        // Branch-free: a differing word contributes its bit.
        for (uint32_t word = 0; word < kRenderStateBlockWords; ++word) {
            const uint32_t differs = m_wanted.words[word] ^ m_applied.words[word];
            // 0u - 1 is all ones and lets the word's bit through; 0u - 0 is 0 and blocks it.
            local |= kWordMask[word] & (0u - uint32_t(differs != 0));
        }
    }
    // These three bits are cleared once sent, so a draw that changes nothing else leaves at the
    // test for 0 below.
    if (local & 0x4000u) {
        Send(kRSW_StencilRef);
        local &= ~0x4000u;
    }
    if (local & 0x2u) {
        Send(kRSW_CullMode);
        local &= ~0x2u;
    }
    if (local & 0x4u) {
        Send(kRSW_AlphaTestEnable);
        local &= ~0x4u;
    }
    if (local == 0) {
        m_changeMask = 0;
        return;
    }
    // For an unknown state this brings back the three bits cleared above, but no later send tests
    // them, so those states still go out once.
    const uint32_t mask = m_changeMask | local;
    auto sendIf = [&](uint32_t bit, uint32_t word) {
        if (mask & bit)
            Send(word);
    };
    sendIf(0x1, kRSW_FillMode);
    sendIf(0x8, kRSW_AlphaBlendEnable);
    sendIf(0x10, kRSW_AlphaFunc);
    sendIf(0x20, kRSW_AlphaRef);
    sendIf(0x40, kRSW_SrcBlend);
    sendIf(0x80, kRSW_DestBlend);
    sendIf(0x100, kRSW_BlendOp);
    if (mask & 0x1E00u) {
        sendIf(0x200, kRSW_ColourWriteEnable);
        sendIf(0x400, kRSW_ZEnable);
        sendIf(0x800, kRSW_ZWriteEnable);
        sendIf(0x1000, kRSW_ZFunc);
    }
    // The group mask joins the bits tested inside: 0x2000, 0x8000, 0x10000, 0x20000 and 0x40000.
    // The stencil reference, 0x4000, is missing because it was sent above.
    if (mask & 0x7A000u) {
        sendIf(0x2000, kRSW_StencilEnable);
        sendIf(0x8000, kRSW_StencilMask);
        sendIf(0x10000, kRSW_StencilWriteMask);
        sendIf(0x20000, kRSW_StencilFunc);
        // The shared bit does not tell which of the three words changed, so all of them go out.
        if (mask & 0x40000u) {
            Send(kRSW_StencilPass);
            Send(kRSW_StencilFail);
            Send(kRSW_StencilZFail);
        }
    }
    if (mask & 0x3D000000u) {
        sendIf(0x1000000, kRSW_TwoSidedStencil);
        sendIf(0x10000000, kRSW_CcwStencilFunc);
        if (mask & 0x20000000u) {
            Send(kRSW_CcwStencilPass);
            Send(kRSW_CcwStencilFail);
            Send(kRSW_CcwStencilZFail);
        }
    }
    // The back-face words have no device state; taking them as applied keeps
    // a change of one from being found again at every later commit.
    for (uint32_t word : kUnsentComparedWords)
        m_applied.words[word] = m_wanted.words[word];
    m_changeMask = 0;
}

// The wanted words are kept, so the next Commit with a source sends them again in full. What the
// applied block holds until then does not affect what is sent.
void DeviceStateCache::Invalidate() {
    m_applied = kDefaultBlock;
    m_changeMask = kStateMaskUnknown;
}

void DeviceStateCache::EndScene() {
    if (m_device != nullptr) {
        for (uint32_t stream = 0; stream < 16; ++stream)
            m_device->SetStreamSource(stream, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
    }
    flags[1] = 0;
}

// The change mask set here outlasts any Commit made before a source is set, and the first one
// after that sends the full state.
void DeviceStateCache::BeginFrame() {
    m_applied = kDefaultBlock;
    m_wanted = kDefaultBlock;
    m_changeMask = kStateMaskUnknown;
    m_source = nullptr;
    // There is a binding only if the constructor was given a library.
    if (m_binding != nullptr)
        m_binding->Invalidate();
}

}  // namespace Yx

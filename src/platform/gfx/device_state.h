// What a validating device holds bound at a moment: the record of every
// accepted state call since creation or the last reset, for tests that check
// what reached the device. Objects are the pointers the caller passed; they
// are cleared when an object is destroyed while bound.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_states.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

struct StreamState {
    VertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;  // kStreamIndexedData | n, kStreamInstanceData | 1, or 1
};

struct DeviceState {
    uint32_t renderStates[kRenderStateCount] = {};                       // by RenderStateSlot
    uint32_t samplerStates[kSamplerSlotCount][kSamplerStateCount] = {};  // by SamplerSlot, SamplerStateSlot
    BaseTexture* textures[kSamplerSlotCount] = {};
    Shader* vertexShader = nullptr;
    Shader* pixelShader = nullptr;
    VertexDeclaration* declaration = nullptr;
    IndexBuffer* indices = nullptr;
    StreamState streams[kMaxStreams];
    Surface* targets[kMaxColourTargets] = {};
    Surface* depthStencil = nullptr;
    Viewport viewport;
    Rect scissor;
    float vertexFloats[kVertexFloatRegisters][4] = {};
    int32_t vertexInts[kIntRegisters][4] = {};
    int32_t vertexBools[kBoolRegisters] = {};
    float pixelFloats[kPixelFloatRegisters][4] = {};
    int32_t pixelInts[kIntRegisters][4] = {};
    int32_t pixelBools[kBoolRegisters] = {};
    bool inScene = false;
    PresentInterval interval = PresentInterval::kDefault;

    uint32_t RenderStateValue(RenderState state) const {
        const int32_t slot = RenderStateSlot(static_cast<uint32_t>(state));
        return slot < 0 ? 0 : renderStates[slot];
    }
    // sampler 0-15 or 257-260.
    uint32_t SamplerStateValue(uint32_t sampler, SamplerState state) const {
        const int32_t s = SamplerSlot(sampler);
        const int32_t slot = SamplerStateSlot(static_cast<uint32_t>(state));
        return s < 0 || slot < 0 ? 0 : samplerStates[s][slot];
    }
    BaseTexture* Texture(uint32_t sampler) const {
        const int32_t s = SamplerSlot(sampler);
        return s < 0 ? nullptr : textures[s];
    }
};

}  // namespace Yx::gfx

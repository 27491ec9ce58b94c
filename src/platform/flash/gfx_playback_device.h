// The device side of GfxPlaybackRenderer: its device objects (programs,
// declarations, the dynamic buffers and the fixed index buffer) and the copy
// of the device state it last sent, so that a state already set is not sent
// again. Internal to the renderer.
//
// Ownership: held by the renderer. Threading: the device's owner thread.
#pragma once
#include <cstdint>

#include "platform/flash/gfx_playback_programs.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_states.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {
class Device;
}

namespace Yx::flashkit {

// One corner of a bitmap's quad (the bitmap layout).
struct PlaybackCorner {
    float x, y;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(PlaybackCorner) == 20);

enum class UploadResult : uint8_t { kOk, kTooLarge, kFailed };

struct PlaybackDeviceObjects {
    // The fixed 16-bit indices: quads (0 1 2 2 1 3 per four vertices) for
    // the bitmaps, then the sequence 0, 1, ... for line strips.
    static constexpr uint32_t kQuadCount = 4096;
    static constexpr uint32_t kSequenceStart = kQuadCount * 6;
    static constexpr uint32_t kSequenceLength = 65536;

    explicit PlaybackDeviceObjects(gfx::Device& d) : device(d) {}
    ~PlaybackDeviceObjects();
    PlaybackDeviceObjects(const PlaybackDeviceObjects&) = delete;
    PlaybackDeviceObjects& operator=(const PlaybackDeviceObjects&) = delete;

    // Programs, declarations, the fixed indices and the dynamic buffers.
    bool Make();
    // The default-pool buffers alone (device loss).
    bool MakeDynamic();
    void ReleaseDynamic();

    // Copies bytes into the vertex buffer at a multiple of stride (offset:
    // where), with discard when asked or when the rest is too small; grows
    // the buffer up to its cap. Each discard or growth starts a new
    // generation: what earlier writes left is gone.
    UploadResult WriteVertices(const void* data, uint64_t bytes, uint32_t stride, bool discard, uint32_t& offset);
    UploadResult WriteIndices(bool wide, const void* data, uint64_t bytes, bool discard, uint32_t& offset);
    uint32_t IndexGeneration(bool wide) const { return wide ? index32Generation : index16Generation; }
    gfx::IndexBuffer* IndexBuffer(bool wide) const { return wide ? indices32 : indices16; }

    gfx::Device& device;
    gfx::VertexDeclaration* declarations[kPlaybackLayoutCount] = {};
    gfx::Shader* vertexPrograms[kPlaybackLayoutCount] = {};
    gfx::Shader* pixelPrograms[kPlaybackPixelCount] = {};
    gfx::IndexBuffer* fixedIndices = nullptr;  // managed
    gfx::VertexBuffer* vertices = nullptr;     // default pool, dynamic
    gfx::IndexBuffer* indices16 = nullptr;     // default pool, dynamic
    gfx::IndexBuffer* indices32 = nullptr;     // made at the first 32-bit indices
    gfx::Surface* stencil = nullptr;           // default pool, made at the first mask
    uint32_t vertexBytes = 0;
    uint32_t index16Bytes = 0;
    uint32_t index32Bytes = 0;
    uint32_t vertexCursor = 0;
    uint32_t index16Cursor = 0;
    uint32_t index32Cursor = 0;
    uint32_t vertexGeneration = 1;
    uint32_t index16Generation = 1;
    uint32_t index32Generation = 1;
};

// The device state the renderer last sent. Each setter sends only a change
// and answers false when the device refuses it (LastCall names the call).
class PlaybackStateCache {
public:
    explicit PlaybackStateCache(gfx::Device& device) : m_device(device) {}
    // Nothing is known: the next setters all send.
    void Forget();

    bool SetViewport(const gfx::Viewport& viewport);
    bool SetRenderState(gfx::RenderState state, uint32_t value);
    bool SetSamplerState(uint32_t sampler, gfx::SamplerState state, uint32_t value);
    bool SetTexture(uint32_t sampler, gfx::BaseTexture* texture);
    bool SetDeclaration(gfx::VertexDeclaration* declaration);
    bool SetVertexShader(gfx::Shader* shader);
    bool SetPixelShader(gfx::Shader* shader);
    bool SetStream(gfx::VertexBuffer* buffer, uint32_t stride);
    bool SetIndices(gfx::IndexBuffer* indices);
    // count registers from register 0 (at most kPlaybackVertexRegisters or
    // kPlaybackPixelRegisters); only the changed range is sent.
    bool SetVertexRegisters(const float* data, uint32_t count);
    bool SetPixelRegisters(const float* data, uint32_t count);
    bool SetPixelBool(uint32_t index, bool value);
    const char* LastCall() const { return m_lastCall; }

private:
    bool Keep(gfx::Result result, const char* call);

    gfx::Device& m_device;
    const char* m_lastCall = "";
    bool m_viewportKnown = false;
    gfx::Viewport m_viewport;
    uint32_t m_renderStates[gfx::kRenderStateCount] = {};
    uint32_t m_renderKnown = 0;  // bit per slot
    uint32_t m_samplerStates[2][gfx::kSamplerStateCount] = {};
    uint32_t m_samplerKnown[2] = {};
    gfx::BaseTexture* m_textures[2] = {};
    bool m_texturesKnown[2] = {};
    gfx::VertexDeclaration* m_declaration = nullptr;
    gfx::Shader* m_vertexShader = nullptr;
    gfx::Shader* m_pixelShader = nullptr;
    gfx::VertexBuffer* m_stream = nullptr;
    uint32_t m_stride = 0;
    gfx::IndexBuffer* m_indices = nullptr;
    bool m_bindingsKnown = false;
    float m_vertexRegisters[kPlaybackVertexRegisters][4] = {};
    uint32_t m_vertexKnown = 0;  // registers known, from 0
    float m_pixelRegisters[kPlaybackPixelRegisters][4] = {};
    uint32_t m_pixelKnown = 0;
    int32_t m_pixelBools[2] = {};
    bool m_pixelBoolsKnown[2] = {};
};

}  // namespace Yx::flashkit

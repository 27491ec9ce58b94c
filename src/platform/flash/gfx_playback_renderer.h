// GfxPlaybackRenderer: the kit's playback renderer on a gfx::Device. It
// draws what the kit (or a replay of recorded drawing) asks, at once: each
// draw call of the kit is one indexed draw of the device, and the
// background of a display one more.
//
// Vertex, index and bitmap data are copied into one dynamic vertex buffer
// and one dynamic index buffer per index size (locked with discard at the
// first write of a frame and when full, without overwrite otherwise; grown
// by doubling up to a cap, beyond which the draw is refused and counted).
// The data given to SetVertexData and SetIndexData must stay readable until
// the next such call or the display's end: it is copied when a draw needs
// it. Every count and index of a draw is checked against the data before
// the device is called; a refused draw is counted. A device call that fails
// ends the frame's drawing with one log line (the next BeginFrame draws
// again).
//
// The renderer keeps a copy of the device state it last sent and sends only
// changes; the copy is forgotten at BeginFrame, because the engine draws
// between frames. PlaybackStates() lists what it may leave set.
//
// Masks use a stencil surface of the renderer's own, the back buffer's size,
// made at the first mask and bound at the first mask of each frame (the
// engine's depth surface may have no stencil, or none may be bound; the
// caller binds its targets again when TakeTargetChange says so): a mask
// start increments the stencil where the mask draws (no colour written),
// the mask's end tests for the nesting depth, mask off clears it.
//
// Device loss: OnDeviceLost releases the dynamic buffers (default pool),
// OnDeviceReset makes them again and reads the back buffer's size.
//
// Ownership: reference counted (kit object). Threading: every call on the
// device's owner thread (the render thread).
#pragma once
#include <cstdint>

#include "platform/flash/gfx_playback_programs.h"
#include "platform/flash/playback_renderer.h"
#include "platform/gfx/gfx_states.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {
class BaseTexture;
class Device;
class IndexBuffer;
class Shader;
class Texture;
class VertexBuffer;
class VertexDeclaration;
}  // namespace Yx::gfx

namespace Yx::flashkit {

class GfxPlaybackRenderer;

// The kit's blend modes.
enum BlendMode : uint32_t {
    kBlendNone = 0,
    kBlendNormal,
    kBlendLayer,
    kBlendMultiply,
    kBlendScreen,
    kBlendLighten,
    kBlendDarken,
    kBlendDifference,
    kBlendAdd,
    kBlendSubtract,
    kBlendInvert,
    kBlendAlpha,
    kBlendErase,
    kBlendOverlay,
    kBlendHardLight,
};
inline constexpr uint32_t kBlendModeCount = 15;

// A kit texture over a 2D texture of the device (A8 textures sample as
// alpha only). It holds a reference to the device texture until
// ReleaseDevice.
class GfxPlaybackTexture final : public PlaybackTexture, public KitObject {
public:
    explicit GfxPlaybackTexture(GfxPlaybackRenderer& renderer);
    ~GfxPlaybackTexture() override;

    // Kit textures of this renderer come from the engine's (InitFromDevice):
    // these answer false.
    bool InitEmpty(uint32_t width, uint32_t height) override;
    bool InitFromImage(const Image& image) override;
    bool Update(const Image& image, const TextureRect* rects, uint32_t count) override;
    Renderer* GetRenderer() const override;
    bool IsValid() const override { return m_texture != nullptr; }
    // deviceTexture: a gfx::BaseTexture* (0 empties the kit texture); a
    // texture that is not 2D is refused.
    bool InitFromDevice(uintptr_t deviceTexture, uint32_t width, uint32_t height, uintptr_t engineTexture) override;
    // rows: rect.height rows of rect.width texels, pitch bytes apart. False
    // for a rectangle outside the texture.
    bool UpdateRegion(const TextureRect& rect, const uint8_t* rows, size_t pitch) override;
    void ReleaseDevice() override;
    uintptr_t EngineTexture() const override { return m_engineTexture; }

    gfx::Texture* DeviceTexture() const { return m_texture; }
    bool AlphaOnly() const { return m_alphaOnly; }

private:
    GfxPlaybackRenderer& m_renderer;  // outlives its textures' use
    gfx::Texture* m_texture = nullptr;
    uintptr_t m_engineTexture = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_texelBytes = 0;
    bool m_alphaOnly = false;
};

// What the renderer did and refused.
struct GfxPlaybackCounts {
    uint32_t frames = 0;
    uint32_t displays = 0;
    uint32_t draws = 0;
    // Draws whose counts, indices or data did not hold.
    uint32_t refusedDraws = 0;
    // Data larger than the buffers' cap.
    uint32_t bufferRefusals = 0;
    // Blend modes without a device mapping (drawn as normal), one per mode.
    uint32_t unmappedBlendModes = 0;
    uint32_t failedCalls = 0;
    uint32_t textureUpdates = 0;
};

struct PlaybackRenderStateEntry {
    gfx::RenderState state;
    uint32_t value;
};

// The states the renderer sets (besides the blend and stencil states of its
// blend modes and masks): a list for whoever restores the device after it.
struct PlaybackStateList {
    const PlaybackRenderStateEntry* renderStates;
    uint32_t renderStateCount;
    // Also set: the viewport, the vertex declaration, stream 0, the index
    // buffer, both programs, vertex float registers 0-5, pixel float
    // registers 0-2 and boolean registers 0-1, textures and the address and
    // filter states of samplers 0 and 1, and the stencil states.
};

class GfxPlaybackRenderer final : public PlaybackRenderer, public KitObject {
public:
    static constexpr uint32_t kInitialVertexBytes = 64u << 10;
    static constexpr uint32_t kMaxVertexBytes = 4u << 20;
    static constexpr uint32_t kInitialIndexBytes = 16u << 10;
    static constexpr uint32_t kMaxIndexBytes = 1u << 20;
    // Bitmaps one draw-bitmaps call draws; line segments of one strip.
    static constexpr uint32_t kMaxBitmapsPerDraw = 4096;
    static constexpr uint32_t kMaxLineStrip = 65535;

    // Makes the programs, declarations and buffers on device; null when the
    // device refuses them (logged). The device must outlive the renderer.
    static GfxPlaybackRenderer* Create(gfx::Device& device);
    ~GfxPlaybackRenderer() override;

    static PlaybackStateList PlaybackStates();

    // The back buffer's size in pixels, read again (at creation and reset).
    bool BindBackBuffer();
    void OnDeviceLost() override;
    bool OnDeviceReset() override;
    bool TakeTargetChange() override;

    void GetCaps(RenderCaps& caps) override;
    GfxPlaybackTexture* CreateTexture() override;
    void BeginFrame() override;
    void EndFrame() override;
    void BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                      float y1) override;
    void EndDisplay() override;
    void SetMatrix(const Matrix& matrix) override;
    void SetUserMatrix(const Matrix& matrix) override;
    void SetColorTransform(const ColorTransform& transform) override;
    void PushBlendMode(uint32_t mode) override;
    void PopBlendMode() override;
    void SetVertexData(const void* vertices, uint32_t count, uint32_t format, CacheProvider* cache) override;
    void SetIndexData(const void* indices, uint32_t count, uint32_t format, CacheProvider* cache) override;
    void ReleaseCachedData(CacheProvider* cache) override;
    void DrawIndexedTriList(int32_t baseVertex, int32_t minVertex, int32_t vertexCount, int32_t startIndex,
                            int32_t triangleCount) override;
    void DrawLineStrip(int32_t baseVertex, int32_t lineCount) override;
    void LineStyleDisable() override;
    void LineStyleColor(uint32_t color) override;
    void FillStyleDisable() override;
    void FillStyleColor(uint32_t color) override;
    void FillStyleBitmap(const FillTexture& fill) override;
    void FillStyleGouraud(uint32_t kind, const FillTexture* texture0, const FillTexture* texture1) override;
    void DrawBitmaps(const BitmapDesc* bitmaps, uint32_t count, uint32_t startIndex, const Matrix& matrix,
                     Texture* texture, CacheProvider* cache) override;
    void BeginMask(uint32_t mode) override;
    void EndMask() override;
    void DisableMask() override;

    const GfxPlaybackCounts& Counts() const { return m_counts; }
    gfx::Device& GetDevice() const { return m_device; }
    // The dynamic vertex buffer's size in bytes (0 while the device is lost).
    uint32_t VertexBufferBytes() const;

private:
    friend class GfxPlaybackTexture;
    struct Impl;

    explicit GfxPlaybackRenderer(gfx::Device& device);
    // A device call failed: logged once, and the frame draws no more.
    void Fail(const char* call);
    void Refuse() { ++m_counts.refusedDraws; }
    bool CanDraw() const;
    // Makes the masks' stencil surface when missing and binds it once a frame.
    bool BindStencil();
    bool UploadVertices();
    bool UploadIndices();
    // The states, programs, registers and textures of a draw of layout.
    bool ApplyStates(PlaybackLayout layout, bool line);

    gfx::Device& m_device;
    Impl* m_impl = nullptr;
    GfxPlaybackCounts m_counts;
};

}  // namespace Yx::flashkit

// The kit's own renderer that replays recorded drawing on the render thread:
// the renderer's drawing operations, and kit textures made for a device
// texture. NullPlaybackRenderer keeps its textures and counts what it is
// asked to do, drawing nothing.
#pragma once
#include <cstdint>

#include "platform/flash/kit_array.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"

namespace Yx::flashkit {

// A kit texture over a texture of the graphics device.
class PlaybackTexture : public Texture {
public:
    // deviceTexture: the device's texture; engineTexture: the engine's
    // texture record it belongs to (both opaque words).
    virtual bool InitFromDevice(uintptr_t deviceTexture, uint32_t width, uint32_t height, uintptr_t engineTexture) = 0;
    // Copies rows (pitch bytes apart) into a rectangle of the texture.
    virtual bool UpdateRegion(const TextureRect& rect, const uint8_t* rows, size_t pitch) = 0;
    // Lets go of the device texture; the texture is then empty.
    virtual void ReleaseDevice() = 0;
    virtual uintptr_t EngineTexture() const = 0;
};

class PlaybackRenderer : public Renderer {
public:
    PlaybackTexture* CreateTexture() override = 0;
    // Around a reset of the device it draws on: the objects a reset needs
    // gone are released, then made again (false when they cannot be).
    virtual void OnDeviceLost() {}
    virtual bool OnDeviceReset() { return true; }
    // Whether it bound a target of its own (the masks' stencil surface)
    // since the last call: the caller binds its own targets again.
    virtual bool TakeTargetChange() { return false; }
};

// What a NullPlaybackRenderer was asked to do.
struct PlaybackCounts {
    uint32_t frames = 0;
    uint32_t displays = 0;
    uint32_t matrices = 0;
    uint32_t colorTransforms = 0;
    uint32_t blendPushes = 0;
    uint32_t blendPops = 0;
    uint32_t vertexData = 0;
    uint32_t indexData = 0;
    uint32_t cacheReleases = 0;
    uint32_t triangleDraws = 0;
    uint32_t triangles = 0;
    uint32_t lineDraws = 0;
    uint32_t fills = 0;
    uint32_t bitmapDraws = 0;
    uint32_t bitmaps = 0;
    uint32_t masks = 0;
    uint32_t texturesCreated = 0;
    uint32_t textureUpdates = 0;
};

class NullPlaybackRenderer;

// Remembers what it was given.
class NullPlaybackTexture final : public PlaybackTexture, public KitObject {
public:
    explicit NullPlaybackTexture(NullPlaybackRenderer& renderer) : m_renderer(renderer) {}

    bool InitEmpty(uint32_t width, uint32_t height) override;
    bool InitFromImage(const Image& image) override;
    bool Update(const Image& image, const TextureRect* rects, uint32_t count) override;
    Renderer* GetRenderer() const override;
    bool InitFromDevice(uintptr_t deviceTexture, uint32_t width, uint32_t height, uintptr_t engineTexture) override;
    bool UpdateRegion(const TextureRect& rect, const uint8_t* rows, size_t pitch) override;
    void ReleaseDevice() override;
    uintptr_t EngineTexture() const override { return m_engineTexture; }

    uintptr_t DeviceTexture() const { return m_deviceTexture; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Updates() const { return m_updates; }
    bool Released() const { return m_released; }

private:
    // Keeps the renderer's counts; the renderer outlives its textures'
    // use (it holds them all).
    NullPlaybackRenderer& m_renderer;
    uintptr_t m_deviceTexture = 0;
    uintptr_t m_engineTexture = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_updates = 0;
    bool m_released = false;
};

class NullPlaybackRenderer final : public PlaybackRenderer, public KitObject {
public:
    // The largest texture side it reports.
    static constexpr uint32_t kMaxTextureSize = 2048;

    ~NullPlaybackRenderer() override;

    void GetCaps(RenderCaps& caps) override;
    // Kept in Textures() (null when memory runs out).
    NullPlaybackTexture* CreateTexture() override;
    void BeginFrame() override;
    void EndFrame() override {}
    void BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                      float y1) override;
    void EndDisplay() override {}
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
    void LineStyleDisable() override {}
    void LineStyleColor(uint32_t color) override;
    void FillStyleDisable() override {}
    void FillStyleColor(uint32_t color) override;
    void FillStyleBitmap(const FillTexture& fill) override;
    void FillStyleGouraud(uint32_t kind, const FillTexture* texture0, const FillTexture* texture1) override;
    void DrawBitmaps(const BitmapDesc* bitmaps, uint32_t count, uint32_t startIndex, const Matrix& matrix,
                     Texture* texture, CacheProvider* cache) override;
    void BeginMask(uint32_t mode) override;
    void EndMask() override {}
    void DisableMask() override {}

    const PlaybackCounts& Counts() const { return m_counts; }
    const KitArray<Ref<NullPlaybackTexture>>& Textures() const { return m_textures; }

private:
    friend class NullPlaybackTexture;
    PlaybackCounts m_counts;
    KitArray<Ref<NullPlaybackTexture>> m_textures;
};

}  // namespace Yx::flashkit

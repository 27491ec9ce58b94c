/*
 * Takes the place of a renderer that draws: calls raise counters in one PlaybackCounts and nothing
 * reaches a screen. A texture starts in CreateTexture, which also keeps it in the renderer's list,
 * and then gets its size from one of the Init calls. Updates are counted twice, on the texture and
 * in the renderer's totals. Nothing here sets the counts back, so the work of one frame is the
 * difference between two readings.
 */
#include "platform/flash/playback_renderer.h"

#include "platform/flash/kit_image.h"

namespace Yx::flashkit {

bool NullPlaybackTexture::InitEmpty(uint32_t width, uint32_t height) {
    m_width = width;
    m_height = height;
    return true;
}

bool NullPlaybackTexture::InitFromImage(const Image& image) { return InitEmpty(image.Width(), image.Height()); }

// Neither the image nor the rectangles are read. The counts grow by rectangles, not by calls: 3
// rectangles add 3 and none add 0, while UpdateRegion adds 1 a call.
bool NullPlaybackTexture::Update(const Image&, const TextureRect*, uint32_t count) {
    m_updates += count;
    m_renderer.m_counts.textureUpdates += count;
    return true;
}

Renderer* NullPlaybackTexture::GetRenderer() const { return &m_renderer; }

bool NullPlaybackTexture::InitFromDevice(uintptr_t deviceTexture, uint32_t width, uint32_t height,
                                         uintptr_t engineTexture) {
    m_deviceTexture = deviceTexture;
    m_engineTexture = engineTexture;
    m_width = width;
    m_height = height;
    m_released = false;
    return true;
}

bool NullPlaybackTexture::UpdateRegion(const TextureRect&, const uint8_t*, size_t) {
    ++m_updates;
    ++m_renderer.m_counts.textureUpdates;
    return true;
}

// The size and the update count stay readable. InitFromDevice clears the released flag again, but
// InitEmpty does not.
void NullPlaybackTexture::ReleaseDevice() {
    m_deviceTexture = 0;
    m_engineTexture = 0;
    m_released = true;
}

NullPlaybackRenderer::~NullPlaybackRenderer() = default;

void NullPlaybackRenderer::GetCaps(RenderCaps& caps) {
    caps = RenderCaps();
    caps.maxTextureSize = kMaxTextureSize;
}

NullPlaybackTexture* NullPlaybackRenderer::CreateTexture() {
    Ref<NullPlaybackTexture> texture = Ref<NullPlaybackTexture>::Adopt(new NullPlaybackTexture(*this));
    // The list takes a second reference, and Detach below hands the first to the caller, who must
    // release it. If the list cannot grow, the local reference frees the texture and nothing is
    // counted.
    if (!texture || !m_textures.PushBack(Ref<NullPlaybackTexture>(texture.Get())))
        return nullptr;
    ++m_counts.texturesCreated;
    return texture.Detach();
}

void NullPlaybackRenderer::BeginFrame() { ++m_counts.frames; }

void NullPlaybackRenderer::BeginDisplay(uint32_t, const Viewport&, float, float, float, float) { ++m_counts.displays; }

void NullPlaybackRenderer::SetMatrix(const Matrix&) { ++m_counts.matrices; }

void NullPlaybackRenderer::SetUserMatrix(const Matrix&) { ++m_counts.matrices; }

void NullPlaybackRenderer::SetColorTransform(const ColorTransform&) { ++m_counts.colorTransforms; }

// No stack is kept, so an unmatched push or pop shows only as a difference between the two counts.
void NullPlaybackRenderer::PushBlendMode(uint32_t) { ++m_counts.blendPushes; }

void NullPlaybackRenderer::PopBlendMode() { ++m_counts.blendPops; }

void NullPlaybackRenderer::SetVertexData(const void*, uint32_t, uint32_t, CacheProvider*) { ++m_counts.vertexData; }

void NullPlaybackRenderer::SetIndexData(const void*, uint32_t, uint32_t, CacheProvider*) { ++m_counts.indexData; }

void NullPlaybackRenderer::ReleaseCachedData(CacheProvider* cache) {
    ++m_counts.cacheReleases;
    if (cache != nullptr)
        *cache = CacheProvider();
}

void NullPlaybackRenderer::DrawIndexedTriList(int32_t, int32_t, int32_t, int32_t, int32_t triangleCount) {
    ++m_counts.triangleDraws;
    // A negative count would wrap when made unsigned (-1 would add 4294967295), so it adds 0; the
    // draw itself is still counted.
    m_counts.triangles += triangleCount > 0 ? uint32_t(triangleCount) : 0;
}

void NullPlaybackRenderer::DrawLineStrip(int32_t, int32_t) { ++m_counts.lineDraws; }

void NullPlaybackRenderer::LineStyleColor(uint32_t) {}

void NullPlaybackRenderer::FillStyleColor(uint32_t) { ++m_counts.fills; }

void NullPlaybackRenderer::FillStyleBitmap(const FillTexture&) { ++m_counts.fills; }

void NullPlaybackRenderer::FillStyleGouraud(uint32_t, const FillTexture*, const FillTexture*) { ++m_counts.fills; }

void NullPlaybackRenderer::DrawBitmaps(const BitmapDesc*, uint32_t count, uint32_t, const Matrix&, Texture*,
                                       CacheProvider*) {
    ++m_counts.bitmapDraws;
    m_counts.bitmaps += count;
}

void NullPlaybackRenderer::BeginMask(uint32_t) { ++m_counts.masks; }

}  // namespace Yx::flashkit

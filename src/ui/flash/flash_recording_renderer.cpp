#include "ui/flash/flash_recording_renderer.h"

#include <new>

#include "platform/flash/kit_image.h"

namespace Yx {

namespace {

// A texture that keeps its size and nothing else.
class SizeOnlyTexture final : public flashkit::Texture {
public:
    explicit SizeOnlyTexture(flashkit::Renderer& renderer) : m_renderer(renderer) {}

    bool InitEmpty(uint32_t width, uint32_t height) override {
        m_width = width;
        m_height = height;
        return true;
    }
    bool InitFromImage(const flashkit::Image& image) override { return InitEmpty(image.Width(), image.Height()); }
    bool Update(const flashkit::Image&, const flashkit::TextureRect*, uint32_t) override { return true; }
    flashkit::Renderer* GetRenderer() const override { return &m_renderer; }

private:
    flashkit::Renderer& m_renderer;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

}  // namespace

void FlashRecordingRenderer::GetCaps(flashkit::RenderCaps& caps) {
    // A zero size leaves the kit's own limit.
    caps = flashkit::RenderCaps();
}

flashkit::Texture* FlashRecordingRenderer::CreateTexture() { return new (std::nothrow) SizeOnlyTexture(*this); }

void FlashRecordingRenderer::ReleaseCachedData(flashkit::CacheProvider* cache) {
    if (cache != nullptr) {
        cache->block = nullptr;
        cache->renderer = nullptr;
    }
}

}  // namespace Yx

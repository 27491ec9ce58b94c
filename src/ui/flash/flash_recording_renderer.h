// FlashRecordingRenderer: the renderer movies display into when the main
// thread captures a frame. For now it records nothing: its textures keep
// only their size and every drawing call is dropped, so a capture answers
// how many movies were displayed and nothing reaches the screen.
//
// Ownership: reference counted; the kit state holds one reference, the
// render configuration and the definitions more. Called under the Flash
// lock.
#pragma once
#include <cstdint>

#include "platform/flash/kit_renderer.h"

namespace Yx {

class FlashRecordingRenderer final : public flashkit::Renderer {
public:
    void GetCaps(flashkit::RenderCaps& caps) override;
    flashkit::Texture* CreateTexture() override;

    void BeginFrame() override {}
    void EndFrame() override {}
    void BeginDisplay(uint32_t, const flashkit::Viewport&, float, float, float, float) override { ++m_displays; }
    void EndDisplay() override {}

    void SetMatrix(const flashkit::Matrix&) override {}
    void SetUserMatrix(const flashkit::Matrix&) override {}
    void SetColorTransform(const flashkit::ColorTransform&) override {}
    void PushBlendMode(uint32_t) override {}
    void PopBlendMode() override {}

    void SetVertexData(const void*, uint32_t, uint32_t, flashkit::CacheProvider*) override {}
    void SetIndexData(const void*, uint32_t, uint32_t, flashkit::CacheProvider*) override {}
    void ReleaseCachedData(flashkit::CacheProvider* cache) override;

    void DrawIndexedTriList(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void DrawLineStrip(int32_t, int32_t) override {}

    void LineStyleDisable() override {}
    void LineStyleColor(uint32_t) override {}
    void FillStyleDisable() override {}
    void FillStyleColor(uint32_t) override {}
    void FillStyleBitmap(const flashkit::FillTexture&) override {}
    void FillStyleGouraud(uint32_t, const flashkit::FillTexture*, const flashkit::FillTexture*) override {}

    void DrawBitmaps(const flashkit::BitmapDesc*, uint32_t, uint32_t, const flashkit::Matrix&, flashkit::Texture*,
                     flashkit::CacheProvider*) override {}

    void BeginMask(uint32_t) override {}
    void EndMask() override {}
    void DisableMask() override {}

    // Views displayed since the renderer was made.
    uint64_t Displays() const { return m_displays; }

private:
    uint64_t m_displays = 0;
};

}  // namespace Yx

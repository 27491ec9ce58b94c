// The kit's playback renderer on the OpenGL backend (headless; skipped where
// the machine has no GL): a dialog-like display of a 1280 x 720 stage at
// 640 x 360, checked by probes that need no reference picture.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/flash/gfx_playback_renderer.h"
#include "platform/flash/kit_allocator_double.h"
#include "platform/gfx/gl_test_support.h"

namespace Yx {
namespace {

using flashkit::GfxPlaybackRenderer;
using flashkit::GfxPlaybackTexture;
using flashkit::Ref;

::testing::AssertionResult PixelNear(const gfx::Rgba8& pixel, uint32_t rgb) {
    // The shifts drop the top byte of the colour, so 0xFF3060A0 and 0x3060A0 mean the same here;
    // the expected alpha is fixed at 255.
    return gfx::test::Near(pixel, {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255}, 3);
}

// Draws one solid panel and one textured box, then probes both sides of their edges. Positions are
// given in stage units, twice the pixel size, so stage x 320 lands on pixel 160.
TEST(GfxPlaybackRendererGl, APanelAndAlphaBitmapsReachTheBackBuffer) {
    constexpr uint32_t kWidth = 640;
    constexpr uint32_t kHeight = 360;
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeGlDevice(kWidth, kHeight);
    YX_GL_DEVICE_OR_SKIP(device);
    test::CountingKitAllocator allocator;
    // The kit is started before its first object and shut down after its last. The inner block
    // marks that span, and the allocator is declared outside it so that it outlives the kit.
    flashkit::Startup(&allocator, &allocator.DebugPath());
    {
        Ref<GfxPlaybackRenderer> renderer = Ref<GfxPlaybackRenderer>::Adopt(GfxPlaybackRenderer::Create(*device));
        ASSERT_TRUE(renderer);
        // An 8-bit "glyph" texture: its left half inked, its right half empty.
        gfx::test::Ref<gfx::Texture> glyphs;
        ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, gfx::Format::kA8, gfx::Pool::kManaged, glyphs.Out(), "glyphs"),
                  gfx::Result::kOk);
        Ref<GfxPlaybackTexture> texture = Ref<GfxPlaybackTexture>::Adopt(renderer->CreateTexture());
        ASSERT_TRUE(texture->InitFromDevice(reinterpret_cast<uintptr_t>(glyphs.Get()), 16, 16, 0));
        uint8_t rows[16 * 16] = {};
        // Each row is eight bytes of 0xFF followed by eight zeros, so ink covers the u range 0 to
        // 0.5.
        for (uint32_t y = 0; y < 16; ++y)
            std::memset(rows + y * 16, 0xFF, 8);
        ASSERT_TRUE(texture->UpdateRegion({0, 0, 16, 16}, rows, 16));

        device->BeginScene();
        renderer->BeginFrame();
        flashkit::Viewport viewport;
        viewport.bufferWidth = viewport.width = int32_t(kWidth);
        viewport.bufferHeight = viewport.height = int32_t(kHeight);
        // The stage rectangle of 1280 x 720 is mapped onto the 640 x 360 viewport, which halves
        // each coordinate.
        renderer->BeginDisplay(0xFF202040, viewport, 0.0f, 1280.0f, 0.0f, 720.0f);
        // The panel: stage (320, 180)-(960, 540), pixels (160, 90)-(480, 270).
        const float panel[8] = {320, 180, 960, 180, 320, 540, 960, 540};
        // Two triangles that share the edge between corners 1 and 2, with corners listed left to
        // right and top to bottom.
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        renderer->FillStyleColor(0xFF3060A0);
        renderer->SetVertexData(panel, 4, flashkit::kVertexXY32f, nullptr);
        renderer->SetIndexData(quad, 6, flashkit::kIndex16, nullptr);
        renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
        // A "title": the inked half of the texture in yellow over stage
        // (400, 220)-(560, 300), pixels (200, 110)-(280, 150).
        const flashkit::BitmapDesc title{400, 220, 560, 300, 0.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFF00};
        // The box samples u from 0 to 0.5 only, the inked half, so it should come out solid yellow
        // with the panel untouched around it.
        renderer->DrawBitmaps(&title, 1, 0, flashkit::Matrix(), texture.Get(), nullptr);
        renderer->EndDisplay();
        renderer->EndFrame();
        device->EndScene();
        // The test asks for two draws, the panel and the title; the third is one the renderer
        // issues itself. The GL counters must agree, which shows that no draw was lost on the way
        // to the backend.
        EXPECT_EQ(renderer->Counts().draws, 3u);
        EXPECT_EQ(renderer->Counts().failedCalls, 0u);
        const gfx::GlCounters gl = gfx::GetGlCounters(*device);
        EXPECT_EQ(gl.draws, 3u);
        EXPECT_EQ(gl.shaderFailures, 0u);
        EXPECT_EQ(gl.drawsRefused, 0u);

        gfx::test::Ref<gfx::Surface> backBuffer;
        ASSERT_EQ(device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        gfx::RgbaImage image;
        ASSERT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("flash_playback_panel.png").c_str(), image));
        EXPECT_TRUE(PixelNear(image.Pixel(10, 10), 0xFF202040));      // the background
        EXPECT_TRUE(PixelNear(image.Pixel(320, 250), 0xFF3060A0));    // the panel's centre, below the title
        // Edges are half-open: the first pixel (160, 90) belongs to the panel, while (480, 270),
        // its far corner, is already background.
        EXPECT_TRUE(PixelNear(image.Pixel(160, 90), 0xFF3060A0));     // its first pixel
        EXPECT_TRUE(PixelNear(image.Pixel(159, 89), 0xFF202040));     // and outside it
        EXPECT_TRUE(PixelNear(image.Pixel(480, 270), 0xFF202040));
        EXPECT_TRUE(PixelNear(image.Pixel(240, 130), 0xFFFFFF00));    // ink inside the title's box
        EXPECT_TRUE(PixelNear(image.Pixel(199, 130), 0xFF3060A0));    // none beside it
        EXPECT_TRUE(PixelNear(image.Pixel(281, 130), 0xFF3060A0));
        // References are dropped before the device is destroyed below, because that step expects
        // nothing to be left over. The kit texture goes before the device texture it was set up
        // from.
        texture.Reset();
        renderer.Reset();
        glyphs.Reset();
        backBuffer.Reset();
    }
    EXPECT_EQ(device->TotalCounters().Errors(), 0u);
    gfx::test::DestroyExpectingNoLeaks(device);
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

// Masks on the real backend, with no depth surface of the engine bound: a
// mask of the left half nested in a mask of the top half lets a full-screen
// fill through in the top-left quarter only; the next frame, unmasked, fills
// everything.
TEST(GfxPlaybackRendererGl, NestedMasksClipTheirContent) {
    // Stage and back buffer have the same size in this test, so stage units are pixels.
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kHeight = 32;
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeGlDevice(kWidth, kHeight);
    YX_GL_DEVICE_OR_SKIP(device);
    test::CountingKitAllocator allocator;
    flashkit::Startup(&allocator, &allocator.DebugPath());
    {
        Ref<GfxPlaybackRenderer> renderer = Ref<GfxPlaybackRenderer>::Adopt(GfxPlaybackRenderer::Create(*device));
        ASSERT_TRUE(renderer);
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        // Draws a rectangle through the same vertex and index path for mask shapes and content
        // alike. The corners live only for this call, so the draw is issued before it returns.
        const auto fill = [&](float x0, float y0, float x1, float y1, uint32_t colour) {
            const float corners[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
            renderer->FillStyleColor(colour);
            renderer->SetVertexData(corners, 4, flashkit::kVertexXY32f, nullptr);
            renderer->SetIndexData(quad, 6, flashkit::kIndex16, nullptr);
            renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
        };
        // Renders one complete frame and returns its pixels. The checks inside are EXPECT because
        // ASSERT returns without a value, which a lambda that returns an image cannot do.
        const auto frame = [&](bool masked) {
            device->BeginScene();
            renderer->BeginFrame();
            flashkit::Viewport viewport;
            viewport.bufferWidth = viewport.width = int32_t(kWidth);
            viewport.bufferHeight = viewport.height = int32_t(kHeight);
            renderer->BeginDisplay(0xFF000000, viewport, 0.0f, 64.0f, 0.0f, 32.0f);
            if (masked) {
                renderer->BeginMask(0);
                fill(0, 0, 64, 16, 0xFFFFFFFF);
                renderer->EndMask();
                // The second mask opens while the first is still in force, so the two intersect: y
                // below 16 from the first and x below 32 from the second. EndMask closes the
                // mask's shape, not its effect, which lasts until DisableMask.
                renderer->BeginMask(0);
                fill(0, 0, 32, 32, 0xFFFFFFFF);
                renderer->EndMask();
            }
            fill(0, 0, 64, 32, 0xFF00FF00);
            // Also called in the unmasked frame, where no mask was begun, and must do no harm
            // there.
            renderer->DisableMask();
            renderer->EndDisplay();
            renderer->EndFrame();
            device->EndScene();
            gfx::test::Ref<gfx::Surface> backBuffer;
            EXPECT_EQ(device->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
            gfx::RgbaImage image;
            EXPECT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
            return image;
        };
        const gfx::RgbaImage masked = frame(true);
        EXPECT_TRUE(PixelNear(masked.Pixel(8, 8), 0x00FF00));
        // Inside the first mask but outside the second. Black here shows that the content was
        // clipped and that the white mask shape left no colour of its own.
        EXPECT_TRUE(PixelNear(masked.Pixel(48, 8), 0x000000));
        EXPECT_TRUE(PixelNear(masked.Pixel(8, 24), 0x000000));
        EXPECT_TRUE(PixelNear(masked.Pixel(48, 24), 0x000000));
        // The second frame uses the same renderer, so a mask left over from the first would show
        // up as black in this corner.
        const gfx::RgbaImage plain = frame(false);
        EXPECT_TRUE(PixelNear(plain.Pixel(48, 24), 0x00FF00));
        EXPECT_EQ(renderer->Counts().failedCalls, 0u);
        renderer.Reset();
    }
    // Read after the renderer is gone, so errors raised while it released its resources count too.
    EXPECT_EQ(device->TotalCounters().Errors(), 0u);
    gfx::test::DestroyExpectingNoLeaks(device);
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

}  // namespace
}  // namespace Yx

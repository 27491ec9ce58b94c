/*
 * Runs text measuring on one thread while the main thread draws with the same font, and checks
 * that the measured sizes never change. The expected sizes are taken first, before the second
 * thread exists. After that the threads share just the font, which both use at once, the read-only
 * inputs and three atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gfx/bitmap_font.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/sprite_batch.h"
#include "platform/gfx/text_test_support.h"

namespace Yx::gfx {
namespace {

// Measuring needs neither the device nor the glyph page, so one thread
// measures while the device's owner draws with the same font, the page
// made during the run, with no lock between them.
TEST(BitmapFontConcurrency, MeasuresOnOneThreadWhileAnotherDraws) {
    const auto font = BitmapFont::Create(test::BakedAtlas(), 0, 16, false);
    ASSERT_NE(font, nullptr);
    const char* const texts[] = {"Hello", "the quick brown fox", "Hi\nW", "\xC3\xA9t\xC3\xA9 \xFF"};
    constexpr uint32_t kTexts = 4;
    Rect expected[kTexts];
    for (uint32_t i = 0; i < kTexts; ++i) {
        expected[i] = {0, 0, 60, 0};
        font->MeasureText(texts[i], -1, &expected[i], kTextWordBreak);
    }

    auto device = test::MakeDevice(128, 64);
    auto batch = SpriteBatch::Create(*device);
    ASSERT_NE(batch, nullptr);
    std::atomic<bool> drawing{true};
    std::atomic<uint32_t> mismatches{0};
    std::atomic<uint32_t> rounds{0};
    std::thread measurer([&] {
        // Both conditions are needed: the thread measures as long as drawing goes on, and for at
        // least 50 rounds even if drawing ends before it gets going.
        while (drawing.load() || rounds.load() < 50) {
            for (uint32_t i = 0; i < kTexts; ++i) {
                Rect rect = {0, 0, 60, 0};
                const int32_t height = font->MeasureText(texts[i], -1, &rect, kTextWordBreak);
                // The top is 0, so the height answered must equal the bottom edge.
                if (rect.right != expected[i].right || rect.bottom != expected[i].bottom || height != rect.bottom)
                    ++mismatches;
            }
            ++rounds;
        }
    });
    device->BeginScene();
    for (int frame = 0; frame < 100; ++frame) {
        batch->Begin(kSpriteAlphaBlend | kSpriteSortTexture);
        for (uint32_t i = 0; i < kTexts; ++i) {
            Rect rect = {0, static_cast<int32_t>(i) * 16, 60, 64};
            EXPECT_GE(font->DrawText(batch.get(), texts[i], -1, &rect, kTextWordBreak, 0xFFFFFFFF), 0);
        }
        EXPECT_EQ(batch->End(), Result::kOk);
    }
    device->EndScene();
    // The flag must fall before the join, or the measuring loop would never end. The counters are
    // final once the thread is joined.
    drawing = false;
    measurer.join();
    EXPECT_EQ(mismatches.load(), 0u);
    EXPECT_GE(rounds.load(), 50u);

    // The page made by the first draw lives on the device, so it and the batch are released before
    // the leak check.
    font->ReleaseDeviceObjects();
    batch.reset();
    test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx::gfx

// Fonts over the baked atlas through the graphics manager's font manager:
// faces, weights, the list, measuring as the font engine measures, and the
// debug text drawn through the batcher.
#include "render/device/font.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/bitmap_font.h"
#include "render/device/font_manager.h"
#include "render/device/font_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_device_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(FontManager, FontsOfTheAtlasAreListedFoundAndReleased) {
    test::BakedFonts baked;
    test::DeviceManager m(1280, 1080, 0);
    Font* arial = m->CreateFont(18, "Body", 0, 0, false);
    Font* bold = m->CreateFont(30, "Title", 0, kFontWeightBold, true);
    Font* mono = m->CreateFont(16, "Console", 1, 0, true);
    ASSERT_NE(arial, nullptr);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(arial->Height(), 27);
    EXPECT_EQ(arial->Flags(), 1u);
    EXPECT_EQ(bold->Height(), 30);
    EXPECT_EQ(bold->Weight(), kFontWeightBold);
    EXPECT_EQ(mono->Face(), 1u);
    EXPECT_STREQ(FontFaceName(1), "silkscreen");
    EXPECT_EQ(FontFaceName(2), nullptr);
    {
        test::TraceCapture trace;
        EXPECT_EQ(m->CreateFont(16, "Nowhere", 7, 0, true), nullptr);
    }
    EXPECT_EQ(m->FindFont("Title"), bold);
    EXPECT_EQ(m->FindFont("Missing"), nullptr);
    EXPECT_EQ(m->FontCount(), 3);

    // Measured as the font engine measures the same face, weight and size.
    std::unique_ptr<gfx::BitmapFont> reference = gfx::BitmapFont::Create(gfx::test::BakedAtlas(), 0, 30, true);
    for (const char* text : {"Hello", "two\nlines", "", "caf\xC3\xA9"}) {
        gfx::Rect expected;
        reference->MeasureText(text, -1, &expected, gfx::kTextCalcRect | gfx::kTextNoClip);
        TextRect rect;
        ASSERT_EQ(m->MeasureText(-1, 0, rect, text, bold, nullptr), 1);
        EXPECT_EQ(rect.right, expected.right) << text;
        EXPECT_EQ(rect.bottom, expected.bottom) << text;
    }
    TextRect wrapped;
    const TextRect box{10, 20, 10 + bold->MeasureWidth("aaaa"), 20};
    bold->MeasureText("aaaa aaaa aaaa", -1, &box, kTextWrap, wrapped);
    EXPECT_EQ(wrapped.top, 20);
    EXPECT_EQ(wrapped.bottom - wrapped.top, 3 * bold->Height());

    // Wrapping inserts breaks and answers lines times the height of "5".
    std::string text = "aaaa bbbb cccc";
    const int32_t digit = arial->MeasureWidth("5");
    EXPECT_EQ(arial->WrapText(text, digit * 9 / 10 * 5), 3 * arial->Height());
    EXPECT_EQ(text, "aaaa\nbbbb\ncccc");

    m->ReleaseFont(bold);
    EXPECT_EQ(bold, nullptr);
    EXPECT_EQ(m->FindFont("Title"), nullptr);
    Font* none = nullptr;
    m->ReleaseFont(none);
    // A font the manager did not make is forgotten, not deleted.
    Font loose("Loose", 20, 20);
    Font* notListed = &loose;
    {
        test::TraceCapture trace;
        m->ReleaseFont(notListed);
    }
    EXPECT_EQ(notListed, nullptr);
    EXPECT_EQ(m->FontCount(), 2);
    // The rest go with the manager.
}

TEST(FontManager, TheDeviceAloneHasNoFontsUntilGivenThem) {
    test::DeviceManager m(640, 480, kDisplayDeviceOnly);
    EXPECT_EQ(m->Fonts(), nullptr);
    EXPECT_EQ(m->CreateFont(18, "Body", 0, 0, false), nullptr);
    const Font font("Loose", 20, 20);
    TextRect rect{1, 2, 3, 4};
    EXPECT_EQ(m->MeasureText(-1, 0, rect, "text", &font, nullptr), 0);
    EXPECT_EQ(rect.right, 0);

    // Until a headless run that draws text gives it fonts of an atlas of
    // its own; only once.
    ASSERT_TRUE(m->CreateFontManager(gfx::test::ReadBakedAtlas()));
    ASSERT_NE(m->Fonts(), nullptr);
    EXPECT_NE(m->Fonts()->Sprite(), nullptr);
    const Font* body = m->CreateFont(18, "Body", 0, 0, false);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Flags(), 1u);
    EXPECT_EQ(body->Height(), 12);
    EXPECT_EQ(m->MeasureText(-1, 0, rect, "text", body, nullptr), 1);
    EXPECT_GT(rect.right, 0);
    EXPECT_FALSE(m->CreateFontManager(nullptr));
    EXPECT_EQ(m->FindFont("Body"), body);
}

// The debug-text writer draws its lines through the font engine at the
// frame's end, and a reset releases and remakes the batcher's buffer.
TEST(FontManager, DebugTextIsDrawnAndTheBatcherSurvivesAReset) {
    test::BakedFonts baked;
    test::DeviceManager m(640, 480, kDisplayFullscreen);
    Font* font = m->CreateFont(16, "Console", 1, 0, true);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(m->Fonts()->Sprite(), nullptr);
    ASSERT_TRUE(m->BeginFrame());
    const uint64_t draws = m.device->TotalCounters().draws;
    DebugText text{font, 0xFFFFFFFF, 4.0f, 4.0f};
    text.Print("fps %d", 60);
    ASSERT_TRUE(m->EndFrame());
    EXPECT_GT(m.device->TotalCounters().draws, draws);

    DeviceParams params = m->CurrentParams();
    m->AcquireDevice();
    EXPECT_TRUE(m->ResetDevice(params));
    m->ReleaseDevice();
    ASSERT_TRUE(m->BeginFrame());
    text.Print("again");
    ASSERT_TRUE(m->EndFrame());
    EXPECT_EQ(m.device->TotalCounters().Rule(gfx::RuleId::kResetSurvivors), 0u);
}

}  // namespace
}  // namespace Yx

// Text fields as the recorded command stream shows them: a movie of fields
// (each alignment, word wrap, a name the font map resolves, a name found
// nowhere, Latin-1 and an unpaired surrogate) loaded, displayed and
// captured, its snapshot printed one command per line and compared with the
// expectation checked in beside this test. The first frame sends the new
// glyphs (the updates of one call) before one draw-bitmaps per field; the
// next frame sends no update.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gfx/text_test_support.h"
#include "render/device/font_manager.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_render_fixture.h"

namespace Yx {
namespace {

class FlashRecordedTextTest : public test::FlashFixture {
protected:
    void SetUp() override {
        // The graphics manager's fonts read the baked atlas: the kit's glyph
        // cache draws from it.
        m_previousAtlas = FontManager::SetAtlas(&gfx::test::BakedAtlas());
        FlashFixture::SetUp();
    }
    void TearDown() override {
        FlashFixture::TearDown();
        FontManager::SetAtlas(m_previousAtlas);
    }
    std::vector<test::TestMovie> Movies() const override {
        return {{"Texts", test::Description(R"(
            Variables = [ { Path = "g_sChat"; Kind = "string"; Value = "ok"; } ];
            TextFields = [
                { Name = "Left"; Text = "Left"; X = 40; Y = 20; Width = 300; Height = 30; Size = 20; },
                { Name = "Centre"; Text = "Mid"; X = 40; Y = 60; Width = 300; Height = 30; Size = 20;
                  Align = "centre"; },
                { Name = "Right"; Text = "Right"; X = 40; Y = 100; Width = 300; Height = 30; Size = 20;
                  Align = "right"; Color = 0xFFFF8000; },
                { Name = "Wrapped"; Text = "one two"; X = 40; Y = 140; Width = 40; Height = 60; Size = 16;
                  Wrap = true; },
                { Name = "Mapped"; Text = "Menu"; Font = "$Menu"; X = 40; Y = 220; Width = 300; Height = 30; },
                { Name = "Nowhere"; Text = "x"; Font = "No Such Font"; X = 40; Y = 260; Width = 300; Height = 30; },
                { Name = "Chat"; Variable = "g_sChat"; X = 40; Y = 300; Width = 300; Height = 30; } ];)")}};
    }
    static std::string Expected() {
        std::ifstream file(YX_UI_TEST_DIR "/flash/flash_recorded_text.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string Capture() {
        Frame();
        FlashRenderSnapshot* snapshot = manager->CaptureSnapshot(0, nullptr, nullptr);
        if (snapshot == nullptr)
            return "";
        const std::string recorded = test::DescribeSnapshot(*static_cast<FlashRenderSnapshotImpl*>(snapshot));
        RenderContext context;
        snapshot->Render(context);
        snapshot->Release();
        return recorded;
    }
    static size_t Count(const std::string& text, const std::string& command) {
        size_t count = 0;
        for (size_t at = text.find(command); at != std::string::npos; at = text.find(command, at + 1))
            count += at == 0 || text[at - 1] == '\n';
        return count;
    }

private:
    const gfx::FontAtlas* m_previousAtlas = nullptr;
};

TEST_F(FlashRecordedTextTest, FieldsRecordTheCheckedInStreamAndTheNextFrameNoUpdate) {
    FlashMovieInstance* movie = Open("Texts");
    ASSERT_NE(movie, nullptr);
    flashkit::Value chat;
    std::u16string text = u"\u00e9t\u00e9 ";
    text.push_back(char16_t(0xDC00));  // unpaired
    ASSERT_TRUE(chat.SetString(text));
    ASSERT_TRUE(movie->View()->SetVariable("g_sChat", chat));
    const std::string first = Capture();
    EXPECT_EQ(first, Expected()) << "recorded:\n" << first;
    EXPECT_EQ(Count(first, "DrawBitmaps"), 7u);
    EXPECT_GT(Count(first, "UpdateTexture"), 0u);
    const std::string second = Capture();
    EXPECT_EQ(Count(second, "UpdateTexture"), 0u);
    EXPECT_EQ(Count(second, "DrawBitmaps"), 7u);
}

}  // namespace
}  // namespace Yx

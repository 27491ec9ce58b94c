// The text queue: items, the layouter with icons, alignment and wrapping,
// world labels when a layer is drawn, and the debug text console.
#include "render/device/text_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/debug_text_console.h"
#include "render/device/font_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_device_test_support.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Fixed cells: 12 pixels a character, lines 20 high.
const Font& CellFont() {
    static const Font font("Cells", 20, 20);
    return font;
}

std::vector<std::string> TextsOf(const TextQueue& queue, int32_t layer = 1) {
    std::vector<std::string> texts;
    for (const TextItem& item : queue.Items(layer))
        texts.emplace_back(item.text.CStr());
    return texts;
}

// A 1280 x 720 manager (for the back buffer's size) and the icon "A", an
// 8 x 8 texture: 20 pixels wide next to the cell font.
class TextQueueLayout : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        device = gfx::test::MakeDevice(64, 64);
        int32_t width = 1280;
        int32_t height = 720;
        ASSERT_NE(GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get()), nullptr);
        ASSERT_NE(AddFile("Icons.pack",
                          {{"Icons\\A", &Texture::StaticRsDescriptor(), test::TexturePayload(*device, 8)}}),
                  nullptr);
        icon = TextureRef::Resolve("Icons\\A");
        ASSERT_TRUE(icon.IsValid());
        SetTextIcon("A", icon);
    }
    void TearDown() override {
        ClearTextIcons();
        GraphicsManager::Destroy();
        test::RsFixture::TearDown();
        gfx::test::DestroyExpectingNoLeaks(device);
    }

    void Lay(const char* text, const TextRect& box, uint32_t flags) {
        queue.Layout(text, &CellFont(), box, Color(), 1, flags);
    }

    std::unique_ptr<gfx::ValidatingDevice> device;
    TextureRef icon;
    TextQueue queue;
};

TEST_F(TextQueueLayout, TextWithoutAFoundIconIsQueuedWhole) {
    const TextRect box{100, 50, 600, 300};
    for (const char* text : {"Press /NOPE/ now", "and/or", "one\ntwo /NOPE/", "/open at the end /"}) {
        queue.Clear();
        queue.AddText(text, 0, &CellFont(), box, Color(), 1);
        ASSERT_EQ(TextsOf(queue), std::vector<std::string>{text});
        EXPECT_EQ(queue.Items(1)[0].rect.left, 100) << text;
        EXPECT_EQ(queue.Items(1)[0].rect.top, 50) << text;
        EXPECT_TRUE(queue.Images(1).IsEmpty());
    }
    // Without markup the item keeps the caller's box; with it, the
    // measured one at the pen.
    queue.Clear();
    queue.AddText("and/or", 0, &CellFont(), box, Color(), 2);
    EXPECT_EQ(queue.Items(2)[0].rect.right, 600);
    queue.AddText("a /NOPE/", 0, &CellFont(), box, Color(), 2);
    EXPECT_EQ(queue.Items(2)[1].rect.right, 100 + 8 * 12);
}

// A line's pieces move together: by nothing, half the room, or all of it.
TEST_F(TextQueueLayout, IconsSitBetweenPiecesAndLinesAlignInTheirBox) {
    const struct Case {
        uint32_t flags;
        int32_t offset;
    } cases[] = {{0, 0}, {kTextCentreX, 180}, {kTextAlignRight, 360}, {kTextCentreX | kTextAlignRight, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        queue.Clear();
        // "Press " is 72 wide; the icon starts a quarter of its width
        // later and takes 20; " now" is 48: a line of 140 in a box of 500.
        Lay("Press /A/ now", {100, 50, 600, 300}, c.flags);
        ASSERT_EQ(TextsOf(queue), (std::vector<std::string>{"Press ", " now"}));
        EXPECT_EQ(queue.Items(1)[0].rect.left, 100 + c.offset);
        EXPECT_EQ(queue.Items(1)[1].rect.left, 197 + c.offset);
        EXPECT_EQ(queue.Items(1)[1].rect.top, 50);
        EXPECT_EQ(queue.Items(1)[1].flags, c.flags);
        ASSERT_EQ(queue.Images(1).Count(), 1u);
        const SpriteItem& image = queue.Images(1)[0];
        EXPECT_EQ(image.texture, icon);
        EXPECT_FLOAT_EQ(image.left, float(177 + c.offset) / 1280.0f);
        EXPECT_FLOAT_EQ(image.top, 50.0f / 720.0f);
        EXPECT_FLOAT_EQ(image.right - image.left, 20.0f / 1280.0f);
    }
    // Centred in a box 200 wide, a line 120 wide moves right by 40.
    queue.Clear();
    Lay("abcdefg/x/", {0, 0, 200, 40}, kTextCentreX);
    ASSERT_EQ(queue.Items(1).Count(), 1u);
    EXPECT_EQ(queue.Items(1)[0].rect.left, 40);
    EXPECT_EQ(queue.Items(1)[0].rect.right, 160);
}

TEST_F(TextQueueLayout, NewlinesBreakLinesOnlyOnceMarkupWasSeen) {
    Lay("ab\ncd /A/", {100, 50, 600, 300}, 0);
    EXPECT_EQ(TextsOf(queue), std::vector<std::string>{"ab\ncd "});
    queue.Clear();
    Lay("/A/ ab\ncd", {100, 50, 600, 300}, 0);
    ASSERT_EQ(TextsOf(queue), (std::vector<std::string>{" ab", "cd"}));
    EXPECT_EQ(queue.Items(1)[0].rect.top, 50);
    EXPECT_EQ(queue.Items(1)[1].rect.top, 70);
    EXPECT_EQ(queue.Items(1)[1].rect.left, 100);
}

TEST_F(TextQueueLayout, WrappingBreaksAfterTheLastFittingWordAndAlwaysProgresses) {
    // After the icon (pen at 25) "aaaa " fits in 120, "aaaa bbbb" does not.
    Lay("/A/aaaa bbbb cccc", {0, 0, 120, 200}, kTextWrap);
    ASSERT_EQ(TextsOf(queue), (std::vector<std::string>{"aaaa ", "bbbb cccc"}));
    EXPECT_EQ(queue.Items(1)[0].rect.left, 25);
    EXPECT_EQ(queue.Items(1)[1].rect.left, 0);
    EXPECT_EQ(queue.Items(1)[1].rect.top, 20);
    // A box narrower than one character still takes one a line.
    queue.Clear();
    Lay("/A/abc", {0, 0, 1, 100}, kTextWrap);
    ASSERT_EQ(TextsOf(queue), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(queue.Items(1)[2].rect.top, 40);
    // A run wider than the line before an icon breaks, and the icon is met
    // again on the next line.
    queue.Clear();
    Lay("aaaa bbbb /A/", {0, 0, 60, 200}, kTextWrap);
    ASSERT_EQ(TextsOf(queue), (std::vector<std::string>{"aaaa ", "bbbb "}));
    EXPECT_FLOAT_EQ(queue.Images(1)[0].top, 40.0f / 720.0f);

    EXPECT_EQ(TextQueue::FindBreak("nowhitespace", CellFont(), 1000, 12), 1);
    EXPECT_EQ(TextQueue::FindBreak("ab cd", CellFont(), 24, 5), 3);
    EXPECT_EQ(TextQueue::FindBreak("ab cd", CellFont(), 0, 5), 1);
}

TEST(TextQueue, ItemsAreCutCopiedAndCleared) {
    DebugTextConsole::Create();
    TextQueue queue;
    const TextRect rect{1, 2, 3, 4};
    queue.AddItem("abcdef", &CellFont(), rect, Color(), 0, 0, 3, nullptr, false);
    queue.AddItem("abc", &CellFont(), rect, Color(), 0, 0, 99, nullptr, false);
    const std::string longText(kMaxQueuedTextBytes + 10, 'x');
    queue.AddText(longText.c_str(), 0, &CellFont(), rect, Color(), 0);
    EXPECT_EQ(TextsOf(queue, 0), (std::vector<std::string>{"abc", "abc", longText.substr(0, kMaxQueuedTextBytes)}));
    EXPECT_EQ(queue.CutTexts(), 1u);
    // No font and no console font: dropped; the console's font otherwise.
    queue.AddText("lost", 0, nullptr, rect, Color(), 2);
    EXPECT_TRUE(queue.Items(2).IsEmpty());
    DebugTextConsole::Get().font = &CellFont();
    queue.AddWorldText("label", nullptr, vec3(1, 2, 3));
    ASSERT_EQ(queue.Items(1).Count(), 1u);
    EXPECT_EQ(queue.Items(1)[0].font, &CellFont());
    EXPECT_TRUE(queue.Items(1)[0].worldAnchored);
    EXPECT_EQ(queue.Items(1)[0].worldPosition, vec3(1, 2, 3));

    TextQueue frame;
    frame.CopyFrom(queue);
    queue.Clear();
    EXPECT_TRUE(queue.Items(0).IsEmpty());
    EXPECT_EQ(TextsOf(frame, 0).size(), 3u);
    EXPECT_EQ(TextsOf(frame), std::vector<std::string>{"label"});
    DebugTextConsole::Create();
}

// World labels are placed by the view-projection (identity: clip space is
// world space) and centred on their point; those behind the camera, past
// the far plane or wholly off the screen are not drawn.
TEST(TextQueue, WorldLabelsAreDrawnOnlyWhenOnTheScreen) {
    test::BakedFonts baked;
    test::DeviceManager m(1280, 720, 0);
    Font* font = m->CreateFont(20, "Label", 0, 0, true);
    ASSERT_NE(font, nullptr);
    RenderContext* context = m->CreateRenderContext();
    TextQueue queue;
    const struct Case {
        vec3 position;
        bool drawn;
    } cases[] = {
        {{0.0f, 0.0f, 0.5f}, true},   {{0.0f, 0.0f, -0.5f}, false}, {{0.0f, 0.0f, 1.5f}, false},
        {{-1.0f, 0.0f, 0.5f}, true},  {{-3.0f, 0.0f, 0.5f}, false}, {{0.0f, 1.0f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        queue.Clear();
        queue.AddWorldText("label", font, c.position);
        ASSERT_TRUE(m->BeginFrame(context));
        EXPECT_EQ(queue.DrawLayer(*context, 1, Matrix44()), c.drawn ? 1u : 0u)
            << c.position.x << " " << c.position.z;
        ASSERT_TRUE(m->EndFrame());
    }
    // Screen items draw where they are; other layers are apart.
    queue.Clear();
    queue.AddText("fixed", 0, font, {10, 10, 10, 10}, Color(), 2);
    ASSERT_TRUE(m->BeginFrame(context));
    const uint64_t draws = m.device->TotalCounters().draws;
    EXPECT_EQ(queue.DrawLayer(*context, 1, Matrix44()), 0u);
    EXPECT_EQ(queue.DrawLayer(*context, 2, Matrix44()), 1u);
    EXPECT_GT(m.device->TotalCounters().draws, draws);
    ASSERT_TRUE(m->EndFrame());
}

// Filled rectangles are queued, copied and cleared with their layer and
// drawn under its texts, also on a layer that holds no text.
TEST(TextQueue, FilledRectanglesAreDrawnWithTheirLayer) {
    test::BakedFonts baked;
    test::DeviceManager m(1280, 720, 0);
    Font* font = m->CreateFont(20, "Label", 0, 0, true);
    ASSERT_NE(font, nullptr);
    RenderContext* context = m->CreateRenderContext();
    TextQueue queue;
    queue.AddFilledRect({10, 10, 10, 40}, Color(), 0);  // empty: not queued
    queue.AddFilledRect({10, 10, 200, 40}, Color(0.0f, 0.0f, 0.0f, 0.5f), 0);
    queue.AddFilledRect({0, 0, 8, 8}, Color(), 7);  // the top layer
    EXPECT_EQ(queue.FilledRects(0).Count(), 1u);
    EXPECT_EQ(queue.FilledRects(2).Count(), 1u);
    TextQueue frame;
    frame.CopyFrom(queue);
    queue.Clear();
    EXPECT_TRUE(queue.FilledRects(0).IsEmpty());
    ASSERT_EQ(frame.FilledRects(0).Count(), 1u);
    EXPECT_EQ(frame.FilledRects(0)[0].rect.right, 200);
    frame.AddText("over", 0, font, {10, 10, 200, 40}, Color(), 0);

    ASSERT_TRUE(m->BeginFrame(context));
    const uint64_t draws = m.device->TotalCounters().draws;
    EXPECT_EQ(frame.DrawLayer(*context, 0, Matrix44()), 2u);
    EXPECT_EQ(frame.DrawLayer(*context, 1, Matrix44()), 0u);
    EXPECT_EQ(frame.DrawLayer(*context, 2, Matrix44()), 1u);
    EXPECT_EQ(m.device->TotalCounters().draws - draws, 3u);  // the rectangle and the text apart
    ASSERT_TRUE(m->EndFrame());
}

TEST(DebugTextConsole, PrintQueuesLinesDownThePen) {
    DebugTextConsole& console = DebugTextConsole::Create();
    EXPECT_FALSE(console.Print("no font"));
    console.font = &CellFont();
    console.colour = Color(0, 1, 0, 1);
    TextQueue queue;
    TextQueue* previous = TextQueue::SetCurrent(&queue);
    EXPECT_TRUE(console.Print("first"));
    EXPECT_TRUE(console.Print("\n"));
    EXPECT_TRUE(console.Print(""));
    EXPECT_TRUE(console.Print("second"));
    ASSERT_EQ(TextsOf(queue), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(queue.Items(1)[0].rect.top, 0);
    EXPECT_EQ(queue.Items(1)[1].rect.top, 60);
    EXPECT_EQ(queue.Items(1)[1].colour, Color(0, 1, 0, 1));
    EXPECT_EQ(console.y, 80);
    TextQueue::SetCurrent(nullptr);
    EXPECT_TRUE(console.Print("dropped"));
    EXPECT_EQ(queue.Items(1).Count(), 2u);
    TextQueue::SetCurrent(previous);
    DebugTextConsole::Create();
}

}  // namespace
}  // namespace Yx

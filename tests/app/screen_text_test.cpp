/*
 * Checks text labels and the panel list without a renderer. A capturing sink stands in for the
 * text output, so each label drawn leaves its layer, box and text in a global queue that the tests
 * read back. The fixture empties that queue and installs the sink before each test, then clears
 * the panels and puts the earlier sink back. Panel order is checked through a log that the panels
 * write themselves.
 */
#include "app/screen_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/font.h"

namespace Yx {
namespace {

struct Queued {
    int32_t layer;
    TextBox box;
    std::string text;
};
std::vector<Queued> g_queued;

// Copies the text into a std::string, so an entry stays readable after the label's text changes;
// font and colour are dropped.
void Capture(int32_t layer, const Font*, const TextBox& box, const float*, const char* text) {
    g_queued.push_back({layer, box, text});
}

class TextLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_queued.clear();
        m_previous = TextLabel::SetTextSink(&Capture);
    }
    void TearDown() override {
        ClearPanels();
        TextLabel::SetTextSink(m_previous);
    }
    TextLabel::TextSink m_previous = nullptr;
};

TEST_F(TextLabelTest, BoxTruncatesThePositionAndAddsTenToTheHeight) {
    Font font("Body", 20, 20);  // cells 12 wide, lines 20 high
    const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    TextLabel label(&font, grey);
    label.SetPosition(10.7f, 5.2f, 0.0f);
    label.text = String("12.5");
    label.Draw();
    label.text = String("");
    label.Draw();
    ASSERT_EQ(g_queued.size(), 2u);
    EXPECT_EQ(g_queued[0].layer, 3);
    const TextBox& box = g_queued[0].box;
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 10 + font.MeasureWidth("12.5"));
    // Top 5.2 truncates to 5; one 20-high line plus 10 gives 35.
    EXPECT_EQ(box.bottom, 5 + 20 + 10);
    // An empty text still queues a line, 10 high.
    EXPECT_EQ(g_queued[1].text, "");
    EXPECT_EQ(g_queued[1].box.bottom - g_queued[1].box.top, 10);
}

// Converting a float beyond the int32_t range is undefined in C++, so the label has to clamp
// first.
TEST_F(TextLabelTest, WildPositionsClampInsteadOfOverflowing) {
    TextLabel label;
    label.SetPosition(3e30f, -3e30f, 0.0f);
    label.Draw();
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].box.left, INT32_MAX);
    EXPECT_EQ(g_queued[0].box.top, INT32_MIN);
}

struct CountingPanel : GUIPanel {
    explicit CountingPanel(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    ~CountingPanel() override { log.push_back(std::string("delete ") + name); }
    void Update(float) override { log.push_back(std::string("update ") + name); }
    void Draw() override { log.push_back(std::string("draw ") + name); }
    // Held by reference and written by the destructor, so the log must outlive the panel.
    std::vector<std::string>& log;
    const char* name;
};

TEST_F(TextLabelTest, PanelListUpdatesThenDrawsVisiblePanelsAndDeletesFromTheBack) {
    std::vector<std::string> log;
    auto* a = new CountingPanel(log, "a");
    auto* b = new CountingPanel(log, "b");
    auto* c = new CountingPanel(log, "c");
    Panels().PushBack(a);
    Panels().PushBack(b);
    Panels().PushBack(c);
    a->SetVisible(true);
    c->SetVisible(true);
    // Panel b was never made visible: it is neither updated nor drawn, yet still deleted.
    UpdateAndDrawPanels(0.1f);
    ClearPanels();
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update c", "draw a", "draw c", "delete c", "delete b",
                                             "delete a"}));
    EXPECT_TRUE(Panels().IsEmpty());
}

}  // namespace
}  // namespace Yx

/*
 * Keeps a global list of owned panels and turns labels into queued text. A tick updates, then
 * draws, the visible panels; a label's draw measures its text, places a pixel box at its
 * transform's translation and hands both to the installed sink. The labels share that one sink,
 * and without it nothing is queued.
 */
#include "app/screen_text.h"

#include <cstdlib>

#include "core/seam_registry.h"
#include "object/reflection/rtti_define.h"
#include "render/device/font.h"

namespace Yx {

YX_RTTI_DEFINE(GUIPanel, RTTIObject)
YX_RTTI_DEFINE(TextLabel, GUIPanel)

namespace {

TextLabel::TextSink g_textSink = nullptr;

}  // namespace

GUIPanel::GUIPanel() {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            transform[row][column] = row == column ? 1.0f : 0.0f;
}

GUIPanel::~GUIPanel() = default;

void GUIPanel::SetPosition(float x, float y, float z) {
    transform[3][0] = x;
    transform[3][1] = y;
    transform[3][2] = z;
}

TextLabel::TextLabel(const Font* font, const float* colour) : m_font(font) {
    for (int i = 0; i < 4; ++i)
        m_colour[i] = colour != nullptr ? colour[i] : 1.0f;
}

TextLabel::~TextLabel() = default;

TextLabel::TextSink TextLabel::SetTextSink(TextSink sink) {
    const TextSink previous = g_textSink;
    g_textSink = sink;
    return previous;
}
YX_SEAM("TextLabel::SetTextSink", "app", g_textSink != nullptr);

namespace {

// Truncation toward zero, kept inside int32 so that a wild position cannot
// overflow the conversion.
int32_t PixelOf(float value) {
    // A negated comparison, so that NaN, which fails the > test, lands here too and becomes 0.
    if (!(value > -2147483520.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    return int32_t(value);
}

// Only the top is checked: the sums passed in add a non-negative size to an int32, so they cannot
// fall below INT32_MIN.
int32_t ClampPixel(int64_t value) { return value > INT32_MAX ? INT32_MAX : int32_t(value); }

}  // namespace

void TextLabel::Draw() {
    const char* line = text.CStr();
    int32_t width = 0;
    int32_t height = 0;
    if (m_font != nullptr) {
        width = m_font->MeasureWidth(line);
        height = m_font->MeasureHeight(line, 0);
    }
    TextBox box;
    box.left = PixelOf(transform[3][0]);
    box.top = PixelOf(transform[3][1]);
    box.right = ClampPixel(int64_t(box.left) + std::llabs(width));
    // With top 20 and a measured height of 16 the bottom is 46. The 64-bit sum lets a top near
    // INT32_MAX be clamped instead of overflowing.
    box.bottom = ClampPixel(int64_t(box.top) + std::llabs(height) + 10);
    if (g_textSink != nullptr)
        g_textSink(3, m_font, box, m_colour, line);
}

Array<GUIPanel*>& Panels() {
    static Array<GUIPanel*> panels;
    return panels;
}

void ClearPanels() {
    Array<GUIPanel*>& panels = Panels();
    while (!panels.IsEmpty()) {
        GUIPanel* last = panels.Back();
        panels.RemoveAt(panels.Count() - 1);
        delete last;
    }
}

void UpdateAndDrawPanels(float seconds) {
    Array<GUIPanel*>& panels = Panels();
    for (uint32_t i = 0; i < panels.Count(); ++i)
        if (panels[i]->IsVisible())
            panels[i]->Update(seconds);
    // Visibility is tested again, so a panel hidden by an Update in the first pass is not drawn
    // this tick.
    for (uint32_t i = 0; i < panels.Count(); ++i)
        if (panels[i]->IsVisible())
            panels[i]->Draw();
}

}  // namespace Yx

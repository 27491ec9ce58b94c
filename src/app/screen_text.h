// Plain on-screen text without the movie layer: GUIPanel (visibility and a
// transform whose translation row is the screen position in pixels) and
// TextLabel, which queues one line of text per draw. The panel list is what
// the mission rules update and draw each tick.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Font;

class GUIPanel : public RTTIObject {
    YX_RTTI_DECLARE(GUIPanel)
public:
    GUIPanel();
    ~GUIPanel() override;

    virtual void SetVisible(bool visible) { m_visible = visible; }
    virtual void Update(float /*seconds*/) {}
    virtual void Draw() {}

    bool IsVisible() const { return m_visible; }
    // Row-major; row 3 holds x, y, z.
    float transform[4][4];

    void SetPosition(float x, float y, float z);

private:
    bool m_visible = false;
};

// A queued line of text: the box in pixels, the colour, the text.
struct TextBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class TextLabel : public GUIPanel {
    YX_RTTI_DECLARE(TextLabel)
public:
    TextLabel() : TextLabel(nullptr, nullptr) {}
    // font: not owned. colour: red, green, blue, alpha (null: opaque white).
    TextLabel(const Font* font, const float* colour);
    ~TextLabel() override;

    // Measures the text (zero size without a font) and queues it on layer 3.
    void Draw() override;

    String text;
    const Font* GetFont() const { return m_font; }
    const float* Colour() const { return m_colour; }

    // The text queue of the scene graph; the renderer installs it. Answers
    // the previous one.
    using TextSink = void (*)(int32_t layer, const Font* font, const TextBox& box, const float* colour,
                              const char* text);
    static TextSink SetTextSink(TextSink sink);

private:
    const Font* m_font;
    float m_colour[4];
};

// The global panel list. The creator appends; clearing deletes every panel
// from the last to the first.
Array<GUIPanel*>& Panels();
void ClearPanels();
// Update on every visible panel, then Draw on every visible panel, in list
// order.
void UpdateAndDrawPanels(float seconds);

}  // namespace Yx

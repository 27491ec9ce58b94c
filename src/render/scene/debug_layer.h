// DebugLayer: what the current frame draws over the scene in screen space:
// texts in pixel rectangles with their font, colour and alignment, texts
// whose slash-enclosed names become inline images, and filled rectangles
// in normalised corners. The scene graph keeps one for the frame being
// built (SceneGraph::DebugLayer), copies its rectangles (on their layers)
// and its texts (on the top layer) into the frame's screen text when the
// frame is submitted, and then empties it; the renderer's screen-layer
// stage draws them, and tests read the lists.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/color.h"
#include "core/string.h"

namespace Yx {

class Font;

// Alignment flags of a text in its rectangle; both: centred.
enum DebugTextAlign : uint32_t {
    kDebugTextCentreX = 1u,
    kDebugTextCentreY = 2u,
};

// A rectangle in pixels of the render target.
struct DebugPixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct DebugTextItem {
    String text;
    // Null: the layer's default font.
    const Font* font = nullptr;
    DebugPixelRect rect;
    Color colour;
    uint32_t flags = 0;
    // Each name between a pair of slashes is drawn as an inline image.
    bool withIcons = false;
};

struct DebugRectItem {
    int32_t layer = 0;
    // Corners as fractions of the render target's width and height.
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // The render target the corners were measured against (pixels).
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    Color colour;
};

class DebugLayer {
public:
    // Queues a text; null or empty texts are not queued.
    void Draw(const char* text, const Font* font, const DebugPixelRect& rect, const Color& colour, uint32_t flags);
    void DrawWithIcons(const char* text, const Font* font, const DebugPixelRect& rect, const Color& colour,
                       uint32_t flags);
    // Queues a filled rectangle.
    void DrawRect(const DebugRectItem& rect) { m_rects.PushBack(rect); }

    const Array<DebugTextItem>& Texts() const { return m_texts; }
    const Array<DebugRectItem>& Rects() const { return m_rects; }
    void Clear();

private:
    void Queue(const char* text, const Font* font, const DebugPixelRect& rect, const Color& colour, uint32_t flags,
               bool withIcons);

    Array<DebugTextItem> m_texts;
    Array<DebugRectItem> m_rects;
};

}  // namespace Yx

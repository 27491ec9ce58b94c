/*
 * Both public draws end in one routine that appends to the text list, differing only in the icon
 * flag.
 */
#include "render/scene/debug_layer.h"

#include <utility>

namespace Yx {

void DebugLayer::Draw(const char* text, const Font* font, const DebugPixelRect& rect, const Color& colour,
                      uint32_t flags) {
    Queue(text, font, rect, colour, flags, false);
}

void DebugLayer::DrawWithIcons(const char* text, const Font* font, const DebugPixelRect& rect, const Color& colour,
                               uint32_t flags) {
    Queue(text, font, rect, colour, flags, true);
}

void DebugLayer::Queue(const char* text, const Font* font, const DebugPixelRect& rect, const Color& colour,
                       uint32_t flags, bool withIcons) {
    // Tested before an item is built, so readers of the list never meet an empty text.
    if (text == nullptr || *text == '\0')
        return;
    DebugTextItem item;
    item.text = String(text);
    // Only the pointer is kept: the font must outlive the list's readers.
    item.font = font;
    item.rect = rect;
    item.colour = colour;
    item.flags = flags;
    item.withIcons = withIcons;
    m_texts.PushBack(std::move(item));
}

void DebugLayer::Clear() {
    m_texts.Clear();
    m_rects.Clear();
}

}  // namespace Yx

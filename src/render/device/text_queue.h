// Screen text queued for the end of a frame: three layers of text items
// (copied strings with a font, a rectangle, a colour and flags; world labels
// placed from a world position when drawn), of filled rectangles (the
// panels texts sit on) and of icon images, which
// the layouter places where text names an icon between two slashes
// ("Press /BUTTON_A/"), wrapping at the box's right edge.
//
// Ownership: a queue owns its items' texts. Threading: a queue is written by
// one thread at a time (the scene graph's submission queue by the main
// thread, the frame's copy by the render thread); measuring and drawing
// take the font lock. The icon table is filled at start-up and read by the
// main thread's layouts.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/color.h"
#include "core/matrix44.h"
#include "core/string.h"
#include "core/vec3.h"
#include "render/device/font.h"
#include "render/device/sprite_item.h"
#include "render/device/texture.h"

namespace Yx {

class RenderContext;

namespace gfx {
class SpriteBatch;
}  // namespace gfx

inline constexpr int32_t kTextLayers = 3;
// A queued text is cut to this many bytes (counted in CutTexts).
inline constexpr int32_t kMaxQueuedTextBytes = 4096;
// Items a layer holds in a frame; more are dropped (counted).
inline constexpr uint32_t kMaxTextItemsPerLayer = 8192;

struct TextItem {
    String text;
    // Never null once queued.
    const Font* font = nullptr;
    TextRect rect;
    Color colour;
    uint32_t flags = 0;
    vec3 worldPosition;
    // The rectangle's left and top come from the world position when drawn.
    bool worldAnchored = false;

    // Queues the text's glyphs into batch, under the font lock, on the
    // device's owner thread.
    bool Draw(gfx::SpriteBatch& batch) const;
};

// A rectangle filled with a colour, in pixels of the back buffer.
struct FilledRectItem {
    TextRect rect;
    Color colour;
};

// The icon table: icon names to textures, filled by the owners of icons at
// start-up (nothing in the graphics layer adds any). Main thread.
void SetTextIcon(const char* name, const TextureRef& texture);
// The null reference for an unknown name.
TextureRef FindTextIcon(const char* name, int32_t length);
void ClearTextIcons();

class TextQueue {
public:
    TextQueue();
    ~TextQueue();
    TextQueue(const TextQueue&) = delete;
    TextQueue& operator=(const TextQueue&) = delete;

    // The queue screen text goes to now: the scene graph's submission
    // queue, which it installs at start-up; null (text is dropped) until
    // then. SetCurrent answers the previous one.
    static TextQueue* Current();
    static TextQueue* SetCurrent(TextQueue* queue);

    // Text with a '/' goes through Layout; other text is one item.
    // font null: the debug console's font (no font: dropped). layer 0..2.
    void AddText(const char* text, uint32_t flags, const Font* font, const TextRect& rect, const Color& colour,
                 int32_t layer);
    // A rectangle filled with colour on layer (0..2), under the layer's
    // texts. An empty rectangle is not queued; past kMaxTextItemsPerLayer
    // rectangles a layer drops them (counted).
    void AddFilledRect(const TextRect& rect, const Color& colour, int32_t layer);
    // A label at a world position on layer 1, default colour, flags 0.
    void AddWorldText(const char* text, const Font* font, const vec3& position);
    // One item of at most length bytes of text (length < 0: all of it),
    // cut at kMaxQueuedTextBytes. position: the world position, or null.
    void AddItem(const char* text, const Font* font, const TextRect& rect, const Color& colour, int32_t layer,
                 uint32_t flags, int32_t length, const vec3* position, bool anchored);
    // Lays text out in box: pieces of text and icons on lines from the
    // box's top, each line aligned in the box by flags (kTextAlignRight,
    // kTextCentreX), wrapped at its right edge with kTextWrap.
    void Layout(const char* text, const Font* font, const TextRect& box, const Color& colour, int32_t layer,
                uint32_t flags);
    // How many of length bytes of text the first part of a line takes: up
    // to and including the blank after the last word that fits in available
    // pixels; at least 1 (a zero-width box still makes progress), at most
    // length.
    static int32_t FindBreak(const char* text, const Font& font, int32_t available, int32_t length);

    // Draws a layer: its images, then its filled rectangles and its items
    // through the font manager's batcher (world labels projected with viewProjection, skipped behind
    // the camera, beyond the far plane or off the screen). The device's
    // owner thread. Answers how many items (texts and rectangles) were
    // drawn.
    uint32_t DrawLayer(RenderContext& context, int32_t layer, const Matrix44& viewProjection) const;
    // Appends copies of source's items and images, layer by layer.
    void CopyFrom(const TextQueue& source);
    void Clear();

    const Array<TextItem>& Items(int32_t layer) const { return m_items[ClampLayer(layer)]; }
    const Array<SpriteItem>& Images(int32_t layer) const { return m_images[ClampLayer(layer)]; }
    const Array<FilledRectItem>& FilledRects(int32_t layer) const { return m_rects[ClampLayer(layer)]; }
    // Texts cut at kMaxQueuedTextBytes, and items dropped on a full layer.
    uint32_t CutTexts() const { return m_cutTexts; }
    uint32_t DroppedItems() const { return m_droppedItems; }

private:
    struct Piece;
    struct LayoutState;
    // font, else the debug console's (null when neither).
    static const Font* FontOrConsole(const Font* font);
    // The bytes of text queued, at most length (< 0: all) and the cap; a
    // text cut at the cap is counted.
    int32_t QueuedLength(const char* text, int32_t length);
    static int32_t ClampLayer(int32_t layer) { return layer < 0 ? 0 : (layer >= kTextLayers ? kTextLayers - 1 : layer); }
    void FinishLine(LayoutState& state);

    Array<TextItem> m_items[kTextLayers];
    Array<SpriteItem> m_images[kTextLayers];
    Array<FilledRectItem> m_rects[kTextLayers];
    uint32_t m_cutTexts = 0;
    uint32_t m_droppedItems = 0;
};

}  // namespace Yx

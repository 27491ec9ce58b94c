/*
 * Collects text, filled rectangles and icon images per layer, then draws one layer at a time.
 * AddText sends a text holding a slash to Layout, whose text pieces end in AddItem like plain text
 * does, so the length cap, layer limit and fallback font apply to both. DrawLayer sends images
 * straight through the context, then batches rectangles and texts between one Begin and End. World
 * labels get their rectangle only at that point. The current queue and the icon table are shared
 * by the program and have no lock here.
 */
#include "render/device/text_queue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hash_table.h"
#include "platform/gfx/sprite_batch.h"
#include "render/device/debug_text_console.h"
#include "render/device/font_manager.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_id.h"

namespace Yx {

namespace {

TextQueue* g_currentQueue = nullptr;

HashTable<String, TextureRef>& IconTable() {
    static HashTable<String, TextureRef> table(kMEMTAG_Graphics);
    return table;
}

}  // namespace

bool TextItem::Draw(gfx::SpriteBatch& batch) const {
    if (font == nullptr)
        return false;
    // The caller must not hold this lock already: a std::mutex cannot be locked twice by one
    // thread.
    std::lock_guard<std::mutex> lock(FontLock());
    return font->DrawLocked(batch, text.CStr(), rect, flags, colour.ToArgb());
}

void SetTextIcon(const char* name, const TextureRef& texture) {
    if (name != nullptr && name[0] != '\0')
        IconTable().Set(String(name), texture);
}

// The name need not end after length bytes, since Layout passes a pointer into its text: for "/A/"
// it passes "A/" with length 1. Two adjacent slashes give length 0 and the null reference.
TextureRef FindTextIcon(const char* name, int32_t length) {
    if (name == nullptr || length <= 0 || IconTable().Count() == 0)
        return TextureRef();
    const TextureRef* found = IconTable().Find(String(name, int(length), kMEMTAG_Graphics));
    return found != nullptr ? *found : TextureRef();
}

void ClearTextIcons() { IconTable().Clear(); }

TextQueue::TextQueue() {
    for (int32_t layer = 0; layer < kTextLayers; ++layer) {
        m_items[layer] = Array<TextItem>(kMEMTAG_Graphics);
        m_images[layer] = Array<SpriteItem>(kMEMTAG_Graphics);
        m_rects[layer] = Array<FilledRectItem>(kMEMTAG_Graphics);
    }
}

TextQueue::~TextQueue() {
    if (g_currentQueue == this)
        g_currentQueue = nullptr;
}

TextQueue* TextQueue::Current() { return g_currentQueue; }

TextQueue* TextQueue::SetCurrent(TextQueue* queue) { return std::exchange(g_currentQueue, queue); }

void TextQueue::AddText(const char* text, uint32_t flags, const Font* font, const TextRect& rect, const Color& colour,
                        int32_t layer) {
    if (text == nullptr)
        return;
    // The search stops at the cap, so a slash past byte 4096 does not count. A text with one lone
    // slash still comes back from Layout as a single item, because no pair closed.
    if (std::memchr(text, '/', strnlen(text, size_t(kMaxQueuedTextBytes))) != nullptr)
        Layout(text, font, rect, colour, layer, flags);
    else
        AddItem(text, font, rect, colour, layer, flags, -1, nullptr, false);
}

void TextQueue::AddFilledRect(const TextRect& rect, const Color& colour, int32_t layer) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    Array<FilledRectItem>& rects = m_rects[ClampLayer(layer)];
    if (rects.Count() >= kMaxTextItemsPerLayer) {
        ++m_droppedItems;
        return;
    }
    rects.PushBack(FilledRectItem{rect, colour});
}

void TextQueue::AddWorldText(const char* text, const Font* font, const vec3& position) {
    AddItem(text, font, TextRect(), Color(), 1, 0, -1, &position, true);
}

const Font* TextQueue::FontOrConsole(const Font* font) {
    return font != nullptr ? font : DebugTextConsole::Get().font;
}

// Looks one byte past the cap to tell a text that fits from one that is cut. A 5000-byte text
// gives 4097, becomes 4096 and is counted; when Layout passes that 4096 on to AddItem as length,
// the result is 4096 again and nothing is counted twice.
int32_t TextQueue::QueuedLength(const char* text, int32_t length) {
    // Never more than the text holds.
    size_t bytes = strnlen(text, size_t(kMaxQueuedTextBytes) + 1);
    if (length >= 0)
        bytes = std::min(bytes, size_t(length));
    if (bytes > size_t(kMaxQueuedTextBytes)) {
        bytes = size_t(kMaxQueuedTextBytes);
        ++m_cutTexts;
    }
    return int32_t(bytes);
}

void TextQueue::AddItem(const char* text, const Font* font, const TextRect& rect, const Color& colour, int32_t layer,
                        uint32_t flags, int32_t length, const vec3* position, bool anchored) {
    // The fallback comes before the null check, so a null font drops the text only when the
    // console has none either. That drop is not counted.
    font = FontOrConsole(font);
    if (text == nullptr || font == nullptr)
        return;
    Array<TextItem>& items = m_items[ClampLayer(layer)];
    // Tested before QueuedLength runs, so a text dropped on a full layer is not also counted as
    // cut.
    if (items.Count() >= kMaxTextItemsPerLayer) {
        ++m_droppedItems;
        return;
    }
    TextItem item;
    // The bytes are copied, so the caller's buffer may change afterwards; the font is kept as a
    // pointer and must outlive the item.
    item.text = String(text, QueuedLength(text, length), kMEMTAG_Graphics);
    item.font = font;
    item.rect = rect;
    item.colour = colour;
    item.flags = flags;
    if (position != nullptr)
        item.worldPosition = *position;
    item.worldAnchored = anchored;
    items.PushBack(std::move(item));
}

// The source must be another queue, because pushing into an array while walking it could move its
// elements. The cut and dropped counts are not carried over.
void TextQueue::CopyFrom(const TextQueue& source) {
    for (int32_t layer = 0; layer < kTextLayers; ++layer) {
        for (const TextItem& item : source.m_items[layer])
            m_items[layer].PushBack(item);
        for (const SpriteItem& image : source.m_images[layer])
            m_images[layer].PushBack(image);
        for (const FilledRectItem& rect : source.m_rects[layer])
            m_rects[layer].PushBack(rect);
    }
}

void TextQueue::Clear() {
    for (int32_t layer = 0; layer < kTextLayers; ++layer) {
        m_items[layer].Clear();
        m_images[layer].Clear();
        m_rects[layer].Clear();
    }
}

uint32_t TextQueue::DrawLayer(RenderContext& context, int32_t layer, const Matrix44& viewProjection) const {
    layer = ClampLayer(layer);
    GraphicsManager* graphics = GraphicsManager::Get();
    const int32_t backWidth = GraphicsManager::GetBackBufferWidth();
    const int32_t backHeight = GraphicsManager::GetBackBufferHeight();
    const ShaderId& copy = ShaderId::BuiltIn(ShaderIds::ImageSpriteCopy);
    // Images go out before the batch begins, so they lie beneath the layer's rectangles and texts.
    // They are not part of the returned count.
    for (const SpriteItem& image : m_images[layer]) {
        const Texture* texture = image.texture.GetIfResident();
        if (texture == nullptr)
            continue;
        const float destination[4] = {image.left, image.top, image.right, image.bottom};
        const float source[4] = {image.u0, image.v0, image.u1, image.v1};
        const float colour[4] = {image.color.r, image.color.g, image.color.b, image.color.a};
        context.DrawScreenQuad(context.ColourTarget(0), texture, &copy, source, destination, colour);
    }
    // Leaving here keeps a layer of images alone from opening a batch and dropping the context's
    // cached state.
    if (m_items[layer].IsEmpty() && m_rects[layer].IsEmpty())
        return 0;
    uint32_t drawn = 0;
    FontManager* fonts = graphics != nullptr ? graphics->Fonts() : nullptr;
    gfx::SpriteBatch* sprite = fonts != nullptr ? fonts->Sprite() : nullptr;
    if (sprite != nullptr) {
        sprite->Begin(gfx::kSpriteAlphaBlend | gfx::kSpriteSortTexture);
        // Drawn first, their texel's run comes first: under the texts.
        for (const FilledRectItem& filled : m_rects[layer]) {
            gfx::SpriteQuad quad;
            quad.left = float(filled.rect.left);
            quad.top = float(filled.rect.top);
            quad.right = float(filled.rect.right);
            quad.bottom = float(filled.rect.bottom);
            if (gfx::Succeeded(sprite->DrawFilled(quad, filled.colour.ToArgb())))
                ++drawn;
        }
    }
    for (const TextItem& queued : m_items[layer]) {
        const TextItem* item = &queued;
        TextItem placed;
        if (queued.worldAnchored) {
            const vec4 clip = viewProjection.Transform(vec4(queued.worldPosition.x, queued.worldPosition.y,
                                                            queued.worldPosition.z, 1.0f));
            // Dividing by a w near 0 could give infinity, so below FLT_EPSILON a large finite
            // factor is used.
            const float invW = std::fabs(clip.w) >= 1.1920929e-7f ? 1.0f / clip.w : 1.0e9f;
            const float depth = clip.z * invW;
            // Written as a negated range so that a NaN depth is rejected too.
            if (!(depth >= 0.0f && depth <= 1.0f))
                continue;
            placed = queued;
            // Maps -1..1 to pixels, with y flipped because clip space points up and the screen
            // down. At 1920 x 1080 a projected point (0.5, 0.5) lands at (1440, 270).
            placed.rect.left = TextPixel((clip.x * invW + 1.0f) * 0.5f * float(backWidth));
            placed.rect.top = TextPixel((0.5f - 0.5f * clip.y * invW) * float(backHeight));
            placed.rect.right = placed.rect.left;
            placed.rect.bottom = placed.rect.top;
            if (fonts != nullptr) {
                TextRect size;
                queued.font->MeasureText(queued.text.CStr(), -1, nullptr, 0, size);
                const int32_t width = size.right - size.left;
                const int32_t height = size.bottom - size.top;
                // Centres the label on the point. A width of 101 at x 1440 gives left 1390 and
                // right 1491; adding the full width back keeps the odd pixel.
                placed.rect.left -= width / 2;
                placed.rect.top -= height / 2;
                placed.rect.right = placed.rect.left + width;
                placed.rect.bottom = placed.rect.top + height;
            }
            // Wholly outside the back buffer.
            if (placed.rect.right < 0 || placed.rect.bottom < 0 || placed.rect.left >= backWidth ||
                placed.rect.top >= backHeight)
                continue;
            item = &placed;
        }
        if (sprite != nullptr && !item->text.IsEmpty() && item->Draw(*sprite))
            ++drawn;
    }
    if (sprite == nullptr)
        return drawn;
    sprite->End();
    // The batcher changed device state behind the context's caches.
    context.currentMaterial = nullptr;
    context.InvalidateStates();
    if (ShaderBinding* binding = context.Binding())
        binding->Invalidate();
    return drawn;
}

}  // namespace Yx

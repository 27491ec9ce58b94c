/*
 * Turns text into textured rectangles, packing each glyph's coverage into a CPU image the first
 * time it is needed. AddText picks a font and lets it place the glyphs; the Placer asks SlotOf for
 * each one's position in the image and appends a bitmap. New slots also queue a rectangle, which
 * Flush sends to the texture. A display therefore calls BeginDisplay, then AddText for its fields,
 * then Flush before the bitmaps are drawn.
 */
#include "platform/flash/glyph_cache.h"

#include <cmath>
#include <cstring>

#include "core/trace.h"
#include "platform/flash/kit_image.h"
#include "platform/flash/kit_text.h"
#include "platform/gfx/bitmap_font.h"
#include "platform/gfx/font_atlas.h"

namespace Yx::flashkit {

// Turns each placed glyph into a bitmap of the cache.
class GlyphCache::Placer final : public gfx::GlyphVisitor {
public:
    // Holds the cache, font and output by reference, so a Placer must not outlive the AddText call
    // that makes it.
    Placer(GlyphCache& cache, const gfx::BitmapFont& font, uint32_t colour, KitArray<BitmapDesc>& out)
        : m_cache(cache), m_font(font), m_colour(colour), m_out(out) {}

    void Glyph(uint32_t atlasGlyph, int64_t x, int64_t y, int32_t width, int32_t height) override {
        if (m_placed >= kMaxFieldGlyphs || failed)
            return;
        // Counted before the slot is looked up, so glyphs that end up without a bitmap use up the
        // field's limit too.
        ++m_placed;
        const GlyphCache::Slot* slot = m_cache.SlotOf(m_font, atlasGlyph);
        if (slot == nullptr)
            return;  // the cache is full: drawn from the next display
        constexpr float kTexel = 1.0f / float(kSide);
        BitmapDesc bitmap;
        bitmap.x0 = float(x);
        bitmap.y0 = float(y);
        bitmap.x1 = float(x + width);
        bitmap.y1 = float(y + height);
        // Texture coordinates are fractions of the side: a slot at x 128, 16 wide, gives u0
        // 128/512 = 0.25 and u1 144/512 = 0.28125.
        bitmap.u0 = float(slot->x) * kTexel;
        bitmap.v0 = float(slot->y) * kTexel;
        bitmap.u1 = float(slot->x + slot->width) * kTexel;
        bitmap.v1 = float(slot->y + slot->height) * kTexel;
        bitmap.color = m_colour;
        failed = !m_out.PushBack(bitmap);
    }
    bool failed = false;

private:
    GlyphCache& m_cache;
    const gfx::BitmapFont& m_font;
    uint32_t m_colour;
    KitArray<BitmapDesc>& m_out;
    uint32_t m_placed = 0;
};

GlyphCache* GlyphCache::Create(const gfx::FontAtlas& atlas, Renderer& renderer) {
    auto* cache = new GlyphCache(atlas, renderer);
    if (cache == nullptr)
        return nullptr;
    cache->m_texture = Ref<Texture>::Adopt(renderer.CreateTexture());
    cache->m_image = Ref<Image>::Adopt(Image::Create(ImageFormat::kAlpha8, kSide, kSide));
    if (!cache->m_texture || !cache->m_image || !cache->m_texture->InitEmpty(kSide, kSide)) {
        cache->Release();
        return nullptr;
    }
    return cache;
}

GlyphCache::~GlyphCache() {
    for (Font& font : m_fonts)
        delete font.font;
}

// Forgets the packing but not the fonts. Queued rectangles go too, as they describe slots that no
// longer exist.
void GlyphCache::Empty() {
    m_slots.Resize(0);
    m_pending.Resize(0);
    m_shelfX = m_shelfY = m_shelfHeight = 0;
    m_full = false;
}

// Emptying waits for the start of a display because bitmaps already appended carry coordinates
// into the current packing; reusing their space mid-display would make them show other glyphs.
void GlyphCache::BeginDisplay() {
    if (!m_full)
        return;
    if (!m_fullLogged)
        Trace::Printf(TT_Gui, TL_Warning, "Flash: the glyph cache (%u x %u) is full: emptied and filled again", kSide,
                      kSide);
    m_fullLogged = true;
    ++m_refills;
    Empty();
}

// The returned font belongs to m_fonts and stays valid until its entry is evicted, so callers use
// it at once and do not keep it.
gfx::BitmapFont* GlyphCache::FontFor(const TextStyle& style) {
    for (const Font& font : m_fonts)
        if (font.style.face == style.face && font.style.bold == style.bold && font.style.height == style.height)
            return font.font;
    if (m_fonts.Count() >= kMaxFonts) {
        // Entries are appended, so index 0 is the oldest made, not the least recently used. Slots
        // are keyed by atlas entry rather than by font, so its packed glyphs stay usable.
        delete m_fonts[0].font;
        m_fonts.RemoveRange(0, 1);
    }
    std::unique_ptr<gfx::BitmapFont> font = gfx::BitmapFont::Create(m_atlas, style.face, style.height, style.bold);
    // Falls back to face 0 in the same weight, then to face 0 without bold. The result is stored
    // under the style asked for, so the next lookup finds it without repeating the attempts.
    if (!font && style.face != 0)
        font = gfx::BitmapFont::Create(m_atlas, 0, style.height, style.bold);
    if (!font && style.bold)
        font = gfx::BitmapFont::Create(m_atlas, 0, style.height, false);
    if (!font || !m_fonts.PushBack(Font{style, font.get()}))
        return nullptr;
    return font.release();
}

const GlyphCache::Slot* GlyphCache::SlotOf(const gfx::BitmapFont& font, uint32_t glyph) {
    const void* entry = &font.Entry();
    // Searched before the full check, so glyphs already held go on drawing when the cache is full.
    for (const Slot& slot : m_slots)
        if (slot.entry == entry && slot.glyph == glyph)
            return &slot;
    if (m_full)
        return nullptr;
    const uint8_t* rows = nullptr;
    uint32_t pitch = 0, width = 0, height = 0;
    // A glyph without coverage gets no slot and does not mark the cache full.
    if (!font.GlyphCoverage(glyph, rows, pitch, width, height) || width == 0 || height == 0)
        return nullptr;
    // Shelves from the top, a texel of space around each glyph so that
    // linear sampling reads no neighbour.
    const uint32_t w = width + 1;
    const uint32_t h = height + 1;
    // A glyph that does not fit the row starts a new shelf below the tallest one so far: at shelf
    // x 495 a glyph 20 wide needs 21, and 516 exceeds 512, so with a shelf height of 25 it moves
    // to x 0, y 25.
    if (m_shelfX + w > kSide) {
        m_shelfY += m_shelfHeight;
        m_shelfX = 0;
        m_shelfHeight = 0;
    }
    if (w > kSide || m_shelfY + h > kSide) {
        m_full = true;
        return nullptr;
    }
    Slot slot{entry, glyph, uint16_t(m_shelfX), uint16_t(m_shelfY), uint16_t(width), uint16_t(height)};
    uint8_t* pixels = m_image->Pixels();
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(pixels + size_t(slot.y + row) * kSide + slot.x, rows + size_t(row) * pitch, width);
    if (!m_slots.PushBack(slot) || !m_pending.PushBack(TextureRect{slot.x, slot.y, width, height}))
        return nullptr;
    m_shelfX += w;
    m_shelfHeight = h > m_shelfHeight ? h : m_shelfHeight;
    // Points into m_slots, so it holds only until the next slot is added or the cache is emptied;
    // the Placer reads it straight away.
    return &m_slots[m_slots.Count() - 1];
}

bool GlyphCache::AddText(std::u16string_view text, const TextStyle& style, float x, float y, float width,
                         float height, TextAlign align, bool wrap, uint32_t colour, KitArray<BitmapDesc>& out) {
    // Written as negated comparisons so that a NaN size is rejected as well. False is kept for
    // failed allocation; a field with nothing to draw answers true.
    if (text.empty() || !(width > 0.0f) || !(height > 0.0f))
        return true;
    gfx::BitmapFont* font = FontFor(style);
    if (font == nullptr)
        return true;  // logged by the font
    // Two code units a glyph at most: enough for kMaxFieldGlyphs glyphs.
    if (text.size() > size_t(kMaxFieldGlyphs) * 2)
        text = text.substr(0, size_t(kMaxFieldGlyphs) * 2);
    KitString utf8;
    if (!Utf16To8(text, utf8))
        return false;
    constexpr float kLimit = 1.0e6f;  // stage units: far beyond any stage
    // Bounds the values before they become integers, keeping the sums below within 32 bits; a NaN
    // position fails the comparison too.
    if (!(std::fabs(x) < kLimit && std::fabs(y) < kLimit && width < kLimit && height < kLimit))
        return true;
    gfx::Rect rect;
    rect.left = int32_t(std::lround(x));
    rect.top = int32_t(std::lround(y));
    // The width is rounded apart from the position, so the box keeps its size wherever it stands:
    // x 10.4 and width 50.3 give 10 and 60.
    rect.right = rect.left + int32_t(std::lround(width));
    rect.bottom = rect.top + int32_t(std::lround(height));
    uint32_t format = wrap ? gfx::kTextWordBreak : 0;
    format |= align == TextAlign::kCentre ? gfx::kTextCentre : align == TextAlign::kRight ? gfx::kTextRight : 0;
    Placer placer(*this, *font, colour, out);
    font->PlaceGlyphs(utf8.CStr(), int32_t(utf8.View().size()), rect, format, placer);
    return !placer.failed;
}

void GlyphCache::MissingFont(std::string_view name) {
    for (const KitString& known : m_missingFonts)
        if (known == name)
            return;
    KitString copy;
    // If the name cannot be stored the warning is still logged, and may be logged again for the
    // same name.
    if (copy.Assign(name))
        m_missingFonts.PushBack(std::move(copy));
    Trace::Printf(TT_Gui, TL_Warning, "Flash: no font '%.*s': its fields draw with the proportional face",
                  int(name.size() < 64 ? name.size() : 64), name.data());
}

bool GlyphCache::Flush() {
    if (m_pending.IsEmpty())
        return false;
    // The image holds every packed glyph, so one call can copy all the queued rectangles from it.
    m_texture->Update(*m_image, m_pending.begin(), m_pending.Count());
    m_pending.Resize(0);
    return true;
}

}  // namespace Yx::flashkit

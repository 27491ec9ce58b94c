// GlyphCache: the kit's text drawing. Text fields lay their text out with
// the graphics layer's fonts (measured on the CPU from the baked glyph
// atlas, the same on every machine) and draw it from one 8-bit texture per
// kit, made empty through the program's renderer and filled on first use of
// each glyph by shelf packing. A display's new glyphs reach the texture in
// one update call before its text draws, so a recording renderer records
// one update per display that needs one.
//
// A full cache draws no more new glyphs in that display; the next display
// empties it and fills it again (logged once per cache).
//
// Ownership: reference counted (the program makes it and gives it to the
// loader; definitions hold it). The atlas is borrowed and outlives it.
// Threading: the thread that displays, as the renderer.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/flash/kit_array.h"
#include "platform/flash/kit_image.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"

namespace Yx::gfx {
class BitmapFont;
class FontAtlas;
}  // namespace Yx::gfx

namespace Yx::flashkit {


// How a field's text is placed in its box.
enum class TextAlign : uint8_t { kLeft, kCentre, kRight };

// What a field draws with: the atlas face (0 proportional, 1 monospaced),
// weight and pixel height (stage units).
struct TextStyle {
    uint32_t face = 0;
    bool bold = false;
    int32_t height = 20;
};

class GlyphCache final : public RefCounted, public KitObject {
public:
    // The side of the cache texture (texels); at most 1024.
    static constexpr uint32_t kSide = 512;
    static_assert(kSide <= 1024);
    // Glyphs one field draws in one display.
    static constexpr uint32_t kMaxFieldGlyphs = 4096;
    // Fonts kept (a face, weight and height each).
    static constexpr uint32_t kMaxFonts = 16;

    // Over atlas, drawing through renderer (a reference is held); null when
    // the texture cannot be made.
    static GlyphCache* Create(const gfx::FontAtlas& atlas, Renderer& renderer);
    ~GlyphCache() override;

    // A display starts: a full cache is emptied.
    void BeginDisplay();
    // Lays text (UTF-16; decoding stops at its length, unpaired surrogates
    // and glyphs the atlas lacks give the replacement glyph, at most
    // kMaxFieldGlyphs) out in the box (stage units) and appends its
    // bitmaps in colour to out; false when memory runs out.
    bool AddText(std::u16string_view text, const TextStyle& style, float x, float y, float width, float height,
                 TextAlign align, bool wrap, uint32_t colour, KitArray<BitmapDesc>& out);
    // Sends the glyphs added since the last call to the texture (one
    // update); answers whether there were any.
    bool Flush();
    Texture* GetTexture() const { return m_texture.Get(); }
    // A field's font resolves nowhere: it draws with face 0; logged once
    // per name.
    void MissingFont(std::string_view name);

    // Tests: glyphs held, and how often a full cache was emptied.
    uint32_t GlyphCount() const { return m_slots.Count(); }
    uint32_t Refills() const { return m_refills; }

private:
    struct Slot {
        const void* entry;  // the atlas entry the glyph is of
        uint32_t glyph;
        uint16_t x, y, width, height;
    };
    struct Font {
        TextStyle style;
        gfx::BitmapFont* font;
    };
    class Placer;

    GlyphCache(const gfx::FontAtlas& atlas, Renderer& renderer) : m_atlas(atlas), m_renderer(&renderer) {}
    gfx::BitmapFont* FontFor(const TextStyle& style);
    // The slot of a glyph, packing it (and marking it new) when it is not
    // held; null when the cache is full.
    const Slot* SlotOf(const gfx::BitmapFont& font, uint32_t glyph);
    void Empty();

    const gfx::FontAtlas& m_atlas;
    Ref<Renderer> m_renderer;
    Ref<Texture> m_texture;
    Ref<Image> m_image;  // the texture's contents
    KitArray<Font> m_fonts;
    KitArray<Slot> m_slots;
    KitArray<TextureRect> m_pending;
    KitArray<KitString> m_missingFonts;
    uint32_t m_shelfX = 0, m_shelfY = 0, m_shelfHeight = 0;
    bool m_full = false;
    bool m_fullLogged = false;
    uint32_t m_refills = 0;
};

}  // namespace Yx::flashkit

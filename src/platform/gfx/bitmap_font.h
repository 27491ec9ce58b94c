// Fonts that measure and draw screen text from a glyph atlas
// (font_atlas.h): measuring runs on the CPU alone, with no device and no
// glyph page, so it gives the same pixels on every machine and may run on
// any thread while the device's owner draws.
//
// A font of a face, weight and pixel height draws with the atlas entry
// nearest at or below the height (the smallest above when there is none),
// scaled by height / baked height, with every metric rounded to whole
// pixels; its line height is the pixel height. Text is UTF-8: printable
// ASCII and U+00A0-U+00FF have glyphs, every other code point and every
// invalid sequence draws the replacement glyph, '\n' ends a line. No
// kerning.
//
// Layout (kText* format bits): lines stack from the rectangle's top, each
// from its left edge, unless centred (kTextCentre, kTextVCentre) or set
// against the right or bottom edge (kTextRight, kTextBottom); centring
// offsets are halved towards zero. kTextWordBreak breaks lines at spaces
// to fit the rectangle's width (spaces at a break are dropped; a word wider
// than the line breaks between characters; a width of 0 or less does not
// wrap). Glyphs are clipped to the rectangle unless kTextNoClip. With
// kTextCalcRect nothing is drawn and the rectangle's right and bottom move
// to fit the text: its bottom to top + the text's height, its right to left
// + the longest line (with word break: the longest line or the width,
// whichever is more). An empty text has no lines.
//
// Ownership: made by Create, owned by the caller; the atlas outlives the
// font. The glyph page (a managed A8 texture) is made on the batcher's
// device when the font first draws, and released by ReleaseDeviceObjects
// or the destructor, on that device's owner thread, before the device
// goes. Threading: MeasureText (and DrawText with kTextCalcRect and no
// batcher) from any thread at any time; DrawText on the device's owner.
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

class Device;
class FontAtlas;
struct FontAtlasEntry;
class SpriteBatch;

// Format bits of MeasureText and DrawText; left and top are the defaults.
inline constexpr uint32_t kTextLeft = 0x0;
inline constexpr uint32_t kTextTop = 0x0;
inline constexpr uint32_t kTextCentre = 0x1;
inline constexpr uint32_t kTextRight = 0x2;
inline constexpr uint32_t kTextVCentre = 0x4;
inline constexpr uint32_t kTextBottom = 0x8;
inline constexpr uint32_t kTextWordBreak = 0x10;
inline constexpr uint32_t kTextNoClip = 0x100;
inline constexpr uint32_t kTextCalcRect = 0x400;

// Heights a font accepts, in pixels.
inline constexpr int32_t kMaxFontHeight = 1024;

// Told each glyph of a laid-out text that has a box: the atlas entry's
// glyph index and the box in pixels of the layout (not clipped).
class GlyphVisitor {
public:
    virtual void Glyph(uint32_t atlasGlyph, int64_t x, int64_t y, int32_t width, int32_t height) = 0;

protected:
    ~GlyphVisitor() = default;
};

class BitmapFont {
public:
    // Null (logged) for a face the atlas lacks or refused, or a height
    // outside 1 to kMaxFontHeight. face: 0 or 1 (kFontFaceCount).
    static std::unique_ptr<BitmapFont> Create(const FontAtlas& atlas, uint32_t face, int32_t height, bool bold);
    ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
    // Counted under kMEMTAG_Graphics.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    uint32_t Face() const { return m_face; }
    bool IsBold() const { return m_bold; }
    int32_t Height() const { return m_height; }  // the line height
    int32_t Ascent() const { return m_ascent; }  // from a line's top to its baseline
    int32_t BakedHeight() const;                 // the atlas entry's height
    const FontAtlasEntry& Entry() const { return m_entry; }

    // The text's layout in rect with format | kTextCalcRect: rect grows to
    // the text. count: bytes of text, or -1 (any negative) for all of it up
    // to its terminator; decoding stops at count or a zero byte, whichever
    // comes first. Answers the text's height in pixels (0 for an empty
    // text), or -1 when text or rect is null.
    int32_t MeasureText(const char* text, int32_t count, Rect* rect, uint32_t format) const;

    // Lays the text out in rect and queues its glyphs in batch (between its
    // Begin and End) in colour argb (alpha, red, green, blue from the high
    // byte). With kTextCalcRect it measures instead, and batch may be null.
    // Answers the text's height in pixels, or -1 (text or rect null, no
    // batcher, the glyph page not made, a glyph refused).
    int32_t DrawText(SpriteBatch* batch, const char* text, int32_t count, Rect* rect, uint32_t format, uint32_t argb);

    // Lays text out in rect as DrawText does (format's alignment and word
    // break; no clipping) and hands each glyph with a box to visitor, with
    // no device. Answers the text's height in pixels, or -1 for a null
    // text.
    int32_t PlaceGlyphs(const char* text, int32_t count, const Rect& rect, uint32_t format,
                        GlyphVisitor& visitor) const;
    // The baked coverage of an atlas glyph of this font's entry: width x
    // height bytes, rows pitch bytes apart, in the atlas in memory (at the
    // baked height: a box of PlaceGlyphs is this scaled). False for an
    // index past the entry's glyphs.
    bool GlyphCoverage(uint32_t atlasGlyph, const uint8_t*& rows, uint32_t& pitch, uint32_t& width,
                       uint32_t& height) const;

    // Releases the glyph page; the next draw makes it again.
    void ReleaseDeviceObjects();

private:
    // One glyph scaled to the font's height.
    struct Glyph {
        int32_t advance;
        int32_t left;
        int32_t top;
        int32_t width;
        int32_t height;
        float u0;
        float v0;
        float u1;
        float v1;
    };
    struct TextSpan {
        const char* text;
        const char* end;
    };
    // What a layout pass found: the lines and the widest one (64-bit: a
    // long enough text is wider than 2^31 pixels).
    struct TextExtent {
        int64_t lines = 0;
        int64_t widest = 0;
    };
    class LineSink;

    BitmapFont(const FontAtlasEntry& entry, uint32_t face, int32_t height, bool bold);
    const Glyph& GlyphOf(uint32_t codePoint) const;
    static TextSpan SpanOf(const char* text, int32_t count);
    // Breaks the span into lines (wrapping at wrapWidth when above 0) and
    // hands each to sink, when given; answers the count and widest line.
    TextExtent Layout(TextSpan span, int64_t wrapWidth, LineSink* sink) const;
    int32_t Measure(TextSpan span, Rect& rect, uint32_t format) const;
    Texture* PageFor(Device& device);

    const FontAtlasEntry& m_entry;
    uint32_t m_face;
    bool m_bold;
    int32_t m_height;
    int32_t m_ascent;
    Array<Glyph> m_glyphs;
    Texture* m_page = nullptr;
    const void* m_pageDevice = nullptr;
};

}  // namespace Yx::gfx

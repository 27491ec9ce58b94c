// Glyph atlases: the baked form of the fonts that screen text draws with.
// A build tool (tools/font_bake) rasterises each face, weight and pixel
// height once; the engine only reads the result, so text measures the same
// on every machine and never needs a font library at run time.
//
// File layout, little-endian:
//   "YXFA", u32 version (1), u32 entry count, then each entry:
//     u8 face, u8 bold (0 or 1), u16 pixel height, i16 ascent, i16 line height,
//     u16 glyph count, u16 page width, u16 page height,
//     per glyph: u32 code point, i16 advance, i16 left, i16 top, i16 width,
//                i16 height, u16 x, u16 y,
//     then page width x page height coverage bytes, rows from the top.
// A face's pixel height is its line height: text of a 16-pixel font takes
// 16 pixels per line.
//
// Ownership: an atlas owns its entries; fonts made from it keep pointers
// into it, so it outlives them and is not read again while they live. Threading: read-only once read, so any
// thread may use it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"

namespace Yx::gfx {

inline constexpr uint32_t kFontAtlasVersion = 1;
// Faces by the index callers pass: 0 the proportional face, 1 the
// monospaced one.
inline constexpr uint32_t kFontFaceCount = 2;
// Limits a reader accepts.
inline constexpr uint32_t kMaxAtlasEntries = 256;
inline constexpr uint32_t kMaxAtlasGlyphs = 4096;
inline constexpr uint32_t kMaxAtlasPageSide = 4096;
inline constexpr uint32_t kMaxAtlasPixelHeight = 1024;
// The glyph drawn for any code point an entry lacks; every entry has one.
inline constexpr uint32_t kAtlasReplacement = 0xFFFD;

// One glyph of one entry, in pixels of the entry's height.
struct AtlasGlyph {
    uint32_t codePoint = 0;
    int16_t advance = 0;  // from this glyph's pen position to the next one's, >= 0
    int16_t left = 0;     // from the pen to the box's left edge
    int16_t top = 0;      // from the line's top to the box's top edge
    int16_t width = 0;    // the box, >= 0
    int16_t height = 0;
    uint16_t x = 0;  // the box's place on the page
    uint16_t y = 0;
};

// One face at one weight and pixel height.
struct FontAtlasEntry {
    uint8_t face = 0;
    bool bold = false;
    uint16_t pixelHeight = 0;
    int16_t ascent = 0;  // from the line's top to the baseline
    int16_t lineHeight = 0;
    uint16_t pageWidth = 0;
    uint16_t pageHeight = 0;
    Array<AtlasGlyph> glyphs;
    Array<uint8_t> page;  // coverage, pageWidth x pageHeight, rows from the top

    // Filled by the reader: the glyph index of each code point below 256
    // (-1 where there is none), and the replacement glyph's.
    int16_t byteGlyph[256] = {};
    uint16_t replacement = 0;

    // The index of the glyph that draws codePoint.
    uint32_t GlyphIndex(uint32_t codePoint) const {
        if (codePoint < 256 && byteGlyph[codePoint] >= 0)
            return static_cast<uint32_t>(byteGlyph[codePoint]);
        return replacement;
    }
};

class FontAtlas {
public:
    FontAtlas() = default;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Reads an atlas file, replacing what the atlas held. The header and
    // every count are checked against the bytes, and a malformed file is
    // refused whole (null answered: the reason). An entry whose values do
    // not hold (a glyph outside its page, a negative size or advance, an
    // ascent outside its line, no replacement glyph, a second entry of one
    // size) refuses its face: the face's entries are dropped, logged.
    const char* Read(const uint8_t* bytes, size_t size);

    uint32_t EntryCount() const { return m_entries.Count(); }
    const FontAtlasEntry& Entry(uint32_t index) const { return m_entries[index]; }
    bool HasFace(uint32_t face) const;

    // The entry a font of face, weight and pixel height draws with: the
    // baked height nearest at or below height, or the smallest above when
    // there is none; null when the face has no entry of that weight.
    const FontAtlasEntry* Find(uint32_t face, bool bold, int32_t height) const;

private:
    Array<FontAtlasEntry> m_entries;
};

// Writes count entries (glyphs and pages as given; the lookup is not
// written) as an atlas file, replacing out.
void WriteFontAtlas(const FontAtlasEntry* entries, uint32_t count, Array<uint8_t>& out);

}  // namespace Yx::gfx

/*
 * Reads and writes glyph atlases through one set of serialise functions that work in both
 * directions, so the two layouts cannot drift apart. Reading has two stages: the whole file is
 * first parsed into a local array, where a fault refuses the file, then each entry's values are
 * checked, where a fault refuses only its face. The entries that remain are moved into the atlas,
 * where Find picks one by face, weight and height.
 */
#include "platform/gfx/font_atlas.h"

#include <cstring>

#include "core/stream.h"
#include "core/trace.h"

namespace Yx::gfx {
namespace {

constexpr char kAtlasMagic[4] = {'Y', 'X', 'F', 'A'};
// A glyph as stored: 4 bytes of code point, five 16-bit metrics and two 16-bit page coordinates, 4
// + 10 + 4 = 18. SerializeGlyph must agree with it, since SerializeEntry sizes its check by it.
constexpr uint32_t kGlyphRecordBytes = 18;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// The stream carries the bit pattern as unsigned: -1 is written as 0xFFFF and read back as -1.
// When writing, value is assigned what it already held.
bool SerializeI16(Stream& stream, int16_t& value) {
    auto bits = static_cast<uint16_t>(value);
    const bool ok = stream.SerializeU16(bits);
    value = static_cast<int16_t>(bits);
    return ok;
}

bool SerializeGlyph(Stream& s, AtlasGlyph& g) {
    return s.SerializeU32(g.codePoint) && SerializeI16(s, g.advance) && SerializeI16(s, g.left) &&
           SerializeI16(s, g.top) && SerializeI16(s, g.width) && SerializeI16(s, g.height) && s.SerializeU16(g.x) &&
           s.SerializeU16(g.y);
}

// One entry, either way. Reading checks each count against the bytes left
// before it allocates; false on a short or malformed record.
bool SerializeEntry(Stream& s, FontAtlasEntry& e) {
    // When writing, these locals carry the entry's values out; when reading, they are overwritten
    // and go into the entry only after the checks below.
    auto bold = static_cast<uint8_t>(e.bold ? 1 : 0);
    auto glyphCount = static_cast<uint16_t>(e.glyphs.Count());
    if (!(s.SerializeU8(e.face) && s.SerializeU8(bold) && s.SerializeU16(e.pixelHeight) && SerializeI16(s, e.ascent) &&
          SerializeI16(s, e.lineHeight) && s.SerializeU16(glyphCount) && s.SerializeU16(e.pageWidth) &&
          s.SerializeU16(e.pageHeight)))
        return false;
    if (!s.IsWriting()) {
        if (bold > 1 || glyphCount > kMaxAtlasGlyphs || e.pageWidth > kMaxAtlasPageSide ||
            e.pageHeight > kMaxAtlasPageSide)
            return false;
        // For example, 10 glyphs on a 64 x 32 page need 180 + 2048 = 2228 bytes still unread. The
        // side limits above keep pageBytes at 16777216 or less, so the narrowing to 32 bits below
        // loses nothing.
        const uint64_t pageBytes = uint64_t(e.pageWidth) * e.pageHeight;
        if (uint64_t(glyphCount) * kGlyphRecordBytes + pageBytes > s.BytesLeft())
            return false;
        e.bold = bold != 0;
        if (!e.glyphs.TryResize(glyphCount) || !e.page.TryResize(static_cast<uint32_t>(pageBytes)))
            return false;
    }
    for (AtlasGlyph& glyph : e.glyphs)
        if (!SerializeGlyph(s, glyph))
            return false;
    return e.page.IsEmpty() || s.Serialize(e.page.Data(), e.page.Count());
}

// Null when the entry's values hold, else what is wrong. Fills the lookup.
const char* CheckEntry(FontAtlasEntry& e) {
    if (e.pixelHeight == 0 || e.pixelHeight > kMaxAtlasPixelHeight || e.lineHeight <= 0)
        return "a height of 0 or beyond the limit";
    if (e.ascent < 0 || e.ascent > e.lineHeight)
        return "an ascent outside its line";
    if (e.pageWidth == 0 || e.pageHeight == 0)
        return "an empty page";
    // Bytes of 0xFF make each int16_t -1, the mark GlyphIndex takes for "no glyph".
    std::memset(e.byteGlyph, 0xFF, sizeof e.byteGlyph);
    bool hasReplacement = false;
    for (uint32_t i = 0; i < e.glyphs.Count(); ++i) {
        const AtlasGlyph& g = e.glyphs[i];
        if (g.codePoint > kMaxCodePoint)
            return "a code point beyond U+10FFFF";
        if (g.advance < 0 || g.width < 0 || g.height < 0)
            return "a negative advance or size";
        // The signs were checked just above, so the casts keep the values, and 32-bit sums cannot
        // wrap. On a page 256 wide, a glyph at x 250 may be 6 wide but not 7.
        if (uint32_t(g.x) + uint32_t(g.width) > e.pageWidth || uint32_t(g.y) + uint32_t(g.height) > e.pageHeight)
            return "a glyph outside its page";
        // The first glyph of a repeated code point wins, as it does for the replacement below. The
        // index fits an int16_t because SerializeEntry allows at most kMaxAtlasGlyphs.
        if (g.codePoint < 256 && e.byteGlyph[g.codePoint] < 0)
            e.byteGlyph[g.codePoint] = static_cast<int16_t>(i);
        if (g.codePoint == kAtlasReplacement && !hasReplacement) {
            e.replacement = static_cast<uint16_t>(i);
            hasReplacement = true;
        }
    }
    return hasReplacement ? nullptr : "no replacement glyph";
}

}  // namespace

// The old entries go before anything is checked, so a refused file leaves the atlas empty. Null
// means the file was well formed, even when every face in it was refused.
const char* FontAtlas::Read(const uint8_t* bytes, size_t size) {
    m_entries.Clear();
    m_entries.SetTag(kMEMTAG_Graphics);
    MemReader reader(bytes, size);
    char magic[4] = {};
    uint32_t version = 0;
    uint32_t count = 0;
    if (!reader.Serialize(magic, sizeof magic) || std::memcmp(magic, kAtlasMagic, sizeof magic) != 0)
        return "not a glyph atlas";
    if (!reader.SerializeU32(version) || version != kFontAtlasVersion)
        return "an unknown atlas version";
    // The fixed part of an entry: two single bytes and six 16-bit fields, 2 + 12 = 14. A count
    // whose headers alone would outrun the data is refused before the array is allocated.
    constexpr uint32_t kEntryHeaderBytes = 14;
    if (!reader.SerializeU32(count) || count > kMaxAtlasEntries ||
        uint64_t(count) * kEntryHeaderBytes > reader.BytesLeft())
        return "an entry count beyond the data or the limit";
    Array<FontAtlasEntry> entries(kMEMTAG_Graphics);
    if (!entries.TryResize(count))
        return "no memory for the entries";
    for (FontAtlasEntry& entry : entries) {
        entry.glyphs.SetTag(kMEMTAG_Graphics);
        entry.page.SetTag(kMEMTAG_Graphics);
        if (!SerializeEntry(reader, entry))
            return "an entry cut short or beyond the limits";
    }

    // Values: a bad entry refuses its face.
    bool refused[kFontFaceCount] = {};
    for (uint32_t i = 0; i < count; ++i) {
        FontAtlasEntry& e = entries[i];
        const char* problem = e.face < kFontFaceCount ? CheckEntry(e) : "a face index beyond the table";
        // Only earlier entries are compared, so the later one of a pair is reported. Either way
        // the whole face goes, in both weights.
        for (uint32_t j = 0; j < i && problem == nullptr; ++j)
            if (entries[j].face == e.face && entries[j].bold == e.bold && entries[j].pixelHeight == e.pixelHeight)
                problem = "a second entry of one size";
        if (problem != nullptr) {
            Trace::Printf(TT_Render, TL_Error, "gfx: glyph atlas: face %u, %u pixels%s refused: %s", e.face,
                          e.pixelHeight, e.bold ? " bold" : "", problem);
            if (e.face < kFontFaceCount)
                refused[e.face] = true;
        }
    }
    // A separate pass, because a face's last entry can refuse it after its earlier ones passed.
    for (FontAtlasEntry& e : entries)
        if (e.face < kFontFaceCount && !refused[e.face])
            m_entries.PushBack(static_cast<FontAtlasEntry&&>(e));
    return nullptr;
}

bool FontAtlas::HasFace(uint32_t face) const {
    for (const FontAtlasEntry& e : m_entries)
        if (e.face == face)
            return true;
    return false;
}

const FontAtlasEntry* FontAtlas::Find(uint32_t face, bool bold, int32_t height) const {
    const FontAtlasEntry* below = nullptr;
    const FontAtlasEntry* above = nullptr;
    for (const FontAtlasEntry& e : m_entries) {
        if (e.face != face || e.bold != bold)
            continue;
        // With heights 12, 16 and 24 baked, a request for 20 finds 16, and one for 8 finds 12
        // through the branch below.
        if (e.pixelHeight <= height) {
            if (below == nullptr || e.pixelHeight > below->pixelHeight)
                below = &e;
        } else if (above == nullptr || e.pixelHeight < above->pixelHeight) {
            above = &e;
        }
    }
    return below != nullptr ? below : above;
}

// No limits are checked here. Each page must hold exactly pageWidth x pageHeight bytes: the header
// gives the sides but the body is written by the array's count, and a reader finds the next entry
// from the sides.
void WriteFontAtlas(const FontAtlasEntry* entries, uint32_t count, Array<uint8_t>& out) {
    ArrayWriter writer;
    // The serialise calls also read, so they take modifiable values; the constants are copied for
    // them.
    char magic[4] = {kAtlasMagic[0], kAtlasMagic[1], kAtlasMagic[2], kAtlasMagic[3]};
    uint32_t version = kFontAtlasVersion;
    writer.Serialize(magic, sizeof magic);
    writer.SerializeU32(version);
    writer.SerializeU32(count);
    for (uint32_t i = 0; i < count; ++i)
        SerializeEntry(writer, const_cast<FontAtlasEntry&>(entries[i]));  // writing leaves it as it was
    out = static_cast<Array<uint8_t>&&>(writer.Bytes());
}

}  // namespace Yx::gfx

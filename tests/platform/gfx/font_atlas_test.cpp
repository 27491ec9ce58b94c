/*
 * Checks how a FontAtlas is read from bytes and how it answers lookups. Entries built in memory go
 * through WriteFontAtlas, are damaged either as bytes or before writing, and are handed to Read.
 * Damage to the file's structure makes Read return a reason and leaves no entries. Bad values
 * inside a well-formed entry let Read succeed, but drop that entry's whole face and put the reason
 * in the trace.
 */
#include "platform/gfx/font_atlas.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/gfx/text_test_support.h"
#include "support/test_support.h"

namespace Yx::gfx {
namespace {

// A small entry: 'A' and the replacement glyph on a 4 x 4 page.
FontAtlasEntry TinyEntry(uint8_t face, uint16_t height) {
    // The weight is left at its default, so two entries of one face and height collide. The height
    // must be at least 2 to keep the ascent from going negative.
    FontAtlasEntry e;
    e.face = face;
    e.pixelHeight = height;
    e.lineHeight = static_cast<int16_t>(height);
    e.ascent = static_cast<int16_t>(height - 2);
    e.pageWidth = 4;
    e.pageHeight = 4;
    // One byte per texel, 4 x 4. The two 2 x 2 glyphs sit in opposite corners, at (0, 0) and (2,
    // 2).
    e.page.Resize(16);
    e.glyphs.PushBack({'A', 3, 0, 1, 2, 2, 0, 0});
    e.glyphs.PushBack({kAtlasReplacement, 3, 0, 1, 2, 2, 2, 2});
    return e;
}

// The writer stores bad values as they are, which lets the tests below bring them to Read.
Array<uint8_t> AtlasBytes(const FontAtlasEntry* entries, uint32_t count) {
    Array<uint8_t> bytes;
    WriteFontAtlas(entries, count, bytes);
    return bytes;
}

TEST(FontAtlas, TheBakedAtlasHoldsBothFacesInBothWeightsAtEverySize) {
    const FontAtlas& atlas = test::BakedAtlas();
    // Two faces in two weights make 4 combinations, so 32 entries are 8 sizes of each.
    EXPECT_EQ(atlas.EntryCount(), 32u);
    for (uint32_t i = 0; i < atlas.EntryCount(); ++i) {
        const FontAtlasEntry& e = atlas.Entry(i);
        EXPECT_EQ(e.lineHeight, e.pixelHeight);
        EXPECT_EQ(e.glyphs.Count(), 192u);  // 95 + 96 + the replacement
        EXPECT_NE(e.GlyphIndex('A'), e.GlyphIndex(0x263A));
        EXPECT_EQ(e.GlyphIndex(0x263A), e.GlyphIndex('\t'));  // both the replacement
    }
    // A height that was not baked still finds an entry: 18 gives 16, 9 gives 10 and 1000 gives 48.
    // Only an unknown face gives null.
    EXPECT_EQ(atlas.Find(0, false, 18)->pixelHeight, 16);
    EXPECT_EQ(atlas.Find(1, true, 9)->pixelHeight, 10);
    EXPECT_EQ(atlas.Find(1, true, 48)->pixelHeight, 48);
    EXPECT_EQ(atlas.Find(0, false, 1000)->pixelHeight, 48);
    EXPECT_EQ(atlas.Find(2, false, 16), nullptr);
}

TEST(FontAtlas, AMalformedFileIsRefusedWhole) {
    const FontAtlasEntry entries[] = {TinyEntry(0, 12), TinyEntry(1, 12)};
    const Array<uint8_t> good = AtlasBytes(entries, 2);
    struct Case {
        const char* name;
        std::function<void(Array<uint8_t>&)> spoil;
        const char* reason;
    };
    // The header takes 12 bytes, with the version at byte 4 and the entry count at byte 8, low
    // byte first. Setting byte 9 to 1 turns the count of 2 into 258. Offsets of 12 and up fall in
    // the first entry.
    const Case cases[] = {
        {"a wrong magic", [](Array<uint8_t>& b) { b[0] = 'Z'; }, "not a glyph atlas"},
        {"another version", [](Array<uint8_t>& b) { b[4] = 2; }, "an unknown atlas version"},
        {"an entry count beyond the data", [](Array<uint8_t>& b) { b[8] = 10; },
         "an entry count beyond the data or the limit"},
        {"an entry count beyond the limit", [](Array<uint8_t>& b) { b[9] = 1; },
         "an entry count beyond the data or the limit"},
        {"a cut page", [](Array<uint8_t>& b) { b.Resize(b.Count() - 1); }, "an entry cut short or beyond the limits"},
        {"a glyph count beyond the data", [](Array<uint8_t>& b) { b[12 + 8] = 200; },
         "an entry cut short or beyond the limits"},
        {"a page beyond the limit", [](Array<uint8_t>& b) { b[12 + 11] = 0x80; },
         "an entry cut short or beyond the limits"},
        {"empty", [](Array<uint8_t>& b) { b.Clear(); }, "not a glyph atlas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils its own copy, because good must still read correctly after the loop.
        Array<uint8_t> bytes = good;
        c.spoil(bytes);
        FontAtlas atlas;
        const char* reason = atlas.Read(bytes.Data(), bytes.Count());
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
        // The cut page belongs to the second entry, so this also shows that a sound first entry is
        // not kept.
        EXPECT_EQ(atlas.EntryCount(), 0u);
    }
    FontAtlas atlas;
    EXPECT_EQ(atlas.Read(good.Data(), good.Count()), nullptr);
    EXPECT_EQ(atlas.EntryCount(), 2u);
}

TEST(FontAtlas, AnEntryWhoseValuesDoNotHoldRefusesItsFace) {
    struct Case {
        const char* name;
        std::function<void(FontAtlasEntry&)> spoil;
        const char* reason;
    };
    // Each case breaks one value of an otherwise sound entry. With x = 3 and a width of 2 the
    // glyph ends at 5, past the page width of 4.
    const Case cases[] = {
        {"a glyph outside its page", [](FontAtlasEntry& e) { e.glyphs[0].x = 3; }, "a glyph outside its page"},
        {"a negative width", [](FontAtlasEntry& e) { e.glyphs[1].width = -1; }, "a negative advance or size"},
        {"a negative advance", [](FontAtlasEntry& e) { e.glyphs[0].advance = -3; }, "a negative advance or size"},
        {"no replacement glyph", [](FontAtlasEntry& e) { e.glyphs[1].codePoint = 'B'; }, "no replacement glyph"},
        {"an ascent below the line", [](FontAtlasEntry& e) { e.ascent = 40; }, "an ascent outside its line"},
        {"a height of 0", [](FontAtlasEntry& e) { e.pixelHeight = 0; }, "a height of 0 or beyond the limit"},
        {"a code point beyond Unicode", [](FontAtlasEntry& e) { e.glyphs[0].codePoint = 0x110000; },
         "a code point beyond U+10FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontAtlasEntry entries[] = {TinyEntry(0, 12), TinyEntry(1, 12), TinyEntry(1, 16)};
        // The spoiled entry is face 1 at height 16. Face 1 at 12 and face 0 stay sound, which
        // shows how far the refusal reaches.
        c.spoil(entries[2]);
        const Array<uint8_t> bytes = AtlasBytes(entries, 3);
        FontAtlas atlas;
        Yx::test::TraceCapture trace;
        // Null here means the file was accepted; the capture, which must exist before Read runs,
        // is what receives the reason.
        EXPECT_EQ(atlas.Read(bytes.Data(), bytes.Count()), nullptr);
        EXPECT_TRUE(atlas.HasFace(0));
        EXPECT_FALSE(atlas.HasFace(1));  // its good entry goes with the bad one
        EXPECT_EQ(atlas.Find(1, false, 12), nullptr);
        EXPECT_TRUE(trace.Contains(c.reason));
    }
    // Two entries of one size.
    const FontAtlasEntry twice[] = {TinyEntry(0, 12), TinyEntry(0, 12), TinyEntry(1, 12)};
    const Array<uint8_t> bytes = AtlasBytes(twice, 3);
    FontAtlas atlas;
    Yx::test::TraceCapture trace;
    EXPECT_EQ(atlas.Read(bytes.Data(), bytes.Count()), nullptr);
    EXPECT_FALSE(atlas.HasFace(0));
    EXPECT_TRUE(atlas.HasFace(1));
    EXPECT_TRUE(trace.Contains("a second entry of one size"));
}

}  // namespace
}  // namespace Yx::gfx

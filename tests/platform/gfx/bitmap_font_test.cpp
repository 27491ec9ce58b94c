/*
 * Checks a bitmap font's choice of baked size, its measuring, and the quads it draws. Measuring
 * tests compare rectangles with sums of the glyph advances listed below, and need no device.
 * Drawing tests go through TextScene, which draws into a new batch and reads the quads back from
 * the vertex stream. Glyph positions are compared after taking off each glyph's bearing, so what
 * is tested is the pen position and not the shape of a letter.
 */
#include "platform/gfx/bitmap_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/sprite_batch.h"
#include "platform/gfx/text_test_support.h"

namespace Yx::gfx {
namespace {

// Advances of face 0 at 16 pixels, from the font's design units (2384 to
// the line): H 10, e 8, l 4, o 8, W 14, r 6, d 9, ! 6, space 4, t 5, h 9,
// q 9, u 9, i 4, c 8, k 8, b 9, w 11, n 9, f 5, x 8, a 8, the replacement 14.
std::unique_ptr<BitmapFont> Font(uint32_t face = 0, int32_t height = 16, bool bold = false) {
    auto font = BitmapFont::Create(test::BakedAtlas(), face, height, bold);
    EXPECT_NE(font, nullptr);
    return font;
}

// A font is drawn from a baked size and scaled to the height asked for. Baked is the size chosen:
// the largest not above the height or, when there is none, the smallest above it.
TEST(BitmapFont, TakesTheBakedSizeAtOrBelowItsHeightAndScalesIt) {
    struct Row {
        uint32_t face;
        int32_t height;
        bool bold;
        int32_t baked;
        int32_t ascent;
    };
    // The ascent is scaled from the baked size's whole-pixel ascent, not from the design units. At
    // height 100 the baked 48 has 1901 * 48 / 2384 = 38.3, kept as 38, and 38 * 100 / 48 = 79.2
    // gives 79; straight from the units it would be 79.7 and round to 80.
    const Row rows[] = {
        {0, 16, false, 16, 13},  // 1901 of 2384 units above the baseline
        {0, 18, false, 16, 15},  // 13 x 18 / 16 = 14.6
        {0, 8, false, 10, 6},    // none below: the smallest above
        {0, 100, false, 48, 79}, {1, 24, true, 24, 19},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.height);
        const auto font = Font(row.face, row.height, row.bold);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->BakedHeight(), row.baked);
        EXPECT_EQ(font->Height(), row.height);
        EXPECT_EQ(font->Ascent(), row.ascent);
    }
    Yx::test::TraceCapture quiet;
    // A face the atlas lacks, a height of 0 and a height one above the limit each give no font.
    EXPECT_EQ(BitmapFont::Create(test::BakedAtlas(), 2, 16, false), nullptr);
    EXPECT_EQ(BitmapFont::Create(test::BakedAtlas(), 0, 0, false), nullptr);
    EXPECT_EQ(BitmapFont::Create(test::BakedAtlas(), 0, kMaxFontHeight + 1, false), nullptr);
}

TEST(BitmapFont, MeasuresTextToTheRectanglesOfTheTable) {
    const auto font = Font();
    // One text with its format and the rectangle's expected far corner. The rectangle starts with
    // no height, so bottom comes from the line count alone: 20 plus 16 for each line.
    struct Row {
        const char* name;
        const char* text;
        int32_t count;
        uint32_t format;
        int32_t width;  // of the rectangle given, which starts at (10, 20)
        int32_t right;
        int32_t bottom;
    };
    // Without word break, right is 10 plus the widest line: "World!" is 14 + 8 + 6 + 4 + 9 + 6 =
    // 47, giving 57. With word break in a nonzero width, right stays at the given edge. In a width
    // of 40 the fox text takes four lines: "the", "quick" (38), "brow" and "n fox", as "brown"
    // needs 43 and is split. Each undecodable piece counts as one replacement of 14: C0 AF makes
    // two, 28 wide, but the cut-off E2 82 makes one.
    const Row rows[] = {
        {"one line", "Hello", -1, 0, 0, 44, 36},
        {"a newline", "Hello\nWorld!", -1, 0, 0, 57, 52},
        {"a newline at the end", "Hi\n", -1, 0, 0, 24, 52},
        {"empty text", "", -1, 0, 50, 10, 20},
        {"a count", "Hello", 3, 0, 0, 32, 36},
        {"a count past the terminator", "Hello", 40, 0, 0, 44, 36},
        {"alignment does not move the rectangle", "Hello", -1, kTextCentre | kTextVCentre | kTextRight | kTextBottom, 0,
         44, 36},
        {"word break at spaces", "the quick brown fox", -1, kTextWordBreak, 70, 80, 52},
        {"word break, a word wider than the line", "the quick brown fox", -1, kTextWordBreak, 40, 50, 84},
        {"word break inside one long word", "Supercalifragilistic", -1, kTextWordBreak, 40, 50, 84},
        {"word break keeps the width", "Hi\nW", -1, kTextWordBreak | kTextCentre, 100, 110, 52},
        {"word break in no width does not wrap", "the quick", -1, kTextWordBreak, 0, 74, 36},
        {"spaces at a break are dropped", "the      quick", -1, kTextWordBreak, 40, 50, 52},
        {"a stray byte",
         "a\xFF"
         "b",
         -1, 0, 0, 41, 36},
        {"an invalid lead and a stray continuation", "\xC0\xAF", -1, 0, 0, 38, 36},
        {"a cut-off sequence", "a\xE2\x82", -1, 0, 0, 32, 36},
        {"a sequence cut by the count", "\xC3\xA9", 1, 0, 0, 24, 36},
        {"a whole sequence", "\xC3\xA9", -1, 0, 0, 18, 36},
        {"a control character", "\t", -1, 0, 0, 24, 36},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rect rect = {10, 20, 10 + row.width, 20};
        const int32_t height = font->MeasureText(row.text, row.count, &rect, row.format);
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 20);
        EXPECT_EQ(rect.right, row.right);
        EXPECT_EQ(rect.bottom, row.bottom);
        EXPECT_EQ(height, row.bottom - 20);
        // Drawing with kTextCalcRect measures the same, with no batcher.
        Rect drawn = {10, 20, 10 + row.width, 20};
        EXPECT_EQ(font->DrawText(nullptr, row.text, row.count, &drawn, row.format | kTextCalcRect, 0), height);
        EXPECT_EQ(drawn.right, rect.right);
    }
    Rect rect;
    // A null text or a null rectangle is answered with -1, which cannot be taken for a height.
    EXPECT_EQ(font->MeasureText(nullptr, -1, &rect, 0), -1);
    EXPECT_EQ(font->MeasureText("Hi", -1, nullptr, 0), -1);
}

TEST(BitmapFont, BoldTheSecondFaceAndOtherHeightsMeasureApart) {
    // The rectangle starts at the origin, so its right edge is the width of the text.
    const auto measure = [](const BitmapFont& font, const char* text) {
        Rect rect;
        font.MeasureText(text, -1, &rect, 0);
        return rect.right;
    };
    const auto regular = Font();
    const auto bold = Font(0, 16, true);
    const auto mono = Font(1, 16, false);
    const auto larger = Font(0, 18, false);
    EXPECT_EQ(measure(*regular, "Hello"), 34);
    EXPECT_EQ(measure(*bold, "Hello"), 40);
    EXPECT_EQ(measure(*regular, "iW"), 18);
    EXPECT_EQ(measure(*mono, "iW"), 16);       // every glyph 8 wide
    // Scaling the sum instead would give 34 * 18 / 16 = 38.25, so 38. The l shows the difference:
    // 4 * 18 / 16 = 4.5 rounds up to 5, twice.
    EXPECT_EQ(measure(*larger, "Hello"), 39);  // 11 + 9 + 5 + 5 + 9: each advance scaled, then rounded
    Rect rect;
    // Two lines of the requested height 18, not of the baked 16.
    EXPECT_EQ(larger->MeasureText("a\nb", -1, &rect, 0), 36);
}

// A device, a batcher and a font that draws on it.
struct TextScene {
    // The scene stays open for the whole life of the object, so Draw may be called many times
    // within it.
    TextScene() { device->BeginScene(); }
    ~TextScene() {
        // Font and batch are reset by hand because members are destroyed after this body, which
        // would be too late for the leak check on the device.
        font.reset();
        batch.reset();
        device->EndScene();
        test::DestroyExpectingNoLeaks(device);
    }

    // Draws text in rect with format and answers the quads the batch wrote
    // (a new batcher each time, so they start its vertex buffer).
    std::vector<test::QuadSeen> Draw(const char* text, Rect rect, uint32_t format, int32_t* height = nullptr) {
        batch = SpriteBatch::Create(*device);
        batch->Begin(kSpriteAlphaBlend | kSpriteSortTexture);
        // The growth of the pending count across DrawText is the number of quads drawn, and tells
        // how many to read back from the start of the stream.
        const uint32_t before = batch->PendingCount();
        const int32_t drawn = font->DrawText(batch.get(), text, -1, &rect, format, 0xFF102030);
        const uint32_t quads = batch->PendingCount() - before;
        if (height != nullptr)
            *height = drawn;
        EXPECT_EQ(batch->End(), Result::kOk);
        // Text that drew nothing gives an empty list and the stream is not read.
        return quads == 0 ? std::vector<test::QuadSeen>() : test::QuadsInStream(*device, 0, quads);
    }

    std::unique_ptr<ValidatingDevice> device = test::MakeDevice(128, 64);
    std::unique_ptr<SpriteBatch> batch;
    std::unique_ptr<BitmapFont> font = Font();
};

// The glyph of codePoint in the entry face 0 at 16 pixels draws with.
const AtlasGlyph& AtlasGlyphOf(uint32_t codePoint) {
    // Looks the glyph up in the same baked entry the scene's font uses, since 16 is itself a baked
    // height. The entry is used unchecked, so the face, weight and height here must be ones the
    // atlas holds.
    const FontAtlasEntry* entry = test::BakedAtlas().Find(0, false, 16);
    return entry->glyphs[entry->GlyphIndex(codePoint)];
}

TEST(BitmapFont, DrawsEachLineWhereTheFormatPutsIt) {
    struct Row {
        const char* name;
        uint32_t format;
        int32_t pens[4];  // x and top of the lines "Hello" (34 wide) and "Hi" (14 wide)
    };
    const Row rows[] = {
        {"left and top", 0, {0, 0, 0, 16}},      {"centre", kTextCentre, {33, 0, 43, 16}},
        {"right", kTextRight, {66, 0, 86, 16}},  {"vertical centre", kTextVCentre, {0, 9, 0, 25}},
        {"bottom", kTextBottom, {0, 18, 0, 34}}, {"centre both ways", kTextCentre | kTextVCentre, {33, 9, 43, 25}},
    };
    TextScene scene;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int32_t height = 0;
        const std::vector<test::QuadSeen> quads = scene.Draw("Hello\nHi", {0, 0, 100, 50}, row.format, &height);
        EXPECT_EQ(height, 32);
        // Five letters and two, in text order, so quad 5 is the H of the second line.
        ASSERT_EQ(quads.size(), 7u);
        // The pen of a line's first glyph is its box's corner less the
        // glyph's bearing.
        EXPECT_EQ(quads[0].left - AtlasGlyphOf('H').left, row.pens[0]);
        EXPECT_EQ(quads[0].top - AtlasGlyphOf('H').top, row.pens[1]);
        EXPECT_EQ(quads[5].left - AtlasGlyphOf('H').left, row.pens[2]);
        EXPECT_EQ(quads[5].top - AtlasGlyphOf('H').top, row.pens[3]);
        // The second pen lies one advance further on, the 10 of H.
        EXPECT_EQ(quads[1].left - AtlasGlyphOf('e').left, row.pens[0] + 10);
        EXPECT_EQ(quads[0].argb, 0xFF102030u);
    }
    // Word break draws the lines it measures.
    const std::vector<test::QuadSeen> wrapped = scene.Draw("the quick brown fox", {0, 0, 70, 64}, kTextWordBreak);
    ASSERT_EQ(wrapped.size(), 16u);  // no quad for spaces
    // "the" and "quick" take quads 0 to 7, so quad 8 is the b that opens the second line. It
    // starts at 0: the space at the break takes no room.
    EXPECT_EQ(wrapped[8].top - AtlasGlyphOf('b').top, 16);
    EXPECT_EQ(wrapped[8].left - AtlasGlyphOf('b').left, 0);
}

TEST(BitmapFont, ClipsGlyphsToTheRectangleUnlessAskedNotTo) {
    TextScene scene;
    // The pens of "Hello" stand at 0, 10, 18, 22 and 26, so an edge at 20 falls within the word
    // and the later letters lie outside.
    const std::vector<test::QuadSeen> clipped = scene.Draw("Hello", {0, 0, 20, 16}, 0);
    const std::vector<test::QuadSeen> whole = scene.Draw("Hello", {0, 0, 20, 16}, kTextNoClip);
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_GT(whole.back().right, 20.0f);
    ASSERT_FALSE(clipped.empty());
    ASSERT_LT(clipped.size(), whole.size());
    for (const test::QuadSeen& quad : clipped) {
        EXPECT_LE(quad.right, 20.0f);
        EXPECT_GE(quad.left, 0.0f);
    }
    // A glyph cut by the edge shows the part of its texels that lies inside.
    const size_t cut = clipped.size() - 1;
    const test::QuadSeen& w = whole[cut];
    const test::QuadSeen& c = clipped[cut];
    ASSERT_GT(w.right, 20.0f);
    EXPECT_EQ(c.right, 20.0f);
    // The texture coordinate is cut in the same ratio as the box, which keeps the texels at their
    // size. A box from 18 to 22, for example, would keep the left half of its range.
    EXPECT_FLOAT_EQ(c.u1, w.u0 + (w.u1 - w.u0) * (20.0f - w.left) / (w.right - w.left));
}

TEST(BitmapFont, MakesItsGlyphPageOnceInTheManagedPoolWhenItFirstDraws) {
    TextScene scene;
    // Creating the font puts no texture on the device; the page appears with the first draw and
    // the second draw uses it again.
    EXPECT_EQ(scene.device->Live(ResourceKind::kTexture, Pool::kManaged).objects, 0u);
    scene.Draw("Hi", {0, 0, 50, 20}, 0);
    scene.Draw("Hi", {0, 0, 50, 20}, 0);
    const LiveCount pages = scene.device->Live(ResourceKind::kTexture, Pool::kManaged);
    EXPECT_EQ(pages.objects, 1u);
    const FontAtlasEntry* entry = test::BakedAtlas().Find(0, false, 16);
    EXPECT_EQ(pages.bytes, uint64_t(entry->pageWidth) * entry->pageHeight);  // one byte a texel
    EXPECT_EQ(scene.device->State().Texture(0)->GetDesc().format, Format::kA8);
    scene.font->ReleaseDeviceObjects();
    EXPECT_EQ(scene.device->Live(ResourceKind::kTexture, Pool::kManaged).objects, 0u);

    Yx::test::TraceCapture quiet;
    Rect rect = {0, 0, 10, 10};
    // Without kTextCalcRect there must be a batch to draw into, so a null one gives -1. With the
    // flag, as in the measuring test, null is accepted.
    EXPECT_EQ(scene.font->DrawText(nullptr, "Hi", -1, &rect, 0, 0), -1);
}

}  // namespace
}  // namespace Yx::gfx

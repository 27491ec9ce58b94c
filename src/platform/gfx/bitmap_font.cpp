/*
 * Turns one font atlas entry into text of a chosen pixel height. The constructor scales every
 * glyph's metrics to whole pixels once, and Layout then walks the UTF-8 bytes with those advances
 * to break lines. Measuring and placing both go through Layout, so a measured height agrees with a
 * drawn one. Drawing runs PlaceGlyphs, which hands each glyph box to a visitor that clips it and
 * queues a quad in the sprite batch. After construction only the cached glyph page and its device
 * change, in PageFor and ReleaseDeviceObjects.
 */
#include "platform/gfx/bitmap_font.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "core/utf.h"
#include "platform/gfx/font_atlas.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/sprite_batch.h"

namespace Yx::gfx {
namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t ScaledPixels(double value, double scale) { return static_cast<int32_t>(std::lround(value * scale)); }

// Layout sums in 64 bits while rectangles hold 32; clamping keeps a huge text from wrapping to a
// negative edge.
int32_t Saturate(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}

}  // namespace

// Receives the lines of a layout pass in order.
class BitmapFont::LineSink {
public:
    // The range leaves out the '\n' or the spaces dropped at a break. width is the sum of the
    // advances, not of the glyph boxes.
    virtual void Line(const char* begin, const char* end, int64_t width) = 0;

protected:
    // Protected and not virtual: a sink is never deleted through this base.
    ~LineSink() = default;
};

void* BitmapFont::operator new(size_t size) { return Memory::Alloc(size, alignof(BitmapFont), kMEMTAG_Graphics); }

void BitmapFont::operator delete(void* block) { Memory::Free(block); }

BitmapFont::BitmapFont(const FontAtlasEntry& entry, uint32_t face, int32_t height, bool bold)
    : m_entry(entry), m_face(face), m_bold(bold), m_height(height), m_glyphs(kMEMTAG_Graphics) {
    // An entry baked at 16 pixels and drawn at 18 has scale 1.125, so an advance of 9 becomes
    // 10.125 and is stored as 10.
    const double scale = static_cast<double>(height) / entry.pixelHeight;
    m_ascent = ScaledPixels(entry.ascent, scale);
    const float du = 1.0f / static_cast<float>(entry.pageWidth);
    const float dv = 1.0f / static_cast<float>(entry.pageHeight);
    m_glyphs.Resize(entry.glyphs.Count());
    for (uint32_t i = 0; i < entry.glyphs.Count(); ++i) {
        const AtlasGlyph& g = entry.glyphs[i];
        Glyph& out = m_glyphs[i];
        out.advance = ScaledPixels(g.advance, scale);
        out.left = ScaledPixels(g.left, scale);
        out.top = ScaledPixels(g.top, scale);
        // The right edge is rounded and the left one subtracted, so the box ends where the scaled
        // glyph does. At scale 1.5, left 1 and width 3 give edges 2 and 6, so width 4; rounding
        // the width alone would give 5 and end a pixel too far right.
        out.width = ScaledPixels(g.left + g.width, scale) - out.left;
        out.height = ScaledPixels(g.top + g.height, scale) - out.top;
        // Texture coordinates come from the unscaled atlas box, as fractions of the page, so they
        // do not depend on the font's height.
        out.u0 = static_cast<float>(g.x) * du;
        out.v0 = static_cast<float>(g.y) * dv;
        out.u1 = static_cast<float>(g.x + g.width) * du;
        out.v1 = static_cast<float>(g.y + g.height) * dv;
    }
}

BitmapFont::~BitmapFont() { ReleaseDeviceObjects(); }

std::unique_ptr<BitmapFont> BitmapFont::Create(const FontAtlas& atlas, uint32_t face, int32_t height, bool bold) {
    if (height < 1 || height > kMaxFontHeight) {
        Trace::Printf(TT_Render, TL_Error, "gfx: no font of %d pixels (1 to %d)", height, kMaxFontHeight);
        return nullptr;
    }
    const FontAtlasEntry* entry = atlas.Find(face, bold, height);
    if (entry == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gfx: the glyph atlas has no %s face %u", bold ? "bold" : "regular", face);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<BitmapFont>(new BitmapFont(*entry, face, height, bold));
}

int32_t BitmapFont::BakedHeight() const { return m_entry.pixelHeight; }

// m_glyphs runs parallel to the entry's glyphs, so the atlas index serves both arrays.
const BitmapFont::Glyph& BitmapFont::GlyphOf(uint32_t codePoint) const {
    return m_glyphs[m_entry.GlyphIndex(codePoint)];
}

// With a count, at most count bytes are read and no terminator is needed; a negative count needs
// one. A count may cut a UTF-8 sequence in two, and the decoder is then held back by end.
BitmapFont::TextSpan BitmapFont::SpanOf(const char* text, int32_t count) {
    const size_t length = count < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(count));
    return {text, text + length};
}

// Greedy line breaking in one pass. With advances of 10 and wrapWidth 50, "ab cde f" reaches 'e'
// at width 50; the line breaks at the space and "ab" goes out with width 20. "cd" carries over as
// 50 - 30 = 20, and the rest then fits exactly: "cde f", width 50. A sink sees the lines in text
// order; without one they are only counted.
BitmapFont::TextExtent BitmapFont::Layout(TextSpan span, int64_t wrapWidth, LineSink* sink) const {
    TextExtent extent;
    if (span.text == span.end)
        return extent;
    const auto emit = [&](const char* begin, const char* end, int64_t width) {
        ++extent.lines;
        extent.widest = width > extent.widest ? width : extent.widest;
        if (sink != nullptr)
            sink->Line(begin, end, width);
    };
    const bool wrap = wrapWidth > 0;
    const char* lineStart = span.text;
    int64_t width = 0;
    // Where the line ends when it breaks at its last run of spaces, and
    // where the next line then starts.
    const char* breakEnd = nullptr;
    int64_t breakWidth = 0;
    const char* resume = nullptr;
    int64_t resumeWidth = 0;
    bool inSpaces = false;
    const char* p = span.text;
    while (p < span.end) {
        const char* at = p;
        const char32_t codePoint = DecodeUtf8(p, span.end);
        if (codePoint == '\n') {
            emit(lineStart, at, width);
            lineStart = p;
            width = 0;
            breakEnd = nullptr;
            inSpaces = false;
            continue;
        }
        const int32_t advance = GlyphOf(codePoint).advance;
        if (codePoint == ' ') {
            // The first space of a run fixes where the line would end, while each further one only
            // moves resume, so a break drops the whole run. A space never causes a break itself,
            // so spaces may carry width past wrapWidth.
            if (!inSpaces) {
                breakEnd = at;
                breakWidth = width;
                inSpaces = true;
            }
            width += advance;
            resume = p;
            resumeWidth = width;
            continue;
        }
        inSpaces = false;
        // at > lineStart lets a line keep its first glyph even when that alone is too wide;
        // otherwise a narrow box would produce empty lines.
        if (wrap && width + advance > wrapWidth && at > lineStart) {
            // Spaces at the very start of a line are no break point, since breaking there would
            // emit an empty line.
            if (breakEnd != nullptr && breakEnd > lineStart) {
                emit(lineStart, breakEnd, breakWidth);
                lineStart = resume;
                // Both widths count from the old line start, so the difference is the part of the
                // current word already passed.
                width -= resumeWidth;
                breakEnd = nullptr;
            }
            // Tested again because the break above may have made enough room.
            if (width + advance > wrapWidth && at > lineStart) {  // one word wider than the line
                emit(lineStart, at, width);
                lineStart = at;
                width = 0;
            }
        }
        width += advance;
    }
    // The last line has no '\n' to end it. A text ending in '\n' therefore gets one more, empty
    // line: "a\n" has two.
    emit(lineStart, span.end, width);
    return extent;
}

// Of the format bits only kTextWordBreak matters here; alignment does not change the size. For a
// box from 10 to 110 and a widest line of 60, right stays 110 with word break and becomes 70
// without. The left and top edges stay as they are.
int32_t BitmapFont::Measure(TextSpan span, Rect& rect, uint32_t format) const {
    const int64_t boxWidth = int64_t(rect.right) - rect.left;
    const int64_t wrapWidth = (format & kTextWordBreak) ? boxWidth : 0;
    const TextExtent extent = Layout(span, wrapWidth, nullptr);
    const int64_t width = wrapWidth > 0 && boxWidth > extent.widest ? boxWidth : extent.widest;
    const int64_t height = extent.lines * m_height;
    rect.right = Saturate(rect.left + width);
    rect.bottom = Saturate(rect.top + height);
    return Saturate(height);
}

int32_t BitmapFont::MeasureText(const char* text, int32_t count, Rect* rect, uint32_t format) const {
    if (text == nullptr || rect == nullptr)
        return -1;
    return Measure(SpanOf(text, count), *rect, format);
}

// The page is kept for one device at a time: drawing on another releases it and uploads again.
Texture* BitmapFont::PageFor(Device& device) {
    if (m_page != nullptr && m_pageDevice == &device)
        return m_page;
    ReleaseDeviceObjects();
    char name[48];
    std::snprintf(name, sizeof name, "glyph page %u%s %u px", m_face, m_bold ? " bold" : "", m_entry.pixelHeight);
    Texture* page = nullptr;
    if (!Succeeded(device.CreateTexture(m_entry.pageWidth, m_entry.pageHeight, 1, 0, Format::kA8, Pool::kManaged, &page,
                                        name))) {
        Trace::Printf(TT_Render, TL_Error, "gfx: the %s could not be made", name);
        return nullptr;
    }
    LockedRect locked;
    if (!Succeeded(page->LockRect(0, 0, &locked))) {
        // The page is not stored yet, so this is the only reference to drop.
        page->Release();
        return nullptr;
    }
    // Copied row by row because the texture's pitch may be larger than the page width; A8 takes
    // one byte per texel.
    for (uint32_t row = 0; row < m_entry.pageHeight; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + uint64_t(row) * locked.pitch,
                    m_entry.page.Data() + uint64_t(row) * m_entry.pageWidth, m_entry.pageWidth);
    page->UnlockRect(0);
    // Stored only once filled, so after a failure the next draw tries again instead of using an
    // empty page.
    m_page = page;
    m_pageDevice = &device;
    return m_page;
}

// Clearing both fields makes a second call do nothing and sends the next PageFor down the creation
// path.
void BitmapFont::ReleaseDeviceObjects() {
    if (m_page != nullptr)
        m_page->Release();
    m_page = nullptr;
    m_pageDevice = nullptr;
}

namespace {

// Queues the glyphs of each line: placed by the format's alignment, clipped
// to the rectangle unless asked not to be.
struct GlyphPlacer {
    // DrawText fills these fields by position in a braced list, so their order matters.
    SpriteBatch& batch;
    Texture* page;
    Rect rect;
    uint32_t format;
    uint32_t argb;
    int64_t lineTop;
    // Stays set once a quad is refused, while later glyphs are still queued.
    bool failed = false;

    int64_t LineLeft(int64_t width) const {
        if (format & kTextRight)
            return rect.right - width;
        if (format & kTextCentre)
            return rect.left + (int64_t(rect.right) - rect.left - width) / 2;
        return rect.left;
    }

    // One glyph's box and texture rectangle at (x, y), clipped.
    void Place(int64_t x, int64_t y, int32_t width, int32_t height, float u0, float v0, float u1, float v1) {
        auto x0 = static_cast<float>(x);
        auto y0 = static_cast<float>(y);
        float x1 = x0 + static_cast<float>(width);
        float y1 = y0 + static_cast<float>(height);
        SpriteQuad quad = {x0, y0, x1, y1, u0, v0, u1, v1};
        if ((format & kTextNoClip) == 0) {
            const auto clipLeft = static_cast<float>(rect.left);
            const auto clipTop = static_cast<float>(rect.top);
            const auto clipRight = static_cast<float>(rect.right);
            const auto clipBottom = static_cast<float>(rect.bottom);
            quad.left = x0 > clipLeft ? x0 : clipLeft;
            quad.top = y0 > clipTop ? y0 : clipTop;
            quad.right = x1 < clipRight ? x1 : clipRight;
            quad.bottom = y1 < clipBottom ? y1 : clipBottom;
            // Glyphs wholly outside, or only touching an edge, are dropped. Passing this test also
            // means x1 > x0 and y1 > y0, so the divisions below never divide by zero.
            if (!(quad.left < quad.right && quad.top < quad.bottom))
                return;
            // The texture rectangle shrinks in step with the box. A glyph 10 wide at x 95, clipped
            // at 100, with u from 0.2 to 0.4, has du 0.02 and ends at u 0.2 + 5 * 0.02 = 0.3.
            const float du = (u1 - u0) / (x1 - x0);
            const float dv = (v1 - v0) / (y1 - y0);
            quad.u0 = u0 + (quad.left - x0) * du;
            quad.u1 = u0 + (quad.right - x0) * du;
            quad.v0 = v0 + (quad.top - y0) * dv;
            quad.v1 = v0 + (quad.bottom - y0) * dv;
        }
        if (!Succeeded(batch.DrawQuad(page, quad, argb)))
            failed = true;
    }
};

}  // namespace

// Runs Layout with a sink that turns each line into glyph boxes. The answer is the height of the
// lines alone, without any vertical offset.
int32_t BitmapFont::PlaceGlyphs(const char* text, int32_t count, const Rect& rect, uint32_t format,
                                GlyphVisitor& visitor) const {
    if (text == nullptr)
        return -1;
    const TextSpan span = SpanOf(text, count);
    const int64_t wrapWidth = (format & kTextWordBreak) ? int64_t(rect.right) - rect.left : 0;

    class Sink final : public LineSink {
    public:
        Sink(const BitmapFont& font, const Rect& rect, uint32_t format, GlyphVisitor& visitor)
            : m_font(font), m_rect(rect), m_format(format), m_visitor(visitor), lineTop(rect.top) {}
        void Line(const char* begin, const char* end, int64_t width) override {
            // The pen is 64-bit, as a line may be wider than 2^31 pixels. kTextRight wins over
            // kTextCentre when both are set. A centred line wider than the rectangle starts left
            // of it: 131 pixels in 100 give -31 / 2 = -15.
            int64_t pen = m_rect.left;
            if (m_format & kTextRight)
                pen = m_rect.right - width;
            else if (m_format & kTextCentre)
                pen = m_rect.left + (int64_t(m_rect.right) - m_rect.left - width) / 2;
            for (const char* p = begin; p < end;) {
                const uint32_t index = m_font.m_entry.GlyphIndex(DecodeUtf8(p, end));
                const Glyph& g = m_font.m_glyphs[index];
                // A glyph whose box rounded to nothing is not reported but still moves the pen.
                if (g.width > 0 && g.height > 0)
                    m_visitor.Glyph(index, pen + g.left, lineTop + g.top, g.width, g.height);
                pen += g.advance;
            }
            lineTop += m_font.m_height;
        }

    private:
        const BitmapFont& m_font;
        const Rect& m_rect;
        uint32_t m_format;
        GlyphVisitor& m_visitor;

    public:
        // Set by PlaceGlyphs for vertical alignment before the pass, then moved down by one line
        // height per line, empty lines included.
        int64_t lineTop;
    };

    Sink sink(*this, rect, format, visitor);
    // The first line's top depends on the height of the whole text, so these formats need a pass
    // without a sink first. Three lines of 20 in a box from 0 to 100 start at 20 when centred and
    // at 40 at the bottom; kTextVCentre wins over kTextBottom.
    if (format & (kTextVCentre | kTextBottom)) {
        const int64_t textHeight = Layout(span, wrapWidth, nullptr).lines * m_height;
        if (format & kTextVCentre)
            sink.lineTop += (int64_t(rect.bottom) - rect.top - textHeight) / 2;
        else
            sink.lineTop = rect.bottom - textHeight;
    }
    return Saturate(Layout(span, wrapWidth, &sink).lines * m_height);
}

// rows points into the atlas's own page, so it is valid only as long as the atlas. The outputs are
// left alone when the answer is false.
bool BitmapFont::GlyphCoverage(uint32_t atlasGlyph, const uint8_t*& rows, uint32_t& pitch, uint32_t& width,
                               uint32_t& height) const {
    if (atlasGlyph >= m_entry.glyphs.Count())
        return false;
    const AtlasGlyph& g = m_entry.glyphs[atlasGlyph];
    // The reader checked every box against its page.
    rows = m_entry.page.Data() + uint64_t(g.y) * m_entry.pageWidth + g.x;
    // The glyph's rows lie within full page rows, so stepping by width would read its neighbours.
    pitch = m_entry.pageWidth;
    width = uint32_t(g.width);
    height = uint32_t(g.height);
    return true;
}

int32_t BitmapFont::DrawText(SpriteBatch* batch, const char* text, int32_t count, Rect* rect, uint32_t format,
                             uint32_t argb) {
    if (text == nullptr || rect == nullptr)
        return -1;
    // Tested before the batch, so that measuring works without one.
    if (format & kTextCalcRect)
        return MeasureText(text, count, rect, format);
    if (batch == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gfx: text drawn without a sprite batcher");
        return -1;
    }
    // Runs before any layout, so even an empty text makes the page.
    Texture* page = PageFor(batch->GetDevice());
    if (page == nullptr)
        return -1;

    // Joins the two halves: PlaceGlyphs supplies the box, and the same index finds the texture
    // rectangle.
    class Placer final : public GlyphVisitor {
    public:
        Placer(const BitmapFont& font, const GlyphPlacer& placer) : m_font(font), placer(placer) {}
        void Glyph(uint32_t atlasGlyph, int64_t x, int64_t y, int32_t width, int32_t height) override {
            const BitmapFont::Glyph& g = m_font.m_glyphs[atlasGlyph];
            placer.Place(x, y, width, height, g.u0, g.v0, g.u1, g.v1);
        }

    private:
        const BitmapFont& m_font;

    public:
        // A copy of the GlyphPlacer passed in, so failed must be read from here.
        GlyphPlacer placer;
    };

    Placer placer(*this, {*batch, page, *rect, format, argb, rect->top});
    const int32_t height = PlaceGlyphs(text, count, *rect, format, placer);
    // Glyphs queued before or after a refused one stay in the batch even though the answer is -1.
    return placer.placer.failed ? -1 : height;
}

}  // namespace Yx::gfx

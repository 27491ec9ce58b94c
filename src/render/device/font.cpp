/*
 * Measures text and queues its glyphs for one face, weight and height. A font with a
 * gfx::BitmapFont hands it both jobs; a font without one counts character cells in MeasureCells,
 * and its DrawLocked queues nothing. MeasureWidth and MeasureHeight go through MeasureText, which
 * takes the global lock and calls MeasureTextLocked. WrapText holds that lock for the whole
 * line-breaking run, so its callbacks use the locked form.
 */
#include "render/device/font.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "platform/gfx/bitmap_font.h"
#include "render/device/text_layout.h"

namespace Yx {

namespace {

// A fixed character cell is this share of the line height wide.
constexpr int32_t kCellPerMille = 600;

constexpr const char* kFaceNames[kFontFaces] = {"arial", "silkscreen"};

// Saturates instead of wrapping round, so a huge text yields a rectangle stuck at the int32 limit
// and not one with a negative size.
int32_t Clamp32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// UTF-8 continuation bytes have the bit pattern 10xxxxxx; every other byte starts a character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text measures of the line breakers over one font; the caller holds
// the font lock.
struct LockedMeasure {
    const Font* font;

    // Measures from an empty rectangle without flags, so the run is not wrapped and right minus
    // left is its own width.
    static int32_t Width(void* context, const char* text, int32_t count) {
        TextRect rect;
        static_cast<LockedMeasure*>(context)->font->MeasureTextLocked(text, count, nullptr, 0, rect);
        return rect.right - rect.left;
    }
    static void Size(void* context, const char* text, int32_t& width, int32_t& height) {
        TextRect rect;
        static_cast<LockedMeasure*>(context)->font->MeasureTextLocked(text, -1, nullptr, 0, rect);
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    }
};

}  // namespace

// Maps bit by bit, so flags combine freely; a bit without a case here is dropped.
uint32_t TextFormatOf(uint32_t flags) {
    uint32_t format = 0;
    if (flags & kTextCentreX)
        format |= gfx::kTextCentre;
    if (flags & kTextCentreY)
        format |= gfx::kTextVCentre;
    if (flags & kTextAlignRight)
        format |= gfx::kTextRight;
    if (flags & kTextAlignBottom)
        format |= gfx::kTextBottom;
    if (flags & kTextWrap)
        format |= gfx::kTextWordBreak;
    return format;
}

int32_t TextPixel(float value) {
    // 2147483520 is the largest float below 2^31, and casting a float beyond int32 is undefined.
    // The negated comparison is also true for NaN, which therefore lands here and gives 0.
    if (!(value > -2147483520.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    return int32_t(value);
}

const char* FontFaceName(uint32_t index) { return index < kFontFaces ? kFaceNames[index] : nullptr; }

std::mutex& FontLock() {
    // Made at first use, so it exists whichever file asks first. A std::mutex is not recursive: a
    // thread that holds it must call only the Locked methods.
    static std::mutex lock;
    return lock;
}

std::unique_ptr<Font> Font::Create(const char* name, int32_t height, uint32_t face, int32_t weight,
                                   const gfx::FontAtlas* atlas) {
    // Tested before the atlas, so a bad index fails for fixed cells too.
    if (face >= kFontFaces) {
        Trace::Printf(TT_Render, TL_Error, "Font '%s': no face %u", name != nullptr ? name : "", face);
        return nullptr;
    }
    if (atlas == nullptr) {
        auto font = std::make_unique<Font>(name, height, height);
        font->m_face = face;
        font->m_weight = weight;
        return font;
    }
    std::unique_ptr<gfx::BitmapFont> bitmap = gfx::BitmapFont::Create(*atlas, face, height, weight == kFontWeightBold);
    if (bitmap == nullptr)
        return nullptr;
    // The constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<Font>(new Font(name, height, face, weight, std::move(bitmap)));
}

// Height 20 gives cells 20 * 600 / 1000 = 12 pixels wide; height 1 would give 0, so the width is
// raised to 1 and can be divided by. sizeFor720 is kept as passed, even when the height is raised.
Font::Font(const char* name, int32_t sizeFor720, int32_t heightPixels)
    : m_name(name != nullptr ? name : ""),
      m_sizeFor720(sizeFor720),
      m_height(std::max<int32_t>(1, heightPixels)),
      m_charWidth(std::max<int32_t>(1, m_height * kCellPerMille / 1000)) {}

// The bitmap must not be null. Its height is read before it is moved, because members initialise
// in the order of their declaration and m_height comes before m_bitmap.
Font::Font(const char* name, int32_t height, uint32_t face, int32_t weight, std::unique_ptr<gfx::BitmapFont> bitmap)
    : m_name(name != nullptr ? name : ""),
      m_sizeFor720(height),
      m_height(bitmap->Height()),
      m_face(face),
      m_weight(weight),
      m_bitmap(std::move(bitmap)) {}

// Defined here because the header only forward-declares BitmapFont, and unique_ptr needs the whole
// type to delete it.
Font::~Font() = default;

void Font::MeasureCells(const char* text, int32_t count, int32_t wrapWidth, int64_t& widest, int64_t& lines) const {
    // count is in bytes and strnlen stops at the terminator, so a count beyond the end of the text
    // is cut to it.
    const char* end = text + (count < 0 ? int64_t(std::strlen(text)) : int64_t(strnlen(text, size_t(count))));
    // Characters per line; a box narrower than one cell still takes one.
    const int64_t perLine = wrapWidth > 0 ? std::max<int64_t>(1, wrapWidth / m_charWidth) : INT64_MAX;
    widest = 0;
    // An empty text has no lines, while a final line break opens one more: "a\n" counts 2.
    lines = text == end ? 0 : 1;
    int64_t column = 0;
    const char* at = text;
    while (at < end) {
        if (*at == '\n') {
            widest = std::max(widest, column);
            ++lines;
            column = 0;
            ++at;
            continue;
        }
        // Spaces never start a new line, so column can run past perLine; the std::min calls below
        // keep that overhang out of the width.
        if (*at == ' ') {
            ++column;
            ++at;
            continue;
        }
        // A word, in cells: to the next line when it does not fit after the
        // current column, broken when longer than a line.
        int64_t word = 0;
        const char* wordEnd = at;
        while (wordEnd < end && *wordEnd != ' ' && *wordEnd != '\n') {
            if (!IsContinuation(*wordEnd))
                ++word;
            ++wordEnd;
        }
        // column > 0 keeps a word at the start of a line from leaving an empty line before it.
        if (column > 0 && column + word > perLine) {
            widest = std::max(widest, std::min(column, perLine));
            ++lines;
            column = 0;
        }
        if (word > perLine) {
            // With 4 cells per line a word of 10 adds 9 / 4 = 2 lines and ends at column 2. The
            // minus 1 matters for exact multiples: a word of 8 adds 1 line and ends at column 4,
            // with no empty line after it.
            lines += (word - 1) / perLine;
            widest = std::max(widest, perLine);
            column = word - (word - 1) / perLine * perLine;
        } else {
            column += word;
        }
        at = wordEnd;
    }
    widest = std::max(widest, std::min(column, perLine));
}

bool Font::MeasureTextLocked(const char* text, int32_t count, const TextRect* inRect, uint32_t flags,
                             TextRect& outRect) const {
    // From here on only outRect is read, so inRect may point to the same rectangle. Null text
    // returns with this copy in place.
    outRect = inRect != nullptr ? *inRect : TextRect();
    if (text == nullptr)
        return false;
    const uint32_t format = TextFormatOf(flags) | gfx::kTextCalcRect | gfx::kTextNoClip;
    if (m_bitmap != nullptr)
        return m_bitmap->MeasureText(text, count, &outRect, format) >= 0;
    const bool wrap = (format & gfx::kTextWordBreak) != 0;
    const int32_t width = outRect.right - outRect.left;
    int64_t widest = 0;
    int64_t lines = 0;
    MeasureCells(text, count, wrap ? width : 0, widest, lines);
    int64_t right = int64_t(outRect.left) + widest * m_charWidth;
    // A wrapped box keeps its right edge when the text is narrower: text 36 wide in a box from 0
    // to 100 still answers 100. The bottom, in contrast, is set from the top and the line count
    // alone.
    if (wrap && width > 0)
        right = std::max<int64_t>(right, outRect.right);
    outRect.right = Clamp32(right);
    outRect.bottom = Clamp32(int64_t(outRect.top) + lines * m_height);
    return true;
}

bool Font::MeasureText(const char* text, int32_t count, const TextRect* inRect, uint32_t flags,
                       TextRect& outRect) const {
    std::lock_guard<std::mutex> lock(FontLock());
    return MeasureTextLocked(text, count, inRect, flags, outRect);
}

// Null text gives 0, since the rectangle then stays empty.
int32_t Font::MeasureWidth(const char* text) const {
    TextRect rect;
    MeasureText(text, -1, nullptr, 0, rect);
    return rect.right - rect.left;
}

int32_t Font::MeasureHeight(const char* text, int32_t boxWidth) const {
    TextRect box;
    box.right = std::max<int32_t>(boxWidth, 0);
    TextRect rect;
    MeasureText(text, -1, &box, boxWidth > 0 ? kTextWrap : 0, rect);
    return rect.bottom - rect.top;
}

int32_t Font::WrapText(std::string& text, int32_t width) const {
    // The breaker calls back into this font many times; MeasureText there would lock the same
    // mutex again.
    std::lock_guard<std::mutex> lock(FontLock());
    LockedMeasure measure{this};
    TextMeasure breaker;
    breaker.width = &LockedMeasure::Width;
    breaker.size = &LockedMeasure::Size;
    breaker.context = &measure;
    return WrapTextToWidth(text, width, breaker);
}

bool Font::DrawLocked(gfx::SpriteBatch& batch, const char* text, const TextRect& rect, uint32_t flags,
                      uint32_t argb) const {
    if (m_bitmap == nullptr)
        return true;
    // DrawText works on a copy, so the caller's rectangle cannot change.
    TextRect box = rect;
    return m_bitmap->DrawText(&batch, text, -1, &box, TextFormatOf(flags) | gfx::kTextNoClip, argb) >= 0;
}

void Font::ReleaseDeviceObjects() {
    if (m_bitmap != nullptr)
        m_bitmap->ReleaseDeviceObjects();
}

}  // namespace Yx

// Screen fonts: a face, a weight and a pixel height over the baked glyph
// atlas (gfx::BitmapFont), measured on the CPU alone and drawn through the
// font manager's sprite batcher. Without an atlas (a run over the bare
// sample data, where the build has baked none) a font measures with fixed
// cells, six tenths of its height wide, and draws nothing.
//
// Threading: every measurement and every draw runs under the one global
// font lock (FontLock), so the main thread measures while the render thread
// draws; the lock is a leaf (nothing else is taken under it).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/string.h"
#include "platform/gfx/gfx_types.h"

namespace Yx {

namespace gfx {
class BitmapFont;
class FontAtlas;
class SpriteBatch;
}  // namespace gfx

// A text rectangle in pixels.
using TextRect = gfx::Rect;

// Text flags given with each text.
inline constexpr uint32_t kTextCentreX = 0x1;
inline constexpr uint32_t kTextCentreY = 0x2;
inline constexpr uint32_t kTextAlignRight = 0x8;
inline constexpr uint32_t kTextAlignBottom = 0x20;
inline constexpr uint32_t kTextWrap = 0x40;
// The font engine's format bits (gfx::kText*) of text flags.
uint32_t TextFormatOf(uint32_t flags);

// Faces by the index callers pass: 0 "arial", 1 "silkscreen" (the baked
// proportional and monospaced faces).
inline constexpr uint32_t kFontFaces = 2;
// The face's name; null outside the table.
const char* FontFaceName(uint32_t index);
// Weight 1 is bold, any other normal.
inline constexpr int32_t kFontWeightBold = 1;

// A pixel position truncated towards zero and kept inside int32 (NaN: 0).
int32_t TextPixel(float value);

// The global font lock.
std::mutex& FontLock();

class Font {
public:
    // A font of the atlas (null: fixed cells). Null (logged) when the atlas
    // lacks the face or weight, or for a height outside 1..1024.
    static std::unique_ptr<Font> Create(const char* name, int32_t height, uint32_t face, int32_t weight,
                                        const gfx::FontAtlas* atlas);
    // A font of fixed cells (no atlas), heightPixels at least 1.
    Font(const char* name, int32_t sizeFor720, int32_t heightPixels);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const String& Name() const { return m_name; }
    int32_t SizeFor720() const { return m_sizeFor720; }
    void SetSizeFor720(int32_t size) { m_sizeFor720 = size; }
    int32_t Height() const { return m_height; }
    uint32_t Face() const { return m_face; }
    int32_t Weight() const { return m_weight; }
    // Bit 0: drawn from the atlas (the device font exists).
    uint32_t Flags() const { return m_bitmap != nullptr ? 1u : 0u; }

    // The rectangle the first count bytes of text (count < 0: all of it)
    // take from inRect (null: an empty one at 0, 0) with flags' layout;
    // right and bottom grow to fit. Takes the font lock. False for null
    // text.
    bool MeasureText(const char* text, int32_t count, const TextRect* inRect, uint32_t flags,
                     TextRect& outRect) const;
    // MeasureText for a caller that holds the font lock.
    bool MeasureTextLocked(const char* text, int32_t count, const TextRect* inRect, uint32_t flags,
                           TextRect& outRect) const;
    // The widest line of text, in pixels.
    int32_t MeasureWidth(const char* text) const;
    // The height of text wrapped to boxWidth (no wrapping at 0 or less);
    // 0 for an empty text.
    int32_t MeasureHeight(const char* text, int32_t boxWidth) const;
    // Inserts line breaks into text for width pixels (a character estimate
    // from the width of "5") and answers its height in pixels, 0 when "5"
    // has no width.
    int32_t WrapText(std::string& text, int32_t width) const;

    // Queues text's glyphs into batch (between its Begin and End) in rect
    // with flags, never clipped, in argb. The caller holds the font lock and
    // owns the device. False when nothing could be drawn (fixed cells draw
    // nothing and answer true).
    bool DrawLocked(gfx::SpriteBatch& batch, const char* text, const TextRect& rect, uint32_t flags,
                    uint32_t argb) const;
    // Releases the glyph page (made again at the next draw).
    void ReleaseDeviceObjects();

private:
    Font(const char* name, int32_t height, uint32_t face, int32_t weight, std::unique_ptr<gfx::BitmapFont> bitmap);
    // Fixed cells: the widest line and the line count of the first count
    // bytes, wrapped to wrapWidth when above 0.
    void MeasureCells(const char* text, int32_t count, int32_t wrapWidth, int64_t& widest, int64_t& lines) const;

    String m_name;
    int32_t m_sizeFor720 = 0;
    int32_t m_height = 1;
    uint32_t m_face = 0;
    int32_t m_weight = 0;
    int32_t m_charWidth = 1;
    std::unique_ptr<gfx::BitmapFont> m_bitmap;
};

}  // namespace Yx

// Fonts of the graphics layer. The null device measures with fixed metrics:
// every character cell is the same width (six tenths of the height), lines
// are the height apart, and text wraps at blanks to a box width.
//
// Threading: a font's lock is taken around every measurement, so any thread
// may measure.
#pragma once
#include <cstdint>
#include <mutex>

#include "core/string.h"

namespace Yx {

class Font {
public:
    // heightPixels: the height on the current screen, at least 1.
    Font(const char* name, int32_t sizeFor720, int32_t heightPixels);

    const String& Name() const { return m_name; }
    int32_t SizeFor720() const { return m_sizeFor720; }
    int32_t Height() const { return m_height; }
    int32_t CharWidth() const { return m_charWidth; }

    // The width of one line (the widest line when the text holds '\n').
    int32_t MeasureWidth(const char* text) const;
    // The height the text takes wrapped to boxWidth (no wrapping when
    // boxWidth <= 0): lines times the height, 0 for empty text.
    int32_t MeasureHeight(const char* text, int32_t boxWidth) const;

private:
    String m_name;
    int32_t m_sizeFor720;
    int32_t m_height;
    int32_t m_charWidth;
    mutable std::mutex m_lock;
};

}  // namespace Yx

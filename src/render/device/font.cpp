#include "render/device/font.h"

#include <algorithm>

namespace Yx {

namespace {

// A character cell is this share of the line height wide.
constexpr int32_t kCellPerMille = 600;

}  // namespace

Font::Font(const char* name, int32_t sizeFor720, int32_t heightPixels)
    : m_name(name != nullptr ? name : ""),
      m_sizeFor720(sizeFor720),
      m_height(std::max<int32_t>(1, heightPixels)),
      m_charWidth(std::max<int32_t>(1, m_height * kCellPerMille / 1000)) {}

int32_t Font::MeasureWidth(const char* text) const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (text == nullptr)
        return 0;
    int64_t widest = 0;
    int64_t line = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if ((static_cast<unsigned char>(*at) & 0xC0) != 0x80) {
            // One cell per character, not per UTF-8 byte.
            ++line;
        }
    }
    widest = std::max(widest, line) * m_charWidth;
    return int32_t(std::min<int64_t>(widest, INT32_MAX));
}

int32_t Font::MeasureHeight(const char* text, int32_t boxWidth) const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (text == nullptr || *text == '\0')
        return 0;
    // Characters per line; a box narrower than one cell still takes one.
    int64_t perLine = boxWidth > 0 ? std::max<int64_t>(1, boxWidth / m_charWidth) : INT64_MAX;
    int64_t lines = 1;
    int64_t column = 0;
    const char* at = text;
    while (*at != '\0') {
        if (*at == '\n') {
            ++lines;
            column = 0;
            ++at;
            continue;
        }
        if (*at == ' ') {
            ++column;
            ++at;
            continue;
        }
        // A word: measured in cells, wrapped to the next line when it does
        // not fit after the current column, and broken when longer than a
        // line.
        int64_t word = 0;
        const char* end = at;
        while (*end != '\0' && *end != ' ' && *end != '\n') {
            if ((static_cast<unsigned char>(*end) & 0xC0) != 0x80)
                ++word;
            ++end;
        }
        if (column > 0 && column + word > perLine) {
            ++lines;
            column = 0;
        }
        if (word > perLine) {
            lines += (word - 1) / perLine;
            column = word - (word - 1) / perLine * perLine;
        } else {
            column += word;
        }
        at = end;
    }
    return int32_t(std::min<int64_t>(lines * m_height, INT32_MAX));
}

}  // namespace Yx

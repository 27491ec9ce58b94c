#include "render/device/text_layout.h"

#include <cstdlib>

namespace Yx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The end of the word that starts at from (the next blank or length).
int32_t WordEnd(const char* text, int32_t from, int32_t length) {
    while (from < length && text[from] != '\0' && !IsBlank(text[from]))
        ++from;
    return from;
}

}  // namespace

int32_t FindTextBreak(const char* text, int32_t length, int32_t available, const TextMeasure& measure) {
    if (text == nullptr || length <= 1 || measure.width == nullptr)
        return 1;
    int32_t end = WordEnd(text, 0, length);
    if (end >= length)
        return 1;
    int32_t fitting = -1;
    while (end < length) {
        if (measure.width(measure.context, text, end) > available)
            break;
        fitting = end;
        end = WordEnd(text, end + 1, length);
    }
    return fitting >= 0 ? fitting + 1 : 1;
}

int32_t WrapTextToWidth(std::string& text, int32_t width, const TextMeasure& measure) {
    if (measure.size == nullptr)
        return 0;
    int32_t digitWidth = 0;
    int32_t digitHeight = 0;
    measure.size(measure.context, "5", digitWidth, digitHeight);
    digitWidth = std::abs(digitWidth);
    digitHeight = std::abs(digitHeight);
    if (digitWidth <= 0)
        return 0;
    // At least one character a line, so that every break makes progress.
    const int32_t perChar = digitWidth * 9 / 10 > 0 ? digitWidth * 9 / 10 : 1;
    const int32_t limit = width / perChar > 0 ? width / perChar : 1;
    int32_t lines = 1;
    int32_t count = 0;
    size_t lastBlank = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++lines;
            count = 0;
            lastBlank = std::string::npos;
            continue;
        }
        if (c == ' ')
            lastBlank = i;
        if (count < limit) {
            ++count;
            continue;
        }
        ++lines;
        if (lastBlank != std::string::npos) {
            // The blank becomes the break; the walk goes on after it.
            text[lastBlank] = '\n';
            i = lastBlank;
            count = 0;
        } else {
            // A word longer than a line breaks before this character.
            text.insert(i, 1, '\n');
            count = 0;
        }
        lastBlank = std::string::npos;
    }
    return digitHeight * lines;
}

}  // namespace Yx

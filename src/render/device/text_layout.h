// The line-breaking steps of screen text, over any measure: where a run of
// text breaks to fit a width, and wrapping a text to a pixel width by a
// character estimate. Both only read metrics (no device), so they run on any
// thread under the caller's font lock.
#pragma once
#include <cstdint>
#include <string>

namespace Yx {

// The width in pixels of the first count bytes of text.
struct TextMeasure {
    int32_t (*width)(void* context, const char* text, int32_t count) = nullptr;
    // The width and height of one line of text (for the wrap estimate).
    void (*size)(void* context, const char* text, int32_t& width, int32_t& height) = nullptr;
    void* context = nullptr;
};

// How many of length bytes of text the first part of a break takes: up to
// and including the blank after the last word whose end fits in available
// pixels. Never below 1, never above length, so a loop that breaks a text
// of any width ends.
int32_t FindTextBreak(const char* text, int32_t length, int32_t available, const TextMeasure& measure);

// Inserts line breaks into text for width pixels, estimating characters per
// line from the width of "5" (nine tenths of it); a blank becomes the break
// where it can, else (a word longer than a line) the break goes before the
// character that overflows. Answers the text's height: lines times the
// height of "5", 0 when "5" has no width.
int32_t WrapTextToWidth(std::string& text, int32_t width, const TextMeasure& measure);

}  // namespace Yx

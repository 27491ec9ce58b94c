#include "render/device/text_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Yx {
namespace {

// Every byte 10 pixels wide, lines 20 high ("5" of a given width).
struct FixedMeasure {
    int32_t digitWidth = 10;
    TextMeasure Get() {
        TextMeasure measure;
        measure.width = [](void*, const char*, int32_t count) { return count * 10; };
        measure.size = [](void* context, const char*, int32_t& width, int32_t& height) {
            width = static_cast<FixedMeasure*>(context)->digitWidth;
            height = 20;
        };
        measure.context = this;
        return measure;
    }
};

TEST(FindTextBreak, ThePartEndsAfterTheLastFittingWordAndIsNeverEmpty) {
    FixedMeasure fixed;
    const TextMeasure measure = fixed.Get();
    struct Case {
        const char* text;
        int32_t available;
        int32_t part;
    };
    const Case cases[] = {
        {"hello world foo", 55, 6},  // "hello " fits, "hello world" does not
        {"hello world foo", 115, 12},
        {"ab cd ef", 1000, 6},       // the last word is the rest, never measured
        {"abcdef", 30, 1},           // no blank
        {"abcdef gh", 30, 1},        // not even the first word fits
        {"ab cd", 0, 1},             // a box narrower than a glyph
        {"a", 100, 1},
        {"", 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTextBreak(c.text, int32_t(std::strlen(c.text)), c.available, measure), c.part) << c.text;
    // The length bounds the scan, not the terminator.
    EXPECT_EQ(FindTextBreak("ab cd ef", 5, 1000, measure), 3);
}

TEST(WrapTextToWidth, BlanksBecomeBreaksAndLongWordsBreakBeforeTheOverflow) {
    FixedMeasure fixed;
    const TextMeasure measure = fixed.Get();
    struct Case {
        const char* text;
        int32_t width;
        const char* wrapped;
        int32_t height;
    };
    const Case cases[] = {
        {"aaa bbb ccc", 45, "aaa\nbbb\nccc", 60},  // five characters a line
        {"abcdefghij", 45, "abcde\nfghij", 40},
        {"a\nb", 45, "a\nb", 40},
        {"short", 1000, "short", 20},
        {"abc", 0, "a\nb\nc", 60},  // a width below one character: one a line
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(WrapTextToWidth(text, c.width, measure), c.height) << c.text;
        EXPECT_EQ(text, c.wrapped) << c.text;
    }
    fixed.digitWidth = 0;
    std::string text = "anything";
    EXPECT_EQ(WrapTextToWidth(text, 100, measure), 0);
    EXPECT_EQ(text, "anything");
}

}  // namespace
}  // namespace Yx

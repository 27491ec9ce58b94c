/*
 * Checks text conversion between UTF-8 and UTF-16, the 16-bit string type, the plain C text
 * helpers and the local clock. Conversions are driven by tables that cover valid text, malformed
 * text and output that is too short. The parsing tests advance one cursor through repeated calls,
 * so each expectation depends on where the previous call stopped.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/c_text.h"
#include "core/date_time.h"
#include "core/memory.h"
#include "core/string.h"
#include "core/utf.h"
#include "core/wstring.h"

namespace Yx {
namespace {

// Converts in two passes: the first call has no output and only returns the length, the second
// fills a buffer of that size. ToUtf8 does the same in the other direction.
std::u16string ToUtf16(const std::string& utf8) {
    std::u16string out(Utf8ToUtf16(utf8.data(), utf8.size(), nullptr, 0), u'\0');
    Utf8ToUtf16(utf8.data(), utf8.size(), out.data(), out.size());
    return out;
}

std::string ToUtf8(const std::u16string& utf16) {
    std::string out(Utf16ToUtf8(utf16.data(), utf16.size(), nullptr, 0), '\0');
    Utf16ToUtf8(utf16.data(), utf16.size(), out.data(), out.size());
    return out;
}

TEST(Utf, RoundTripsIncludingSurrogatePairs) {
    // U+FFFF is the last code point that fits one unit; above it a pair is needed. For U+1D11E,
    // subtracting 0x10000 leaves 0xD11E, whose upper bits 0x34 give D834 and whose lower ten bits
    // 0x11E give DD1E.
    const std::pair<std::string, std::u16string> cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9D\x84\x9E", u"\xD834\xDD1E"},  // U+1D11E
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF
        {"a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},
        {"", u""},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(ToUtf8(utf16), utf8) << utf8;
    }
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    // A sequence that is valid so far but cut off gives one replacement, as E2 82 does. When the
    // second byte is not allowed after the first, as in E0 80 80, each byte is replaced
    // separately.
    const std::pair<std::string, std::u16string> utf8Cases[] = {
        {"\x80", u"\uFFFD"},  // stray continuation
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                                      // never valid
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                            // cut off
        {"\xE2\x82x", u"\uFFFDx"},
    };
    for (const auto& [utf8, utf16] : utf8Cases)
        EXPECT_EQ(ToUtf16(utf8), utf16);
    // Each unpaired surrogate becomes one replacement character, EF BF BD, and an ordinary unit
    // after it is kept.
    const std::pair<std::u16string, std::string> utf16Cases[] = {
        {u"\xD800"
         u"a",
         "\xEF\xBF\xBD"
         "a"},                                          // high surrogate without its pair
        {u"\xDC00", "\xEF\xBF\xBD"},                    // low surrogate alone
        {u"a\xD83D", "a\xEF\xBF\xBD"},                  // cut-off pair
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in the wrong order
    };
    for (const auto& [utf16, utf8] : utf16Cases)
        EXPECT_EQ(ToUtf8(utf16), utf8);
}

TEST(Utf, ShortOutputTakesOnlyWholeCodePoints) {
    // The literal is split because a hex escape takes as many hex digits as follow, and "b" is
    // one.
    const std::string text =
        "a\xF0\x9D\x84\x9E"
        "b";
    char16_t out[3] = {u'-', u'-', u'-'};
    // The return value is the full length needed, 1 + 2 + 1, although only one unit was written.
    // Output stops at the pair, so "b" does not take the free slot.
    EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), out, 2), 4u);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], u'-');  // the pair did not fit
}

TEST(WString, ConversionsAndEmptyRules) {
    WString w;
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_EQ(w.CStr()[0], u'\0');
    w.AppendUtf8("caf\xC3\xA9 ");
    w.AppendLatin1("\xE9t\xE9");  // bytes widened as they are
    w.AppendUtf8("\xF0\x9D\x84\x9E");
    EXPECT_EQ(std::u16string(w.CStr()), u"caf\u00E9 \u00E9t\u00E9\xD834\xDD1E");
    // Five units for the first word and its space, three for the second and two for the surrogate
    // pair.
    EXPECT_EQ(w.Length(), 10u);
    EXPECT_STREQ(w.ToUtf8().CStr(), "caf\xC3\xA9 \xC3\xA9t\xC3\xA9\xF0\x9D\x84\x9E");

    WString copy;
    copy.Assign(w);
    EXPECT_EQ(copy.Chars().Capacity(), w.Length() + 1);  // exact
    copy.Assign(u"", -1);
    EXPECT_EQ(copy.Chars().Data(), nullptr);
    copy.Assign(u"abcdef", 3);
    EXPECT_TRUE(copy == u"abc");

    // Null and empty text both give null, so a caller cannot tell them apart. Other text gives a
    // block that the caller frees through Memory.
    EXPECT_EQ(WStrDup(nullptr), nullptr);
    EXPECT_EQ(WStrDup(u""), nullptr);
    char16_t* dup = WStrDup(u"name");
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(std::u16string(dup), u"name");
    EXPECT_EQ(Memory::BlockTag(dup), uint32_t(kMEMTAG_String));
    Memory::Free(dup);
}

TEST(CText, DupLowerAndEndsWith) {
    EXPECT_EQ(StrDup(nullptr, kMEMTAG_Object), nullptr);
    char* copy = StrDup("Mech_Alpha", kMEMTAG_Object);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    EXPECT_EQ(Memory::BlockTag(copy), uint32_t(kMEMTAG_Object));
    StrToLower(copy);
    EXPECT_STREQ(copy, "mech_alpha");
    Memory::Free(copy);
    StrToLower(nullptr);

    struct Case {
        const char* text;
        const char* suffix;
        bool ends;
    };
    // The comparison respects case, a suffix longer than the text never matches, and an empty one
    // matches. Null on either side gives false.
    const Case cases[] = {
        {"save.sav", ".sav", true}, {"save.SAV", ".sav", false}, {"sav", ".sav", false}, {"x", "", true},
        {nullptr, "a", false},      {"a", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrEndsWith(c.text, c.suffix), c.ends);
}

TEST(CText, CaseInsensitiveCompare) {
    EXPECT_EQ(StrICmp("Hello", "hELLO"), 0);
    // By byte value "B" comes before "a", so this order holds only if case is folded before
    // comparing.
    EXPECT_LT(StrICmp("apple", "Banana"), 0);
    EXPECT_GT(StrICmp("abc", "AB"), 0);
    EXPECT_LT(StrICmp(nullptr, "a"), 0);
    EXPECT_EQ(StrICmp(nullptr, nullptr), 0);
    // Only "Config" is compared; the seventh characters differ.
    EXPECT_EQ(StrNICmp("ConfigX", "configY", 6), 0);
    EXPECT_TRUE(StrIEquals("TT_Camera", "tt_camera"));
}

TEST(CText, ParseNextBoolAndInt) {
    // The cursor is passed by reference and is left just behind the word that was read, so the
    // next call goes on from there.
    const char* cursor = "a = TRUE, b = false; c = Tuesday t";
    EXPECT_TRUE(ParseNextBool(cursor));
    EXPECT_EQ(*cursor, ',');
    EXPECT_FALSE(ParseNextBool(cursor));
    EXPECT_EQ(*cursor, ';');
    // False is also the answer when no word is left; the cursor at the terminator goes with that
    // case.
    EXPECT_FALSE(ParseNextBool(cursor));  // "Tuesday" and "t" are not words it reads
    EXPECT_EQ(*cursor, '\0');

    struct Case {
        const char* text;
        std::vector<int> values;
    };
    // A minus counts as a sign only directly before a digit, so "- 5 -" gives 5. Values out of
    // range are held at the limits, while INT_MIN itself must be read exactly, though its
    // magnitude exceeds INT_MAX.
    const Case cases[] = {
        {"x=12, y=-7", {12, -7}},   {"- 5 -", {5}}, {"99999999999 -99999999999", {INT_MAX, INT_MIN}},
        {"-2147483648", {INT_MIN}}, {"none", {}},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        for (int expected : c.values)
            EXPECT_EQ(ParseNextInt(p), expected) << c.text;
        // One read past the last value returns 0 and uses up the rest of the text, such as the
        // trailing minus.
        EXPECT_EQ(ParseNextInt(p), 0) << c.text;
        EXPECT_EQ(*p, '\0');
    }
}

TEST(DateTime, NowIsALocalTime) {
    DateTime now;
    DateTime::Now(now);
    EXPECT_GE(now.year, 2000);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour < 24);
    EXPECT_TRUE(now.minute >= 0 && now.minute < 60);
    // 60 is allowed because the standard calendar time leaves room for a leap second.
    EXPECT_TRUE(now.second >= 0 && now.second <= 60);
}

}  // namespace
}  // namespace Yx

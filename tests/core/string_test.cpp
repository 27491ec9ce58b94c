/*
 * Checks the string type together with its formatting, splitting and path helpers, mostly by
 * comparing results with small tables of literal cases. Expectations look below the text too:
 * element count, capacity, data pointer and memory tag show when storage is freed, copied exactly
 * or grown. Several tests pass a string its own characters, so an operation must finish reading
 * its source before it replaces or moves the storage. The long-format test swaps the process-wide
 * system heap and has to put it back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/printf_format.h"
#include "core/string.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Copies the elements into standard strings so that whole lists can be compared with EXPECT_EQ and
// printed when they differ. The copies also outlive a temporary array such as the one Split
// returns.
std::vector<std::string> Texts(const Array<String>& strings) {
    std::vector<std::string> out;
    for (const String& s : strings)
        out.emplace_back(s.CStr());
    return out;
}

TEST(String, EmptySemantics) {
    String s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Length(), 0u);
    ASSERT_NE(s.CStr(), nullptr);
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_EQ(s.Tag(), uint32_t(kMEMTAG_String));

    s.Assign("text");
    EXPECT_EQ(s.Chars().Count(), 5u);  // the terminator counts
    s.Assign("");                      // an empty text frees the storage
    EXPECT_EQ(s.Chars().Count(), 0u);
    EXPECT_EQ(s.Chars().Data(), nullptr);
    s.Assign("text");
    s.Assign(nullptr);
    EXPECT_EQ(s.Chars().Data(), nullptr);
    s.Append("");
    s.Append(nullptr);
    s.Append("abc", 0);
    EXPECT_EQ(s.Chars().Count(), 0u);
    EXPECT_TRUE(s == "");
    EXPECT_TRUE(s == nullptr);
    EXPECT_TRUE(String::Format("%s", "").IsEmpty());

    // The count goes from 0 to 1 here, so IsEmpty cannot simply test for missing storage.
    s.AppendRaw(0);  // storage holding only the terminator is empty too
    EXPECT_EQ(s.Chars().Count(), 1u);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_STREQ(s.CStr(), "");
    s.Append("z");
    EXPECT_STREQ(s.CStr(), "z");
}

TEST(String, AssignAndAppend) {
    String s("Data/", -1);
    // Seven characters are "Config/", so the rest of the literal must not be taken.
    s.Append("Config/Tarvin.cfg", 7);  // length counts characters
    EXPECT_STREQ(s.CStr(), "Data/Config/");
    s.AppendChar('x');
    s.AppendString(String("yz"));
    EXPECT_STREQ(s.CStr(), "Data/Config/xyz");
    EXPECT_EQ(s.Length(), 15u);
    // Offset 5 skips "Data/" and 6 characters give "Config". The source lies in the buffer being
    // extended, which may have to move to make room.
    s.Append(s.CStr() + 5, 6);  // from its own text
    EXPECT_STREQ(s.CStr(), "Data/Config/xyzConfig");
    // The source is the tail of the destination, so the old text has to stay readable until it has
    // been copied.
    s.Assign(s.CStr() + 5);
    EXPECT_STREQ(s.CStr(), "Config/xyzConfig");

    String grown;
    grown.Append("abc");
    // "abc" and its terminator need 4 elements. Appending takes the array's growth step for that,
    // while the copy below gets exactly 4.
    EXPECT_EQ(grown.Chars().Capacity(), ArrayGrowCapacity(4));

    String copy(grown);
    EXPECT_EQ(copy.Chars().Capacity(), 4u);  // exact
    String tagged("x", -1, kMEMTAG_Network);
    tagged = copy;  // keeps its tag
    EXPECT_EQ(tagged.Tag(), uint32_t(kMEMTAG_Network));
    EXPECT_TRUE(tagged == copy);
    EXPECT_FALSE(tagged == "abd");
}

TEST(String, FormatRewritesMsvcSizePrefixes) {
    const std::pair<const char*, const char*> rewrites[] = {
        {"%I64u", "%llu"},
        {"%I64d and %I64X", "%lld and %llX"},
        {"%-12I64d|", "%-12lld|"},
        {"%I32d %Iu", "%d %zu"},
        {"100%% %I64u", "100%% %llu"},
        {"Desync_%I64u_%d_%d_%d_%s.log", "Desync_%llu_%d_%d_%d_%s.log"},
    };
    char out[64];
    for (const auto& [format, expected] : rewrites)
        EXPECT_STREQ(RewritePrintfFormat(format, out, sizeof out), expected) << format;
    const char* plain = "%d Items %s";
    // With nothing to rewrite the format itself comes back. This compares pointers, not text, so a
    // copy in the buffer would fail.
    EXPECT_EQ(RewritePrintfFormat(plain, out, sizeof out), plain);
    // The result would be "%llu%llu%llu", 12 characters and a terminator, which does not fit in 8
    // bytes. The answer is null, not a cut format.
    EXPECT_EQ(RewritePrintfFormat("%I64u%I64u%I64u", out, 8), nullptr);

    const char* format = "Desync_%I64u_%d.log";  // the data's spelling
    // The value is 2 to the power 40, so a conversion that read only 32 bits would print a
    // different number.
    EXPECT_STREQ(String::Format(format, 1099511627776ull, 7).CStr(), "Desync_1099511627776_7.log");
    EXPECT_STREQ(String::Format("PlayerStart%d", 3).CStr(), "PlayerStart3");
}

// Turns variadic arguments into the va_list that FormatV takes, and passes its result on,
// including -1 for failure.
int FormatInto(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = FormatV(out, size, format, args);
    va_end(args);
    return n;
}

// A format too long for the stack is rewritten in a tagged heap block, or
// fails when there is no memory for it.
TEST(String, LongFormatRewritesOnTheTaggedHeap) {
    const std::string format = std::string(600, '.') + "%I64u";
    const std::string expected = std::string(600, '.') + "1099511627776";
    // The formatted String is a temporary that dies at the end of its statement. An equal count
    // afterwards therefore shows that both the result and the rewritten format were released.
    const int64_t before = Memory::TagStats(kMEMTAG_String).count;
    EXPECT_STREQ(String::Format(format.c_str(), 1099511627776ull).CStr(), expected.c_str());
    EXPECT_EQ(Memory::TagStats(kMEMTAG_String).count, before);

    static constexpr SystemHeap kFailing{[](size_t) -> void* { return nullptr; },
                                         [](void* block) { std::free(block); }};
    test::TraceCapture trace;
    const SystemHeap* previous = Memory::SetSystemHeap(&kFailing);
    char out[16];
    // EXPECT matters here: a failing ASSERT would leave the function before the old heap is
    // restored, and later tests would run without memory.
    EXPECT_EQ(FormatInto(out, sizeof out, format.c_str(), 1ull), -1);
    Memory::SetSystemHeap(previous);
}

TEST(String, PrintfReplacesTheTextEvenFromItself) {
    String s("abc");
    // Both arguments point into the text being replaced, so the new text must be complete before
    // the old storage is overwritten or freed.
    s.Printf("%s-%s", s.CStr(), s.CStr());
    EXPECT_STREQ(s.CStr(), "abc-abc");
    const std::string longText(1000, 'q');
    s.Printf("%s", longText.c_str());
    EXPECT_EQ(s.Length(), 1000u);
    s.Printf("%s%s", s.CStr(), "!");  // longer than the local buffer, from itself
    EXPECT_EQ(s.Length(), 1001u);
    EXPECT_EQ(s[1000], '!');
    // 1000 letters, the "!" and the terminator make exactly 1002.
    EXPECT_EQ(s.Chars().Capacity(), 1002u);
}

TEST(String, RightConcatAndSlashes) {
    // A count of zero or less gives an empty string, and one beyond the length gives the whole
    // text.
    const std::pair<int, const char*> rights[] = {{-1, ""}, {0, ""}, {2, "lo"}, {5, "hello"}, {99, "hello"}};
    for (const auto& [n, expected] : rights)
        EXPECT_STREQ(String("hello").Right(n).CStr(), expected) << n;
    EXPECT_STREQ(String::Concat(String("save1"), String(".sav")).CStr(), "save1.sav");

    static const char kPath[] = "Win/Shaders/water.fxo";
    String attached;
    attached.AttachConst(kPath);
    EXPECT_EQ(attached.CStr(), kPath);  // no copy
    // Changing the slashes needs a writable buffer, so the attached text must be copied first. The
    // same holds for the append further down.
    attached.NormalizeSlashes();
    EXPECT_STREQ(attached.CStr(), "Win\\Shaders\\water.fxo");
    EXPECT_STREQ(kPath, "Win/Shaders/water.fxo");  // the constant is untouched
    attached.AttachConst(kPath);
    attached.Append("!");
    EXPECT_STREQ(attached.CStr(), "Win/Shaders/water.fxo!");
}

TEST(String, Split) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    // Each separator divides two fields, even empty ones, so "," gives two. Empty and null text
    // give no fields at all, not one empty field.
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {",", {"", ""}},
        {"abc", {"abc"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(String::Split(c.text, ',')), c.fields) << (c.text ? c.text : "null");
}

TEST(String, SplitArgsQuoting) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // A quote opens a quoted word only at the start of a word; inside one, as in mid"quote", it is
    // an ordinary character. A closing quote ends its word at once, so "a"b gives two words.
    const Case cases[] = {
        {"", {}},
        {nullptr, {}},
        {"   \t ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"  -cfg\tx\r\n", {"-cfg", "x"}},
        {"\"two words\" x", {"two words", "x"}},
        {"\"\" x", {"", "x"}},
        {"\"unterminated rest", {"unterminated rest"}},
        {"mid\"quote\" y", {"mid\"quote\"", "y"}},
        {"\"a\"b", {"a", "b"}},
    };
    for (const Case& c : cases) {
        Array<String> words;
        words.PushBack(String("kept"));  // words are appended
        String::SplitArgs(c.text, words);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(Texts(words), expected) << (c.text ? c.text : "null");
    }
}

TEST(String, SplitPath) {
    struct Case {
        const char* path;
        bool found;
        const char* dir;
        const char* file;
    };
    // The last separator of either kind divides the path and belongs to neither part. Without one,
    // the whole text is the file and the result is false.
    const Case cases[] = {
        {"Data/Config/Tarvin.cfg", true, "Data/Config", "Tarvin.cfg"},
        {"Data\\UI/Fonts\\a.gfx", true, "Data\\UI/Fonts", "a.gfx"},
        {"Data/UI\\Fonts/a.gfx", true, "Data/UI\\Fonts", "a.gfx"},
        {"/root", true, "", "root"},
        {"dir/", true, "dir", ""},
        {"plain.txt", false, "", "plain.txt"},
        {nullptr, false, "", ""},
    };
    for (const Case& c : cases) {
        // The old values show that both outputs are overwritten even when no separator is found or
        // the path is null.
        String dir("old"), file("old");
        EXPECT_EQ(SplitPath(c.path, &dir, &file), c.found);
        EXPECT_STREQ(dir.CStr(), c.dir);
        EXPECT_STREQ(file.CStr(), c.file);
    }
    EXPECT_TRUE(SplitPath("a/b", nullptr, nullptr));
}

TEST(String, PrintableTextEscapesWhatCouldForgeALine) {
    // The backslash is escaped as well, so an escape in the output cannot be confused with the
    // same characters in the input. The limit does not count the dots, which appear only when text
    // was cut: "abcdef" at 3 is cut, "abc" is not.
    const struct {
        const char* text;
        uint32_t most;
        const char* shown;
    } cases[] = {
        {"slot 1", 64, "slot 1"},
        {"a\nb\x1b[2J\\c\x7f\xe9", 64, "a\\x0Ab\\x1B[2J\\x5Cc\\x7F\\xE9"},
        {"abcdef", 3, "abc..."},
        {"abc", 3, "abc"},
        {nullptr, 8, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(PrintableText(c.text, c.most).CStr(), c.shown) << (c.text != nullptr ? c.text : "null");
}

TEST(String, ElementsOfArraysCopyTheirText) {
    Array<String> a;
    for (int i = 0; i < 20; ++i)
        a.PushBack(String::Format("item %d", i));
    // The argument refers to an element of the same array, so it must be copied before growth
    // releases the old storage.
    a.PushBack(a[0]);  // while the array grows
    // The last of the 21 elements fills slot 1, and removing slot 0 then shifts the rest down.
    // That leaves 19: the copy of item 0, then items 2 to 19.
    a.RemoveAtSwap(1);
    a.RemoveAt(0);
    Array<String> b = a;
    EXPECT_EQ(b.Count(), 19u);
    EXPECT_STREQ(b[18].CStr(), "item 19");
    EXPECT_STREQ(b[0].CStr(), "item 0");  // the appended copy, moved into slot 1, then down
    EXPECT_STREQ(b[1].CStr(), "item 2");
}

}  // namespace
}  // namespace Yx

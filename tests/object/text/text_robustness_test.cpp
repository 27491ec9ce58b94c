// Malformed text data fails cleanly: reported, false, nothing read past the
// input (each input lies in a buffer of exactly its size, so that the
// address sanitizer sees any overread), no leak, no crash.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/name_table.h"
#include "object/reflection/rtti_type.h"
#include "object/text/compiled_attributes.h"
#include "object/text/text_test_types.h"
#include "object/text/text_value.h"
#include "support/test_support.h"

namespace Yx {
namespace {

struct Outcome {
    bool read;
    bool compiled;
};

// Reads text as an object and compiles it as a record, from an exact-size
// copy.
Outcome ReadBoth(const char* text, size_t length) {
    const std::unique_ptr<char[]> copy(new char[length > 0 ? length : 1]);
    std::memcpy(copy.get(), text, length);
    Outcome outcome;
    {
        TextInputDataStream stream(copy.get(), length);
        RTTIObject* object = nullptr;
        outcome.read = ReadObject(stream, object) && object != nullptr;
        EXPECT_EQ(outcome.read, !stream.HasError() && object != nullptr) << std::string(text, length);
        delete object;
    }
    {
        TextInputDataStream stream(copy.get(), length);
        CompiledAttributes record;
        outcome.compiled = CompiledAttributes::Read(&RTTIObject::StaticType(), stream, record, typeid(RTTIObject));
        if (outcome.compiled && record.Type() != nullptr) {
            RTTIObject* object = record.Type()->CreateInstance();
            EXPECT_TRUE(CompiledAttributes::Apply(object, record));
            delete object;
        }
    }
    return outcome;
}

TEST(TextRobustness, EveryTruncationOfAValidDocumentFails) {
    TvAll all;
    FillAll(all);
    for (bool lineBreaks : {true, false}) {
        const std::string text = WriteText(&all, lineBreaks);
        test::TraceCapture trace;
        const Outcome whole = ReadBoth(text.data(), text.size());
        EXPECT_TRUE(whole.read);
        EXPECT_TRUE(whole.compiled);
        // A type name alone is an object without a block, so reading
        // passes up to the brace.
        const size_t brace = text.find('{');
        for (size_t length = 0; length < text.size(); ++length) {
            const Outcome cut = ReadBoth(text.data(), length);
            EXPECT_EQ(cut.read, length >= 5 && length <= brace) << length;
            EXPECT_FALSE(cut.compiled) << length;
        }
    }
}

// Deterministic mutations of a valid document: bytes replaced by the
// characters that matter to the grammar, or dropped. Any outcome is fine
// but a crash, an overread or a leak.
TEST(TextRobustness, MutatedDocumentsFailCleanly) {
    TvAll all;
    FillAll(all);
    const std::string text = WriteText(&all, false);
    const char specials[] = " =;,{}[]<>@\"\\#/*-0x9e.\n";
    test::TraceCapture trace;
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string mutated = text;
        const int edits = 1 + int(next() % 3);
        for (int e = 0; e < edits && !mutated.empty(); ++e) {
            const size_t at = next() % mutated.size();
            if (next() % 4 == 0)
                mutated.erase(at, 1);
            else
                mutated[at] = specials[next() % (sizeof specials - 1)];
        }
        ReadBoth(mutated.data(), mutated.size());
    }
}

// A document with more distinct names than the name table takes fails as a
// whole instead of reading them as the empty name; once it is gone, naming
// works as before.
TEST(TextRobustness, NamesPastTheTableCeilingFailTheInput) {
    std::string text = "TvAll { Table = {";
    for (int i = 0; i < 5000; ++i)
        text += " exhaust" + std::to_string(i) + " = 1;";
    text += " }; }";
    NameTable& names = NameTable::Instance();
    const uint32_t previous = names.SetMaxEntries(names.LiveCount() + 1000);
    {
        test::TraceCapture trace;
        const Outcome outcome = ReadBoth(text.data(), text.size());
        EXPECT_FALSE(outcome.read);
        EXPECT_FALSE(outcome.compiled);
        EXPECT_TRUE(trace.Contains("cannot intern the name"));
    }
    EXPECT_STREQ(Name::Intern("AfterExhaustion").CStr(), "AfterExhaustion");
    names.SetMaxEntries(previous);
    EXPECT_TRUE(ReadBoth(text.data(), text.size()).read);
}

TEST(TextRobustness, MalformedInputs) {
    const std::string cases[] = {
        "",
        "{",
        "}",
        "TvAll {",
        "TvAll { = 1; }",
        "TvAll { I = ; }",
        "TvAll { I = 1;;; }",
        "TvAll { Ints = [1,, 2]; }",
        "TvAll { Ints = [1 2]; }",
        "TvAll { Ints = ]; }",
        "TvAll { V3 = <>; }",
        "TvAll { V3 = <1, 2, 3, 4>; }",
        "TvAll { Table = { = 1; }; }",
        "TvAll { Table = { a 1; }; }",
        "TvAll { Sorted = { x = a; }; }",
        "TvAll { Weights = { 1 = 2; }; }",
        "TvAll { Shape = TvShape { Size = TvShape {}; }; }",
        "TvAll { Shapes = [TvOther {}]; }",
        "TvAll { Curve = [<1, 2>]; }",
        "TvAll { Point = @; Unknown = <[{>]}; }",
        "TvAll { U64 = 18446744073709551616; I64 = -9223372036854775809; }",
        "TvAll { Text = \"\\",
        "TvAll { Name = \"a\\\"b\" \"c\"; }",
        std::string("TvAll { I = 1\0; }", 17),
        "TvAll { I = 99999999999999999999999999999999999999; }",
        "TvAll { F = 0x1p3; D = nan(123); }",
        std::string(100000, '['),
        std::string(100000, '<') + "TvAll",
        "TvAll { Unknown = " + std::string(5000, '{') + "; }",
    };
    test::TraceCapture trace;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        const Outcome outcome = ReadBoth(text.data(), text.size());
        EXPECT_FALSE(outcome.read);
        EXPECT_FALSE(outcome.compiled);
    }
    EXPECT_GT(trace.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx

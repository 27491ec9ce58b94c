/*
 * Checks that attribute text compiled into a CompiledAttributes record acts on an object as the
 * text itself would. Compile turns a literal into a record, and Apply then writes that record into
 * objects whose fields, written text or allocation counts are compared. Two of the tests also read
 * the same text directly, to hold both ways against each other. The rest cover the refusal
 * messages, the byte layout of compiled values and applying a record to a type other than the one
 * it was compiled for.
 */
#include "object/text/compiled_attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "object/reflection/attribute.h"
#include "object/reflection/rtti_type.h"
#include "object/text/text_test_types.h"
#include "object/text/text_value.h"
#include "support/test_support.h"

namespace Yx {

// A structure without an attribute list.
struct CaBare {};

namespace {

// The stream covers the characters of text without the terminator. The first error is copied out
// while the stream still exists, on success as well as on failure.
bool Compile(const char* text, CompiledAttributes& record, const RTTIType* expected, const std::type_info& expectedType,
             std::string* error = nullptr) {
    TextInputDataStream stream(text, std::strlen(text));
    const bool ok = CompiledAttributes::Read(expected, stream, record, expectedType);
    if (error != nullptr)
        *error = stream.FirstError().CStr();
    return ok;
}

// Applying a compiled record gives what reading the same text gives, and
// changes only what the record names (nested records and keyed arrays
// included); every apply makes its own objects.
TEST(CompiledAttributes, ApplyMatchesReadingTheText) {
    const char text[] =
        "TvAll { I = 5; Name = x; Text = \"hi\"; V3 = <1, 2, 3>; Colour = kTV_Green; Ints = [1, 2];"
        " Point = TvPoint { X = 3; }; Shape = TvCircle { Radius = 2; }; Shapes = [@, TvShape { Size = 4; }];"
        " Weights = { kTV_Blue = 4; }; Plain = [7, 8, 9]; Table = { a = 1; }; Sorted = { 3 = three; };"
        " Curve = [<0, 1, 0>, <1, 2, 0>]; Pair = <p, 2>; }";
    CompiledAttributes record;
    ASSERT_TRUE(Compile(text, record, &TvAll::StaticType(), typeid(TvAll)));
    EXPECT_EQ(record.Type(), &TvAll::StaticType());
    EXPECT_EQ(record.Count(), 15u);

    TvAll fromText;
    TvAll compiled[2];
    // All three objects start with the same values in places the text does not name: it sets X but
    // not Id in Point, and kTV_Blue but not kTV_Red in Weights. Resetting a whole member before
    // filling it would lose the 6 or the 9.
    for (TvAll* all : {&fromText, &compiled[0], &compiled[1]}) {
        all->point.id = 6;
        all->weights[kTV_Red] = 9.0f;
    }
    TextInputDataStream stream(text, sizeof text - 1);
    RTTIObject* slot = &fromText;
    ASSERT_TRUE(ReadObject(stream, slot));
    for (TvAll& all : compiled) {
        ASSERT_TRUE(CompiledAttributes::Apply(&all, record));
        EXPECT_EQ(WriteText(&all), WriteText(&fromText));
    }
    // Checked by value too, since comparing the texts would also pass if both ways cleared these
    // fields alike.
    EXPECT_EQ(compiled[0].point.id, 6);
    EXPECT_EQ(compiled[0].weights[kTV_Red], 9.0f);
    EXPECT_EQ(compiled[0].weights[kTV_Blue], 4.0f);
    EXPECT_EQ(compiled[0].plain[1], 9);
    // Each TvAll deletes its shapes in its destructor, so a pointer shared by the two would be
    // freed twice.
    EXPECT_NE(compiled[0].shape, compiled[1].shape);
    EXPECT_NE(compiled[0].shapes[1], compiled[1].shapes[1]);

    // The null value compiles too, and frees the owned object on apply.
    CompiledAttributes none;
    ASSERT_TRUE(Compile("TvAll { Shape = @; }", none, &TvAll::StaticType(), typeid(TvAll)));
    ASSERT_TRUE(CompiledAttributes::Apply(&compiled[0], none));
    EXPECT_EQ(compiled[0].shape, nullptr);
}

// Owned objects that a second value for the same attribute replaces or
// cuts are freed, whether the text is read or compiled and applied.
TEST(CompiledAttributes, ValuesReadTwiceFreeWhatTheyReplace) {
    const struct {
        const char* text;
        uint32_t shapes;  // elements left
        bool shape;       // Shape left
    } cases[] = {
        {"TvAll { Shapes = [TvShape {}]; Shapes = [@]; }", 1, false},
        {"TvAll { Shapes = [TvShape {}, TvCircle {}]; Shapes = [TvShape { Size = 2; }]; }", 1, false},
        {"TvAll { Shapes = [TvCircle {}]; Shapes = [TvShape {}]; }", 1, false},
        {"TvAll { Shapes = [TvShape {}, TvShape {}]; Shapes = []; }", 0, false},
        {"TvAll { Shape = TvShape {}; Shape = TvCircle {}; }", 0, true},
        {"TvAll { Shape = TvCircle {}; Shape = @; }", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CompiledAttributes record;
        ASSERT_TRUE(Compile(c.text, record, &RTTIObject::StaticType(), typeid(RTTIObject)));
        // Taken after compiling, and the record lives to the end of the round, so whatever it
        // holds itself is on both sides of the comparisons.
        const int64_t objects = Memory::TagStats(kMEMTAG_Object).count;
        RTTIObject* read = ReadText(c.text);
        ASSERT_NE(read, nullptr);
        RTTIObject* applied = TvAll::StaticType().CreateInstance();
        ASSERT_TRUE(CompiledAttributes::Apply(applied, record));
        ASSERT_TRUE(CompiledAttributes::Apply(applied, record));  // and once more over itself
        // The two TvAlls and what they hold are all that is left.
        int64_t held = 0;
        // One is added for the TvAll, one for its Shape and one for each element that is not null.
        // The second case gives 1 + 0 + 1 for each object, 4 in all; the first gives only 2, as
        // its single element is null.
        for (RTTIObject* object : {read, applied}) {
            const TvAll& all = *static_cast<TvAll*>(object);
            EXPECT_EQ(all.shapes.Count(), c.shapes);
            EXPECT_EQ(all.shape != nullptr, c.shape);
            held += 1 + (all.shape != nullptr ? 1 : 0);
            for (const TvShape* shape : all.shapes)
                held += shape != nullptr ? 1 : 0;
        }
        EXPECT_EQ(Memory::TagStats(kMEMTAG_Object).count, objects + held);
        delete read;
        delete applied;
        EXPECT_EQ(Memory::TagStats(kMEMTAG_Object).count, objects);
    }
}

// Without an expected RTTI type the type_info decides and the message says "object type"; with one
// it says "RTTI type". The last case gets the first wording because Point is a plain structure
// inside TvAll. Pair2 takes indices below 2, so kTV_Blue, which is 2, is out of range.
TEST(CompiledAttributes, TheFourErrorTexts) {
    struct Case {
        const char* text;
        const RTTIType* expected;
        const std::type_info& type;
        const char* error;
    } cases[] = {
        {"TvPoint2 { X = 1; }", nullptr, typeid(TvPoint), "'TvPoint2' does not match expected object type 'TvPoint'"},
        {"TvOther { Size = 1; }", &TvShape::StaticType(), typeid(TvShape),
         "'TvOther' does not match expected RTTI type 'TvShape'"},
        {"CaBare { }", nullptr, typeid(CaBare), "unable to find attribute list for type 'CaBare'"},
        {"TvCircle { Size = 1; Bogus = 1; }", &TvShape::StaticType(), typeid(TvShape),
         "unknown attribute 'Bogus' for type 'TvCircle'"},
        {"TvAll { Pair2 = { kTV_Blue = 1; }; }", &TvAll::StaticType(), typeid(TvAll),
         "invalid enum value (kTV_Blue = 2, limit 2)"},
        {"TvAll { Point = TvOther { }; }", &TvAll::StaticType(), typeid(TvAll),
         "'TvOther' does not match expected object type 'TvPoint'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::TraceCapture trace;
        CompiledAttributes record;
        std::string error;
        EXPECT_FALSE(Compile(c.text, record, c.expected, c.type, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(trace.Contains(c.error));
    }
}

// The bytes: plain values as they are, an enumeration-keyed array as flag
// 1, a count and (index, value) pairs, a list as flag 0, a count and values.
TEST(CompiledAttributes, BinaryForm) {
    CompiledAttributes record;
    ASSERT_TRUE(Compile("TvAll { F = 1.5; Weights = { kTV_Blue = 4; kTV_Red = 1; }; Weights = [2, 3]; }", record,
                        &TvAll::StaticType(), typeid(TvAll)));
    ASSERT_EQ(record.Count(), 3u);
    const auto bytes = [&](uint32_t i) {
        const uint8_t* data = record.Data().Data();
        return std::vector<uint8_t>(data + record.BeginOf(i), data + record.EndOf(i));
    };
    const auto floatBytes = [](float f) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        return std::vector<uint8_t>(b, b + 4);
    };
    EXPECT_EQ(bytes(0), floatBytes(1.5f));
    // Flag 1, count 2, then index 2 for kTV_Blue and, further down, index 0 for kTV_Red: the pairs
    // keep the order of the text, not of the enumeration. Counts and indices take four bytes,
    // lowest first, which makes 1 + 4 + 2 * 8 = 21 bytes.
    std::vector<uint8_t> keyed = {1, 2, 0, 0, 0, 2, 0, 0, 0};
    for (uint8_t b : floatBytes(4.0f))
        keyed.push_back(b);
    keyed.insert(keyed.end(), {0, 0, 0, 0});
    for (uint8_t b : floatBytes(1.0f))
        keyed.push_back(b);
    EXPECT_EQ(bytes(1), keyed);
    std::vector<uint8_t> list = {0, 2, 0, 0, 0};
    for (float f : {2.0f, 3.0f})
        for (uint8_t b : floatBytes(f))
            list.push_back(b);
    EXPECT_EQ(bytes(2), list);

    // Entries apply in order. The keyed one sets blue to 4 and red to 1, then the list overwrites
    // red with 2, sets green to 3 and ends, so blue keeps the 4 and not the 8 set here.
    TvAll all;
    all.weights[kTV_Blue] = 8.0f;
    ASSERT_TRUE(CompiledAttributes::Apply(&all, record));
    EXPECT_EQ(all.f, 1.5f);
    EXPECT_EQ(all.weights[kTV_Red], 2.0f);
    EXPECT_EQ(all.weights[kTV_Green], 3.0f);
    EXPECT_EQ(all.weights[kTV_Blue], 4.0f);
}

// Applied to another type, attributes are found again by name; a value
// type that differs refuses the record.
TEST(CompiledAttributes, ApplyRebindsByName) {
    CompiledAttributes record;
    ASSERT_TRUE(Compile("TvShape { Size = 3; }", record, &TvShape::StaticType(), typeid(TvShape)));
    TvCircle circle;
    // Size is declared by TvShape, and TvCircle has it through its base, so the lookup by name
    // succeeds.
    EXPECT_TRUE(CompiledAttributes::Apply(&circle, record, &TvCircle::StaticType()));
    EXPECT_EQ(circle.size, 3.0f);

    test::TraceCapture trace;
    TvOther other;
    EXPECT_FALSE(CompiledAttributes::Apply(&other, record, &TvOther::StaticType()));
    EXPECT_EQ(other.size, 0);
    EXPECT_TRUE(trace.Contains("'Size' of type 'TvShape' does not fit type 'TvOther'"));

    // A plain structure's record may leave its type name out.
    CompiledAttributes point;
    ASSERT_TRUE(Compile("{ Id = 4; }", point, nullptr, typeid(TvPoint)));
    TvPoint value;
    EXPECT_TRUE(CompiledAttributes::Apply(&value, point));
    EXPECT_EQ(value.id, 4);
}

}  // namespace
}  // namespace Yx

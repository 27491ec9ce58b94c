/*
 * Checks the text form of attribute values in both directions, against exact spellings and exact
 * error texts. Values pass at three levels: whole objects through WriteText and ReadText, a braced
 * block of attributes through ReadAttributes, and single values through TextValue or the stream's
 * own methods. The round-trip tests feed the writer's text straight to the reader, so a change of
 * spelling shows up as well as a loss of value. The last part gives a type its own text and
 * compiled forms, which have to be specialised before an attribute list uses the type.
 */
#include "object/text/text_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/hash_table.h"
#include "object/reflection/typed_attribute_modifier.h"
#include "object/text/text_data_hooks.h"
#include "object/text/text_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Every value kind spelt as the writer spells it, and read back to the same
// value (the whole object written again gives the same text).
TEST(TextValue, EveryKindRoundTripsWithItsSpelling) {
    TvAll all;
    FillAll(all);
    const std::string text = WriteText(&all);

    // Fragments to be found anywhere in the text, so the list does not fix the order of the
    // attributes. The two entries of the hash table stand as separate fragments, which leaves
    // their order open; the sorted array's -3 and 5 share one fragment and so must come out in key
    // order.
    const char* spellings[] = {
        "F = 0.1;",
        "D = 0.33333333333333331;",
        "I = -2147483648;",
        "U = 4294967295;",
        "I64 = -9000000000000000000;",
        "U64 = 18446744073709551615;",
        "I8 = -128;",
        "U16 = 65535;",
        "B = true;",
        "Name = \"Front Left\";",
        "Text = \"tab\\there \\\"quoted\\\" back\\\\slash\\nline\";",
        "Wide = \"gr\xc3\xbc\xc3\x9f \xe2\x82\xac\";",
        "V2 = <1.5, -2>;",
        "V3 = <1, 2, 3>;",
        "V4 = <1, 2, 3, 4>;",
        "Q = <0, 0.70710677, 0, 0.70710677>;",
        "Euler = <0.25, -1.5, 3>;",
        "Box = <<-1, -2, -3>, <1, 2, 3>>;",
        "Sphere = <<1, 1, 1>, 2.5>;",
        "Capsule = <<0, 0, 0>, <0, 4, 0>, 0.5>;",
        "Color = <0.25, 0.5, 0.75, 1>;",
        "Range = <-1, 16777216>;",
        "Pair = <gain, 7>;",
        "Tuple = <A, 0.5, 3>;",
        "Ints = [3, -1, 4];",
        "Points = [TvPoint {\n\t\tX = 2;\n\t\tId = 9;\n\t\tTag = p;\n\t}, TvPoint {",
        "\t\talpha = 1;",
        "\t\t\"beta gamma\" = -2;",
        "\t\t-3 = \"minus three\";\n\t\t5 = \"five\";",
        "Colour = kTV_Blue;",
        "Point = TvPoint {\n\t\tX = 7;\n\t\tId = 0;\n\t\tTag = solo;\n\t};",
        "Shape = TvCircle {\n\t\tSize = 2;\n\t\tRadius = 3;\n\t};",
        "Shapes = [TvShape {\n\t\tSize = 1;\n\t}, @, TvCircle {",
        "Weights = [0, 0.5, 1.5];",
        "Pair2 = [0, 8];",
        "Plain = [11, 12];",
        "Curve = [<0, 0, 0>, <1, 2, 0.5>];",
    };
    for (const char* spelling : spellings)
        EXPECT_NE(text.find(spelling), std::string::npos) << spelling << "\nin\n" << text;

    std::unique_ptr<RTTIObject> read(ReadText(text));
    ASSERT_NE(read, nullptr);
    auto* back = RTTICast<TvAll>(read.get());
    ASSERT_NE(back, nullptr);
    // Writing the copy again compares the attributes by their spelling in one step. The checks
    // below add what the text does not show, such as PostRead having run once for the pointed-to
    // shape.
    EXPECT_EQ(WriteText(back), text);
    EXPECT_EQ(back->f, all.f);
    EXPECT_EQ(back->d, all.d);
    EXPECT_TRUE(back->wide == all.wide);
    EXPECT_EQ(*back->table.Find(Name::Intern("beta gamma")), -2.0f);
    EXPECT_EQ(&back->shape->GetType(), &TvCircle::StaticType());
    EXPECT_EQ(back->shape->reads, 1);
    // An @ in a list keeps its place as a null element, so the circle after it stays at index 2.
    EXPECT_EQ(back->shapes[1], nullptr);
    EXPECT_TRUE(back->curve == all.curve);

    // Without line breaks the same values read the same.
    std::unique_ptr<RTTIObject> flat(ReadText(WriteText(&all, false)));
    ASSERT_NE(flat, nullptr);
    // The copy is written with line breaks again, so it must match the first text and not the flat
    // one it was read from.
    EXPECT_EQ(WriteText(flat.get()), text);
}

// Floats are "%.8g" unless that loses the value; then nine digits.
TEST(TextValue, FloatsReadBackBitForBit) {
    // Eight digits fail where neighbouring floats lie closer together than the last decimal step.
    // Near 108.48 they are about 0.0000076 apart while eight digits step by 0.00001, so that value
    // needs the ninth; near 0.01016 the gap is about 9.3e-10 against a step of 1e-9. The constant
    // 16777217 is 2^24 + 1, which a float cannot hold, so it is 16777216 before it is written.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1"},
        {0.1f, "0.1"},
        {-2.5e-20f, "-2.4999999e-20"},
        {16777217.0f, "16777216"},
        {1.00000012f, "1.0000001"},
        {0.300000012f, "0.30000001"},
        {3.40282347e38f, "3.4028235e+38"},
        {1.17549435e-38f, "1.1754944e-38"},
        {std::nextafter(0.1f, 1.0f), "0.10000001"},
        {std::bit_cast<float>(0x42D8F83Bu), "108.484825"},
        {std::bit_cast<float>(0x3C267F7Du), "0.0101622315"},
    };
    for (const Case& c : cases) {
        TextOutputDataStream out;
        out.WriteFloat(c.value);
        EXPECT_STREQ(out.Text().CStr(), c.text);
        TextInputDataStream in(out.Text().CStr(), out.Text().Length());
        float back = 0.0f;
        ASSERT_TRUE(in.ReadFloat(back)) << c.text;
        // Compares bytes, since == would let -0 pass for 0.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;
    }
}

// Both forms of an enumeration-indexed array: the keyed form changes only
// the named elements; a list fills from index 0 and its surplus values land
// on the last element.
TEST(TextValue, EnumIndexedArraysInBothForms) {
    // In [1, 2, 3, 4, 5] the first two values go to elements 0 and 1, then 3, 4 and 5 are stored
    // in turn in element 2, which ends as 5. A comma before the closing bracket adds no value, and
    // an empty form of either kind leaves the array as it was.
    struct Case {
        const char* value;
        float expect[kTV_Count];
    } cases[] = {
        {"{ kTV_Blue = 3; kTV_Red = 1; }", {1.0f, 9.0f, 3.0f}},
        {"{}", {9.0f, 9.0f, 9.0f}},
        {"[1, 2]", {1.0f, 2.0f, 9.0f}},
        {"[1, 2, 3, 4, 5]", {1.0f, 2.0f, 5.0f}},
        {"[1, 2, 3,]", {1.0f, 2.0f, 3.0f}},
        {"[]", {9.0f, 9.0f, 9.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TvAll all;
        // The default is 0, so 9 marks the elements the reader did not touch.
        for (float& w : all.weights)
            w = 9.0f;
        const std::string text = std::string("{ Weights = ") + c.value + "; }";
        TextInputDataStream stream(text.data(), text.size());
        ASSERT_TRUE(ReadAttributes(stream, &all, TvAll::GetAttributeList()));
        for (int i = 0; i < kTV_Count; ++i)
            EXPECT_EQ(all.weights[i], c.expect[i]) << i;
    }

    // A plain fixed array takes only the list form; so do its surplus values.
    TvAll all;
    const char list[] = "{ Plain = [1, 2, 3]; }";
    TextInputDataStream stream(list, sizeof list - 1);
    ASSERT_TRUE(ReadAttributes(stream, &all, TvAll::GetAttributeList()));
    EXPECT_EQ(all.plain[0], 1);
    EXPECT_EQ(all.plain[1], 3);
}

// The error texts, exactly as they stand.
TEST(TextValue, ErrorTexts) {
    // The index limit comes from the array and not from the enumeration: kTV_Blue is 2, a valid
    // value, but Pair2 has just the elements 0 and 1, so its limit is 2. A name the enumeration
    // lacks is reported as -1. For numbers, 0x80 is 128 and exceeds the 127 of an int8_t; 1e39
    // fits a double but not a float, while 1e999 fits neither, hence the two wordings.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{ Ints = 5; }", "expected token '[', got something else"},
        {"{ Plain = { kTV_Red = 1; }; }", "expected token '[', got something else"},
        {"{ Pair2 = { kTV_Blue = 1; }; }", "invalid enum value (kTV_Blue = 2, limit 2)"},
        {"{ Weights = { kTV_Pink = 1; }; }", "invalid enum value (kTV_Pink = -1, limit 3)"},
        {"{ I = 1 }", "Expected token ';', got '}'"},
        {"{ I 1; }", "Expected token '=', got '1'"},
        {"{ I = ", "Unexpected end of file"},
        {"{ Ints = [1, 2", "Unexpected end of file"},
        {"{ V3 = <1, 2>; }", "Expected token ',', got '>'"},
        {"{ I = 2147483648; }", "integer out of range '2147483648'"},
        {"{ U = -1; }", "integer out of range '-1'"},
        {"{ I8 = 0x80; }", "integer out of range '0x80'"},
        {"{ F = 1e39; }", "number out of range for a float"},
        {"{ D = 1e999; }", "number out of range '1e999'"},
        {"{ F = 1.5x; }", "invalid number '1.5x'"},
        {"{ B = yes; }", "invalid bool 'yes'"},
        {"{ Colour = kTV_Pink; }", "unknown enumeration value 'kTV_Pink'"},
        {"{ Shape = TvOther {}; }", "'TvOther' does not derive from 'TvShape'"},
        {"{ Shape = TvNothing {}; }", "unknown type 'TvNothing'"},
        {"{ Text = \"open", "unterminated string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::TraceCapture trace;
        TvAll all;
        TextInputDataStream stream(c.text, std::strlen(c.text));
        EXPECT_FALSE(ReadAttributes(stream, &all, TvAll::GetAttributeList()));
        EXPECT_TRUE(stream.HasError());
        EXPECT_STREQ(stream.FirstError().CStr(), c.error);
        EXPECT_TRUE(trace.Contains(c.error));
    }
}

TEST(TextValue, NumbersTakeEveryFormWithinTheirType) {
    // Several values sit on the limits of their types. -0x80 is -128 and fits an int8_t, although
    // 0x80 without the sign is refused in ErrorTexts, so the range check has to take the sign into
    // account. Likewise the digits of the I64 value are one more than INT64_MAX and fit only as a
    // negative number.
    const char text[] =
        "{ I = 0x7FFFFFFF; U = +0xFFFFFFFF; I8 = -0x80; I64 = -9223372036854775808; "
        "U64 = 0xFFFFFFFFFFFFFFFF; B = FALSE; F = -inf; D = 1e-300; }";
    TvAll all;
    // B starts as true, since its default is false and would hide a value that was never stored.
    all.b = true;
    TextInputDataStream stream(text, sizeof text - 1);
    ASSERT_TRUE(ReadAttributes(stream, &all, TvAll::GetAttributeList())) << stream.FirstError().CStr();
    EXPECT_EQ(all.i, 2147483647);
    EXPECT_EQ(all.u, 4294967295u);
    EXPECT_EQ(all.i8, -128);
    EXPECT_EQ(all.i64, INT64_MIN);
    EXPECT_EQ(all.u64, UINT64_MAX);
    EXPECT_FALSE(all.b);
    EXPECT_TRUE(std::isinf(all.f) && all.f < 0);
    EXPECT_EQ(all.d, 1e-300);
}

// Every character that would split or end a name makes the writer quote
// it, and the quoted name reads back as the same name.
TEST(TextValue, NamesAreQuotedForEveryDelimiter) {
    const std::string specials[] = {" ", ",", ";", "<",  ">",  "=",  "@",  "[",
                                    "]", "{", "}", "\"", "\\", "\t", "\n", "\r"};
    std::vector<std::string> texts;
    for (const std::string& c : specials)
        texts.push_back("a" + c + "b");
    texts.insert(texts.end(), {"", "#x", "//x", "/*x"});
    for (const std::string& raw : texts) {
        SCOPED_TRACE(raw);
        const Name name = Name::Intern(raw.c_str(), int32_t(raw.size()));
        TextOutputDataStream out;
        TextValue<Name>::Write(out, name);
        EXPECT_EQ(out.Text()[0], '"');
        TextInputDataStream in(out.Text().CStr(), out.Text().Length());
        Name back;
        ASSERT_TRUE(TextValue<Name>::Read(in, back));
        EXPECT_EQ(back, name);
        // Nothing may be left over: a name ended too early by a quote or backslash inside it would
        // leave its rest in the stream.
        EXPECT_TRUE(in.IsExhausted());
    }
    // The position counts: # needs quotes at the start of a name but not inside it, as in x#y, and
    // a single slash, as in a/b, needs none. A name that looks like a number stays bare too.
    for (const char* plain : {"Plain", "a/b", "x#y", "1.5", "kTV_Red"}) {
        TextOutputDataStream out;
        out.WriteName(plain);
        EXPECT_STREQ(out.Text().CStr(), plain);
    }
}

// A resource reference is spelt with its type name; the empty one is null.
TEST(TextValue, ResourceReferenceForm) {
    TextOutputDataStream out;
    out.BeginList();
    WriteResourceRef(out, "DUIMovie", "Menus/Main Menu");
    WriteResourceRef(out, "DUIMovie", "");
    out.EndList();
    EXPECT_STREQ(out.Text().CStr(), "[DUIMovie \"Menus/Main Menu\", @]");

    const char text[] = "[DUIMovie \"Menus/Main Menu\", @, Bare, Texture x]";
    TextInputDataStream in(text, sizeof text - 1);
    String name;
    ASSERT_TRUE(in.ReadOpenBracket());
    EXPECT_TRUE(ReadResourceRef(in, "DUIMovie", name));
    EXPECT_STREQ(name.CStr(), "Menus/Main Menu");
    in.Accept(TextInputDataStream::kTOK_Comma);
    EXPECT_TRUE(ReadResourceRef(in, "DUIMovie", name));
    // name still held the text of the reference before, so an empty result shows that @ clears it.
    EXPECT_TRUE(name.IsEmpty());
    in.Accept(TextInputDataStream::kTOK_Comma);
    EXPECT_TRUE(ReadResourceRef(in, "DUIMovie", name));
    EXPECT_STREQ(name.CStr(), "Bare");
    in.Accept(TextInputDataStream::kTOK_Comma);
    test::TraceCapture trace;
    EXPECT_FALSE(ReadResourceRef(in, "DUIMovie", name));
    EXPECT_STREQ(in.FirstError().CStr(), "resource type 'Texture' where 'DUIMovie' is expected");
}

// Entity references go by name through the installed resolvers, the
// pending one first.
TEST(TextValue, EntityHandlesResolveByName) {
    // The callbacks fill their output even when they return false. For Known the pending resolver
    // stores 100 and refuses, and the world's 7 has to win; for Gone both refuse after storing a
    // handle, and the result has to be -1 and not a leftover. Placed is known to both, so its 100
    // proves which one is asked first.
    struct Names {
        static bool Pending(void*, const Name& name, int32_t& handle) {
            handle = 100;
            return name == Name::Intern("Placed");
        }
        static bool World(void*, const Name& name, int32_t& handle) {
            handle = 7;
            return name == Name::Intern("Placed") || name == Name::Intern("Known");
        }
        static bool Lookup(void*, int32_t handle, Name& name) {
            name = Name::Intern("Known");
            return handle == 7;
        }
    };
    SetEntityHandleResolver(&Names::World, nullptr);
    SetPendingEntityResolver(&Names::Pending, nullptr);
    SetEntityNameLookup(&Names::Lookup, nullptr);
    const char text[] = "Placed Known Gone @";
    TextInputDataStream in(text, sizeof text - 1);
    test::TraceCapture trace;
    int32_t handles[4];
    // An unknown name is no read error: the call still returns true and the handle becomes -1, so
    // the rest of the text can be read. The trace gets the report.
    for (int32_t& handle : handles)
        EXPECT_TRUE(ReadEntityHandle(in, handle));
    EXPECT_EQ(handles[0], 100);
    EXPECT_EQ(handles[1], 7);
    EXPECT_EQ(handles[2], -1);
    EXPECT_EQ(handles[3], -1);
    EXPECT_TRUE(trace.Contains("no entity named 'Gone'"));
    EXPECT_FALSE(in.HasError());

    TextOutputDataStream out;
    out.BeginList();
    WriteEntityHandle(out, 7);
    WriteEntityHandle(out, 3);
    WriteEntityHandle(out, -1);
    out.EndList();
    EXPECT_STREQ(out.Text().CStr(), "[Known, @, @]");
    // The hooks would stay installed beyond this test, so they are taken out before another one
    // runs.
    SetEntityHandleResolver(nullptr, nullptr);
    SetPendingEntityResolver(nullptr, nullptr);
    SetEntityNameLookup(nullptr, nullptr);
}

// A modifier is a typed record; its curve is written as its keys.
TEST(TextValue, AttributeModifierAndCurveForms) {
    Vec3AttributeModifier modifier;
    modifier.SetAttributeName(Name::Intern("Tint"));
    modifier.SetModifierMode(kAMM_Multiply);
    modifier.SetAnimationMode(kAAM_PingPong);
    modifier.SetRate(2.0f);
    modifier.SetValue({1.0f, 0.5f, 0.25f});
    const AttributeCurve::Key keys[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 3.0f, 0.25f}, {1.0f, 2.0f, 0.0f}};
    modifier.Curve().SetKeys(keys, 3);

    const std::string text = WriteText(&modifier, false);
    EXPECT_EQ(text,
              "Vec3AttributeModifier { AttributeName = Tint; ModifierMode = kAMM_Multiply; "
              "AnimationMode = kAAM_PingPong; Curve = [<0, 1, 0>, <0.5, 3, 0.25>, <1, 2, 0>]; Rate = 2; "
              "Value = <1, 0.5, 0.25>; }");
    std::unique_ptr<RTTIObject> read(ReadText(text));
    auto* back = RTTICast<Vec3AttributeModifier>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->AttributeName(), modifier.AttributeName());
    EXPECT_EQ(back->ModifierMode(), kAMM_Multiply);
    EXPECT_EQ(back->AnimationMode(), kAAM_PingPong);
    EXPECT_TRUE(back->Curve() == modifier.Curve());
    EXPECT_EQ(back->Rate(), 2.0f);
    EXPECT_EQ(back->Value(), modifier.Value());
}

// Values held by an Any go through the attribute of their type (tools and
// scripts set attributes so).
TEST(TextValue, AnyValuesThroughTheirAttribute) {
    // Attributes are found by the name they were declared with, V3, which differs in case from the
    // member v3.
    const Attribute* v3 = TvAll::GetAttributeList().FindByName("V3");
    const char text[] = "<1, 2, 3>";
    TextInputDataStream in(text, sizeof text - 1);
    Any value;
    ASSERT_TRUE(v3->ReadAnyText(in, value));
    ASSERT_TRUE(value.IsExactly<vec3>());
    EXPECT_EQ(*value.Get<vec3>(), vec3(1.0f, 2.0f, 3.0f));
    TextOutputDataStream out;
    EXPECT_TRUE(v3->WriteAnyText(out, value));
    EXPECT_STREQ(out.Text().CStr(), text);

    test::TraceCapture trace;
    TextOutputDataStream wrong;
    // A value of another type is refused, but @ is still written in its place, so the text around
    // it keeps its form.
    EXPECT_FALSE(v3->WriteAnyText(wrong, Any::MakeFloat(1.0f)));
    EXPECT_STREQ(wrong.Text().CStr(), "@");
    EXPECT_TRUE(trace.Contains("'V3': the value given is not of the attribute's type"));
}

// The stream's own list of 32-bit values, as the array attributes use it.
TEST(TextValue, UInt32Arrays) {
    const Array<uint32_t> values = {0u, 7u, 4294967295u};
    TextOutputDataStream out;
    out.WriteUInt32Array(values);
    EXPECT_STREQ(out.Text().CStr(), "[0, 7, 4294967295]");
    // Starts longer than the list to be read and with other values: the count has to fall from 5
    // to 3, so the reader must replace the contents and not append.
    Array<uint32_t> back = {1u, 2u, 3u, 4u, 5u};
    TextInputDataStream in(out.Text().CStr(), out.Text().Length());
    ASSERT_TRUE(in.ReadUInt32Array(back));
    ASSERT_EQ(back.Count(), values.Count());
    for (uint32_t i = 0; i < values.Count(); ++i)
        EXPECT_EQ(back[i], values[i]);
}

// A table written and read back: every key and its value, and the key's
// spelling in the text.
template <class K>
void ExpectTableRoundTrip(const std::vector<std::pair<K, int32_t>>& entries, const char* spelling) {
    using Table = HashTable<K, int32_t>;
    Table table;
    for (const auto& [key, value] : entries)
        table.Set(key, value);
    TextOutputDataStream out;
    out.SetLineBreaks(false);
    // An ASSERT here returns from this helper alone; the calling test goes on with its next table.
    ASSERT_TRUE(TextValue<Table>::Write(out, table));
    // A search is enough, as the order in which a hash table gives its entries is left open.
    EXPECT_NE(std::string(out.Text().CStr()).find(spelling), std::string::npos) << out.Text().CStr();
    Table back;
    TextInputDataStream in(out.Text().CStr(), out.Text().Length());
    ASSERT_TRUE(TextValue<Table>::Read(in, back)) << in.FirstError().CStr();
    EXPECT_EQ(back.Count(), entries.size());
    for (const auto& [key, value] : entries) {
        ASSERT_NE(back.Find(key), nullptr);
        EXPECT_EQ(*back.Find(key), value);
    }
}

TEST(TextValue, TableKeysOfEveryKind) {
    ExpectTableRoundTrip<uint32_t>({{4294967295u, 1}, {0u, 2}}, "4294967295 = 1;");
    ExpectTableRoundTrip<int64_t>({{INT64_MIN, 1}, {5, 2}}, "-9223372036854775808 = 1;");
    // Enumeration keys by value name, or as numbers where a value has none.
    ExpectTableRoundTrip<TvColour>({{kTV_Green, 1}, {TvColour(7), 2}}, "kTV_Green = 1;");
    // 7 is a legal TvColour, since the enumeration has a fixed underlying type, yet no enumerator
    // carries it. It gets a table of its own because one call checks one spelling.
    ExpectTableRoundTrip<TvColour>({{TvColour(7), 2}}, "7 = 2;");
}

// A value type without a text form: written as the null value and read as
// an error, each reported.
struct TvOpaque {
    int32_t bits = 0;
};
struct TvHoldsOpaque : Object {
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<TvHoldsOpaque, Object>(
            [](AttributeDeclarer<TvHoldsOpaque>& d) { d.Member("Opaque", &TvHoldsOpaque::opaque); });
    }
    TvOpaque opaque;
};

TEST(TextValue, AValueWithoutATextFormIsReported) {
    test::TraceCapture trace;
    TvHoldsOpaque holder;
    TextOutputDataStream out;
    out.SetLineBreaks(false);
    // The failing value does not cut the output short: the attribute is written with @, and the
    // false result tells the caller about the loss.
    EXPECT_FALSE(WriteAttributes(out, &holder, TvHoldsOpaque::GetAttributeList()));
    EXPECT_NE(std::string(out.Text().CStr()).find("Opaque = @;"), std::string::npos) << out.Text().CStr();
    const char text[] = "{ Opaque = 5; }";
    TextInputDataStream in(text, sizeof text - 1);
    EXPECT_FALSE(ReadAttributes(in, &holder, TvHoldsOpaque::GetAttributeList()));
    EXPECT_EQ(trace.ErrorCount(), 2);
    EXPECT_TRUE(trace.Contains("no text form for values of type"));
    // Ends with the closing quote and leaves open what comes before, since the spelling of a
    // type's full name differs between compilers.
    EXPECT_TRUE(trace.Contains("TvOpaque'"));
}

}  // namespace

// A type of another subsystem with its own text and compiled forms: a code
// written as its name and compiled as its 32-bit id.
struct TvCode {
    uint32_t id = 0;
    String label;
};

// Specialisations have to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before them and opened again for the test. They also have to come before
// TvCoded, whose attribute declaration uses them.
template <>
struct TextValue<TvCode> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const TvCode& value) {
        stream.WriteName(String::Format("C%u", value.id).CStr());
        return true;
    }
    static bool Read(TextInputDataStream& stream, TvCode& value) {
        Name name;
        if (!stream.ReadName(name))
            return false;
        // Skips the letter in front of the digits: C7 gives 7. The label keeps the full name.
        value.id = uint32_t(std::atoi(name.CStr() + 1));
        value.label = name.CStr();
        return true;
    }
};

template <>
struct CompiledValue<TvCode> {
    // Goes through the text form and stores the id alone, four bytes; nothing is stored if the
    // name cannot be read. The label is not part of the compiled data.
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>&) {
        TvCode code;
        return TextValue<TvCode>::Read(stream, code) && data.Put(code.id);
    }
    // Has to take out exactly what Compile put in, here one uint32_t, or the reader would stand in
    // the wrong place for a value after it. The fixed label marks a value that came this way.
    static bool Apply(CompiledDataReader& reader, const Array<Any>&, TvCode& value) {
        value.label = "compiled";
        return reader.Get(value.id);
    }
};

struct TvCoded : Object {
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<TvCoded, Object>([](AttributeDeclarer<TvCoded>& d) { d.Member("Code", &TvCoded::code); });
    }
    TvCode code;
};

namespace {

TEST(TextValue, OtherSubsystemsAddTheirOwnForms) {
    TvCoded coded;
    coded.code.id = 42;
    TextOutputDataStream out;
    out.SetLineBreaks(false);
    ASSERT_TRUE(WriteAttributes(out, &coded, TvCoded::GetAttributeList()));
    EXPECT_STREQ(out.Text().CStr(), " Code = C42;");

    const char text[] = "{ Code = C7; }";
    CompiledAttributes record;
    TextInputDataStream in(text, sizeof text - 1);
    ASSERT_TRUE(CompiledAttributes::Read(nullptr, in, record, typeid(TvCoded)));
    EXPECT_EQ(record.Data().Size(), 4u);
    ASSERT_TRUE(CompiledAttributes::Apply(&coded, record));
    EXPECT_EQ(coded.code.id, 7u);
    // Reading through the text form would have left C7 here.
    EXPECT_TRUE(coded.code.label == "compiled");
}

}  // namespace
}  // namespace Yx

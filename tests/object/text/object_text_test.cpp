#include "object/text/object_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "object/reflection/attribute_modifier.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_test_types.h"
#include "object/text/text_value.h"
#include "support/test_support.h"

namespace Yx {

// The flags the writer filters on.
class TvMask : public RTTIObject {
    YX_RTTI_DECLARE(TvMask)
public:
    static const AttributeList& GetAttributeList();
    float always = 1.0f;
    float hidden = 1.0f;
    float skip = 2.0f;
    TvPoint indirect;
};

// A chain of owned nodes (or a cycle, which the writer must survive).
class TvNode : public RTTIObject {
    YX_RTTI_DECLARE(TvNode)
public:
    static const AttributeList& GetAttributeList();
    ~TvNode() override { delete next; }
    TvNode* next = nullptr;
};

YX_RTTI_DEFINE(TvMask, RTTIObject)
YX_RTTI_DEFINE(TvNode, RTTIObject)

const AttributeList& TvMask::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TvMask, RTTIObject>([](AttributeDeclarer<TvMask>& d) {
        d.Member("Always", &TvMask::always);
        d.Member("Hidden", &TvMask::hidden).ClearFlags(kATTR_Write);
        d.Member("Skip", &TvMask::skip).AddFlags(kATTR_SkipDefault).SetDefault(Any::MakeFloat(2.0f));
        d.Member("Indirect", &TvMask::indirect).ClearFlags(kATTR_WriteDirect);
        d.Accessor<float>("Derived", [](const TvMask& m) { return m.always * 2.0f; }).ClearFlags(kATTR_Read);
    });
}

const AttributeList& TvNode::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TvNode, RTTIObject>([](AttributeDeclarer<TvNode>& d) { d.OwnedObject("Next", &TvNode::next); });
}

namespace {

std::string Read(const char* text, RTTIObject*& object, const RTTIType* expected = nullptr, bool* ok = nullptr) {
    TextInputDataStream stream(text, std::strlen(text));
    const bool read = ReadObject(stream, object, expected);
    if (ok != nullptr)
        *ok = read;
    return stream.FirstError().CStr();
}

// White space and the three comment forms anywhere between tokens; the
// line count goes through all of them.
TEST(ObjectText, CommentsAndWhiteSpace) {
    const char text[] =
        "# a comment line\n"
        "TvAll // the type\r\n"
        "{\t\n"
        "  I = /* inline */ 5 ;F=1.5;Ints=[1,/*x*/2 # to the end\n , 3,];\n"
        "  /* over\n two lines */ Text = \"# not // a /* comment\";\n"
        "  Point = TvPoint{X=1;};\n"
        "}   # trailing\n";
    test::TraceCapture trace;
    RTTIObject* object = nullptr;
    bool ok = false;
    EXPECT_EQ(Read(text, object, nullptr, &ok), "");
    std::unique_ptr<RTTIObject> owned(object);
    ASSERT_TRUE(ok);
    const auto* all = RTTICast<TvAll>(object);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->i, 5);
    EXPECT_EQ(all->f, 1.5f);
    EXPECT_EQ(all->ints.Count(), 3u);
    EXPECT_EQ(all->ints[2], 3);
    EXPECT_TRUE(all->text == "# not // a /* comment");
    EXPECT_EQ(all->point.x, 1.0f);

    TextInputDataStream stream(text, sizeof text);  // the terminator counted
    RTTIObject* again = nullptr;
    EXPECT_TRUE(ReadObject(stream, again));
    delete again;
    EXPECT_TRUE(stream.IsExhausted());

    for (const char* empty : {"", "  \n\t", "# only\n// comments /* x */", "/* unclosed"}) {
        TextInputDataStream nothing(empty, std::strlen(empty) + 1);
        EXPECT_TRUE(nothing.IsExhausted()) << empty;
    }

    const char bad[] = "TvAll {\n/* one\ntwo */\n# three\n  I = x;\n}";
    RTTIObject* failed = nullptr;
    Read(bad, failed);
    delete failed;
    EXPECT_TRUE(trace.Contains("text data(5): invalid integer 'x'"));
}

// After an error the record keeps what was read before it, nested records
// included; nothing after it is read.
TEST(ObjectText, PartialRecordKeptAfterAParseError) {
    test::TraceCapture trace;
    RTTIObject* object = nullptr;
    bool ok = true;
    const char text[] = "TvAll { I = 5; Point = TvPoint { X = 3; Id = bad; }; F = 2; }";
    EXPECT_EQ(Read(text, object, nullptr, &ok), "invalid integer 'bad'");
    std::unique_ptr<RTTIObject> owned(object);
    EXPECT_FALSE(ok);
    const auto* all = RTTICast<TvAll>(object);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->i, 5);
    EXPECT_EQ(all->point.x, 3.0f);
    EXPECT_EQ(all->point.id, 0);
    EXPECT_EQ(all->f, 0.0f);

    // A missing separator is reported and reading goes on.
    TvPoint point;
    const char loose[] = "TvPoint { X = 1 Id = 2; Tag = t; }";
    TextInputDataStream stream(loose, sizeof loose - 1);
    EXPECT_FALSE(ReadStructAttributes(stream, point));
    EXPECT_STREQ(stream.FirstError().CStr(), "Expected token ';', got 'I'");
    EXPECT_EQ(point.x, 1.0f);
    EXPECT_EQ(point.id, 2);
    EXPECT_EQ(point.tag, Name::Intern("t"));
}

// Mask 4 leaves out attributes without the write bit; 0x20 leaves out an
// attribute at its default unless the stream writes defaults; an attribute
// not written directly is written with the writer's settings suspended.
TEST(ObjectText, MaskAndDefaultSkip) {
    struct Case {
        uint32_t mask;
        bool writeDefaults;
        float skip;
        const char* text;
    } cases[] = {
        {4, false, 2.0f,
         "TvMask {\n\tAlways = 1;\n\tIndirect = TvPoint { X = 0; Id = 0; Tag = \"\"; };\n\tDerived = 2;\n}"},
        {4, false, 3.0f,
         "TvMask {\n\tAlways = 1;\n\tSkip = 3;\n\tIndirect = TvPoint { X = 0; Id = 0; Tag = \"\"; };\n\tDerived = "
         "2;\n}"},
        {4, true, 2.0f,
         "TvMask {\n\tAlways = 1;\n\tSkip = 2;\n\tIndirect = TvPoint { X = 0; Id = 0; Tag = \"\"; };\n\tDerived = "
         "2;\n}"},
        {0, false, 2.0f,
         "TvMask {\n\tAlways = 1;\n\tHidden = 1;\n\tIndirect = TvPoint { X = 0; Id = 0; Tag = \"\"; };\n\tDerived = "
         "2;\n}"},
        {kATTR_WriteDirect, false, 2.0f, "TvMask {\n\tAlways = 1;\n\tHidden = 1;\n\tDerived = 2;\n}"},
    };
    for (const Case& c : cases) {
        TvMask mask;
        mask.skip = c.skip;
        TextOutputDataStream stream;
        stream.SetWriteDefaults(c.writeDefaults);
        EXPECT_TRUE(WriteRTTIObject(stream, &mask, c.mask));
        EXPECT_STREQ(stream.Text().CStr(), c.text) << c.mask;
    }

    // The derived accessor is written but never read back.
    TvMask mask;
    const char text[] = "TvMask { Always = 4; Derived = 100; Hidden = 5; }";
    TextInputDataStream stream(text, sizeof text - 1);
    RTTIObject* object = &mask;
    EXPECT_TRUE(ReadObject(stream, object));
    EXPECT_EQ(mask.always, 4.0f);
    EXPECT_EQ(mask.hidden, 5.0f);
}

TEST(ObjectText, ReadObjectTypes) {
    test::TraceCapture trace;
    struct Case {
        const char* text;
        const RTTIType* expected;
        bool ok;
        const char* error;
        const RTTIType* made;
    } cases[] = {
        {"TvCircle { Radius = 2; }", &TvShape::StaticType(), true, "", &TvCircle::StaticType()},
        {"TvShape", nullptr, true, "", &TvShape::StaticType()},
        {"@", nullptr, true, "", nullptr},
        {"TvNope { }", nullptr, false, "unknown type 'TvNope'", nullptr},
        {"TvOther { }", &TvShape::StaticType(), false, "'TvOther' does not derive from 'TvShape'", nullptr},
        {"AttributeModifier { }", nullptr, false, "cannot create an object of type 'AttributeModifier'", nullptr},
        {"{ Size = 1; }", nullptr, false, "expected a string, got '{'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RTTIObject* object = nullptr;
        bool ok = !c.ok;
        EXPECT_EQ(Read(c.text, object, c.expected, &ok), c.error);
        std::unique_ptr<RTTIObject> owned(object);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(object != nullptr ? &object->GetType() : nullptr, c.made);
        if (auto* shape = RTTICast<TvShape>(object)) {
            EXPECT_EQ(shape->reads, std::strchr(c.text, '{') != nullptr ? 1 : 0);
        }
    }

    // A given object is read into when it is of the named type or derived
    // from it; another type's attribute places would not fit it.
    TvCircle circle;
    RTTIObject* slot = &circle;
    EXPECT_EQ(Read("TvShape { Size = 4; }", slot), "");
    EXPECT_EQ(slot, &circle);
    EXPECT_EQ(circle.size, 4.0f);
    TvOther other;
    slot = &other;
    bool ok = true;
    EXPECT_EQ(Read("TvCircle { Size = 4; }", slot, nullptr, &ok),
              "'TvCircle' does not match the object's type 'TvOther'");
    EXPECT_FALSE(ok);
    EXPECT_EQ(slot, &other);
    EXPECT_EQ(other.size, 0);
}

// ReadStructAttributes drops the type name (which may be left out), skips
// names the record does not have, and leaves the record alone for null.
TEST(ObjectText, StructAttributes) {
    test::TraceCapture trace;
    struct Case {
        const char* text;
        float x;
        int32_t id;
    } cases[] = {
        {"Anything { Id = 3; Unknown = [1, {a = <b, c>;}]; X = 2; }", 2.0f, 3},
        {"{ X = 5; }", 5.0f, 7},
        {"@", 1.0f, 7},
        {"TvPoint { Odd = Rec { Deep = [1]; }; }", 1.0f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TvPoint point;
        point.x = 1.0f;
        point.id = 7;
        TextInputDataStream stream(c.text, std::strlen(c.text));
        EXPECT_TRUE(ReadStructAttributes(stream, point));
        EXPECT_TRUE(stream.IsExhausted());
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.id, c.id);
    }
    EXPECT_TRUE(trace.Contains("unknown attribute 'Unknown' is skipped"));
    EXPECT_EQ(trace.ErrorCount(), 0);
}

// Entries written outside any record each end with ";", also after a list
// of records whose own keys were written in between.
TEST(ObjectText, TopEntriesAfterNestedRecordsStayTerminated) {
    TvAll all;
    all.points.PushBack(TvPoint());
    all.points[0].id = 4;
    all.ints.PushBack(9);
    TextOutputDataStream out;
    ASSERT_TRUE(WriteAttributes(out, &all, TvAll::GetAttributeList()));
    const std::string text = std::string("{") + out.Text().CStr() + "}";
    TvAll back;
    TextInputDataStream in(text.data(), text.size());
    ASSERT_TRUE(ReadAttributes(in, &back, TvAll::GetAttributeList())) << text;
    ASSERT_EQ(back.points.Count(), 1u);
    EXPECT_EQ(back.points[0].id, 4);
    ASSERT_EQ(back.ints.Count(), 1u);
}

// Objects nest only so deep: a cycle is cut off with the null value (and
// reported), and text nested deeper than the reader goes is refused.
TEST(ObjectText, NestingIsBounded) {
    test::TraceCapture trace;
    TvNode cycle;
    cycle.next = &cycle;
    TextOutputDataStream out;
    EXPECT_FALSE(WriteRTTIObject(out, &cycle));
    cycle.next = nullptr;
    EXPECT_TRUE(out.HasError());
    const std::string text = out.Text().CStr();
    EXPECT_NE(text.find("Next = @;"), std::string::npos);

    RTTIObject* object = nullptr;
    bool ok = false;
    EXPECT_EQ(Read(text.c_str(), object, nullptr, &ok), "");
    std::unique_ptr<RTTIObject> owned(object);
    EXPECT_TRUE(ok);
    uint32_t depth = 0;
    for (const TvNode* node = RTTICast<TvNode>(object); node != nullptr; node = node->next)
        ++depth;
    EXPECT_EQ(depth, TextOutputDataStream::kMaxNesting);

    std::string deep;
    for (uint32_t i = 0; i <= TextInputDataStream::kMaxNesting; ++i)
        deep += "TvNode { Next = ";
    RTTIObject* refused = nullptr;
    EXPECT_EQ(Read(deep.c_str(), refused, nullptr, &ok), "nesting deeper than 32 levels");
    delete refused;
    EXPECT_FALSE(ok);

    // Skipping an unknown value is bounded too, without recursion.
    const std::string brackets = "{ Unknown = " + std::string(10000, '[') + std::string(10000, ']') + "; }";
    TvPoint point;
    TextInputDataStream skipped(brackets.data(), brackets.size());
    EXPECT_FALSE(ReadAttributes(skipped, &point, TvPoint::GetAttributeList()));
    EXPECT_STREQ(skipped.FirstError().CStr(), "nesting deeper than 32 levels");
}

TEST(ObjectText, NullObjectsAndTheNullToken) {
    TextOutputDataStream out;
    EXPECT_TRUE(WriteRTTIObject(out, nullptr));
    EXPECT_STREQ(out.Text().CStr(), "@");

    // An owned object is replaced by null (and freed by its attribute).
    TvAll all;
    all.shape = new TvCircle;
    const char text[] = "{ Shape = @; Shapes = [@, TvShape {}]; }";
    TextInputDataStream in(text, sizeof text - 1);
    EXPECT_TRUE(ReadAttributes(in, &all, TvAll::GetAttributeList()));
    EXPECT_EQ(all.shape, nullptr);
    ASSERT_EQ(all.shapes.Count(), 2u);
    EXPECT_EQ(all.shapes[0], nullptr);
    EXPECT_NE(all.shapes[1], nullptr);
}

}  // namespace
}  // namespace Yx

#include "render/scene/co_debug_render.h"

#include <gtest/gtest.h>

#include <string>

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "support/test_support.h"

namespace Yx {
namespace {

const Attribute& AttributeNamed(const char* name) {
    const Attribute* attribute = CoDebugRender::GetAttributeList().FindByName(name);
    EXPECT_NE(attribute, nullptr) << name;
    return *attribute;
}

template <class T>
T Read(const CoDebugRender& component, const char* name) {
    T value{};
    EXPECT_TRUE(AttributeNamed(name).GetAny(&component).Read(value)) << name;
    return value;
}

template <class T>
void Write(CoDebugRender& component, const char* name, T value) {
    EXPECT_TRUE(AttributeNamed(name).SetAny(&component, Any::Make(value))) << name;
}

CoDebugRender* ReadText(const std::string& body) {
    const std::string text = "CoDebugRender { " + body + " }";
    TextInputDataStream in(text.c_str(), text.size());
    CoDebugRender* component = nullptr;
    EXPECT_TRUE(ReadObject(in, component)) << text;
    return component;
}

// Group stores one bit and reads back its index; an empty mask reads 25
// and a group outside the mask's bits is refused.
TEST(CoDebugRender, GroupIsABitOfTheMask) {
    CoDebugRender component;
    EXPECT_EQ(Read<int32_t>(component, "Group"), 0);
    Write<int32_t>(component, "Group", 3);
    EXPECT_EQ(component.groupMask, 8u);
    EXPECT_EQ(Read<int32_t>(component, "Group"), 3);
    component.groupMask = 0;
    EXPECT_EQ(Read<int32_t>(component, "Group"), CoDebugRender::kNoGroup);
    test::TraceCapture capture;
    EXPECT_FALSE(component.SetGroup(32));
    EXPECT_FALSE(component.SetGroup(-1));
    EXPECT_EQ(component.groupMask, 0u);
}

// Color writes red, green and blue and keeps alpha; Alpha is the fourth.
TEST(CoDebugRender, ColorLeavesAlpha) {
    CoDebugRender component;
    Write<float>(component, "Alpha", 0.25f);
    Write<vec3>(component, "Color", vec3(0.5f, 0.6f, 0.7f));
    EXPECT_EQ(component.color.w, 0.25f);
    EXPECT_EQ(Read<vec3>(component, "Color"), vec3(0.5f, 0.6f, 0.7f));
    EXPECT_EQ(Read<float>(component, "Alpha"), 0.25f);
}

// From text data: the type by value name reads back by number; what the
// text leaves out keeps the constructor's values, unset words 0 included.
TEST(CoDebugRender, TextDataReadsTypeByNameAndLeavesTheRest) {
    CoDebugRender* line = ReadText("Type = RT_Line; LineEnd = <1, 2, 3>;");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Read<int32_t>(*line, "TypeI"), 6);
    EXPECT_EQ(line->lineEnd, vec3(1, 2, 3));
    delete line;

    CoDebugRender* bare = ReadText("");
    ASSERT_NE(bare, nullptr);
    const CoDebugRender made;
    EXPECT_EQ(bare->type, RT_Sphere);
    EXPECT_EQ(bare->unsetWord0, 0u);
    EXPECT_EQ(bare->unsetWord1, 0u);
    EXPECT_EQ(bare->lineStart, made.lineStart);
    EXPECT_EQ(bare->lineEnd, vec3(0, 0, 0));
    EXPECT_EQ(bare->farZ, 0.85f);
    EXPECT_EQ(bare->vector2, vec3(-1, -1, -1));
    delete bare;
}

}  // namespace
}  // namespace Yx

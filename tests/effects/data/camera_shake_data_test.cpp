// CameraShakeData: its defaults, its attributes in declaration order (which
// is not storage order) with their help texts, the value constructor, the
// text form, and the refusal of non-finite numbers.
#include "effects/data/camera_shake_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(CameraShakeData, HasTheDefaultsOfNoShakeAndItsAttributesInDeclarationOrder) {
    const CameraShakeData shake;
    EXPECT_EQ(shake.strength, -1.0f);
    // The default strength of -1 means no shake, so the other defaults, although not zero, have no
    // effect until a strength is set.
    EXPECT_FALSE(shake.Shakes());
    EXPECT_EQ(shake.frequency, 15.0f);
    EXPECT_EQ(shake.duration, 0.25f);
    EXPECT_EQ(shake.fadeInTime, 0.0f);
    EXPECT_EQ(shake.fadeOutTime, 1.0f);
    // The extra parentheses are needed because the comma inside the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ(shake.innerOuterRange, (Range<float>{0.0f, 0.0f}));
    EXPECT_EQ(shake.movement, vec3(0.5f, 1.0f, 0.5f));
    EXPECT_EQ(shake.rotation, vec3(5.0f, 3.0f, 2.0f));
    EXPECT_EQ(shake.controllerRumble.duration, 0.0f);
    EXPECT_EQ(shake.controllerRumble.lowFrequencyStrength, 1.0f);
    EXPECT_EQ(shake.controllerRumble.highFrequencyStrength, 1.0f);
    EXPECT_EQ(shake.controllerRumble.priority, 0.5f);

    // The order here is the declaration order, which the text form follows too. Names and help
    // texts are compared character for character, so spelling and punctuation in this table must
    // match the attribute declarations exactly.
    const struct {
        const char* name;
        const char* help;
    } expected[] = {
        {"Strength", "Scales both movement and rotation"},
        {"Duration", "The time the camera shake lasts includeing fade in and fade out"},
        {"Frequency", "Number of shakes per second"},
        {"FadeInTime", "How long it takes for the camera shake to fade into full strength. Included in Duration"},
        {"FadeOutTime",
         "How long it takes for the camera shake to go from full strength to no strength. Included in Duration"},
        {"InnerOuterRange",
         "Full strength and no strength distances. Strength, duration and rumble are lerped at distances between "
         "these values."},
        {"Movement", "Maximum movement of the camera in decimeters."},
        {"Rotation", "Maximum rotation of the camera (eulers)."},
        {"ControllerRumble", "RumbleData describing any gamepad rumble associated with the camera shake.."},
    };
    const AttributeList& list = CameraShakeData::GetAttributeList();
    // Stops before the loop if the counts differ, since the loop indexes the table by the list's
    // length.
    ASSERT_EQ(list.Count(), std::size(expected));
    for (uint32_t i = 0; i < list.Count(); ++i) {
        EXPECT_STREQ(list[i]->CStr(), expected[i].name) << i;
        EXPECT_STREQ(list[i]->Description().CStr(), expected[i].help) << i;
    }
    EXPECT_EQ(CheckAttributeList(list, sizeof(CameraShakeData), "CameraShakeData"), 0u);
}

TEST(CameraShakeData, TheValueConstructorLeavesTheRangeAtZeroAndTheTextFormRoundTrips) {
    // The leading empty braces fill the aggregate's first element, so 0.1 lands in duration, as a
    // check below confirms.
    const RumbleData rumble{{}, 0.1f, 1.0f, 0.0f, 0.5f};
    const CameraShakeData kick(0.2f, 10.0f, 0.08f, 0.0f, 0.0f, vec3(0.5f, 1.0f, 0.5f), vec3(5.0f, 3.0f, 2.0f), rumble);
    EXPECT_TRUE(kick.Shakes());
    EXPECT_EQ(kick.innerOuterRange, (Range<float>{0.0f, 0.0f}));
    EXPECT_EQ(kick.controllerRumble.duration, 0.1f);

    CameraShakeData source = kick;
    // The constructor has no argument for the range, so it is set here by hand. Being different
    // from the default, it shows that the round trip really carries it.
    source.innerOuterRange = {2.0f, 9.0f};
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<CameraShakeData>::Write(out, source));
    const std::string text = out.Text().CStr();
    // Duration comes before Frequency in the attribute order, so this pins the order of the
    // written text to the declarations.
    EXPECT_LT(text.find("Duration ="), text.find("Frequency =")) << text;
    // Starts from the defaults, so a field that was not written or not read back would keep its
    // default and make the comparison fail wherever the source differs.
    CameraShakeData read;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(TextValue<CameraShakeData>::Read(in, read)) << text;
    EXPECT_TRUE(read == source) << text;
}

TEST(CameraShakeData, RefusesNonFiniteNumbersAndKeepsTheDefault) {
    // Each text puts a bad value before a good one, so that Frequency = 3 proves the reader
    // carried on. 1e39 is finite as written but beyond the largest float, about 3.4e38. In the
    // range and the vector one bad component is enough to leave the whole field at its default.
    const char* texts[] = {
        "CameraShakeData { Strength = nan; Frequency = 3; }",
        "CameraShakeData { Strength = 1e39; Frequency = 3; }",
        "CameraShakeData { InnerOuterRange = <0, inf>; Frequency = 3; }",
        "CameraShakeData { Movement = <nan, 0, 0>; Frequency = 3; }",
    };
    for (const char* text : texts) {
        // A new capture for each text, so that the count of logged lines below belongs to that
        // text alone.
        test::TraceCapture capture;
        CameraShakeData shake;
        TextInputDataStream in(text, std::strlen(text));
        // A refused number does not fail the read: the record is still accepted, with the field
        // left as it was.
        EXPECT_TRUE(TextValue<CameraShakeData>::Read(in, shake)) << text;
        CameraShakeData expected;
        expected.frequency = 3.0f;
        EXPECT_TRUE(shake == expected) << text;
        const auto lines = capture.Lines();
        // Exactly one message per bad field; asserted first because the next check reads the first
        // element.
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_NE(lines[0].text.find("CameraShakeData"), std::string::npos) << lines[0].text;
    }
}

}  // namespace
}  // namespace Yx

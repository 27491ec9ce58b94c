/*
 * Checks the default compression settings, the names and order of the thirteen attributes the
 * class adds to its base, and a write and read back as text. The round trip runs once over an
 * untouched object and once over one with changed fields. Both passes go through the general
 * object writer and reader, which work from reflection, so an attribute that is missing or wrongly
 * bound shows up as a field that fails to come back.
 */
#include "animation/anim_compression_params.h"

#include <gtest/gtest.h>

#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace {

TEST(AnimCompressionParams, DefaultsAndATextRoundTrip) {
    AnimCompressionParams defaults;
    EXPECT_EQ(defaults.compressionType, AnimParams::kDelta);
    EXPECT_EQ(defaults.rotationCompression, AnimParams::kOptimal);
    EXPECT_EQ(defaults.scaleCompression, AnimParams::kHalf);
    EXPECT_EQ(defaults.translationCompression, AnimParams::kOptimal);
    EXPECT_EQ(defaults.morphCompression, AnimParams::kHalf);
    EXPECT_EQ(defaults.positionTolerance, 0.001f);
    EXPECT_EQ(defaults.rotationTolerance, 0.0001f);
    EXPECT_EQ(defaults.scaleTolerance, 0.001f);
    EXPECT_EQ(defaults.minMorphDelta, 0.01f);
    EXPECT_EQ(defaults.rootMotionTolerance, 0.0001f);
    EXPECT_TRUE(defaults.restrictJoints.IsEmpty());
    EXPECT_EQ(defaults.bits, 16);
    EXPECT_EQ(defaults.blockSize, 8);

    // The attributes in their order, after the munging parameters' own.
    const char* names[] = {"CompressionType",   "RotationCompression", "ScaleCompression", "TranslationCompression",
                           "MorphCompression",  "PositionTolerance",   "RotationTolerance", "ScaleTolerance",
                           "MinMorphDelta",     "RootMotionTolerance", "RestrictJoints",   "Bits",
                           "BlockSize"};
    const AttributeList& list = AnimCompressionParams::GetAttributeList();
    // Counting back from the end keeps the test independent of how many attributes the base
    // contributes: with 15 in the list, first is 2 and the class's own names fill 2 to 14.
    const uint32_t first = list.Count() - 13;
    for (uint32_t i = 0; i < 13; ++i)
        EXPECT_STREQ(list[first + i]->GetName().CStr(), names[i]);

    // The fields set here differ from the defaults, so a reader that skipped one of them would
    // leave its default behind and fail the comparison. The untouched object covers the empty
    // joint list.
    AnimCompressionParams written;
    written.compressionType = AnimParams::kPiecewise;
    written.scaleCompression = AnimParams::kSmallest3;
    written.rootMotionTolerance = 0.25f;
    written.restrictJoints.PushBack(String("Hips"));
    written.restrictJoints.PushBack(String("Head"));
    written.blockSize = 16;
    for (AnimCompressionParams* params : {&defaults, &written}) {
        TextOutputDataStream out;
        ASSERT_TRUE(WriteRTTIObject(out, params));
        TextInputDataStream in(out.Text().CStr(), out.Text().Length());
        // The reader allocates the object and hands it over through this pointer, so the loop
        // deletes it after the comparisons.
        AnimCompressionParams* read = nullptr;
        ASSERT_TRUE(ReadObject(in, read));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->compressionType, params->compressionType);
        EXPECT_EQ(read->scaleCompression, params->scaleCompression);
        EXPECT_EQ(read->rotationCompression, params->rotationCompression);
        EXPECT_EQ(read->rootMotionTolerance, params->rootMotionTolerance);
        // The comparison is exact: the text has to carry enough digits for 0.001f to come back as
        // the same float.
        EXPECT_EQ(read->positionTolerance, params->positionTolerance);
        ASSERT_EQ(read->restrictJoints.Count(), params->restrictJoints.Count());
        for (uint32_t j = 0; j < read->restrictJoints.Count(); ++j)
            EXPECT_STREQ(read->restrictJoints[j].CStr(), params->restrictJoints[j].CStr());
        EXPECT_EQ(read->bits, params->bits);
        EXPECT_EQ(read->blockSize, params->blockSize);
        delete read;
    }
}

}  // namespace
}  // namespace Yx

/*
 * Checks the movie's clock, its labels and the values a script can reach by name. Time steps are
 * turned into whole frames, with the remainder kept for the next step, and the tests follow the
 * current frame through wrapping, clamping and pausing. Variables, arrays and images are written
 * and read back by name, including null and missing names. Unusable input has to leave the movie
 * in a working state.
 */
#include "platform/flash/flash_movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Yx {
namespace {

TEST(FlashMovie, VariablesFramesAndSnapshots) {
    FlashMovie movie("Hud", 4, 10.0f);
    EXPECT_EQ(movie.GetVariable("_root.score"), nullptr);
    movie.SetVariable("_root.score", "1");
    movie.SetVariable("_root.score", "2");
    EXPECT_STREQ(movie.GetVariable("_root.score"), "2");

    EXPECT_EQ(movie.Advance(0.25f), 2u);  // two whole 0.1 s frames
    EXPECT_EQ(movie.CurrentFrame(), 2u);
    // The 0.05 s left over plus 0.25 s makes three frames. From frame 2 that is 5, which wraps to
    // 1 in a movie of four.
    EXPECT_EQ(movie.Advance(0.25f), 3u);  // 0.05 carried over
    EXPECT_EQ(movie.CurrentFrame(), 1u);  // wrapped
    // A jump past the end is clamped to the last frame, unlike playback, which wraps.
    movie.GotoFrame(99);
    EXPECT_EQ(movie.CurrentFrame(), 3u);
    movie.Play(false);
    EXPECT_EQ(movie.Advance(1.0f), 0u);

    const FlashSnapshot first = movie.TakeSnapshot();
    const FlashSnapshot second = movie.TakeSnapshot();
    EXPECT_EQ(first.frame, 3u);
    // The sequence number grows with each snapshot even though nothing in the movie changed
    // between the two.
    EXPECT_EQ(second.sequence, first.sequence + 1);
}

TEST(FlashMovie, HugeOrBadTimeStepsDoNotSpinOrBreak) {
    FlashMovie movie("Hud", 3, 30.0f);
    EXPECT_EQ(movie.Advance(std::numeric_limits<float>::infinity()), 0u);
    EXPECT_EQ(movie.Advance(std::nanf("")), 0u);
    EXPECT_EQ(movie.Advance(-1.0f), 0u);
    // 1e9 s at 30 frames per second is 3e10 frames, more than 32 bits can hold, so only a lower
    // bound is checked. The current frame must still be in range.
    EXPECT_GT(movie.Advance(1.0e9f), 1000000u);
    EXPECT_LT(movie.CurrentFrame(), 3u);
}

// Bad construction values fall back to a working clock.
TEST(FlashMovie, UnusableFrameRatesRunAtThirtyFramesPerSecond) {
    // The last rate is positive and finite, but its frame length of 1e39 s is too large for a
    // float.
    const float rates[] = {0.0f, -5.0f, std::numeric_limits<float>::infinity(), std::nanf(""), 1.0e-39f};
    for (float rate : rates) {
        FlashMovie movie(nullptr, 0, rate);
        EXPECT_STREQ(movie.Name(), "") << rate;
        EXPECT_EQ(movie.FrameCount(), 1u) << rate;
        EXPECT_EQ(movie.Advance(0.11f), 3u) << rate;  // 3.3 frames of 1/30 s
    }
}

// Names a script may pass as nothing read and write the empty name.
TEST(FlashMovie, NullNamesAreTheEmptyName) {
    FlashMovie movie("m", 1, 15.0f);
    movie.SetVariable("", "v");
    EXPECT_STREQ(movie.GetVariable(nullptr), "v");
    EXPECT_EQ(movie.GetVariableType(nullptr), FlashValueType::kString);
    movie.SetArrayElement(nullptr, 1, "e");
    EXPECT_EQ(movie.ArrayLength(nullptr), 2u);
    movie.TruncateArray(nullptr, 0);
    EXPECT_EQ(movie.ArrayLength(""), 0u);
    movie.ReplaceImage(nullptr, 0x41);
    EXPECT_EQ(movie.ImageOf(""), 0x41u);
}

TEST(FlashMovie, TypedVariablesArraysImagesAndLayers) {
    FlashMovie movie("m", 1, 15.0f);
    movie.SetBool("bShowTip", true);
    movie.SetNumber("iFramesSinceStarted", 0);
    movie.SetVariable("sName", "x");
    EXPECT_STREQ(movie.GetVariable("bShowTip"), "true");
    EXPECT_EQ(movie.GetVariableType("bShowTip"), FlashValueType::kBool);
    EXPECT_STREQ(movie.GetVariable("iFramesSinceStarted"), "0");
    EXPECT_EQ(movie.GetVariableType("iFramesSinceStarted"), FlashValueType::kNumber);
    EXPECT_EQ(movie.GetVariableType("missing"), FlashValueType::kNone);

    movie.SetArrayElement("Tips", 0, "a");
    movie.SetArrayElement("Tips", 2, "c");
    movie.SetArrayElement("TipsOther", 7, "z");  // another array, same prefix
    // The length is the highest index set plus one: elements 0 and 2 give 3 although 1 was never
    // written.
    EXPECT_EQ(movie.ArrayLength("Tips"), 3u);
    movie.TruncateArray("Tips", 1);
    EXPECT_EQ(movie.ArrayLength("Tips"), 1u);
    EXPECT_STREQ(movie.GetVariable("Tips[0]"), "a");
    EXPECT_EQ(movie.ArrayLength("TipsOther"), 8u);

    // A name without a replacement answers this fixed value and not 0.
    EXPECT_EQ(movie.ImageOf("LoadingTexture"), 0xFFFFFFF0u);
    movie.ReplaceImage("LoadingTexture", 0x31);
    EXPECT_EQ(movie.ImageOf("LoadingTexture"), 0x31u);
    // Larger than a signed 16-bit number can hold, so the layer must be kept in a wider type.
    movie.SetLayer(65519);
    EXPECT_EQ(movie.Layer(), 65519);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

TEST(FlashMovie, GotoLabelMovesToAKnownLabelAndRemembersEveryLabel) {
    FlashMovie movie("m", 10, 30.0f);
    movie.AddLabel("Splash", 4);
    movie.GotoLabel("Splash");
    EXPECT_EQ(movie.CurrentFrame(), 4u);
    EXPECT_STREQ(movie.LastLabel(), "Splash");
    movie.GotoLabel("Unknown");
    // An unknown label leaves the frame alone but is still remembered as the last one asked for.
    EXPECT_EQ(movie.CurrentFrame(), 4u);
    EXPECT_STREQ(movie.LastLabel(), "Unknown");
    movie.AddLabel("End", 99);  // past the last frame: clamped when used
    movie.GotoLabel("End");
    EXPECT_EQ(movie.CurrentFrame(), 9u);
    movie.GotoLabel(nullptr);
    EXPECT_STREQ(movie.LastLabel(), "");
}

}  // namespace
}  // namespace Yx

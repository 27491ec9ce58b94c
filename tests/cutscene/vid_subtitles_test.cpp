// The video subtitle resource: its text form both ways, the spans its lines
// cover, and what hostile text leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cutscene/vid_subtitles.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace {

// Accepts a text on two conditions: the value reader succeeds and the stream has counted no error.
// A text that still yields a value but was reported on therefore counts as a failure here.
bool Read(const char* text, VidSubtitles& out) {
    TextInputDataStream stream(text, std::strlen(text));
    return TextValue<VidSubtitles>::Read(stream, out) && stream.ErrorCount() == 0;
}

std::string Write(const VidSubtitles& subtitles) {
    TextOutputDataStream out;
    EXPECT_TRUE(TextValue<VidSubtitles>::Write(out, subtitles));
    return out.Text().CStr();
}

TEST(VidSubtitles, TextRoundTripKeepsTheAuthoredOrder) {
    VidSubtitles subtitles;
    ASSERT_TRUE(Read("VidSubtitles { Subtitles = [VidSubtitle { LineCode = \"LC_VidLate\"; StartFrame = 90; Length = "
                     "30; }, VidSubtitle { LineCode = \"LC_VidEarly\"; StartFrame = 10; }, VidSubtitle { }]; }",
                     subtitles));
    // The element starting at frame 90 stays ahead of the one starting at frame 10, so a reader
    // that sorted by start frame would fail the next checks.
    ASSERT_EQ(subtitles.subtitles.Count(), 3u);
    EXPECT_STREQ(subtitles.subtitles[0].lineCode.GetName(), "LC_VidLate");
    EXPECT_EQ(subtitles.subtitles[0].startFrame, 90);
    EXPECT_EQ(subtitles.subtitles[0].length, 30);
    EXPECT_STREQ(subtitles.subtitles[1].lineCode.GetName(), "LC_VidEarly");
    EXPECT_EQ(subtitles.subtitles[1].length, 0);
    // An element without attributes: no line, frame 0, no length.
    EXPECT_FALSE(subtitles.subtitles[2].lineCode.IsValid());
    EXPECT_STREQ(subtitles.subtitles[2].lineCode.GetName(), "");

    // The second written form is compared with the first, not with the authored text, so the
    // writer may choose its own spacing and still pass as long as nothing is lost on the way back.
    const std::string text = Write(subtitles);
    VidSubtitles again;
    ASSERT_TRUE(Read(text.c_str(), again)) << text;
    EXPECT_EQ(Write(again), text);

    VidSubtitles empty;
    ASSERT_TRUE(Read("VidSubtitles { Subtitles = []; }", empty));
    EXPECT_TRUE(empty.subtitles.IsEmpty());
}

TEST(VidSubtitles, ASpanCoversFramesFromItsStartForItsLength) {
    struct Case {
        int32_t start, length;
        int64_t frame;
        bool covered;
    } cases[] = {
        {10, 30, 10, true},  {10, 30, 39, true},  {10, 30, 40, false},        {10, 30, 9, false},
        {10, 0, 10, false},  {10, -5, 8, false},  {-20, 10, -15, true},
        {2147483600, 100, 2147483640, true},  // no wrap near the top
    };
    // The span is half open: start 10 with length 30 covers 10 to 39 and no longer 40, and a
    // length of 0 or below covers nothing. In the last row the end is 2147483600 + 100 =
    // 2147483700, past the 32-bit maximum of 2147483647, so the end has to be computed in a wider
    // type.
    for (const Case& c : cases) {
        VidSubtitle subtitle;
        subtitle.startFrame = c.start;
        subtitle.length = c.length;
        EXPECT_EQ(subtitle.CoversFrame(c.frame), c.covered) << c.start << "+" << c.length << " at " << c.frame;
    }
}

TEST(VidSubtitles, HostileTextIsReportedAndNeverCrashes) {
    // The three texts break off inside an attribute, give a number where a list belongs, and give
    // a string where a number belongs.
    for (const char* text : {"VidSubtitles { Subtitles = [VidSubtitle { StartFrame = ",
                             "VidSubtitles { Subtitles = 12; }", "VidSubtitles { Subtitles = [VidSubtitle { Length = "
                                                                 "\"many\"; }]; }"}) {
        VidSubtitles subtitles;
        EXPECT_FALSE(Read(text, subtitles)) << text;
    }
}

}  // namespace
}  // namespace Yx

// The import's YUV4MPEG2 reader: planes in the clip's order, and the
// streams it refuses with the problem it names.
#include "y4m_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Yx {
namespace {

// A 16 x 16 stream of the given tags whose frames' bytes count up from
// their first, each frame after its FRAME line.
std::string Stream(const std::string& tags, int frames, size_t frameBytes) {
    std::string text = "YUV4MPEG2 " + tags + "\n";
    for (int f = 0; f < frames; ++f) {
        text += "FRAME\n";
        for (size_t i = 0; i < frameBytes; ++i)
            text += char(uint8_t(f * 7 + i));
    }
    return text;
}

bool Read(const std::string& text, videoenc::Y4mVideo& video, std::string& problem) {
    return videoenc::ReadY4m(reinterpret_cast<const uint8_t*>(text.data()), text.size(), video, problem);
}

TEST(Y4mReader, ReadsTheHeaderAndPutsCrBeforeCb) {
    videoenc::Y4mVideo video;
    std::string problem;
    ASSERT_TRUE(Read(Stream("W16 H16 F30000:1001 Ip A1:1 C420jpeg XCOMMENT", 2, 256 + 2 * 64), video, problem))
        << problem;
    EXPECT_EQ(video.header.width, 16u);
    EXPECT_EQ(video.header.fpsNumerator, 30000u);
    EXPECT_EQ(video.header.fpsDivisor, 1001u);
    EXPECT_FALSE(video.header.Grayscale());
    ASSERT_EQ(video.frames.size(), 2u);
    const videoenc::ClipFrame& second = video.frames[1];
    ASSERT_EQ(second.planes[0].size(), 256u);
    ASSERT_EQ(second.planes[1].size(), 64u);
    ASSERT_EQ(second.planes[2].size(), 64u);
    // The file stores Cb then Cr; the clip's planes are Y, Cr, Cb.
    EXPECT_EQ(second.planes[2][0], uint8_t(7 + 256));
    EXPECT_EQ(second.planes[1][0], uint8_t(7 + 256 + 64));

    ASSERT_TRUE(Read(Stream("W16 H16 F25:1 Cmono", 1, 256), video, problem)) << problem;
    EXPECT_TRUE(video.header.Grayscale());
    EXPECT_TRUE(video.frames[0].planes[1].empty());
}

TEST(Y4mReader, RefusesWhatAClipCannotHold) {
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"YUV4MPEG W16 H16\n", "not a YUV4MPEG2 file"},
        {"YUV4MPEG2 W16 H16 F25:1", "not a YUV4MPEG2 file"},
        {Stream("W4294967312 H16 F25:1", 1, 384), "bad width W4294967312"},
        {Stream("W16 H-16 F25:1", 1, 384), "bad height H-16"},
        {Stream("W16 H16 F25", 1, 384), "bad frame rate F25"},
        {Stream("W16 H16 F25:1 C422", 1, 512), "colour space 422 is not 4:2:0 or mono"},
        {Stream("W17 H16 F25:1", 1, 408), "width and height must be even, 16 to 4096"},
        {Stream("W16 H16 F0:1", 1, 384), "frame rate must be above 0 and at most 240 per second"},
        {Stream("W16 H16 F25:1", 0, 0), "no frames"},
        {Stream("W16 H16 F25:1", 2, 384) + "FRAM\n", "frame 3 has no FRAME line"},
        {Stream("W16 H16 F25:1", 2, 384) + "FRAME\n" + std::string(383, 'x'), "frame 3 is cut short"},
    };
    for (const auto& c : cases) {
        videoenc::Y4mVideo video;
        std::string problem;
        EXPECT_FALSE(Read(c.text, video, problem)) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
}  // namespace Yx

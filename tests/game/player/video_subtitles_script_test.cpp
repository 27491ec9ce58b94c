// game.GetVideoSubtitles over the subtitle resources of a mounted pack: the
// default source reads them, in authored order, and tells a name nothing
// holds from a resource that fails to load.
#include <gtest/gtest.h>

#include <string>

#include "cutscene/vid_subtitles.h"
#include "game/player/video_subtitle_seam.h"
#include "game/rules/test_game_script_fixture.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Mounts one pack with three subtitle resources and calls the script function through the default
// source, so that the way from authored text to script values is run as a whole. The resource
// fixture has to be set up before the pack is added, and the source installed earlier is put back
// before that fixture is torn down.
class VideoSubtitlesScript : public test::GameScriptFixtureOn<test::RsFixture> {
protected:
    void SetUp() override {
        test::GameScriptFixtureOn<test::RsFixture>::SetUp();
        // Null selects the default source; the return value is what was installed before.
        m_previous = SetVideoSubtitleSource(nullptr);
        Rs_Descriptor& v = VidSubtitles::StaticRsDescriptor();
        ASSERT_NE(AddFile("video.pak",
                          {{"Video/Intro", &v,
                            test::MungedText("VidSubtitles { Subtitles = [VidSubtitle { LineCode = \"LC_ScriptLate\"; "
                                             "StartFrame = 40; Length = 50; }, VidSubtitle { LineCode = "
                                             "\"LC_ScriptEarly\"; StartFrame = 10; Length = 45; }, VidSubtitle { "
                                             "StartFrame = 60; }]; }")},
                           {"Video/Empty", &v, test::MungedText("VidSubtitles { Subtitles = []; }")},
                           {"Video/Broken", &v, "not a record at all {"}}),
                  nullptr);
    }
    void TearDown() override {
        SetVideoSubtitleSource(m_previous);
        test::GameScriptFixtureOn<test::RsFixture>::TearDown();
    }

private:
    const VideoSubtitleSource* m_previous = nullptr;
};

// The line at frame 40 stays ahead of the one at 10, although their spans, 40 to 90 and 10 to 55,
// overlap. The third record leaves out LineCode and Length, which come back as an empty text and
// 0. An empty list gives -3.
TEST_F(VideoSubtitlesScript, OverlappingSpansComeInAuthoredOrder) {
    struct Case {
        const char* call;
        const char* result;
    } cases[] = {
        {"game.GetVideoSubtitles('Video/Intro')", "LC_ScriptLate, 40, 50, LC_ScriptEarly, 10, 45, , 60, 0"},
        {"game.GetVideoSubtitles('Video/Empty')", "-3"},
        {"game.GetVideoSubtitles('Video/Nowhere')", "-1"},
        {"game.GetVideoSubtitles('Video/Broken')", "-2"},
        {"game.getCurrentFrame()", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.result) << c.call;
}

}  // namespace
}  // namespace Yx

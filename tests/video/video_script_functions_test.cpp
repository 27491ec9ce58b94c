// The video namespace: every function with a wrong number of arguments
// returns nothing and does nothing; the queries read the player; PlayVideo
// refuses names that leave the data root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "object/script/script_function_registry.h"
#include "object/script/script_test_support.h"
#include "platform/video/video_player.h"
#include "support/script_names.h"

namespace Yx::test {
namespace {

int g_played = 0;
int32_t g_track = -2;  // the track override while the last video played
int g_ducks = 0;

class VideoScriptFunctions : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_TRUE(ScriptHost::RegisterNamespace(L, g_scriptFunctions_video));
        g_played = g_ducks = 0;
        player = VideoPlayer::Create(false);
        VideoPlayerServices services;
        // Captures nothing, so it reports through the globals. The override has to be read during
        // the call, since the player is back at -1 once the script returns.
        services.playFullscreen = [](VideoPlayer& played, const char*, bool, bool, bool, bool) {
            ++g_played;
            g_track = played.SoundTrackOverride();
            return VideoResult::Played;
        };
        services.duckGameAudio = [] { return ++g_ducks; };
        player->SetServices(services);
    }
    // Undoes SetUp in reverse: the player goes before the script state the base fixture made.
    void TearDown() override {
        VideoPlayer::Destroy();
        ScriptFixture::TearDown();
    }

    VideoPlayer* player = nullptr;
};

TEST_F(VideoScriptFunctions, TheVideoNamesAreRegistered) { ExpectScriptNamesOfOwner("video"); }

TEST_F(VideoScriptFunctions, AWrongArgumentCountDoesNothing) {
    // Non-default values first, so the empty results below come from the argument count and not
    // from an empty player.
    player->SetSubtitledVideo(String("Data\\Binks\\Intro.bik"), String("Intro"));
    player->SetFlashVideoPauseEnabled(true);
    ExpectResults({
        {"return video.PlayVideo()", ""},
        {"return video.PlayVideo('Data/Binks/A.bik', true, true, false, 5)", ""},
        {"return video.EnableSystemBGM()", ""},
        {"return video.EnableSystemBGM(false, 1)", ""},
        {"return video.GetVideoFilename(1)", ""},
        {"return video.GetSubtitlesName(1)", ""},
        {"return video.PauseFlashBinkEnabled(1)", ""},
        {"return video.GetVideoFilename()", "Data\\Binks\\Intro.bik"},
        {"return video.GetSubtitlesName()", "Intro"},
        {"return video.PauseFlashBinkEnabled()", "true"},
    });
    EXPECT_EQ(g_played, 0);
    EXPECT_EQ(g_ducks, 0);
    EXPECT_EQ(Run("video.EnableSystemBGM(false)"), "");
    EXPECT_EQ(g_ducks, 1);
    EXPECT_TRUE(player->GameAudioDucked());
    EXPECT_EQ(Run("video.EnableSystemBGM(true)"), "");
    EXPECT_FALSE(player->GameAudioDucked());
}

TEST_F(VideoScriptFunctions, PlayVideoStaysInsideTheDataRoot) {
    // The read root is unset: names resolve from the working folder.
    namespace fs = std::filesystem;
    const fs::path before = fs::current_path();
    const fs::path folder = fs::path(testing::TempDir()) / "video_script_functions";
    fs::create_directories(folder / "Data/Binks");
    // The temporary stream closes at the end of this statement, so the clip is complete on disk
    // before a script plays it.
    std::ofstream(folder / "Data/Binks/Intro.bik") << "clip";
    fs::current_path(folder);
    struct Case {
        const char* script;
        int plays;
        int32_t track;
    };
    // Track -1 means played with no override, 0 played with the fourth argument true, and -2 that
    // the service was never reached.
    const Case cases[] = {
        {"video.PlayVideo('Data/Binks/Intro.bik')", 1, -1},
        {"video.PlayVideo('Data/Binks/Intro.bik', nil, nil, true)", 1, 0},
        {"video.PlayVideo('/etc/passwd')", 0, -2},
        {"video.PlayVideo('Data/../../secret.bik')", 0, -2},
        {"video.PlayVideo('C:/Windows/a.bik')", 0, -2},
        {"video.PlayVideo(12)", 0, -2},  // not a string: the empty name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        g_played = 0;
        g_track = -2;
        EXPECT_EQ(Run(c.script), "");
        EXPECT_EQ(g_played, c.plays);
        EXPECT_EQ(g_track, c.track);
        EXPECT_EQ(player->SoundTrackOverride(), -1);  // a single track lasts the video alone
    }
    // This name stays inside the root, but no such file exists, so playback is not reached either.
    g_played = 0;
    EXPECT_EQ(Run("video.PlayVideo('Data/Binks/Missing.bik')"), "");
    EXPECT_EQ(g_played, 0);
    // The working folder belongs to the whole process, so later tests need it put back.
    fs::current_path(before);
}

}  // namespace
}  // namespace Yx::test

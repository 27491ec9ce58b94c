// The overlay the application gives subtitled full-screen playback, over the
// sample packs and the sample clip: the movie "UI/Flash/Video/Video" takes
// the input focus and plays the player's video; each update shows the line
// of the video's subtitles covering the frame shown (the latest to start
// when two overlap); closing gives the focus back and releases the movie.
#include <gtest/gtest.h>

#include <string>

#include "app/app_video.h"
#include "object/reflection/languages.h"
#include "platform/flash/kit_fonts.h"
#include "platform/flash/movie_view.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "video/bink_video_instance.h"
#include "video/video_fullscreen.h"

namespace Yx {
namespace {

class VideoOverlayTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterLanguagesEnum();
        FlashConfig::RegisterFontFlagsEnum();
        FileSystem::Init();
        FileSystem::SetReadRoot(YX_TEST_WORLD_DATA);
        ASSERT_NE(Rs_MountPack("Win/Packs/Game.~p", false), nullptr);
        int32_t width = 1280, height = 720;
        ASSERT_NE(GraphicsManager::Create(width, height, 0, nullptr), nullptr);
        flash = FlashManager::Create(nullptr);
        ASSERT_NE(flash, nullptr);
        ASSERT_TRUE(flash->InitKit());
        player = VideoPlayer::Create(false);
        ASSERT_NE(player, nullptr);
        InstallAppVideo(*player);
        // No I/O thread serves the resource queue here: clips are read whole.
        VideoCodecEnvironment environment = GetVideoCodecEnvironment();
        m_previousEnvironment = environment;
        environment.ioQueue = nullptr;
        SetVideoCodecEnvironment(environment);
    }
    void TearDown() override {
        SetVideoOverlay(VideoOverlay());
        VideoPlayer::Destroy();
        SetVideoCodecEnvironment(m_previousEnvironment);
        FlashManager::Shutdown();
        GraphicsManager::Destroy();
        test::RsFixture::TearDown();
        FileSystem::Init();
    }

    static std::string Subtitle(FlashMovieInstance* movie) {
        const flashkit::Value* value = movie->View()->Get("g_Subtitle");
        if (value == nullptr || value->GetKind() != flashkit::Value::Kind::kString)
            return "(none)";
        std::string text;
        for (const char16_t unit : value->StringValue())
            text.push_back(char(unit));
        return text;
    }

    FlashManager* flash = nullptr;
    VideoPlayer* player = nullptr;

private:
    VideoCodecEnvironment m_previousEnvironment;
};

TEST_F(VideoOverlayTest, TheOverlayPlaysTheVideoAndShowsTheCoveringSubtitle) {
    const VideoOverlay& overlay = GetVideoOverlay();
    ASSERT_NE(overlay.open, nullptr);
    const String path = MakeReadPath("Data/Binks/Sample.bik");
    player->SetSubtitledVideo(path, VideoSubtitleName(path.CStr()));
    auto* movie = static_cast<FlashMovieInstance*>(overlay.open());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(flash->GetInputFocus(), movie);
    EXPECT_NE(overlay.video(movie), nullptr);
    EXPECT_FALSE(overlay.videoFinished(movie));
    // The sample subtitles: TUTE002TEXT over frames 15-74, TUTE003TEXT over
    // 45-104.
    const struct {
        float frame;
        const char* shown;
    } frames[] = {{0, ""}, {20, "*TUTE002TEXT"}, {50, "*TUTE003TEXT"}, {80, "*TUTE003TEXT"}, {120, ""}};
    for (const auto& at : frames) {
        player->PublishFrame(at.frame);
        overlay.update(movie, FlashManager::kStep);
        EXPECT_EQ(Subtitle(movie), at.shown) << at.frame;
    }
    overlay.setPaused(movie, true);
    EXPECT_TRUE(overlay.video(movie)->IsPaused());
    overlay.close(movie);
    EXPECT_EQ(flash->GetInputFocus(), nullptr);
}

// A video that cannot be opened leaves no movie and no focus behind.
TEST_F(VideoOverlayTest, AMissingVideoOpensNoOverlay) {
    test::TraceCapture quiet;
    player->SetSubtitledVideo(MakeReadPath("Data/Binks/Missing.bik"), String("Missing"));
    EXPECT_EQ(GetVideoOverlay().open(), nullptr);
    EXPECT_EQ(flash->GetInputFocus(), nullptr);
}

}  // namespace
}  // namespace Yx

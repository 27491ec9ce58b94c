// The movies the application opens, as the build packs them (the title,
// the dialogs, the loading screens, the mission HUD, the menus, the
// tutorial card and the lobby's bar, bay and screens): each DUIMovie
// record names a movie file that loads, the font configuration serves
// German from its own font file, and the video overlay shows a clip's
// subtitles.
#include <gtest/gtest.h>

#include <string>

#include "app/app_video.h"
#include "app/frontend.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/reflection/languages.h"
#include "platform/flash/kit_fonts.h"
#include "platform/flash/movie_view.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/main_menu.h"
#include "ui/oxil_hud.h"
#include "ui/vantor_modal_dialog.h"
#include "ui/vantor_sys_display.h"
#include "video/bink_video_instance.h"
#include "video/video_fullscreen.h"

namespace Yx {
namespace {

class SampleMovies : public test::RsFixture {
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
        manager = FlashManager::Create(nullptr);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        FlashManager::Shutdown();
        GraphicsManager::Destroy();
        StringTableManager::Destroy();
        test::RsFixture::TearDown();
        FileSystem::Init();
    }

    // The sample's base story in language (German offers texts alone).
    static void StartStrings(int32_t language) {
        StringTableManager* tables = StringTableManager::Create();
        tables->SetBaseStory(StoryRef::Resolve("StringTable/Vantor"));
        ASSERT_TRUE(tables->LoadTextLanguage(language));
    }

    FlashManager* manager = nullptr;
};

TEST_F(SampleMovies, EveryMovieTheApplicationOpensLoads) {
    test::TraceCapture quiet;
    StartStrings(kLANG_enUS);
    ASSERT_TRUE(manager->InitKit());
    EXPECT_EQ(manager->KitState()->fontMapping, 0);
    ASSERT_NE(manager->KitState()->fontMovie.Get(), nullptr);
    EXPECT_NE(manager->KitState()->fontLib->FindFont("Trade Gothic LT Std Extended"), nullptr);
    for (const char* name :
         {"UI/Flash/Icons/Icons", kFrontEndMovieName, VantorModalDialog::kMovieName, VantorSysDisplay::kMovieName,
          "UI/Flash/Loading/Loading", "UI/Flash/Saving/Saving", FlashManager::kKeyIconMovieName,
          OxilHud::kHudMovie, OxilHud::kSubtitlesMovie, OxilHud::kTextChatMovie, OxilHud::kAnnotationsMovie,
          OxilHud::kSpaceMovie, OxilHud::kPostMissionMovie, OxilHud::kPilotSelectionMovie, MainMenu::kPauseMenuMovie,
          "UI/Flash/Leaderboards/Leaderboards", "UI/Flash/Challenges/Challenges", "UI/Flash/CreditsStart/CreditsStart",
          "UI/Flash/Options/Options", "UI/Flash/HowToPlay/HowToPlay", "UI/Flash/Controls/Controls",
          "UI/Flash/TC_Basic/TC_Basic", "UI/Flash/LobbyHUD/LobbyHUD", "UI/Flash/MechBay/MechBay",
          "UI/Flash/CustomizeLobbyHUD/CustomizeLobbyHUD", "UI/Flash/MatchmakeLobbyHUD2/MatchmakeLobbyHUD2",
          "UI/Flash/RegimentUpdates/RegimentUpdates", "UI/Flash/Credits/Credits"}) {
        SCOPED_TRACE(name);
        const DUIMovieRef ref = DUIMovieRef::Resolve(name);
        FlashMovieInstance* movie = manager->CreateMovie(ref, 1, true);
        ASSERT_NE(movie, nullptr);
        movie = manager->LoadMovie(false, kFlashDefaultLayer, movie, ref);
        ASSERT_NE(movie, nullptr);
        movie->Advance(FlashManager::kStep);
        EXPECT_EQ(movie->advanceCount, 1);
        manager->ReleaseMovie(movie, true);
    }
    EXPECT_NE(manager->KeyIconMovie(), nullptr);
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

TEST_F(SampleMovies, GermanTakesTheSecondFontMapping) {
    StartStrings(kLANG_deDE);
    ASSERT_TRUE(manager->InitKit());
    EXPECT_EQ(manager->KitState()->fontMapping, 1);
    ASSERT_NE(manager->KitState()->fontMovie.Get(), nullptr);
    EXPECT_STREQ(manager->KitState()->fontMovie->FileName(), "Data/UI/Fonts/Opt/GermanFonts.gfx");
    const flashkit::FontMapEntry* menu = manager->KitState()->fontMap->Find("$Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->target.View(), "Trade Gothic LT Std Extended DE");
    EXPECT_EQ(menu->style, flashkit::kFontBold);
}

// The overlay the application gives subtitled full-screen playback, over
// the sample packs and the sample clip: the movie "UI/Flash/Video/Video"
// takes the input focus and plays the player's video; each update shows the
// line of the video's subtitles covering the frame shown (the latest to
// start when two overlap); closing gives the focus back and releases the
// movie.
class VideoOverlayTest : public SampleMovies {
protected:
    void SetUp() override {
        SampleMovies::SetUp();
        flash = manager;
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
        SampleMovies::TearDown();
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

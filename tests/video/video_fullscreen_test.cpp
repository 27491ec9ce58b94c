// The blocking full-screen loop driven by scripted hooks (no graphics
// device: no frame is drawn, so a video ends by a button, focus or a quit):
// skip and pause by device, focus loss, the time each pass hands on, the
// ducking of the game's audio, and a missing file.
#include "video/video_fullscreen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "video/bink_video_instance.h"
#include "video/video_support.h"
#include "video_writer.h"

namespace Yx {
namespace {

// What the hooks answer and what they saw, shared through one global because the hook lambdas
// capture nothing. The vectors marked per pass are indexed by pass, and a pass beyond their end
// means no buttons and focus kept.
struct Script {
    std::vector<uint32_t> input;      // per pass
    std::vector<bool> focusLost;      // per pass
    std::vector<double> times;        // nowSeconds answers in order
    // Compared for equality with pass, which starts at 0, so -1 never quits and the script must
    // then end the video by a button.
    int quitAt = -1;                  // the pass whose quit query answers true
    int pass = 0;
    size_t timeAt = 0;
    std::vector<float> updates;       // seconds handed to updateSystems
    std::vector<bool> pausedAfterInput;
    // Borrowed from the player. The instance is gone once PlayFullscreen returns, so a test that
    // plays again must reset the script first or waitFrame would read a stale pointer.
    VideoInstance* video = nullptr;
};
Script g_script;
int g_ducks = 0;
std::vector<int32_t> g_stopped;

class VideoFullscreenTest : public testing::Test {
protected:
    void SetUp() override {
        g_script = Script();
        g_ducks = 0;
        g_stopped.clear();
        // The test's name is in the file name, so two tests of this fixture never write or remove
        // the same clip.
        m_file = testing::TempDir() + "video_fullscreen_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".bik";
        VideoHeader header;
        header.width = 32;
        header.height = 32;
        header.frameCount = 2;
        const std::vector<uint8_t> clip = videoenc::WriteClip(
            header, {videoenc::SyntheticFrame(header, 0), videoenc::SyntheticFrame(header, 1)}, {});
        FILE* f = std::fopen(m_file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(clip.data(), 1, clip.size(), f);
        std::fclose(f);

        player = VideoPlayer::Create(false);
        InstallVideoSupport(*player);
        // Starts from the services already set and replaces two of them, so the rest stay as they
        // were.
        VideoPlayerServices services = player->Services();
        // Ids start at 41, which keeps them apart from the call count and from the -1 that
        // DuckingId gives when nothing is ducked.
        services.duckGameAudio = [] { return ++g_ducks + 40; };
        services.stopDucking = [](int32_t id) { g_stopped.push_back(id); };
        player->SetServices(services);
        VideoPlaybackHooks hooks;
        hooks.pollInput = [](void*, float) {
            Script& s = g_script;
            const uint32_t bits = size_t(s.pass) < s.input.size() ? s.input[size_t(s.pass)] : 0;
            // PlayFullscreen opens the instance itself, so the first poll that finds exactly one
            // is the earliest place to pick it up for IsPaused.
            if (s.video == nullptr && VideoPlayer::Get()->InstanceCount() == 1)
                s.video = VideoPlayer::Get()->InstanceAt(0);
            return bits;
        };
        hooks.updateSystems = [](void*, float seconds) { g_script.updates.push_back(seconds); };
        hooks.pauseForFocusLoss = [](void*) {
            const Script& s = g_script;
            return size_t(s.pass) < s.focusLost.size() && s.focusLost[size_t(s.pass)];
        };
        hooks.quitRequested = [](void*) { return g_script.pass == g_script.quitAt; };
        // Samples the pause state once the pass's input has been acted on. A pass that skips the
        // video ends before this hook and adds no entry.
        hooks.waitFrame = [](void*) {
            Script& s = g_script;
            s.pausedAfterInput.push_back(s.video != nullptr && s.video->IsPaused());
        };
        // The one place where the pass number moves, so the hooks called earlier in a pass all
        // read the same script entry.
        hooks.pumpMessages = [](void*) { ++g_script.pass; };
        // Each call uses up one reading. After the last one time stands still, and with no
        // readings it is 0, so passes then take no time.
        hooks.nowSeconds = [](void*) {
            Script& s = g_script;
            return s.timeAt < s.times.size() ? s.times[s.timeAt++] : (s.times.empty() ? 0.0 : s.times.back());
        };
        player->SetHooks(hooks);
    }
    // The player goes before the file, so no instance can still have the clip in use when it is
    // removed.
    void TearDown() override {
        VideoPlayer::Destroy();
        std::remove(m_file.c_str());
    }
    const char* File() const { return m_file.c_str(); }

    VideoPlayer* player = nullptr;

private:
    std::string m_file;
};

constexpr uint32_t kStart = kVideoInputAny | kVideoInputStart;
constexpr uint32_t kB = kVideoInputAny | kVideoInputB;
// Added to a button to mark it as coming from a gamepad: Start then pauses, where without this bit
// it skips.
constexpr uint32_t kPad = kVideoInputGamepadMode;

TEST_F(VideoFullscreenTest, ButtonsSkipOrPauseAsTheDeviceAndTheVideoAllow) {
    struct Case {
        const char* what;
        bool pausable, skippable;
        std::vector<uint32_t> input;
        VideoResult result;
        std::vector<bool> paused;  // after each pass's input
    };
    // In the gamepad case pass 0 pauses, pass 1 has no input and stays paused, pass 2 resumes and
    // pass 3 skips by B before waitFrame, hence three entries for four inputs. In the last case
    // gamepad Start neither pauses nor skips, although skipping is allowed, so the quit ends it.
    const Case cases[] = {
        {"B skips a skippable video", true, true, {0, kB}, VideoResult::Skipped, {false}},
        {"B does nothing to an unskippable one", false, false, {kB, kB, 0}, VideoResult::Quit, {false, false, false}},
        {"keyboard start skips", true, true, {kStart}, VideoResult::Skipped, {}},
        {"gamepad start pauses and resumes", true, true, {kStart | kPad, 0, kStart | kPad, kB | kPad},
         VideoResult::Skipped, {true, true, false}},
        {"start does not pause an unpausable video", false, true, {kStart | kPad, 0}, VideoResult::Quit,
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_script = Script();
        g_script.input = c.input;
        // Quits on the first pass after the scripted input. An expected skip that does not happen
        // then shows up as Quit rather than as a loop without end.
        g_script.quitAt = int(c.input.size());
        EXPECT_EQ(player->PlayFullscreen(File(), c.pausable, c.skippable, false), c.result);
        EXPECT_EQ(g_script.pausedAfterInput, c.paused);
        EXPECT_EQ(player->InstanceCount(), 0u);
        EXPECT_FALSE(player->IsPlaying());
    }
}

TEST_F(VideoFullscreenTest, FocusLossHoldsTheVideoAndGivesBackOnlyWhatItHeld) {
    struct Case {
        const char* what;
        std::vector<uint32_t> input;
        std::vector<bool> focusLost;
        std::vector<bool> paused;
    };
    // In the first case focus goes in pass 1, whose own sample is still false; passes 2 and 3 read
    // true, and the return in pass 3 shows in pass 4. In the second the button pauses in pass 0,
    // so focus coming back in pass 2 must not resume the video in pass 3.
    const Case cases[] = {
        {"held while away, resumed on return", {0, 0, 0, 0, 0}, {false, true, true, false, false},
         {false, false, true, true, false}},
        {"a video paused by its button stays paused", {kStart | kPad, 0, 0, 0}, {false, true, false, false},
         {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_script = Script();
        g_script.input = c.input;
        g_script.focusLost = c.focusLost;
        g_script.quitAt = int(c.input.size());
        EXPECT_EQ(player->PlayFullscreen(File(), true, true, false), VideoResult::Quit);
        // A pass's focus applies after its input: the next pass shows it.
        EXPECT_EQ(g_script.pausedAfterInput, c.paused);
    }
}

TEST_F(VideoFullscreenTest, EachPassHandsOnTheTimeThatPassedCapped) {
    // Five readings make four steps, the first being the starting point. The step from 10.05 to
    // 10.8 is 0.75 s and is cut to kVideoMaxPassSeconds; the next is 0.05 s again, so the time cut
    // off is not carried over.
    g_script.times = {10.0, 10.02, 10.05, 10.8, 10.85};
    g_script.quitAt = 4;
    EXPECT_EQ(player->PlayFullscreen(File(), true, true, false), VideoResult::Quit);
    const std::vector<float> expected = {0.02f, 0.03f, kVideoMaxPassSeconds, 0.05f};
    ASSERT_EQ(g_script.updates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(g_script.updates[i], expected[i], 1e-4f) << i;
}

TEST_F(VideoFullscreenTest, DuckingLastsThePlaybackAndAMissingFileKeepsTheMusic) {
    g_script.input = {kB};
    EXPECT_EQ(player->PlayFullscreen(File(), true, true, true), VideoResult::Skipped);
    EXPECT_EQ(g_ducks, 1);
    // The id given back must be the one duckGameAudio returned: 1 + 40.
    EXPECT_EQ(g_stopped, std::vector<int32_t>{41});
    EXPECT_EQ(player->DuckingId(), -1);
    EXPECT_EQ(player->PlayFullscreen("/no/such/video.bik", true, true, true), VideoResult::NotPlayed);
    // Still 1: a video that cannot be opened must not duck the audio at all, and the same holds
    // below with playback disabled.
    EXPECT_EQ(g_ducks, 1);
    player->SetPlaybackEnabled(false);
    EXPECT_EQ(player->PlayFullscreen(File(), true, true, true), VideoResult::NotPlayed);
    EXPECT_EQ(g_ducks, 1);
}

TEST(VideoSubtitleName, IsTheLastPartWithoutItsExtensionWhicheverTheSeparator) {
    struct Case {
        const char* path;
        const char* name;
    };
    // "a.b/c" has its dot in the directory, so the extension must be looked for after the last
    // separator. A name without an extension stays whole, and an empty path gives an empty name.
    for (const Case& c : {Case{"Data/Binks/Intro.bik", "Intro"}, Case{"Data\\Binks\\story_intro.bik", "story_intro"},
                          Case{"/root/data/Data/Binks/Credits", "Credits"}, Case{"a.b/c", "c"}, Case{"", ""}}) {
        // Wrapped in std::string so that the characters are compared and not two pointers.
        EXPECT_EQ(std::string(VideoSubtitleName(c.path).CStr()), c.name) << c.path;
    }
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// The overlay movie as a test double: it counts its opens and closes,
// records what the player tells scripts while it plays, and reports its
// video finished after a number of checks.
struct Overlay {
    int opens = 0, closes = 0, updates = 0;
    // The count goes up before it is compared, so 3 means that the fourth check reports the end.
    int finishAfter = 3;
    int checks = 0;
    bool failOpen = false;
    std::string nameDuring, pathDuring;
    // Starts at a value the test does not expect, so reading 0 proves that it was recorded.
    float frameAtStart = -1;
};
Overlay g_overlay;
NullVideoInstance g_overlayVideo{"", 10, 0xFF000000u, -1, 1.0f, -1};

class SubtitledVideoTest : public testing::Test {
protected:
    void SetUp() override {
        g_overlay = Overlay();
        player = VideoPlayer::Create(false);
        InstallVideoSupport(*player);
        VideoPlaybackHooks hooks;
        hooks.waitFrame = [](void*) {};
        // Bounds a video that would not finish by itself: the quit comes once 51 checks have been
        // made, counted over all plays since SetUp.
        hooks.quitRequested = [](void*) { return g_overlay.checks > 50; };
        player->SetHooks(hooks);
        VideoOverlay overlay;
        overlay.open = []() -> void* {
            ++g_overlay.opens;
            // The handle only has to be non-null, as the other callbacks ignore it and use the
            // global. Null stands for an overlay that failed to open.
            return g_overlay.failOpen ? nullptr : &g_overlay;
        };
        overlay.video = [](void*) -> VideoInstance* { return &g_overlayVideo; };
        overlay.videoFinished = [](void*) {
            VideoPlayer* playing = VideoPlayer::Get();
            // Recorded at the first check, while the video plays, because the player clears the
            // name and path on its way out. The count is not reset between plays, so a second play
            // in the same test records nothing.
            if (g_overlay.checks++ == 0) {
                g_overlay.nameDuring = playing->SubtitleName().CStr();
                g_overlay.pathDuring = playing->VideoPath().CStr();
                g_overlay.frameAtStart = playing->PublishedFrame();
            }
            return g_overlay.checks > g_overlay.finishAfter;
        };
        overlay.update = [](void*, float) { ++g_overlay.updates; };
        overlay.close = [](void*) { ++g_overlay.closes; };
        SetVideoOverlay(overlay);
    }
    void TearDown() override {
        // The overlay is set by a free function and not on the player, so it is cleared here to
        // keep it from reaching the next test.
        SetVideoOverlay(VideoOverlay());
        VideoPlayer::Destroy();
    }

    VideoPlayer* player = nullptr;
};

TEST_F(SubtitledVideoTest, TheOverlayGetsTheNameAndIsReleasedOnEveryWayOut) {
    // Leaves an old frame number behind, so the 0 seen at the first check shows that starting a
    // video resets it.
    player->PublishFrame(12.0f);
    EXPECT_EQ(player->PlayFullscreenWithSubtitles("Data/Binks/Intro.bik"), VideoResult::Played);
    EXPECT_EQ(g_overlay.nameDuring, "Intro");
    EXPECT_EQ(g_overlay.pathDuring, "Data/Binks/Intro.bik");
    EXPECT_EQ(g_overlay.frameAtStart, 0.0f);
    EXPECT_EQ(g_overlay.opens, 1);
    EXPECT_EQ(g_overlay.closes, 1);
    EXPECT_TRUE(player->SubtitleName().IsEmpty());
    EXPECT_TRUE(player->VideoPath().IsEmpty());
    EXPECT_FALSE(player->IsPlaying());

    g_overlay.finishAfter = 1000;  // ends by the quit
    EXPECT_EQ(player->PlayFullscreenWithSubtitles("Data/Binks/Intro.bik"), VideoResult::Quit);
    EXPECT_EQ(g_overlay.closes, 2);

    g_overlay.failOpen = true;
    // Set beforehand to show that a play which fails to open its overlay still turns the flag off.
    // The close count stays at 2, since nothing was opened.
    player->SetFlashVideoPauseEnabled(true);
    EXPECT_EQ(player->PlayFullscreenWithSubtitles("Data/Binks/Intro.bik"), VideoResult::NotPlayed);
    EXPECT_EQ(g_overlay.closes, 2);
    EXPECT_TRUE(player->SubtitleName().IsEmpty());
    EXPECT_FALSE(player->FlashVideoPauseEnabled());
}

TEST_F(SubtitledVideoTest, WithoutAnOverlayNothingPlays) {
    // Replaces the overlay from SetUp with an empty one, which has no open callback to call.
    SetVideoOverlay(VideoOverlay());
    EXPECT_EQ(player->PlayFullscreenWithSubtitles("Data/Binks/Intro.bik"), VideoResult::NotPlayed);
    EXPECT_TRUE(player->SubtitleName().IsEmpty());
}

}  // namespace
}  // namespace Yx

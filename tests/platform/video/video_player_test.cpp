/*
 * Tests the player on null instances, whose length is set with SetNullVideoFrames, so no result
 * depends on decoding or real time. Two tests open instances directly and step them with Advance
 * to check opening, pausing, looping and finishing. The other two call PlayFullscreen, where the
 * fixture's hooks stand for the outside world: waitFrame counts up waits, and the button and quit
 * hooks compare that count with the frame a test chose. The expected number of waits thus shows
 * when playback ended.
 */
#include "platform/video/video_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace Yx {
namespace {

// A player over one existing file; the hooks count frames and press a
// button or quit on the frame a test names.
class VideoPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        // One file per test: CTest runs the tests in parallel processes.
        m_file = testing::TempDir() + "video_player_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                 ".bik";
        FILE* f = std::fopen(m_file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a video", f);
        std::fclose(f);
        player = VideoPlayer::Create(true);
        VideoPlaybackHooks hooks;
        // Comes back as the argument of each hook, which is how lambdas without captures reach the
        // fixture's counters.
        hooks.user = this;
        hooks.pollButtons = [](void* user) {
            auto* self = static_cast<VideoPlayerTest*>(user);
            return self->waits == self->pressAt;
        };
        hooks.quitRequested = [](void* user) {
            auto* self = static_cast<VideoPlayerTest*>(user);
            return self->waits == self->quitAt;
        };
        // Returns at once instead of waiting, so a fullscreen video runs as fast as the loop does.
        hooks.waitFrame = [](void* user) { ++static_cast<VideoPlayerTest*>(user)->waits; };
        player->SetHooks(hooks);
    }
    void TearDown() override {
        VideoPlayer::Destroy();
        std::remove(m_file.c_str());
    }
    const char* File() const { return m_file.c_str(); }

    VideoPlayer* player = nullptr;
    int waits = 0;
    // waits counts up from 0, so -1 never matches and means that no button is pressed; quitAt
    // works the same way.
    int pressAt = -1;
    int quitAt = -1;

private:
    std::string m_file;
};

TEST_F(VideoPlayerTest, OpenInstanceNeedsAnExistingFile) {
    EXPECT_EQ(player->OpenInstance("/no/such/video.bik"), nullptr);
    EXPECT_EQ(player->OpenInstance(testing::TempDir().c_str()), nullptr);  // a folder
    auto* video = static_cast<NullVideoInstance*>(player->OpenInstance(File()));
    ASSERT_NE(video, nullptr);
    // The value an instance gets when the caller passes no start argument.
    EXPECT_EQ(video->StartArgument(), -1);
    VideoInstance* tuned = player->OpenInstance(File(), 65536);
    ASSERT_NE(tuned, nullptr);
    EXPECT_EQ(tuned->StartArgument(), 65536);
    player->ReleaseInstance(tuned);
    EXPECT_TRUE(video->IsOpen());
    // The shift leaves the top byte of the colour, its alpha.
    EXPECT_EQ(video->SolidColour() >> 24, 0xFFu);  // opaque
    EXPECT_EQ(player->InstanceCount(), 1u);
    // Any address will do as a texture, since the test just compares the pointer.
    int texture = 0;
    video->SetTargetTexture(&texture);
    player->FreeRenderTargets();
    EXPECT_EQ(video->TargetTexture(), nullptr);
    player->ReleaseInstance(video);
    EXPECT_EQ(player->InstanceCount(), 0u);
}

TEST_F(VideoPlayerTest, InstanceHonoursPauseAndLoop) {
    player->SetNullVideoFrames(4);
    auto* video = static_cast<NullVideoInstance*>(player->OpenInstance(File()));
    ASSERT_NE(video, nullptr);
    video->Advance(1);
    EXPECT_EQ(video->Frame(), 0u);  // not playing yet
    video->Play();
    EXPECT_TRUE(video->Pause(true));
    // The result tells whether the state changed, not whether the video is paused.
    EXPECT_FALSE(video->Pause(true));  // already paused: no effect
    video->Advance(2);
    EXPECT_EQ(video->Frame(), 0u);
    EXPECT_TRUE(video->Pause(false));
    video->Advance(3);
    EXPECT_EQ(video->Frame(), 3u);
    video->SetLoop(true);
    video->Advance(3);
    // Frame 3 plus 3 is 6, and 6 modulo the length of 4 is 2.
    EXPECT_EQ(video->Frame(), 2u);  // wrapped
    EXPECT_TRUE(video->IsPlaying());
    EXPECT_FALSE(video->IsFinished());
    video->SetLoop(false);
    EXPECT_FALSE(video->IsFinished());
    // Frame 2 plus 5 passes the end at 4, and without the loop the video finishes there.
    video->Advance(5);
    EXPECT_FALSE(video->IsPaused());  // finished at the end, not paused
    EXPECT_TRUE(video->IsFinished());
    // The answer follows the loop flag at once, with no Advance in between.
    video->SetLoop(true);
    EXPECT_FALSE(video->IsFinished());  // a looping video never finishes
    video->SetLoop(false);
    video->Play();
    EXPECT_FALSE(video->IsFinished());
    EXPECT_EQ(video->Frame(), 0u);  // a finished video starts again
}

TEST_F(VideoPlayerTest, FullscreenEndsSkipsAndQuits) {
    struct Case {
        const char* what;
        uint32_t frames;
        bool skippable;
        int pressAt;
        int quitAt;
        VideoResult result;
        // Expected calls of waitFrame. With pressAt 2 the button shows after the second wait, so
        // the skip comes at 2 of 5 frames.
        int waits;
    };
    const Case cases[] = {
        {"no length returns at once", 0, true, -1, -1, VideoResult::Played, 0},
        {"runs its length", 5, false, -1, -1, VideoResult::Played, 5},
        {"a button skips", 5, true, 2, -1, VideoResult::Skipped, 2},
        {"a button does not skip an unskippable video", 5, false, 2, -1, VideoResult::Played, 5},
        {"quit ends it", 5, false, -1, 3, VideoResult::Quit, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture and player, so the count must start again or the hooks would
        // fire on the wrong frame.
        waits = 0;
        pressAt = c.pressAt;
        quitAt = c.quitAt;
        player->SetNullVideoFrames(c.frames);
        EXPECT_EQ(player->PlayFullscreen(File(), false, c.skippable, true), c.result);
        EXPECT_EQ(waits, c.waits);
        // Checked after a skip and a quit as well as a full run: whichever way playback ends, the
        // player is idle and the game's audio is back.
        EXPECT_FALSE(player->IsPlaying());
        EXPECT_FALSE(player->GameAudioDucked());
    }
}

TEST_F(VideoPlayerTest, FullscreenPlaysNothingWhenOffOrMissing) {
    player->SetNullVideoFrames(3);
    EXPECT_EQ(player->PlayFullscreen("/no/such/video.bik", false, true, false), VideoResult::NotPlayed);
    player->SetPlaybackEnabled(false);
    // The file exists, so the switch alone explains the result. It differs from a video of no
    // length, which counts as Played.
    EXPECT_EQ(player->PlayFullscreen(File(), false, true, false), VideoResult::NotPlayed);
    EXPECT_EQ(waits, 0);
}

}  // namespace
}  // namespace Yx

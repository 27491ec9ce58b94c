// The render thread's three video steps against opens, pauses, loops and
// releases from the main thread (run under ThreadSanitizer too): the
// player's lock is always taken before the codec lock, and an instance the
// render thread holds is deleted by it, never under its feet.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "video/bink_video_instance.h"
#include "video/video_support.h"
#include "video_writer.h"

namespace Yx {
namespace {

std::vector<uint8_t> SmallClip() {
    VideoHeader header;
    header.width = 32;
    header.height = 32;
    header.frameCount = 3;
    std::vector<videoenc::ClipFrame> frames;
    for (uint32_t n = 0; n < header.frameCount; ++n)
        frames.push_back(videoenc::SyntheticFrame(header, n));
    return videoenc::WriteClip(header, frames, {});
}

TEST(VideoPlayerConcurrency, RenderThreadStepsRunBesideOpensPausesAndReleases) {
    int32_t width = 32;
    int32_t height = 32;
    ASSERT_NE(GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr), nullptr);
    VideoPlayer* player = VideoPlayer::Create(false);
    InstallVideoSupport(*player);
    const std::vector<uint8_t> clip = SmallClip();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> frames{0};
    std::thread render([&] {
        while (!stop.load()) {
            player->CopyFrames();
            player->RenderThreadUpdate(nullptr);
            player->PurgeDeletedInstances();
            frames.fetch_add(1);
        }
    });
    for (int round = 0; round < 60; ++round) {
        VideoInstance* video = player->OpenInstanceForFlash(clip.data(), clip.size());
        ASSERT_NE(video, nullptr);
        video->SetLooping(round % 2 == 0);
        video->Play();
        // Let the render thread take it up before it goes.
        const uint32_t seen = frames.load();
        while (frames.load() < seen + 2) std::this_thread::yield();
        video->Pause(true);
        (void)video->IsFinished();
        video->Pause(false);
        player->ReleaseInstance(video);
    }
    stop.store(true);
    render.join();
    player->PurgeDeletedInstances();
    EXPECT_EQ(player->InstanceCount(), 0u);
    EXPECT_GT(player->FrameCounter(), 0u);
    VideoPlayer::Destroy();
    GraphicsManager::Destroy();
}

}  // namespace
}  // namespace Yx

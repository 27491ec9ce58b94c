// The texture path of a video: one frame of the 1280x720 test card decoded
// by the instance into its locked plane textures (the planes of both buffer
// sets locked and unlocked around the decode, as the render thread does);
// the codec's decode alone into plain memory is platform_video_codec_bench's
// BM_DecodeFrame, on the same card. The fps counter is the rate against the
// 30-frames-a-second budget (33 ms a frame). The graphics
// manager has no device here: the textures' levels live in memory, so the
// difference is the instance's own work (locks, registration, bookkeeping),
// not a driver's upload.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "video/bink_video_instance.h"
#include "video/video_support.h"
#include "video_writer.h"

namespace {

using namespace Yx;

constexpr uint32_t kFrames = 8;

const std::vector<uint8_t>& TestCard() {
    static const std::vector<uint8_t> bytes = [] {
        VideoHeader header;
        header.width = 1280;
        header.height = 720;
        std::vector<videoenc::ClipFrame> frames;
        for (uint32_t n = 0; n < kFrames; ++n)
            frames.push_back(videoenc::SyntheticFrame(header, n));
        return videoenc::WriteClip(header, frames, {true});
    }();
    return bytes;
}

// Every frame is due at once: each pass decodes one.
class RunningClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return now += 1000000; }
    mutable uint64_t now = 0;
};

void BM_UploadFrameIntoPlaneTextures(benchmark::State& state) {
    int32_t width = 1280;
    int32_t height = 720;
    GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr);
    VideoPlayer* player = VideoPlayer::Create(false);
    InstallVideoSupport(*player);
    RunningClock clock;
    VideoCodecEnvironment environment;
    environment.clock = &clock;
    SetVideoCodecEnvironment(environment);
    const std::vector<uint8_t>& clip = TestCard();
    auto* video = static_cast<BinkVideoInstance*>(player->OpenInstanceForFlash(clip.data(), clip.size()));
    if (video == nullptr) {
        state.SkipWithError("the clip does not open");
    } else {
        video->SetLooping(true);
        video->Play();
        for (auto _ : state) {
            OsLock lock(VideoCodecLock());
            video->Upload(nullptr);
            video->AdvanceFrame();
        }
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        player->ReleaseInstance(video);
        player->PurgeDeletedInstances();
    }
    VideoPlayer::Destroy();
    SetVideoCodecEnvironment(VideoCodecEnvironment());
    GraphicsManager::Destroy();
}

BENCHMARK(BM_UploadFrameIntoPlaneTextures)->Unit(benchmark::kMillisecond);

}  // namespace

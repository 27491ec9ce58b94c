// The texture path of a video: one frame of the 1280x720 test card decoded
// by the instance straight into its locked plane textures (both buffer sets
// locked and unlocked around the decode, as the render thread does), beside
// the codec's decode alone into plain memory (the floor), and beside the
// usual path of a player whose decoder owns its frames: decode into memory,
// then copy the three planes into the locked textures, the copy done by
// libyuv's I420Copy where libyuv is installed (else row by row with memcpy).
// The fps counter is the rate against the 30-frames-a-second budget (33 ms a
// frame). The graphics manager has no device here: the textures' levels
// live in memory, so the rows differ by the instance's own work (locks,
// bookkeeping) and the copy it avoids, not by a driver's upload.
//
// The clock moves one frame period per pass, so every pass has exactly one
// frame due: the decode neither waits nor skips.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#if defined(YX_HAVE_LIBYUV)
#include <libyuv/planar_functions.h>
#endif

#include "platform/os/os_sync.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "render/device/texture.h"
#include "video/bink_video_instance.h"
#include "video/video_support.h"
#include "video_plain_planes.h"
#include "video_writer.h"

namespace {

using namespace Yx;

constexpr uint32_t kFrames = 8;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint64_t kFrameMicroseconds = 1000000 / 30 + 1;

const std::vector<uint8_t>& TestCard() {
    static const std::vector<uint8_t> bytes = [] {
        VideoHeader header;
        header.width = kWidth;
        header.height = kHeight;
        std::vector<videoenc::ClipFrame> frames;
        for (uint32_t n = 0; n < kFrames; ++n)
            frames.push_back(videoenc::SyntheticFrame(header, n));
        return videoenc::WriteClip(header, frames, {true});
    }();
    return bytes;
}

// Moved by the benchmark, one frame a pass.
class FrameClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return now; }
    uint64_t now = 1000000;
};

// A graphics manager without a device and a player with the codec installed.
struct VideoBench {
    VideoBench() {
        int32_t width = int32_t(kWidth);
        int32_t height = int32_t(kHeight);
        GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr);
        player = VideoPlayer::Create(false);
        InstallVideoSupport(*player);
        VideoCodecEnvironment environment;
        environment.clock = &clock;
        SetVideoCodecEnvironment(environment);
    }
    ~VideoBench() {
        VideoPlayer::Destroy();
        SetVideoCodecEnvironment(VideoCodecEnvironment());
        GraphicsManager::Destroy();
    }
    FrameClock clock;
    VideoPlayer* player = nullptr;
};

void BM_UploadFrameIntoPlaneTextures(benchmark::State& state) {
    VideoBench bench;
    const std::vector<uint8_t>& clip = TestCard();
    auto* video = static_cast<BinkVideoInstance*>(bench.player->OpenInstanceForFlash(clip.data(), clip.size()));
    if (video == nullptr) {
        state.SkipWithError("the clip does not open");
        return;
    }
    video->SetLooping(true);
    video->Play();
    for (auto _ : state) {
        OsLock lock(VideoCodecLock());
        video->Upload(nullptr);
        video->AdvanceFrame();
        bench.clock.now += kFrameMicroseconds;
    }
    if (video->IsFinished())
        state.SkipWithError("the video ended");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["budget_fps"] = 30;
    bench.player->ReleaseInstance(video);
    bench.player->PurgeDeletedInstances();
}
BENCHMARK(BM_UploadFrameIntoPlaneTextures)->Unit(benchmark::kMillisecond);


std::unique_ptr<VideoCodec> OpenTestCard() {
    static const FrameClock still;
    VideoCodecOptions options;
    options.clock = &still;
    return OpenVideoCodec(TestCard().data(), TestCard().size(), options, "bench");
}

void BM_DecodeIntoPlainMemory(benchmark::State& state) {
    auto codec = OpenTestCard();
    if (!codec) {
        state.SkipWithError("the clip does not open");
        return;
    }
    bench::PlainPlanes planes(*codec);
    for (auto _ : state) {
        if (!codec->DoFrame()) {
            state.SkipWithError("a frame does not decode");
            return;
        }
        codec->NextFrame();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeIntoPlainMemory)->Unit(benchmark::kMillisecond);

// Copies a plane into locked texture memory.
void CopyPlane(const uint8_t* src, uint32_t srcPitch, uint8_t* dst, uint32_t dstPitch, uint32_t width,
               uint32_t height) {
#if defined(YX_HAVE_LIBYUV)
    libyuv::CopyPlane(src, int(srcPitch), dst, int(dstPitch), int(width), int(height));
#else
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(dst + size_t(row) * dstPitch, src + size_t(row) * srcPitch, width);
#endif
}

void BM_DecodeThenCopyIntoTextures(benchmark::State& state) {
    VideoBench bench;
    auto codec = OpenTestCard();
    GraphicsManager* graphics = GraphicsManager::Get();
    if (!codec || graphics == nullptr) {
        state.SkipWithError("the clip does not open");
        return;
    }
    bench::PlainPlanes planes(*codec);
    Texture* textures[3] = {graphics->CreateTexture(kTEXFMT_L8, kWidth, kHeight, 1, 0),
                            graphics->CreateTexture(kTEXFMT_L8, kWidth / 2, kHeight / 2, 1, 0),
                            graphics->CreateTexture(kTEXFMT_L8, kWidth / 2, kHeight / 2, 1, 0)};
    for (auto _ : state) {
        if (!codec->DoFrame()) {
            state.SkipWithError("a frame does not decode");
            break;
        }
        const VideoPlaneSet& set = planes.buffers.sets[planes.buffers.current];
        const VideoPlane* sources[3] = {&set.y, &set.cr, &set.cb};
        for (uint32_t p = 0; p < 3; ++p) {
            void* data = nullptr;
            uint32_t pitch = 0;
            if (textures[p] == nullptr || !textures[p]->Lock(0, &data, &pitch, 0)) {
                state.SkipWithError("a texture does not lock");
                break;
            }
            CopyPlane(sources[p]->data, sources[p]->pitch, static_cast<uint8_t*>(data), pitch, textures[p]->width,
                      textures[p]->height);
            textures[p]->Unlock(0);
        }
        codec->NextFrame();
    }
    for (Texture*& texture : textures)
        graphics->ReleaseTexture(texture);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeThenCopyIntoTextures)->Unit(benchmark::kMillisecond);

}  // namespace

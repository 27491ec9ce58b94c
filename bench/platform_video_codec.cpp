// Video decoding: one frame of a 1280x720 test card (difference-coded, as
// the tool writes footage) decoded into two buffer sets, beside inflating
// the same plane streams with zlib alone (the floor of our format: the
// codec adds the difference pass and the row copies). The fps counter is
// the rate against the 30-frames-a-second budget.
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/video/video_codec.h"
#include "video_writer.h"

namespace {

using namespace Yx;

constexpr uint32_t kFrames = 8;

struct Clip {
    Clip() {
        header.width = 1280;
        header.height = 720;
        header.fpsNumerator = 30;
        header.fpsDivisor = 1;
        std::vector<videoenc::ClipFrame> frames;
        for (uint32_t n = 0; n < kFrames; ++n) frames.push_back(videoenc::SyntheticFrame(header, n));
        bytes = videoenc::WriteClip(header, frames, {true});
    }
    VideoHeader header;
    std::vector<uint8_t> bytes;
};

const Clip& TestCard() {
    static const Clip clip;
    return clip;
}

class StillClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return 0; }
};

void BM_DecodeFrame(benchmark::State& state) {
    const Clip& clip = TestCard();
    StillClock clock;
    VideoCodecOptions options;
    options.clock = &clock;
    auto codec = OpenVideoCodec(clip.bytes.data(), clip.bytes.size(), options, "bench");
    if (!codec) {
        state.SkipWithError("the clip does not open");
        return;
    }
    VideoFrameBuffers buffers;
    codec->GetFrameBuffersInfo(buffers);
    std::vector<uint8_t> store[2][3];
    for (int s = 0; s < 2; ++s) {
        VideoPlane* planes[3] = {&buffers.sets[s].y, &buffers.sets[s].cr, &buffers.sets[s].cb};
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p ? buffers.chromaWidth : buffers.lumaWidth;
            const uint32_t h = p ? buffers.chromaHeight : buffers.lumaHeight;
            store[s][p].resize(size_t(w) * h);
            planes[p]->data = store[s][p].data();
            planes[p]->pitch = w;
        }
    }
    codec->RegisterFrameBuffers(&buffers);
    for (auto _ : state) {
        if (!codec->DoFrame()) {
            state.SkipWithError("a frame does not decode");
            return;
        }
        codec->NextFrame();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["budget_fps"] = 30;
}
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMillisecond);

// The plane streams of every frame, inflated in turn with zlib alone.
void BM_ZlibInflateFloor(benchmark::State& state) {
    const Clip& clip = TestCard();
    const uint8_t* bytes = clip.bytes.data();
    std::vector<std::vector<std::pair<size_t, uint32_t>>> streams(kFrames);  // offset, size
    const size_t index = 40;
    for (uint32_t f = 0; f < kFrames; ++f) {
        size_t at = size_t(VideoRead64(bytes + index + 12 * f));
        for (int p = 0; p < 3; ++p) {
            const uint32_t packed = VideoRead32(bytes + at + 1);
            streams[f].push_back({at + 5, packed});
            at += 5 + packed;
        }
    }
    std::vector<uint8_t> plane(size_t(1280) * 720);
    uint32_t frame = 0;
    for (auto _ : state) {
        for (int p = 0; p < 3; ++p) {
            uLongf size = p ? 640 * 360 : 1280 * 720;
            uncompress(plane.data(), &size, bytes + streams[frame][p].first, streams[frame][p].second);
        }
        benchmark::DoNotOptimize(plane.data());
        frame = (frame + 1) % kFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZlibInflateFloor)->Unit(benchmark::kMillisecond);

}  // namespace

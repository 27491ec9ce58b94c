// Fuzz target of the video codec's clip reader: any bytes open or are
// refused, and every frame of an opened clip decodes or ends the video
// through the read-error flag, never reading or writing past a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/video/video_codec.h"

namespace {

class StillClock final : public Yx::VideoClock {
public:
    uint64_t NowMicroseconds() const override { return 0; }
};

class NullSink final : public Yx::VideoSoundSink {
public:
    void Submit(uint32_t, const int16_t*, size_t, uint32_t, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    StillClock clock;
    NullSink sink;
    const uint32_t tracks[] = {0, 1, 7};
    VideoCodecOptions options;
    options.clock = &clock;
    options.sink = &sink;
    options.tracks = tracks;
    options.trackCount = 3;
    std::unique_ptr<VideoCodec> codec = OpenVideoCodec(data, size, options, "fuzz");
    if (!codec) return 0;
    VideoFrameBuffers buffers;
    codec->GetFrameBuffersInfo(buffers);
    // Keep the fuzzer to small pictures: the limits allow 4096 squared.
    if (size_t(buffers.lumaWidth) * buffers.lumaHeight > (1u << 20)) return 0;
    std::vector<uint8_t> planes[2][4];
    for (int s = 0; s < 2; ++s) {
        VideoPlane* p[4] = {&buffers.sets[s].y, &buffers.sets[s].cr, &buffers.sets[s].cb, &buffers.sets[s].a};
        for (int i = 0; i < 4; ++i) {
            const bool chroma = i == 1 || i == 2;
            const uint32_t w = chroma ? buffers.chromaWidth : buffers.lumaWidth;
            const uint32_t h = chroma ? buffers.chromaHeight : buffers.lumaHeight;
            planes[s][i].resize(size_t(w) * h);
            p[i]->data = planes[s][i].data();
            p[i]->pitch = w;
        }
    }
    codec->RegisterFrameBuffers(&buffers);
    for (uint32_t n = 0; n < codec->FrameCount() && n < 64; ++n) {
        if (!codec->DoFrame()) {
            if (!codec->ReadError() || codec->Wait() != 0) abort();
            break;
        }
        codec->NextFrame();
    }
    codec->GoTo(codec->FrameCount());
    return 0;
}

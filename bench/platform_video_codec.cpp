// Video decoding: one frame of a 1280x720 test card (difference-coded, as
// the tool writes footage) decoded into two buffer sets, beside inflating
// the same plane streams with zlib alone (the floor of our format: the
// codec adds the difference pass and the row copies), and, where
// libavcodec is installed, beside its lossless FFV1 decoder on the same
// frames. The fps counter is the rate against the 30-frames-a-second budget.
#include <zlib.h>

#if defined(YX_HAVE_AVCODEC)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/video/video_codec.h"
#include "video_plain_planes.h"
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
        pictures = std::move(frames);
    }
    VideoHeader header;
    std::vector<uint8_t> bytes;
    std::vector<videoenc::ClipFrame> pictures;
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
    bench::PlainPlanes planes(*codec);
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

#if defined(YX_HAVE_AVCODEC)
// The same pictures as 4:2:0 frames, encoded with FFV1 in the set-up (one
// intra frame each, as our difference coding has no such cost to the
// peer), then decoded in turn.
struct AvCodec {
    explicit AvCodec(const AVCodec* codec) : context(codec ? avcodec_alloc_context3(codec) : nullptr) {}
    ~AvCodec() { avcodec_free_context(&context); }
    AVCodecContext* context;
};

// The packets and the stream header (extradata) a decoder needs.
std::vector<std::vector<uint8_t>> EncodeFfv1(const Clip& clip, std::vector<uint8_t>& extradata, std::string& error) {
    std::vector<std::vector<uint8_t>> packets;
    AvCodec encoder(avcodec_find_encoder(AV_CODEC_ID_FFV1));
    if (!encoder.context) {
        error = "libavcodec has no FFV1 encoder";
        return packets;
    }
    encoder.context->width = int(clip.header.width);
    encoder.context->height = int(clip.header.height);
    encoder.context->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder.context->time_base = AVRational{1, 30};
    encoder.context->gop_size = 1;
    if (avcodec_open2(encoder.context, nullptr, nullptr) < 0) {
        error = "the FFV1 encoder does not open";
        return packets;
    }
    extradata.assign(encoder.context->extradata, encoder.context->extradata + encoder.context->extradata_size);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = encoder.context->width;
    frame->height = encoder.context->height;
    av_frame_get_buffer(frame, 0);
    auto drain = [&] {
        while (avcodec_receive_packet(encoder.context, packet) == 0) {
            packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (size_t n = 0; n < clip.pictures.size(); ++n) {
        av_frame_make_writable(frame);
        // Our planes are Y, Cr, Cb; the peer's Y, Cb, Cr.
        const int ours[3] = {0, 2, 1};
        for (int p = 0; p < 3; ++p) {
            const int w = p ? frame->width / 2 : frame->width;
            const int h = p ? frame->height / 2 : frame->height;
            const std::vector<uint8_t>& plane = clip.pictures[n].planes[ours[p]];
            for (int y = 0; y < h; ++y)
                std::copy_n(plane.data() + size_t(y) * w, w, frame->data[p] + size_t(y) * frame->linesize[p]);
        }
        frame->pts = int64_t(n);
        avcodec_send_frame(encoder.context, frame);
        drain();
    }
    avcodec_send_frame(encoder.context, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (packets.size() != clip.pictures.size()) error = "FFV1 gave fewer packets than frames";
    return packets;
}

void BM_Ffv1DecodeFrame(benchmark::State& state) {
    std::string error;
    std::vector<uint8_t> extradata;
    const std::vector<std::vector<uint8_t>> packets = EncodeFfv1(TestCard(), extradata, error);
    AvCodec decoder(avcodec_find_decoder(AV_CODEC_ID_FFV1));
    if (error.empty() && decoder.context) {
        decoder.context->width = int(TestCard().header.width);
        decoder.context->height = int(TestCard().header.height);
        if (!extradata.empty()) {
            // The codec owns and frees its extradata, padded as it reads it.
            decoder.context->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(extradata.begin(), extradata.end(), decoder.context->extradata);
            decoder.context->extradata_size = int(extradata.size());
        }
    }
    if (error.empty() && (!decoder.context || avcodec_open2(decoder.context, nullptr, nullptr) < 0))
        error = "the FFV1 decoder does not open";
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& bytes = packets[next];
        packet->data = const_cast<uint8_t*>(bytes.data());
        packet->size = int(bytes.size());
        if (avcodec_send_packet(decoder.context, packet) < 0 || avcodec_receive_frame(decoder.context, frame) < 0) {
            state.SkipWithError("an FFV1 frame does not decode");
            break;
        }
        benchmark::DoNotOptimize(frame->data[0]);
        av_frame_unref(frame);
        next = (next + 1) % packets.size();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ffv1DecodeFrame)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

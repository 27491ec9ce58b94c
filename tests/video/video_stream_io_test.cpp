// A clip streamed over the engine's own I/O thread and its sound played
// through the audio layer's offline output: the pieces a video instance
// joins, run together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_system.h"
#include "platform/os/os_sync.h"
#include "platform/video/video_codec.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_system.h"
#include "video/bink_stream_cache.h"
#include "video_writer.h"

namespace Yx {
namespace {

using videoenc::ClipFrame;

class FakeClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return 1000000; }
};

VideoHeader ToneHeader() {
    VideoHeader header;
    header.width = 64;
    header.height = 48;
    header.fpsNumerator = 30;
    header.fpsDivisor = 1;
    header.tracks.push_back({22050, 1, kVideoSoundPcm16});
    return header;
}

// frames frames of the synthetic picture with a 440 Hz tone at half level.
std::vector<uint8_t> ToneClip(uint32_t frames) {
    const VideoHeader header = ToneHeader();
    std::vector<ClipFrame> clip;
    for (uint32_t n = 0; n < frames; ++n) {
        ClipFrame frame = videoenc::SyntheticFrame(header, n);
        frame.sound.push_back(videoenc::SyntheticTone(header, 0, n, 440.0, 0.5));
        clip.push_back(std::move(frame));
    }
    return videoenc::WriteClip(header, clip, {true});
}

// Unpadded planes for a codec; Plane(p) is the latest frame's plane p.
struct Planes {
    explicit Planes(VideoCodec& codec) {
        codec.GetFrameBuffersInfo(info);
        for (int s = 0; s < 2; ++s) {
            VideoPlane* planes[4] = {&info.sets[s].y, &info.sets[s].cr, &info.sets[s].cb, &info.sets[s].a};
            for (int p = 0; p < 4; ++p) {
                const bool chroma = p == 1 || p == 2;
                const uint32_t w = chroma ? info.chromaWidth : info.lumaWidth;
                const uint32_t h = chroma ? info.chromaHeight : info.lumaHeight;
                store[s][p].assign(size_t(w) * h, 0);
                planes[p]->data = store[s][p].data();
                planes[p]->pitch = w;
            }
        }
        codec.RegisterFrameBuffers(&info);
    }
    const std::vector<uint8_t>& Plane(int p) const { return store[info.current][p]; }
    VideoFrameBuffers info;
    std::vector<uint8_t> store[2][4];
};

// The resource system with its I/O threads running; shut down at the end.
class IoThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        io = Rs_InstanceMgr::Get()->Io();
        ASSERT_TRUE(io->StartThreads());
    }
    void TearDown() override { Rs_Shutdown(); }
    Rs_IoMgr* io = nullptr;
};

TEST_F(IoThreads, ConcurrencyAClipStreamedOverTheIoThreadDecodesAsFromMemory) {
    const std::vector<uint8_t> clip = ToneClip(90);
    ASSERT_GT(clip.size(), 3 * BinkStreamCache::kBlockSize);  // several blocks, so refills run
    RsVideoIoQueue queue(*io);
    BinkStreamCache cache(queue);
    ASSERT_TRUE(cache.Open(new MemFile(const_cast<uint8_t*>(clip.data()), clip.size(), false, false), 0x10000));
    FakeClock clock;
    VideoCodecOptions options;
    options.clock = &clock;
    auto streamed = OpenVideoCodec(cache, options, "streamed");
    auto inMemory = OpenVideoCodec(clip.data(), clip.size(), options, "in memory");
    ASSERT_TRUE(streamed && inMemory);
    ASSERT_EQ(streamed->FrameCount(), 90u);
    Planes got(*streamed);
    Planes expected(*inMemory);
    for (uint32_t n = 0; n < 90; ++n) {
        ASSERT_TRUE(streamed->DoFrame()) << n;
        ASSERT_TRUE(inMemory->DoFrame()) << n;
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(got.Plane(p), expected.Plane(p)) << n << " " << p;
        streamed->NextFrame();
        inMemory->NextFrame();
    }
    EXPECT_FALSE(cache.ReadError());
    streamed.reset();
    cache.Close();
}

// The engine's queue, keeping what it queued: a request still queued when
// the I/O manager stops is dropped by it, not deleted.
class KeepingQueue final : public VideoIoQueue {
public:
    explicit KeepingQueue(Rs_IoMgr& io) : m_queue(io) {}
    bool Queue(IOR_ExternalPause* request) override {
        if (!m_queue.Queue(request))
            return false;
        queued.push_back(request);
        return true;
    }
    bool Stopped() const override { return m_queue.Stopped(); }
    std::vector<IOR_ExternalPause*> queued;

private:
    RsVideoIoQueue m_queue;
};

// Holds its device's thread until the I/O manager stops, which deletes it.
class BusyPause final : public IOR_ExternalPause {
public:
    explicit BusyPause(OsEvent& serving) : IOR_ExternalPause(1, 1), m_serving(serving) { priority = 5000; }
    uint32_t Poll() override {
        m_serving.Set();
        return 5000;
    }

private:
    OsEvent& m_serving;
};

TEST_F(IoThreads, ConcurrencyAReadWaitingWhenTheIoThreadsStopGivesUpWithTheErrorFlag) {
    const std::vector<uint8_t> clip = ToneClip(4);
    // A more urgent pause keeps the device's thread busy, so the cache's
    // request stays queued behind it.
    OsEvent serving{true, false};
    ASSERT_TRUE(io->QueueExternalRequest(new BusyPause(serving)));
    ASSERT_TRUE(serving.Wait(10000));
    KeepingQueue queue(*io);
    BinkStreamCache cache(queue);
    ASSERT_TRUE(cache.Open(new MemFile(const_cast<uint8_t*>(clip.data()), clip.size(), false, false), 0x60000));
    ASSERT_EQ(queue.queued.size(), 1u);

    OsEvent reading{true, false};
    std::atomic<size_t> read{1};
    std::thread decoder([&] {
        uint8_t bytes[16];
        reading.Set();
        read.store(cache.Read(0, bytes, sizeof(bytes)));
    });
    EXPECT_TRUE(reading.Wait(10000));
    io->Stop();  // the busy pause ends; the cache's request is never served
    decoder.join();
    EXPECT_EQ(read.load(), 0u);
    EXPECT_TRUE(cache.ReadError());
    EXPECT_EQ(cache.Read(0, nullptr, 0), 0u);
    cache.Close();  // returns: the request will never end
    for (IOR_ExternalPause* request : queue.queued)
        delete request;
}

// The codec's sound sink as a user stream of the audio layer: what the codec
// submits at volume / 32768 is what the stream reads.
class StreamSink final : public VideoSoundSink {
public:
    void Submit(uint32_t, const int16_t* samples, size_t count, uint32_t, int32_t volume) override {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = 0; i < count; ++i)
            m_buffered.push_back(int16_t(int32_t(samples[i]) * volume / 32768));
    }
    static AudioResult Read(AudioSound* sound, void* data, uint32_t bytes) {
        auto* sink = static_cast<StreamSink*>(sound->GetUserData());
        std::lock_guard<std::mutex> hold(sink->m_lock);
        const size_t want = bytes / 2;
        const size_t take = std::min(want, sink->m_buffered.size() - sink->m_at);
        std::memcpy(data, sink->m_buffered.data() + sink->m_at, take * 2);
        std::memset(static_cast<int16_t*>(data) + take, 0, (want - take) * 2);
        sink->m_at += take;
        return kAudioOk;
    }

private:
    std::mutex m_lock;
    std::vector<int16_t> m_buffered;
    size_t m_at = 0;
};

class RunAtOnce final : public AudioLoader {
public:
    void Submit(Job job, void* user) override { job(user); }
};

// The power of one frequency in a channel of interleaved stereo over
// [from, to) frames, as an amplitude in [0, 1].
double GoertzelAmplitude(const std::vector<float>& stereo, size_t from, size_t to, double hz, double rate) {
    const double w = 2.0 * 3.141592653589793 * hz / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t f = from; f < to; ++f) {
        const double s0 = stereo[2 * f] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(to - from);
}

TEST(VideoSound, AOneTrackClipsToneReachesTheOfflineOutputAtItsFrequencyAndLevel) {
    const std::vector<uint8_t> clip = ToneClip(30);  // one second
    struct Case {
        int32_t volume;
        double level;
    };
    for (const Case c : {Case{32768, 0.5}, Case{16384, 0.25}}) {
        SCOPED_TRACE(c.volume);
        RunAtOnce loader;
        AudioSettings settings;
        settings.output = AudioOutputKind::Offline;
        settings.loader = &loader;
        AudioEventSystem* events = nullptr;
        ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        ASSERT_EQ(events->Init(64), kAudioOk);
        AudioSystem* system = nullptr;
        events->GetSystemObject(&system);

        StreamSink sink;
        FakeClock clock;
        const uint32_t track = 0;
        VideoCodecOptions options;
        options.tracks = &track;
        options.trackCount = 1;
        options.volume = c.volume;
        options.sink = &sink;
        options.clock = &clock;
        auto codec = OpenVideoCodec(clip.data(), clip.size(), options, "tone");
        ASSERT_TRUE(codec);
        Planes planes(*codec);
        for (uint32_t n = 0; n < 30; ++n) {
            ASSERT_TRUE(codec->DoFrame());
            codec->NextFrame();
        }

        AudioStreamInfo info;
        info.rate = 22050;
        info.read = &StreamSink::Read;
        info.user = &sink;
        AudioSound* stream = nullptr;
        ASSERT_EQ(system->CreateStream(info, &stream), kAudioOk);
        uint32_t channel = 0;
        ASSERT_EQ(system->PlaySound(stream, false, &channel), kAudioOk);
        const uint32_t rate = kAudioOutputRate;
        std::vector<float> out(size_t(rate) * 2);  // one second of stereo
        for (uint32_t at = 0; at < rate; at += 512)
            ASSERT_EQ(system->Render(out.data() + 2 * size_t(at), std::min(512u, rate - at)), kAudioOk);
        // 0.1 to 0.9 s: 352 whole periods, clear of the start and the end.
        const size_t from = rate / 10, to = rate * 9 / 10;
        EXPECT_NEAR(GoertzelAmplitude(out, from, to, 440, rate), c.level, 0.01);
        EXPECT_LT(GoertzelAmplitude(out, from, to, 880, rate), 0.01);
        EXPECT_LT(GoertzelAmplitude(out, from, to, 1000, rate), 0.01);
        stream->Release();
        codec.reset();
        events->Release();
    }
}

}  // namespace
}  // namespace Yx

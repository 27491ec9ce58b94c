#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "platform/audio/audio_test_support.h"

namespace Yx::test {
namespace {

// A peer's buffer in the shape voice chat keeps: the stream thread reads
// what the main thread appended, and zeros once it is empty.
struct Peer {
    std::mutex lock;
    std::vector<int16_t> buffered;
    static AudioResult Read(AudioSound* sound, void* data, uint32_t bytes) {
        Peer* peer = static_cast<Peer*>(sound->GetUserData());
        std::lock_guard<std::mutex> hold(peer->lock);
        const size_t want = bytes / 2;
        const size_t take = std::min(want, peer->buffered.size());
        std::memcpy(data, peer->buffered.data(), take * 2);
        std::memset(static_cast<int16_t*>(data) + take, 0, (want - take) * 2);
        peer->buffered.erase(peer->buffered.begin(), peer->buffered.begin() + ptrdiff_t(take));
        return kAudioOk;
    }
};

TEST(AudioStreamConcurrency, UserStreamIsResampledAndAnEmptyBufferIsSilent) {
    OfflineAudio audio;
    Peer peer;
    for (int i = 0; i < 11000; ++i) {
        peer.buffered.push_back(int16_t(i * 2));  // a one-second ramp at 11000 Hz
    }
    AudioStreamInfo info;
    info.read = &Peer::Read;
    info.user = &peer;
    AudioSound* stream = nullptr;
    ASSERT_EQ(audio.system->CreateStream(info, &stream), kAudioOk);
    uint32_t channel = 0;
    ASSERT_EQ(audio.system->PlaySound(stream, false, &channel), kAudioOk);
    auto out = audio.Render(1.5);
    // Output frame f holds the ramp at source position f * 11000 / 48000, one
    // sample late (the interpolation's look-ahead), linearly between samples.
    for (size_t f : {4800u, 12345u, 24000u, 40000u}) {
        const double source = double(f) * 11000.0 / 48000.0 - 1.0;
        EXPECT_NEAR(out[2 * f] * 32768.0, source * 2.0, 2.5) << f;
        EXPECT_EQ(out[2 * f], out[2 * f + 1]);
    }
    EXPECT_EQ(Rms(out, 1.05, 1.5), 0.0);  // the buffer ran dry: silence, still playing
    bool playing = false;
    EXPECT_EQ(audio.system->ChannelIsPlaying(channel, &playing), kAudioOk);
    EXPECT_TRUE(playing);
    stream->Release();
}

}  // namespace
}  // namespace Yx::test

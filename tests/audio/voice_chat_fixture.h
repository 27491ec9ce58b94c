// Voice chat over the offline output: the audio fixture's manager, a chat
// with the platform's voice functions fed by a test source, and packets of
// the codec made from known PCM.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/voice_chat.h"
#include "audio_manager_fixture.h"
#include "platform/online/platform_voice.h"
#include "platform/online/voice_codec.h"

namespace Yx::test {

// Drives a voice chat from both ends without a microphone or a network. Samples queued in the
// capture source stand for recorded speech, and PCM encoded into packets is handed to the chat as
// if a user had sent it. Setup starts the audio manager, then gives the platform voice its source,
// then builds the chat on that voice.
class QueueSource : public VoiceCaptureSource {
public:
    void Start() override { running = true; }
    void Stop() override { running = false; }
    // Takes samples from the front of the queue; those beyond capacity stay, in order, for the
    // next call.
    uint32_t Read(int16_t* out, uint32_t capacity) override {
        const uint32_t count = std::min<uint32_t>(capacity, uint32_t(queued.size()));
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (count == 0)
            return 0;
        std::memcpy(out, queued.data(), count * sizeof(int16_t));
        queued.erase(queued.begin(), queued.begin() + count);
        return count;
    }
    bool running = false;
    std::vector<int16_t> queued;
};

class VoiceChatFixture : public AudioManagerFixture {
protected:
    static constexpr uint64_t kLocal = 0x0110000100000001ull;
    static constexpr uint64_t kFriend = 0x0110000100000002ull;

    void SetUp() override {
        Start();
        voice.SetCaptureSource(&source);
        chat = std::make_unique<VoiceChat>(kLocal, &voice);
    }
    void TearDown() override {
        // The chat goes while the voice it points to still exists.
        chat.reset();
        VoiceChat::Reset();
    }
    // A tone of seconds at amplitude (of full scale) as 11000 Hz samples.
    static std::vector<int16_t> Tone11k(double seconds, double frequency, double amplitude) {
        std::vector<int16_t> out(size_t(seconds * kVoiceSampleRate));
        // An amplitude of 0.5 peaks at 16384; above 1.0 the value would no longer fit 16 bits.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * double(i) /
                                                                        kVoiceSampleRate)));
        return out;
    }
    // samples as packets of one full frame each (the last shorter).
    static std::vector<std::vector<uint8_t>> Packets(const std::vector<int16_t>& samples) {
        VoiceEncoder encoder;
        std::vector<std::vector<uint8_t>> packets;
        for (size_t at = 0; at < samples.size(); at += kVoiceMaxFrameSamples) {
            const uint32_t count = uint32_t(std::min<size_t>(kVoiceMaxFrameSamples, samples.size() - at));
            std::vector<uint8_t> packet(kVoiceMaxFrameBytes);
            // Shrunk to the encoded length, because Send passes packet.size() as the byte count.
            packet.resize(encoder.EncodeFrame(samples.data() + at, count, packet.data(), kVoiceMaxFrameBytes));
            packets.push_back(packet);
        }
        return packets;
    }
    // Acceptance does not prove buffering: packets from strangers and those dropped on a full
    // buffer also return true.
    void Send(uint64_t user, const std::vector<std::vector<uint8_t>>& packets) {
        for (const auto& packet : packets)
            EXPECT_TRUE(chat->OnVoicePacket(user, packet.data(), uint32_t(packet.size())));
    }
    // Reads the pause state from the peer's mixer channel, so the user must be registered.
    bool Paused(uint64_t user) {
        const VoicePeer* peer = chat->Peer(user);
        bool paused = false;
        EXPECT_NE(peer, nullptr);
        EXPECT_TRUE(peer->hasChannel);
        EXPECT_EQ(audio.LowLevelSystem()->ChannelGetPaused(peer->channel, &paused), kAudioOk);
        return paused;
    }

    PlatformVoice voice;
    QueueSource source;
    std::unique_ptr<VoiceChat> chat;
};

}  // namespace Yx::test

// The voice codec and the platform's voice functions: a round trip within
// the codec's error, a plain reference decoder agreeing sample for sample,
// malformed frames refused whole, and recording from a capture source.
#include "platform/online/voice_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/online/platform_voice.h"
#include "support/fixtures/voice_reference_decoder.h"

namespace Yx::test {
namespace {

// The amplitude is a share of full scale: 0.5 swings to about 16383 either way, and a value above
// 1 would leave the range of int16_t.
std::vector<int16_t> Sine(uint32_t count, float frequency, float amplitude) {
    std::vector<int16_t> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * i / kVoiceSampleRate)));
    return out;
}

// Cuts the samples into full frames and a shorter last one, coded in order by one encoder, and
// joins them without anything in between. No samples give an empty packet.
std::vector<uint8_t> Encode(const std::vector<int16_t>& samples) {
    VoiceEncoder encoder;
    std::vector<uint8_t> packet;
    for (size_t at = 0; at < samples.size(); at += kVoiceMaxFrameSamples) {
        const uint32_t count = uint32_t(std::min<size_t>(kVoiceMaxFrameSamples, samples.size() - at));
        uint8_t frame[kVoiceMaxFrameBytes];
        const uint32_t bytes = encoder.EncodeFrame(samples.data() + at, count, frame, sizeof frame);
        // The size follows from the count alone: a header of 6 bytes and a byte for each two
        // samples, so 100 samples take 56.
        EXPECT_EQ(bytes, VoiceFrameBytes(count));
        packet.insert(packet.end(), frame, frame + bytes);
    }
    return packet;
}

TEST(VoiceCodec, ARoundTripStaysCloseAndAgreesWithTheReferenceDecoder) {
    // 5000 samples are more than a frame holds, so the decoder has to step from frame to frame as
    // well.
    const std::vector<int16_t> tone = Sine(5000, 300.0f, 0.5f);
    const std::vector<uint8_t> packet = Encode(tone);
    std::vector<int16_t> decoded(tone.size());
    // Capacity and answer are in bytes while the vectors count samples: 5000 samples make 10000.
    ASSERT_EQ(DecodeVoicePacket(packet.data(), uint32_t(packet.size()), decoded.data(),
                                uint32_t(decoded.size() * 2)),
              int32_t(tone.size() * 2));
    // Sums the squares of the error and of the tone; their ratio in decibels is the noise against
    // the signal. At -20 the error has a hundredth of the tone's power.
    double error = 0.0, power = 0.0;
    for (size_t i = 0; i < tone.size(); ++i) {
        error += std::pow(double(decoded[i]) - tone[i], 2.0);
        power += std::pow(double(tone[i]), 2.0);
    }
    EXPECT_LT(10.0 * std::log10(error / power), -20.0);  // better than 20 dB signal to noise
    // Equality, not closeness: the decoding is exact integer arithmetic, so a single differing
    // sample is a fault in one of the two decoders.
    EXPECT_EQ(ReferenceDecodeImaAdpcm(packet), decoded);
}

// Each row a packet that the decoder must refuse, writing nothing.
TEST(VoiceCodec, MalformedPacketsAreRefusedWhole) {
    // 100 samples: 6 header bytes and 50 bytes of codes. Every row but the first two starts from
    // this packet.
    const std::vector<uint8_t> good = Encode(Sine(100, 440.0f, 0.3f));
    // Changes a copy, so no row sees another row's damage.
    const auto with = [&](auto change) {
        std::vector<uint8_t> p = good;
        change(p);
        return p;
    };
    // Bytes 0 and 1 hold the count, low byte first, byte 4 the step index and byte 5 the spare. A
    // count of 102 needs 51 bytes of codes where 50 follow; 89 is one past the last step, 88; 199
    // is one byte short of the 200 that 100 samples need. The count of 4095 gets a capacity of
    // 65536, so that the destination's size cannot be the reason for the refusal.
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        uint32_t capacity;
    } cases[] = {
        {"empty", {}, 4096},
        {"a short header", {100, 0, 0, 0, 0}, 4096},
        {"no samples", with([](auto& p) { p[0] = 0; p[1] = 0; }), 4096},
        {"more samples than a frame holds", with([](auto& p) { p[0] = 0xFF; p[1] = 0x0F; }), 65536},
        {"a count longer than the bytes", with([](auto& p) { p[0] = 102; }), 4096},
        {"codes cut short", with([](auto& p) { p.pop_back(); }), 4096},
        {"a partial second frame", with([](auto& p) { p.insert(p.end(), {5, 0, 0}); }), 4096},
        {"a step index past the table", with([](auto& p) { p[4] = 89; }), 4096},
        {"a non-zero spare byte", with([](auto& p) { p[5] = 1; }), 4096},
        {"more than the destination holds", good, 199},
    };
    for (const auto& c : cases) {
        // A known value in every sample makes a write visible. In the row with a partial second
        // frame the first frame is good, so the whole packet has to be checked before decoding
        // begins.
        std::vector<int16_t> out(2048, 0x1234);
        EXPECT_EQ(DecodeVoicePacket(c.packet.data(), uint32_t(c.packet.size()), out.data(), c.capacity), -1)
            << c.what;
        EXPECT_EQ(out[0], 0x1234) << c.what << ": nothing written";
    }
}

// Hands out the queued samples from the front, at most as many as asked for, and drops them from
// the queue. Read does not look at the running flag, so a test sees separately whether the source
// was started and what was taken.
class TestSource : public VoiceCaptureSource {
public:
    void Start() override { running = true; }
    void Stop() override { running = false; }
    uint32_t Read(int16_t* out, uint32_t capacity) override {
        const uint32_t count = std::min<uint32_t>(capacity, uint32_t(queued.size()));
        // Also keeps memcpy away from the data pointer of an empty vector, which may be null.
        if (count == 0)
            return 0;
        std::memcpy(out, queued.data(), count * sizeof(int16_t));
        queued.erase(queued.begin(), queued.begin() + count);
        return count;
    }
    bool running = false;
    std::vector<int16_t> queued;
};

// Recording pulls from the source; the voice comes out in packets of at
// most the buffer given; stopping drops what waits.
TEST(PlatformVoice, RecordsFromItsSourceIntoPackets) {
    PlatformVoice voice;
    TestSource source;
    voice.SetCaptureSource(&source);
    uint32_t available = 0;
    // Not recording and recording without data are different answers; the next query, after the
    // start, gets the second.
    EXPECT_EQ(voice.GetAvailableVoice(&available), VoiceResult::kNotRecording);
    voice.StartRecording();
    EXPECT_TRUE(source.running);
    EXPECT_EQ(voice.GetAvailableVoice(&available), VoiceResult::kNoData);
    // More than one frame and less than two: the voice must come out as a full packet and a
    // remainder.
    source.queued = Sine(3000, 200.0f, 0.4f);
    ASSERT_EQ(voice.GetAvailableVoice(&available), VoiceResult::kOk);
    // The answer is the size of the next packet, not of the 3000 samples together.
    EXPECT_EQ(available, kVoiceMaxFrameBytes);
    uint8_t packet[kVoiceMaxFrameBytes];
    uint32_t written = 0;
    ASSERT_EQ(voice.GetVoice(packet, sizeof packet, &written), VoiceResult::kOk);
    EXPECT_EQ(written, kVoiceMaxFrameBytes);
    ASSERT_EQ(voice.GetVoice(packet, sizeof packet, &written), VoiceResult::kOk);
    EXPECT_EQ(written, VoiceFrameBytes(3000 - kVoiceMaxFrameSamples));
    int16_t pcm[4096];
    // The packet's size is passed by value before the call can write to the same variable. The
    // rate of 22050 is refused although the packet itself is good.
    EXPECT_EQ(voice.DecompressVoice(packet, written, pcm, sizeof pcm, &written, 22050), VoiceResult::kUnsupportedRate);
    // Samples still queued at the stop must not come out afterwards.
    source.queued = Sine(100, 200.0f, 0.4f);
    voice.StopRecording();
    EXPECT_FALSE(source.running);
    EXPECT_EQ(voice.GetVoice(packet, sizeof packet, &written), VoiceResult::kNotRecording);
    // Set after the recording has stopped: the speaking state does not depend on one's own
    // capture.
    voice.SetInGameVoiceSpeaking(7, true);
    EXPECT_TRUE(voice.IsInGameVoiceSpeaking());
}


// Without a given source, the installed opener runs on the first recording
// only (a failed open is not retried); a given source replaces it.
struct OpenerCalls {
    static inline int count = 0;
    // Works in both directions: null makes Open fail, as without a device; otherwise Open puts the
    // source it made here. The pointer does not own that source, so it is good only while the
    // source's owner keeps it.
    static inline TestSource* hand = nullptr;
    static std::unique_ptr<VoiceCaptureSource> Open() {
        ++count;
        if (hand == nullptr)
            return nullptr;
        auto source = std::make_unique<TestSource>();
        hand = source.get();
        return source;
    }
};

TEST(PlatformVoice, OpensTheDefaultSourceOnceOnItsFirstRecording) {
    // The opener is shared by the process, so the one installed before is kept and put back at the
    // end.
    const VoiceCaptureOpener previous = SetDefaultVoiceCapture(&OpenerCalls::Open);
    TestSource marker;
    OpenerCalls::count = 0;
    OpenerCalls::hand = &marker;  // non-null: the opener makes a source
    {
        // Each half has its own voice in its own scope, since a voice remembers that it has tried
        // to open.
        PlatformVoice voice;
        EXPECT_EQ(OpenerCalls::count, 0) << "nothing opens before someone talks";
        voice.StartRecording();
        ASSERT_EQ(OpenerCalls::count, 1);
        // No longer the marker, so Open got as far as making a source.
        ASSERT_NE(OpenerCalls::hand, &marker);
        EXPECT_TRUE(OpenerCalls::hand->running);
        OpenerCalls::hand->queued = Sine(500, 200.0f, 0.4f);
        uint32_t available = 0;
        EXPECT_EQ(voice.GetAvailableVoice(&available), VoiceResult::kOk);
        voice.StopRecording();
        voice.StartRecording();
        EXPECT_EQ(OpenerCalls::count, 1) << "kept across recordings";

        TestSource given;
        // Recording is still on from the second start, so the new source must be started at once,
        // without another StartRecording.
        voice.SetCaptureSource(&given);
        EXPECT_TRUE(given.running);
    }
    OpenerCalls::count = 0;
    OpenerCalls::hand = nullptr;  // no device
    {
        PlatformVoice voice;
        voice.StartRecording();
        uint32_t available = 0;
        // Without a device the voice still counts as recording: it has no data, but does not
        // answer kNotRecording.
        EXPECT_EQ(voice.GetAvailableVoice(&available), VoiceResult::kNoData);
        voice.StopRecording();
        voice.StartRecording();
        EXPECT_EQ(OpenerCalls::count, 1) << "a failed open is not retried";
    }
    SetDefaultVoiceCapture(previous);
}

}  // namespace
}  // namespace Yx::test

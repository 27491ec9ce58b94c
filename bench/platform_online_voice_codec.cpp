// The voice decompressor (DecodeVoicePacket: header checks of every frame
// first, then the decode) beside a plain IMA-ADPCM reference decoder kept
// with the test fixtures (no checks, a growing vector), on a second of a
// tone in full 1024-byte frames. Bytes per second are of decoded PCM.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/online/voice_codec.h"
#include "support/fixtures/voice_reference_decoder.h"

namespace Yx {
namespace {

std::vector<uint8_t> SecondOfTone() {
    std::vector<int16_t> tone(kVoiceSampleRate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 300.0 * double(i) / kVoiceSampleRate)));
    VoiceEncoder encoder;
    std::vector<uint8_t> packets;
    for (size_t at = 0; at < tone.size(); at += kVoiceMaxFrameSamples) {
        const uint32_t count = uint32_t(std::min<size_t>(kVoiceMaxFrameSamples, tone.size() - at));
        uint8_t frame[kVoiceMaxFrameBytes];
        const uint32_t bytes = encoder.EncodeFrame(tone.data() + at, count, frame, sizeof frame);
        packets.insert(packets.end(), frame, frame + bytes);
    }
    return packets;
}

void BM_VoiceDecoder(benchmark::State& state) {
    const std::vector<uint8_t> packets = SecondOfTone();
    std::vector<int16_t> out(kVoiceSampleRate);
    for (auto _ : state) {
        const int32_t bytes = DecodeVoicePacket(packets.data(), uint32_t(packets.size()), out.data(),
                                                uint32_t(out.size() * sizeof(int16_t)));
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * sizeof(int16_t)));
}
BENCHMARK(BM_VoiceDecoder);

void BM_VoiceReferenceDecoder(benchmark::State& state) {
    const std::vector<uint8_t> packets = SecondOfTone();
    size_t samples = 0;
    for (auto _ : state) {
        const std::vector<int16_t> out = test::ReferenceDecodeImaAdpcm(packets);
        samples = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(samples * sizeof(int16_t)));
}
BENCHMARK(BM_VoiceReferenceDecoder);

}  // namespace
}  // namespace Yx

// What mixing one 1024-frame block costs for 1, 32 and 256 voices (looping
// PCM16 tones with interpolation and a resampling ratio), beside a plain
// loop that sums as many float buffers of the block's size: the memory
// bandwidth floor of the same amount of data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/audio/audio_mixer.h"

namespace Yx {
namespace {

constexpr uint32_t kBlock = 1024;

void BM_MixerBlock(benchmark::State& state) {
    const int voices = int(state.range(0));
    std::vector<int16_t> samples(48000);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(10000.0 * std::sin(double(i) * 0.13));
    }
    AudioPcm pcm;
    pcm.samples = samples.data();
    pcm.frames = uint32_t(samples.size());
    pcm.rate = 44100;  // a ratio other than 1, as most sounds have
    AudioMixer mixer(voices, kBlock);
    for (int v = 0; v < voices; ++v) {
        AudioMixCommand command;
        command.kind = AudioMixCommand::Start;
        command.voice = uint16_t(v);
        command.start.pcm = &pcm;
        command.start.gain = 0.01f;
        command.start.loopEnd = pcm.frames;
        command.start.loopMode = AudioLoopMode::Forever;
        mixer.Push(command);
    }
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        mixer.Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * voices * kBlock);
}
BENCHMARK(BM_MixerBlock)->Arg(1)->Arg(32)->Arg(256);

void BM_SumFloatBuffers(benchmark::State& state) {
    const int voices = int(state.range(0));
    std::vector<std::vector<float>> inputs(size_t(voices), std::vector<float>(2 * kBlock, 0.25f));
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (const auto& input : inputs) {
            for (size_t i = 0; i < out.size(); ++i) {
                out[i] += input[i] * 0.01f;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * voices * kBlock);
}
BENCHMARK(BM_SumFloatBuffers)->Arg(1)->Arg(32)->Arg(256);

}  // namespace
}  // namespace Yx

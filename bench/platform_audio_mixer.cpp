// What mixing one 1024-frame block costs for 1, 32 and 256 voices (looping
// PCM16 tones with interpolation and a resampling ratio), beside a plain
// loop that sums as many float buffers of the block's size: the memory
// bandwidth floor of the same amount of data.
//
// Then the block in space: 32 and 256 3D voices moving every block (pan,
// roll-off and reverb send placed anew), spread over five buses with a
// low-pass each, and the reverb; beside OpenAL Soft's loopback device
// rendering as many moving sources with a low-pass filter each and one
// reverb slot, where its package is installed. share_of_realtime is the
// block's cost over its 21.3 ms of sound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_reverb.h"
#include "platform/audio/audio_spatial.h"

#if YX_HAVE_OPENAL
#define AL_ALEXT_PROTOTYPES 1
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#endif

namespace Yx {
namespace {

constexpr uint32_t kBlock = 1024;

std::vector<int16_t> ToneSamples() {
    std::vector<int16_t> samples(48000);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(10000.0 * std::sin(double(i) * 0.13));
    }
    return samples;
}

// Looping voices over pcm, voice v on bus 1 + v % buses (the master with none).
void StartVoices(AudioMixer& mixer, const AudioPcm& pcm, int voices, int buses) {
    for (int v = 0; v < voices; ++v) {
        AudioMixCommand command;
        command.kind = AudioMixCommand::Start;
        command.voice = uint16_t(v);
        command.start.pcm = &pcm;
        command.start.gain = 0.01f;
        command.start.loopEnd = pcm.frames;
        command.start.loopMode = AudioLoopMode::Forever;
        command.start.bus = buses > 0 ? uint16_t(1 + v % buses) : kAudioBusMaster;
        mixer.Push(command);
    }
}

void BM_MixerBlock(benchmark::State& state) {
    const int voices = int(state.range(0));
    const std::vector<int16_t> samples = ToneSamples();
    AudioPcm pcm;
    pcm.samples = samples.data();
    pcm.frames = uint32_t(samples.size());
    pcm.rate = 44100;  // a ratio other than 1, as most sounds have
    AudioMixer mixer(voices, kBlock);
    StartVoices(mixer, pcm, voices, 0);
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

// Where voice v is at a block: circling the listener, each at its own
// radius and speed.
void Orbit(int v, int64_t block, float out[3]) {
    const float angle = float(v) * 0.7f + float(block) * 0.01f * float(1 + v % 5);
    const float radius = 3.0f + float(v % 17);
    out[0] = radius * std::sin(angle);
    out[1] = 0.0f;
    out[2] = -radius * std::cos(angle);
}

void SetShareOfRealTime(benchmark::State& state) {
    state.counters["share_of_realtime"] = benchmark::Counter(
        double(state.iterations()) * kBlock / kAudioOutputRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * kBlock);
}

void BM_MixerSpatialBlock(benchmark::State& state) {
    const int voices = int(state.range(0));
    constexpr int kBuses = 5;
    const std::vector<int16_t> samples = ToneSamples();
    AudioPcm pcm;
    pcm.samples = samples.data();
    pcm.frames = uint32_t(samples.size());
    pcm.rate = 44100;
    AudioMixer mixer(voices, kBlock);
    for (int b = 1; b <= kBuses; ++b) {
        AudioMixCommand bus;
        bus.kind = AudioMixCommand::BusParent;
        bus.a = uint32_t(b);
        mixer.Push(bus);
        AudioMixCommand filter;
        filter.kind = AudioMixCommand::DspAdd;
        filter.a = uint32_t(b - 1);
        filter.b = uint32_t(b);
        filter.value = 2000.0f;
        filter.values[0] = float(AudioFilterKind::LowPass);
        mixer.Push(filter);
    }
    AudioMixCommand reverb;
    reverb.kind = AudioMixCommand::Reverb;
    const float hall[kReverbFieldCount] = {-1000.0f, -400.0f, 2.0f, 0.6f, -1200.0f, 0.02f, 0.0f, 0.03f};
    AudioReverbFromBlock(hall, kReverbFieldCount, reverb.values);
    mixer.Push(reverb);
    StartVoices(mixer, pcm, voices, kBuses);
    const bool active[kAudioMaxOutputChannels] = {true, true, true, true, true, true, true, true};
    const AudioSpeakerLayout layout = AudioLayoutFor(kAudioSpeakerStereo, active);
    std::vector<float> out(2 * kBlock);
    int64_t block = 0;
    for (auto _ : state) {
        // The main thread's share: every voice placed anew.
        for (int v = 0; v < voices; ++v) {
            float at[3];
            Orbit(v, block, at);
            const float distance = std::sqrt(at[0] * at[0] + at[2] * at[2]);
            const float gain = AudioDistanceGain(distance, 1.0f, 100.0f, 1.0f);
            float pan[kAudioMaxOutputChannels];
            AudioPan(layout, at[0], -at[2], pan);
            AudioMixCommand place;
            place.kind = AudioMixCommand::Spatial;
            place.voice = uint16_t(v);
            for (int c = 0; c < kAudioMaxOutputChannels; ++c) {
                place.values[c] = place.values[kAudioMaxOutputChannels + c] = 0.5f * gain * pan[c];
            }
            place.value = gain;
            mixer.Push(place);
        }
        mixer.Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    SetShareOfRealTime(state);
}
BENCHMARK(BM_MixerSpatialBlock)->Arg(32)->Arg(256);

#if YX_HAVE_OPENAL
// OpenAL Soft's loopback device: as many positioned, moving mono sources,
// each through its own low-pass filter and sending to one reverb slot.
void BM_OpenAlSpatialBlock(benchmark::State& state) {
    const int voices = int(state.range(0));
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        state.SkipWithError("OpenAL Soft: no loopback device");
        return;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 kAudioOutputRate,
                                 ALC_MONO_SOURCES,
                                 voices,
                                 ALC_MAX_AUXILIARY_SENDS,
                                 1,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context)) {
        state.SkipWithError("OpenAL Soft: no context");
        alcCloseDevice(device);
        return;
    }
    const std::vector<int16_t> samples = ToneSamples();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), ALsizei(samples.size() * 2), 44100);
    ALuint effect = 0;
    ALuint slot = 0;
    alGenEffects(1, &effect);
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alEffectf(effect, AL_REVERB_DECAY_TIME, 2.0f);
    alGenAuxiliaryEffectSlots(1, &slot);
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    std::vector<ALuint> filters(static_cast<size_t>(voices));
    std::vector<ALuint> sources(static_cast<size_t>(voices));
    alGenFilters(voices, filters.data());
    alGenSources(voices, sources.data());
    for (int v = 0; v < voices; ++v) {
        alFilteri(filters[size_t(v)], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alFilterf(filters[size_t(v)], AL_LOWPASS_GAINHF, 0.3f);
        const ALuint source = sources[size_t(v)];
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcef(source, AL_GAIN, 0.01f);
        alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
        alSourcef(source, AL_MAX_DISTANCE, 100.0f);
        alSourcei(source, AL_DIRECT_FILTER, ALint(filters[size_t(v)]));
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
        alSourcePlay(source);
    }
    if (alGetError() != AL_NO_ERROR) {
        state.SkipWithError("OpenAL Soft: the scene could not be set up");
    }
    std::vector<float> out(2 * kBlock);
    int64_t block = 0;
    for (auto _ : state) {
        for (int v = 0; v < voices; ++v) {
            float at[3];
            Orbit(v, block, at);
            alSource3f(sources[size_t(v)], AL_POSITION, at[0], at[1], at[2]);
        }
        alcRenderSamplesSOFT(device, out.data(), ALCsizei(kBlock));
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    SetShareOfRealTime(state);
    alDeleteSources(voices, sources.data());
    alDeleteFilters(voices, filters.data());
    alDeleteAuxiliaryEffectSlots(1, &slot);
    alDeleteEffects(1, &effect);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenAlSpatialBlock)->Arg(32)->Arg(256);
#endif

}  // namespace
}  // namespace Yx

// Fixtures of the audio tests: files in memory, a manual loader, the
// offline system, sample projects and measurements.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audiobank/audiobank_builder.h"
#include "audiobank/audiobank_synth.h"
#include "platform/audio/audio_event_system.h"

namespace Yx::test {

// Paths must match a key of the map exactly, and an unknown path answers false with the output
// untouched. Tests may add files until the moment they are read.
class MemoryReader final : public AudioFileReader {
public:
    bool ReadFile(const char* path, AudioBytes& out) override {
        auto found = files.find(path);
        if (found == files.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    std::map<std::string, AudioBytes> files;
};

// Jobs wait until the test runs them.
class ManualLoader final : public AudioLoader {
public:
    // Jobs still queued are run and not dropped, so whatever they use has to be alive when the
    // loader is destroyed.
    ~ManualLoader() override { RunAll(); }
    void Submit(Job job, void* user) override { jobs.push_back({job, user}); }
    void RunAll() {
        // The list is moved out before the loop, so a job that submits another does not disturb
        // the iteration. The new job waits for the next RunAll.
        auto pending = std::move(jobs);
        jobs.clear();
        for (auto& [job, user] : pending) {
            job(user);
        }
    }
    std::vector<std::pair<Job, void*>> jobs;
};

// A failed synthesis marks the test as failed but still returns the samples, so the caller carries
// on with whatever was produced.
inline AudioVector<int16_t> Wave(const audiobank::WaveRecipe& recipe) {
    AudioVector<int16_t> samples;
    EXPECT_TRUE(audiobank::Synthesize(recipe, samples));
    return samples;
}

// Fields not set here keep the recipe's defaults, the sample rate among them; a caller that needs
// another rate sets it on the result, as VoiceBank does.
inline audiobank::WaveRecipe Tone(float seconds, float frequency = 1000.0f, float amplitude = 0.5f) {
    audiobank::WaveRecipe recipe;
    recipe.seconds = seconds;
    recipe.frequency = frequency;
    recipe.amplitude = amplitude;
    return recipe;
}

// Adds the recipe's samples as a mono wave; answers its index.
inline uint32_t AddWave(audiobank::ProjectBuilder& builder, const audiobank::WaveRecipe& recipe) {
    auto samples = Wave(recipe);
    // With one channel the number of samples is also the number of frames.
    return builder.AddWave(samples.data(), uint32_t(samples.size()), 1, recipe.rate);
}

// An event with one layer over one wave.
inline audiobank::EventDesc OneWaveEvent(const char* name, const char* category, uint32_t wave, uint32_t flags = 0) {
    audiobank::EventDesc desc;
    desc.name = name;
    desc.group = "Main";
    desc.category = category;
    desc.flags = flags;
    audiobank::LayerDesc layer;
    layer.waves.push_back(wave);
    desc.layers.push_back(layer);
    return desc;
}

// An event system on the offline output with a manual loader; the media
// path is "Audio/".
struct OfflineAudio {
    explicit OfflineAudio(uint32_t seed = 7, int blockFrames = 512) {
        AudioSettings settings;
        settings.output = AudioOutputKind::Offline;
        // The settings take the addresses of members, so the fixture must stay where it was built:
        // a copy would leave the system pointing at the first object's reader and loader.
        settings.reader = &reader;
        settings.loader = &loader;
        settings.seed = seed;
        settings.dspBufferFrames = blockFrames;
        EXPECT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        EXPECT_EQ(events->Init(256), kAudioOk);
        events->GetSystemObject(&system);
        events->SetMediaPath("Audio/");
    }
    // The system goes first, while reader and loader still exist. Members are then destroyed in
    // reverse order, so jobs left in the loader run while the reader is still there.
    ~OfflineAudio() { events->Release(); }
    AudioEventProject* Load(const audiobank::ProjectBuilder& builder, const char* name = "Test.fev") {
        AudioBytes bytes;
        EXPECT_EQ(builder.Write(bytes), kAudioOk);
        // The file is stored with the media path in front, while Load below gets the bare name and
        // the system adds the path.
        reader.files[std::string("Audio/") + name] = bytes;
        AudioEventProject* project = nullptr;
        EXPECT_EQ(events->Load(name, nullptr, &project), kAudioOk);
        return project;
    }
    AudioEvent* Event(AudioEventProject* project, uint32_t id) {
        AudioEvent* event = nullptr;
        EXPECT_EQ(project->GetEventByProjectId(id, AudioEventMode::Default, &event), kAudioOk);
        return event;
    }
    // Renders seconds of stereo and runs an update after each block.
    std::vector<float> Render(double seconds, uint32_t block = 512) {
        uint32_t frames = uint32_t(std::lround(seconds * kAudioOutputRate));
        std::vector<float> out(size_t(frames) * 2);
        for (uint32_t at = 0; at < frames; at += block) {
            // The last block may be short. At 48000 Hz, 0.1 s is 4800 frames: nine blocks of 512
            // and one of 192.
            uint32_t n = std::min(block, frames - at);
            EXPECT_EQ(system->Render(out.data() + 2 * size_t(at), n), kAudioOk);
            events->Update();
        }
        return out;
    }
    MemoryReader reader;
    ManualLoader loader;
    AudioEventSystem* events = nullptr;
    AudioSystem* system = nullptr;
};

// Left channel measurements over [from, to) seconds.
inline double Rms(const std::vector<float>& stereo, double from = 0.0, double to = 1e9) {
    size_t a = size_t(from * kAudioOutputRate);
    // The end is clamped to the buffer, so the large default means everything from the start point
    // on. An empty range answers 0.
    size_t b = std::min(stereo.size() / 2, size_t(to * kAudioOutputRate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) {
        sum += double(stereo[2 * i]) * stereo[2 * i];
    }
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

// Relative power of one frequency (Goertzel), normalised to amplitude.
inline double Goertzel(const std::vector<float>& stereo, double frequency, double from, double to) {
    size_t a = size_t(from * kAudioOutputRate);
    size_t b = std::min(stereo.size() / 2, size_t(to * kAudioOutputRate));
    // The phase step per frame in radians; twice its cosine is the one factor the recurrence
    // needs.
    const double w = 2.0 * M_PI * frequency / kAudioOutputRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = a; i < b; ++i) {
        const double s = stereo[2 * i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Over whole cycles a sine of amplitude A gives a magnitude of A * N / 2, so 2 / N turns it
    // back into A: a 0.5 tone reads about 0.5. Rounding can push the power just below zero, hence
    // the clamp before the root. The range must hold at least one frame.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(b - a);
}

// For amplitudes, not powers: 0.5 gives about -6.02 dB, and 0 gives minus infinity.
inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace Yx::test

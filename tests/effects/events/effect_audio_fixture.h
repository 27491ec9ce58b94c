// Effects over a live audio manager: the audio fixture's project on the
// offline (or null) output beside the effect tests' resources and worlds.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "audio/audio_manager_fixture.h"
#include "effects/effect_test_fixture.h"
#include "effects/events/sound_event.h"

namespace Yx::test {

// The audio fixture as a member: its manager, project and renders.
class AudioHarness : public AudioManagerFixture {
public:
    void TestBody() override {}
    using AudioManagerFixture::Cue;
    using AudioManagerFixture::Run;
    using AudioManagerFixture::Start;
    AudioManager& Manager() { return audio; }
    // Starts on the null output: no renders, the manager's updates only.
    void StartSilent() {
        silent = true;
        Start([](AudioStartSettings& s) { s.output = AudioOutputKind::Null; });
    }
    // seconds of output, or of updates alone on the null output.
    void Frame(float seconds) {
        if (silent)
            audio.Update(seconds);
        else
            Run(seconds);
    }
    void SetListener(const vec3& position) {
        audio.SetListener3D(vec3(0, 1, 0), vec3(0, 0, 1), position, vec3(0, 0, 0), vec3(1, 0, 0));
    }

    // A 3-D cue with the "player" parameter, beside the shared ones.
    void AddExtraCues(audiobank::ProjectBuilder& builder) override {
        AddCue(builder, "Step", "Main", "FX", Tone(1.0f, 700.0f), kAudioEvent3D, {"player"});
        report.events.Back().is3D = true;
    }

    bool silent = false;
};

class EffectAudioTest : public EffectsTest {
protected:
    void TearDown() override {
        // Effects (and their sounds) go before the manager.
        delete effects;
        effects = nullptr;
        EffectsTest::TearDown();
    }
    // The sound event instance at index of the effect behind handle.
    static SoundEventInstance* SoundAt(const EffectHandle& handle, uint32_t index) {
        EffectInstance* instance = handle.Get();
        return instance != nullptr ? dynamic_cast<SoundEventInstance*>(instance->EventAt(index)) : nullptr;
    }
    // One effect tick and one audio frame of the same length.
    void Step(int32_t world) {
        effects->Tick(kDt, world);
        sound->Frame(kDt);
    }
    // A new manager in place of the old (no effect may hold its sounds).
    void ResetAudio() {
        sound.reset();
        sound = std::make_unique<AudioHarness>();
    }

    std::unique_ptr<AudioHarness> sound = std::make_unique<AudioHarness>();
};

}  // namespace Yx::test

// The global effects and the reverb: envelopes on their own (instant and
// degenerate times included), the lowpass envelope through the filters of
// the categories, distance weighting, a trigger during the release, the one
// ringing sound, the reverb presets and zones, and the lowpass heard on a
// render of white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/audio_manager.h"
#include "audio/data/sound_filter_data.h"
#include "audio/effect_envelope.h"
#include "audio_manager_fixture.h"

namespace Yx::test {
namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs updates until the envelope is idle again (at most limit seconds);
// every value on the way is finite and within [low, high]. Answers the time.
float RunOut(EffectEnvelope& envelope, float low, float high, float limit = 10.0f) {
    float t = 0.0f;
    while (envelope.state != EffectEnvelope::kIdle && t < limit) {
        envelope.Update(kStep);
        t += kStep;
        EXPECT_TRUE(std::isfinite(envelope.current));
        EXPECT_GE(envelope.current, low);
        EXPECT_LE(envelope.current, high);
    }
    return t;
}

// Times at or below 0, or not finite, are instant; a target at the neutral
// value has no rate; a target that is not a number is no trigger. Nothing
// ever turns the value into something that is not a number.
TEST(EffectEnvelope, DegenerateTimesAreInstantAndNeverNaN) {
    struct Case {
        const char* what;
        float neutral, target, attack, sustain, release;
        bool triggers;
        float maxSeconds;  // to idle again
    };
    const Case cases[] = {
        {"attack 0", 22000.0f, 500.0f, 0.0f, 0.0f, 1.0f, true, 1.2f},
        {"release 0", 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, true, 1.2f},
        {"both 0", 1.0f, 0.25f, 0.0f, 0.0f, 0.0f, true, 0.2f},
        {"negative times", 0.0f, -1.0f, -3.0f, -2.0f, -1.0f, true, 0.2f},
        {"infinite times", 0.0f, 3.0f, kInf, 0.0f, kInf, true, 0.2f},
        {"not-a-number times", 0.0f, 3.0f, kNaN, kNaN, kNaN, true, 0.2f},
        {"target at neutral", 22000.0f, 22000.0f, 0.5f, 0.5f, 0.5f, true, 0.7f},
        {"target not a number", 0.0f, kNaN, 1.0f, 1.0f, 1.0f, false, 0.0f},
        {"target infinite", 0.0f, kInf, 1.0f, 1.0f, 1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectEnvelope envelope(c.neutral);
        EXPECT_EQ(envelope.Trigger(c.target, c.attack, c.sustain, c.release), c.triggers);
        if (!c.triggers) {
            EXPECT_EQ(envelope.state, EffectEnvelope::kIdle);
            continue;
        }
        const float low = std::fmin(c.neutral, c.target);
        const float high = std::fmax(c.neutral, c.target);
        EXPECT_LE(RunOut(envelope, low, high), c.maxSeconds);
        EXPECT_EQ(envelope.state, EffectEnvelope::kIdle);
        EXPECT_EQ(envelope.current, c.neutral);
    }
    // An instant attack reaches the target in the first update.
    EffectEnvelope instant(22000.0f);
    instant.Trigger(500.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(instant.Update(kStep), EffectEnvelope::kApply);
    EXPECT_EQ(instant.current, 500.0f);
    EXPECT_EQ(instant.state, EffectEnvelope::kSustain);
}

// While attacking the larger target and the faster rates win; during the
// release a trigger restarts the attack from where the value stands.
TEST(EffectEnvelope, TriggersMeetARunningEnvelope) {
    EffectEnvelope pitch(0.0f);
    pitch.Trigger(1.0f, 1.0f, 0.0f, 1.0f);
    pitch.Update(0.5f);
    pitch.Trigger(0.5f, 0.1f, 0.0f, 2.0f);
    EXPECT_EQ(pitch.target, 1.0f);
    EXPECT_FLOAT_EQ(pitch.attackRate, 5.0f);
    EXPECT_FLOAT_EQ(pitch.releaseRate, 1.0f);

    EffectEnvelope lowpass(22000.0f);
    lowpass.Trigger(500.0f, 0.5f, 0.0f, 2.0f);
    for (int i = 0; i < 30 && lowpass.state != EffectEnvelope::kRelease; ++i)
        lowpass.Update(kStep);
    lowpass.Update(0.5f);
    ASSERT_EQ(lowpass.state, EffectEnvelope::kRelease);
    const float from = lowpass.current;
    EXPECT_GT(from, 500.0f);
    lowpass.Trigger(1000.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(lowpass.state, EffectEnvelope::kAttack);
    EXPECT_EQ(lowpass.current, from);
    EXPECT_EQ(lowpass.target, 1000.0f);
    EXPECT_FLOAT_EQ(lowpass.attackRate, 43000.0f);   // the faster of 43000 and 21000
    EXPECT_FLOAT_EQ(lowpass.releaseRate, 21000.0f);  // the faster of 10750 and 21000
    lowpass.Update(kStep);
    EXPECT_FLOAT_EQ(lowpass.current, from - 43000.0f * kStep);

    // The highpass rises only: a lower target during a later attack is
    // taken at once.
    EffectEnvelope highpass(0.0f, EffectEnvelope::kUpwardsOnly);
    highpass.Trigger(800.0f, 0.0f, 5.0f, 1.0f);
    highpass.Update(kStep);
    highpass.Trigger(300.0f, 1.0f, 0.0f, 1.0f);
    highpass.Update(kStep);
    EXPECT_EQ(highpass.current, 300.0f);
    EXPECT_EQ(highpass.state, EffectEnvelope::kSustain);
}

class AudioEffectsTest : public AudioManagerFixture {
protected:
    void AddExtraCues(audiobank::ProjectBuilder& builder) override {
        for (const char* category : {"FX/Boss", "FX/Player"})
            builder.AddCategory(category);
        AddCue(builder, "InGameUI/Combat/Ringing", "Main", "FX", Tone(2.0f, 6000.0f, 0.2f), kAudioEventLooping,
               {"tinnitusvolume"});
        audiobank::WaveRecipe noise;
        noise.kind = audiobank::WaveKind::Noise;
        noise.seconds = 8.0f;
        noise.amplitude = 0.5f;
        noise.seed = 3;
        AddCue(builder, "Noise", "Main", "FX/Environment", noise);
        const float hangar[] = {-1000.0f, -400.0f, 10.05f, 0.23f, -602.0f, 0.02f, 198.0f, 0.03f};
        ASSERT_EQ(builder.AddReverb("Hangar", hangar, 8), kAudioOk);
        report.reverbs.PushBack(ReverbPreset(Name::Intern("Hangar"), 0));
    }
    void StartWithFilters(bool reverb = false) {
        void (*adjust)(AudioStartSettings&) = nullptr;
        if (reverb)
            adjust = [](AudioStartSettings& s) { s.core.environmentalReverb = true; };
        Start(adjust);
        for (const char* category : {"FX/Boss", "FX/Enemy", "FX/Environment", "FX/Player", "music"})
            audio.AddCategoryFilters(category);
        audio.InitTinnitus();
    }
    // The manager's passes of seconds at the fixed rate, without rendering.
    void Tick(float seconds) {
        for (float t = 0.0f; t < seconds - 0.001f; t += kStep)
            audio.Update(kStep);
    }
    static float Cutoff(const AudioDsp* dsp) {
        float value = -1.0f;
        dsp->GetParameter(0, &value);
        return value;
    }
    static bool Bypassed(const AudioDsp* dsp) {
        bool bypass = false;
        dsp->GetBypass(&bypass);
        return bypass;
    }
    const EffectEnvelope& Lowpass() const { return audio.Envelope(kEffectLowpass); }
};

// 500 Hz, 0.5 s, 1 s, 2 s from idle: down at 43000 Hz/s, held for 1 s, up
// at 10750 Hz/s, and the filters bypassed again at the end.
TEST_F(AudioEffectsTest, ALowpassTriggerMovesTheFiltersCutOff) {
    StartWithFilters();
    ASSERT_EQ(audio.LowpassFilters().Count(), 5u);
    ASSERT_EQ(audio.HighpassFilters().Count(), 5u);
    for (const AudioDsp* dsp : audio.LowpassFilters())
        EXPECT_TRUE(Bypassed(dsp));
    audio.TriggerLowpass(500.0f, 0.5f, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(Lowpass().attackRate, 43000.0f);
    EXPECT_FLOAT_EQ(Lowpass().releaseRate, 10750.0f);
    for (const AudioDsp* dsp : audio.LowpassFilters())
        EXPECT_FALSE(Bypassed(dsp));
    Tick(0.3f);
    EXPECT_EQ(Lowpass().state, EffectEnvelope::kAttack);
    EXPECT_NEAR(Cutoff(audio.LowpassFilters()[0]), 22000.0f - 43000.0f * 0.3f, 43000.0f * 2 * kStep);
    Tick(0.3f);
    EXPECT_EQ(Lowpass().state, EffectEnvelope::kSustain);
    EXPECT_EQ(Cutoff(audio.LowpassFilters()[4]), 500.0f);
    Tick(0.8f);  // 1.4 s: still held
    EXPECT_EQ(Lowpass().state, EffectEnvelope::kSustain);
    Tick(0.5f);  // 1.9 s: rising
    EXPECT_EQ(Lowpass().state, EffectEnvelope::kRelease);
    EXPECT_GT(Cutoff(audio.LowpassFilters()[0]), 500.0f);
    Tick(2.0f);
    EXPECT_EQ(Lowpass().state, EffectEnvelope::kIdle);
    for (const AudioDsp* dsp : audio.LowpassFilters())
        EXPECT_TRUE(Bypassed(dsp));
}

// Weights by distance: full at and inside the inner radius, 0.75 of the
// target halfway, nothing at the radius unless the effect is global. A
// radius not beyond its inner radius has no falling stretch; values code
// made non-finite take the record's defaults.
TEST_F(AudioEffectsTest, DistanceWeightsTheTargets) {
    StartWithFilters();
    struct Case {
        const char* what;
        float radius, inner, target;
        bool global;
        float distance;
        bool triggers;
        float expectedTarget;
    };
    const Case cases[] = {
        {"inside", 100.0f, 20.0f, 500.0f, false, 10.0f, true, 500.0f},
        {"at the inner radius", 100.0f, 20.0f, 500.0f, false, 20.0f, true, 500.0f},
        {"halfway", 100.0f, 20.0f, 500.0f, false, 60.0f, true, 22000.0f - 0.75f * 21500.0f},
        {"at the radius", 100.0f, 20.0f, 500.0f, false, 100.0f, false, 0.0f},
        {"at the radius, global", 100.0f, 20.0f, 500.0f, true, 100.0f, true, 500.0f},
        {"far, global", 100.0f, 20.0f, 500.0f, true, 5000.0f, true, 500.0f},
        {"radius equals inner", 20.0f, 20.0f, 500.0f, false, 15.0f, true, 500.0f},
        {"radius below inner", 10.0f, 20.0f, 500.0f, false, 15.0f, false, 0.0f},
        {"target not finite, global", 100.0f, 20.0f, kNaN, true, 500.0f, true, 22000.0f},
        {"radius not finite", kNaN, 20.0f, 500.0f, false, 10.0f, false, 0.0f},
        {"target below the cut-off range", 100.0f, 20.0f, -40.0f, false, 0.0f, true, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audio.InitTinnitus();
        SoundFilterData filter;
        filter.lowpassRadius = c.radius;
        filter.lowpassInnerRadius = c.inner;
        filter.lowpassTarget = c.target;
        filter.lowpassGlobal = c.global;
        audio.ApplyDistanceFilters(filter, vec3(c.distance, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(Lowpass().state, c.triggers ? EffectEnvelope::kAttack : EffectEnvelope::kIdle);
        if (c.triggers) {
            EXPECT_FLOAT_EQ(Lowpass().target, c.expectedTarget);
        }
        // The other effects keep their default radius of -1: untouched.
        EXPECT_EQ(audio.Envelope(kEffectPitchShift).state, EffectEnvelope::kIdle);
    }
    // Halfway, the other four effects scale alike (s = 0.75).
    audio.InitTinnitus();
    SoundFilterData all;
    all.pitchShiftRadius = all.highpassRadius = all.emphasisRadius = all.tinnitusRadius = 100.0f;
    all.pitchShiftInnerRadius = all.highpassInnerRadius = all.emphasisInnerRadius = all.tinnitusInnerRadius = 20.0f;
    all.pitchShiftTarget = -1.0f;
    all.highpassTarget = 1000.0f;
    all.emphasisTarget = 0.2f;
    all.tinnitusTarget = 0.8f;
    audio.ApplyDistanceFilters(all, vec3(0.0f, 60.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(audio.Envelope(kEffectPitchShift).target, -0.75f);
    EXPECT_FLOAT_EQ(audio.Envelope(kEffectHighpass).target, 750.0f);
    EXPECT_FLOAT_EQ(audio.Envelope(kEffectEmphasis).target, 1.0f - 0.75f * 0.8f);
    EXPECT_FLOAT_EQ(audio.Envelope(kEffectTinnitus).target, 0.6f);
    // A listener that is not a position triggers nothing.
    audio.InitTinnitus();
    audio.ApplyDistanceFilters(all, vec3(kNaN, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(audio.Envelope(kEffectTinnitus).state, EffectEnvelope::kIdle);
}

// The pitch and the emphasis reach the four effect categories (music is
// neither pitched nor emphasised) and go back to neutral at the end.
TEST_F(AudioEffectsTest, PitchAndEmphasisReachTheirCategories) {
    StartWithFilters();
    audio.TriggerPitchShift(-1.0f, 0.0f, 0.2f, 0.0f);
    audio.TriggerEmphasis(0.5f, 0.0f, 0.2f, 0.0f);
    Tick(0.1f);
    const auto pitch = [this](const char* name) {
        AudioEventCategory* category = nullptr;
        float octaves = 99.0f;
        if (audio.EventSystem()->GetCategory(name, &category) == kAudioOk)
            category->GetPitch(&octaves);
        return octaves;
    };
    EXPECT_EQ(pitch("FX/Boss"), -1.0f);
    EXPECT_EQ(pitch("FX/Player"), -1.0f);
    EXPECT_EQ(pitch("music"), 0.0f);
    EXPECT_FLOAT_EQ(LayerVolume("FX/Environment"), 0.5f);
    EXPECT_FLOAT_EQ(LayerVolume("music"), 1.0f);
    Tick(0.5f);
    EXPECT_EQ(pitch("FX/Boss"), 0.0f);
    EXPECT_FLOAT_EQ(LayerVolume("FX/Environment"), 1.0f);
}

// One ringing sound however often the tinnitus is triggered; its volume
// parameter follows the envelope, and it stops with the release.
TEST_F(AudioEffectsTest, TinnitusRingsOnce) {
    StartWithFilters();
    const uint32_t before = audio.ActiveInstanceCount();
    audio.TriggerTinnitus(0.8f, 0.0f, 0.3f, 0.3f);
    const SoundHandle ringing = audio.TinnitusSound();
    ASSERT_NE(audio.FindInstance(ringing), nullptr);
    audio.StartTinnitusLoop(0.5f, 0.0f, 0.3f, 0.3f);
    EXPECT_EQ(audio.TinnitusSound(), ringing);
    EXPECT_EQ(audio.ActiveInstanceCount(), before + 1);
    Run(0.1);
    AudioEventParameter* volume = nullptr;
    float value = -1.0f;
    ASSERT_EQ(audio.FindInstance(ringing)->Event()->GetParameterByIndex(0, &volume), kAudioOk);
    volume->GetValue(&value);
    EXPECT_FLOAT_EQ(value, 0.8f);
    Run(1.5);
    EXPECT_EQ(audio.Envelope(kEffectTinnitus).state, EffectEnvelope::kIdle);
    EXPECT_EQ(audio.FindInstance(ringing), nullptr);
}

// With "environmentalReverb" off no preset, no "off" block and no zone
// reaches the layer; with it on they do, and a name no project lists
// leaves the ambient reverb as it was (code 66) and makes no zone.
TEST_F(AudioEffectsTest, ReverbFollowsTheSetting) {
    const auto inUse = [this] {
        float fields[kReverbFieldCount] = {};
        audio.EventSystem()->GetReverbInUse(fields, kReverbFieldCount);
        return fields[kReverbRoom];
    };
    const Name hangar = Name::Intern("Hangar");
    StartWithFilters(false);
    const float room = inUse();
    AudioEventReverb stale;
    AudioEventReverb* zone = &stale;
    audio.SetReverbPreset(hangar);
    audio.SetReverbOff();
    audio.CreateReverbZone(hangar, &zone, vec3(0.0f, 0.0f, 0.0f), 5.0f, 50.0f);
    audio.Update(kStep);
    EXPECT_EQ(zone, nullptr);
    EXPECT_EQ(inUse(), room);
}

TEST_F(AudioEffectsTest, ReverbPresetsAndZonesWhenEnabled) {
    StartWithFilters(true);
    const Name hangar = Name::Intern("Hangar");
    float properties[kAudioMaxReverbProperties];
    int count = 0;
    EXPECT_EQ(audio.GetReverbPreset(Name::Intern("Cathedral"), properties, count), kAudioErrNotFound);
    ASSERT_EQ(audio.GetReverbPreset(hangar, properties, count), kAudioOk);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(properties[kReverbRoom], -1000.0f);
    const auto room = [this] {
        float fields[kReverbFieldCount] = {};
        audio.EventSystem()->GetReverbInUse(fields, kReverbFieldCount);
        return fields[kReverbRoom];
    };
    audio.SetReverbPreset(hangar);
    EXPECT_EQ(room(), -1000.0f);
    audio.SetReverbPreset(Name::Intern("Cathedral"));
    EXPECT_EQ(room(), -1000.0f);
    audio.SetReverbOff();
    EXPECT_EQ(room(), -10000.0f);

    AudioEventReverb* zone = nullptr;
    audio.CreateReverbZone(Name::Intern("Cathedral"), &zone, vec3(0.0f, 0.0f, 0.0f), 5.0f, 50.0f);
    EXPECT_EQ(zone, nullptr);
    audio.CreateReverbZone(Name(), &zone, vec3(0.0f, 0.0f, 0.0f), 5.0f, 50.0f);
    EXPECT_EQ(zone, nullptr);
    audio.CreateReverbZone(hangar, &zone, vec3(0.0f, 0.0f, 0.0f), 5.0f, 50.0f);
    ASSERT_NE(zone, nullptr);
    audio.Update(kStep);
    EXPECT_EQ(room(), -1000.0f);  // the listener stands in the zone
    EXPECT_EQ(zone->Release(), kAudioOk);
}

// Short-window level of the sample-to-sample difference: a rough measure
// of what lies above a few kilohertz.
double HighLevel(const std::vector<float>& stereo, double from, double to) {
    const size_t a = size_t(from * kAudioOutputRate), b = size_t(to * kAudioOutputRate);
    double sum = 0.0;
    for (size_t i = a + 1; i < b; ++i) {
        const double d = double(stereo[2 * i]) - double(stereo[2 * (i - 1)]);
        sum += d * d;
    }
    return std::sqrt(sum / double(b - a));
}

// White noise under a lowpass envelope (500 Hz, 0.5 s, 1 s, 1 s): its high
// frequencies fall while the filter closes and return once it has opened.
TEST_F(AudioEffectsTest, TheLowpassIsHeardOnWhiteNoise) {
    StartWithFilters();
    ASSERT_FALSE(audio.PlaySound(Cue("Noise")).IsNull());
    const std::vector<float> before = Run(0.5);
    audio.TriggerLowpass(500.0f, 0.5f, 1.0f, 1.0f);
    const std::vector<float> during = Run(3.0);
    const double open = HighLevel(before, 0.1, 0.5);
    const double closed = HighLevel(during, 0.8, 1.4);
    const double reopened = HighLevel(during, 2.7, 3.0);
    ASSERT_GT(open, 0.0);
    EXPECT_LT(closed, open * 0.25);
    EXPECT_GT(reopened, open * 0.8);
}

}  // namespace
}  // namespace Yx::test

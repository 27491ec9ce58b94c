// The layer made audible in space: the 3D pan and roll-off, Doppler,
// occlusion, category filters, the reverb and its zones, measured on the
// offline output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio/audio_reverb.h"
#include "platform/audio/audio_spatial.h"
#include "platform/audio/audio_test_support.h"
#include "platform/audio/audio_wav.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

constexpr float kAhead[3] = {0.0f, 0.0f, -1.0f};  // right-handed: right is +x
constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};
constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};

// Stereo measurements of one channel over [from, to) seconds.
double ChannelRms(const std::vector<float>& out, int channel, double from, double to, int channels = 2) {
    const size_t a = size_t(from * kAudioOutputRate);
    // A window that runs past the end is cut to the frames that exist. One that starts past the
    // end is empty and gives 0, so a test that expects silence must keep its window inside the
    // render.
    const size_t b = std::min(out.size() / size_t(channels), size_t(to * kAudioOutputRate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) {
        const double v = out[i * size_t(channels) + size_t(channel)];
        sum += v * v;
    }
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

// Counts sign changes in the left channel, two to a cycle: 1800 of them over 0.9 s give 1800 / 2 /
// 0.9 = 1000 Hz. Unlike ChannelRms it does not cut the window, so the render must reach to, and
// the source must be heard on the left.
double ZeroCrossingHz(const std::vector<float>& stereo, double from, double to) {
    const size_t a = size_t(from * kAudioOutputRate);
    const size_t b = size_t(to * kAudioOutputRate);
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i) {
        crossings += (stereo[2 * (i - 1)] < 0.0f) != (stereo[2 * i] < 0.0f) ? 1 : 0;
    }
    return crossings / 2.0 / (to - from);
}

// One project: event 0 is a looping 1 kHz tone (3D unless flags say), on
// category "FX" unless named.
struct Scene {
    // The constructor fills the builder but loads nothing, so a test may still load the builder
    // itself and set project. Looping is added whatever flags say, which lets a test render for
    // longer than the wave lasts.
    explicit Scene(uint32_t flags = kAudioEvent3D, float minDistance = 1.0f, float maxDistance = 1000.0f,
                   audiobank::WaveRecipe recipe = Tone(1.0f), const char* category = "FX") {
        const uint32_t wave = AddWave(builder, recipe);
        audiobank::EventDesc desc = OneWaveEvent("Source", category, wave, flags | kAudioEventLooping);
        desc.minDistance = minDistance;
        desc.maxDistance = maxDistance;
        builder.AddEvent(desc);
    }
    // Loads the project at the first call and keeps it, which ties a Scene to the one OfflineAudio
    // it was first started on. The position is set before the start so that the first block is
    // already placed; with none given the event keeps its defaults.
    AudioEvent* Start(OfflineAudio& audio, const float* position = nullptr) {
        if (!project) {
            project = audio.Load(builder);
        }
        AudioEvent* event = audio.Event(project, 0);
        if (position) {
            event->Set3DAttributes(position, nullptr, nullptr);
        }
        EXPECT_EQ(event->Start(), kAudioOk);
        return event;
    }
    audiobank::ProjectBuilder builder;
    AudioEventProject* project = nullptr;
};

// Pan level and occlusion are set on a channel, not on an event, so the tests reach it through the
// event's group. Call it after Start, when the event has a channel to give.
uint32_t FirstChannel(AudioEvent* event) {
    AudioChannelGroup* group = nullptr;
    uint32_t channel = 0;
    EXPECT_EQ(event->GetChannelGroup(&group), kAudioOk);
    EXPECT_EQ(group->GetChannel(0, &channel), kAudioOk);
    return channel;
}

// One second of a 3D tone placed at position for a listener at the origin.
std::vector<float> RenderAt(const float* position, float minDistance = 1.0f, float maxDistance = 1000.0f,
                            uint32_t flags = kAudioEvent3D) {
    // A fresh system for each call keeps levels and ramps of an earlier position out of the
    // result, so two renders differ by their arguments alone.
    OfflineAudio audio;
    audio.events->Set3DListenerAttributes(0, kOrigin, nullptr, kAhead, kUp);
    Scene scene(flags, minDistance, maxDistance);
    scene.Start(audio, position);
    return audio.Render(1.0);
}

TEST(AudioSpace, PanAndRollOffFollowTheListenerFrame) {
    // Fully right: the sine law puts all of it in the right channel; the
    // tone's RMS (0.5 / √2) falls by 1 / (1 + 4) at five times the minimum.
    const float right[3] = {5.0f, 0.0f, 0.0f};
    auto out = RenderAt(right);
    // In numbers 0.3536 / 5 = 0.0707. The window starts at 0.1 s to leave the onset out of the
    // measurement.
    EXPECT_NEAR(ChannelRms(out, 1, 0.1, 1.0), 0.5 / std::sqrt(2.0) / 5.0, 1e-3);
    EXPECT_LT(ChannelRms(out, 0, 0.1, 1.0), 1e-5);
    // 30° to the right (sin = 0.5): left and right by cos and sin of 3π/8.
    const float halfRight[3] = {2.5f, 0.0f, -2.5f * std::sqrt(3.0f)};
    out = RenderAt(halfRight);
    // The sideways part 0.5 maps from [-1, 1] to (1 + 0.5) · π / 4 = 3π/8. The expected ratio is
    // tan(67.5°) = 2.41, or 7.7 dB; the distance is 5 again, but roll-off drops out of a ratio
    // between channels.
    EXPECT_NEAR(Db(ChannelRms(out, 1, 0.1, 1.0) / ChannelRms(out, 0, 0.1, 1.0)), Db(std::tan(3.0 * M_PI / 8.0)), 0.05);

    struct Case {
        const char* what;
        float near, far;  // distances ahead
        double db;        // level at far relative to near
    } cases[] = {
        {"doubling inside [min, max]", 4.0f, 8.0f, Db(0.5)},
        {"beyond max the level holds", 20.0f, 40.0f, 0.0},
    };
    // With a minimum of 2 and a maximum of 10, the gain is 2/4 at 4 and 2/8 at 8, a fall of 6 dB.
    // At 20 and 40 it stays at the 2/10 reached at the maximum. A source straight ahead is equal
    // in both channels, so measuring the left one is enough.
    for (const Case& c : cases) {
        const float nearAt[3] = {0.0f, 0.0f, -c.near};
        const float farAt[3] = {0.0f, 0.0f, -c.far};
        const double nearLevel = ChannelRms(RenderAt(nearAt, 2.0f, 10.0f), 0, 0.1, 1.0);
        const double farLevel = ChannelRms(RenderAt(farAt, 2.0f, 10.0f), 0, 0.1, 1.0);
        EXPECT_NEAR(Db(farLevel / nearLevel), c.db, 0.1) << c.what;
    }
}

TEST(AudioSpace, HeadRelativeIgnoresTheListenerAndPanLevelZeroIsTwoD) {
    const float offset[3] = {3.0f, 0.0f, 0.0f};
    auto still = RenderAt(offset, 1.0f, 1000.0f, kAudioEvent3D | kAudioEventHeadRelative);
    {
        OfflineAudio audio;
        const float elsewhere[3] = {100.0f, 5.0f, 7.0f};
        const float east[3] = {1.0f, 0.0f, 0.0f};
        audio.events->Set3DListenerAttributes(0, elsewhere, nullptr, east, kUp);
        Scene scene(kAudioEvent3D | kAudioEventHeadRelative);
        scene.Start(audio, offset);
        // Compared sample for sample: neither the listener's place nor its facing may enter the
        // sum. The check after it makes sure that the offset itself still pans to the right, so
        // that two centred or silent renders could not pass.
        EXPECT_EQ(audio.Render(1.0), still);
        EXPECT_GT(ChannelRms(still, 1, 0.1, 1.0), 100.0 * ChannelRms(still, 0, 0.1, 1.0));
    }
    OfflineAudio flat;
    Scene twoD(0);
    twoD.Start(flat);
    const auto reference = flat.Render(1.0);
    OfflineAudio audio;
    audio.events->Set3DListenerAttributes(0, kOrigin, nullptr, kAhead, kUp);
    Scene scene;
    const float far[3] = {50.0f, 0.0f, 0.0f};
    AudioEvent* event = scene.Start(audio, far);
    // Set after the start but before the first render, so no block is mixed with the 3D gains. As
    // a 3D source it would be hard right and at a fiftieth of the level; at pan level 0 it has to
    // equal the 2D event exactly.
    ASSERT_EQ(audio.system->ChannelSet3DPanLevel(FirstChannel(event), 0.0f), kAudioOk);
    EXPECT_EQ(audio.Render(1.0), reference);
}

TEST(AudioSpace, TheCamerasOwnRightVectorDecidesTheSide) {
    // The engine camera's basis: forward +z, up +y, right +x (left-handed),
    // so forward × up points to -x. Passed explicitly, its right is right.
    const float forward[3] = {0.0f, 0.0f, 1.0f};
    const float right[3] = {1.0f, 0.0f, 0.0f};
    const float camera[3] = {10.0f, 2.0f, -4.0f};
    const float source[3] = {camera[0] + 5.0f * right[0], camera[1], camera[2]};
    for (bool passRight : {true, false}) {
        OfflineAudio audio;
        // With a null right vector the side comes from forward × up, here (-1, 0, 0), so the same
        // source at +5 on x moves to the left channel. The listener stands away from the origin,
        // which also shows that the offset between the two counts and not the source's position.
        audio.events->Set3DListenerAttributes(0, camera, nullptr, forward, kUp, passRight ? right : nullptr);
        Scene scene;
        scene.Start(audio, source);
        const auto out = audio.Render(0.5);
        const bool rightLouder = ChannelRms(out, 1, 0.1, 0.5) > 10.0 * ChannelRms(out, 0, 0.1, 0.5);
        EXPECT_EQ(rightLouder, passRight);
    }
}

TEST(AudioSpace, DopplerShiftsTheListenersPitch) {
    for (float scale : {1.0f, 0.0f}) {
        OfflineAudio audio;
        ASSERT_EQ(audio.system->Set3DSettings(scale, 1.0f, 1.0f), kAudioOk);
        // Only the velocity is given; neither position changes between blocks. The shift therefore
        // comes from the stated speed: 1000 · (1 + 34/340) = 1100 Hz. A scale of 0 turns it off
        // and must leave 1000 Hz.
        const float towards[3] = {0.0f, 0.0f, -34.0f};  // a tenth of the speed of sound, ahead
        audio.events->Set3DListenerAttributes(0, kOrigin, towards, kAhead, kUp);
        Scene scene(kAudioEvent3D, 1.0f, 10000.0f);
        const float ahead[3] = {0.0f, 0.0f, -100.0f};
        scene.Start(audio, ahead);
        const double hz = ZeroCrossingHz(audio.Render(1.0), 0.1, 1.0);
        EXPECT_NEAR(hz, scale == 0.0f ? 1000.0 : 1100.0, scale == 0.0f ? 2.0 : 11.0) << scale;
    }
}

// White noise in a category, looping with a period of exactly one second,
// so consecutive seconds hold the same samples.
audiobank::WaveRecipe Noise() {
    audiobank::WaveRecipe recipe;
    recipe.kind = audiobank::WaveKind::Noise;
    // The filter test compares one second of output with another, so the loop has to fit a whole
    // number of times into a second. With 0.7 s the seconds would start at different places in the
    // noise and exact equality would fail.
    recipe.seconds = 1.0f;
    recipe.amplitude = 0.5f;
    return recipe;
}

// Parameter 0 is the cutoff, and it is set before the filter joins the bus so that no block runs
// with the default. The category must exist already, which means a project that names it is
// loaded. The caller owns the filter and releases it.
AudioDsp* AddFilter(OfflineAudio& audio, const char* category, AudioDspType type, float cutoff) {
    AudioEventCategory* bus = nullptr;
    AudioChannelGroup* group = nullptr;
    AudioDsp* dsp = nullptr;
    EXPECT_EQ(audio.events->GetCategory(category, &bus), kAudioOk);
    EXPECT_EQ(bus->GetChannelGroup(&group), kAudioOk);
    EXPECT_EQ(audio.system->CreateDSPByType(type, &dsp), kAudioOk);
    EXPECT_EQ(dsp->SetParameter(0, cutoff), kAudioOk);
    EXPECT_EQ(group->AddDsp(dsp), kAudioOk);
    return dsp;
}

TEST(AudioSpace, CategoryFiltersShapeTheirBusAndBypassRestoresIt) {
    struct Case {
        AudioDspType type;
        float cutoff;
        double probe;  // the frequency the filter must lower
    } cases[] = {{AudioDspType::LowPass, 500.0f, 4000.0}, {AudioDspType::HighPass, 2000.0f, 200.0}};
    OfflineAudio plain;
    Scene unfiltered(0, 1.0f, 1000.0f, Noise(), "music");
    unfiltered.Start(plain);
    const auto reference = plain.Render(2.0);
    // The samples are interleaved, so 2 * kAudioOutputRate skips one second of stereo. The second
    // one is kept because the filtered render below takes up the first, and the loop makes the
    // third equal to it too.
    const std::vector<float> second(reference.begin() + 2 * kAudioOutputRate, reference.end());
    for (const Case& c : cases) {
        OfflineAudio audio;
        Scene scene(0, 1.0f, 1000.0f, Noise(), "music");
        scene.Start(audio);
        AudioDsp* dsp = AddFilter(audio, "music", c.type, c.cutoff);
        const auto filtered = audio.Render(1.0);
        ASSERT_EQ(dsp->SetBypass(true), kAudioOk);
        const auto bypassed = audio.Render(1.0);
        EXPECT_EQ(bypassed, second);  // bypassed is exactly as if there were no filter
        // -20 dB is a tenth of the amplitude. The probe lies well beyond the cutoff, 4000 Hz
        // against 500 for the low-pass, and the first 0.2 s are left out while the filter settles.
        const double drop = Db(Goertzel(filtered, c.probe, 0.2, 1.0) / Goertzel(bypassed, c.probe, 0.2, 1.0));
        EXPECT_LT(drop, -20.0) << c.cutoff;
        dsp->Release();
        EXPECT_EQ(audio.Render(1.0), second);  // released: gone at the next block
    }
}

TEST(AudioSpace, AFilterTouchesOnlyItsCategoryAndNeverTheRawStreams) {
    const auto fxAlone = [](bool filterOthers) {
        OfflineAudio audio;
        audiobank::ProjectBuilder builder;
        // No event uses "music" here, so it is added by hand; AddFilter would not find the
        // category otherwise. It is added in both runs so that the filter is their one difference.
        builder.AddCategory("music");
        const uint32_t wave = AddWave(builder, Noise());
        builder.AddEvent(OneWaveEvent("Fx", "FX", wave, kAudioEventLooping));
        AudioEventProject* project = audio.Load(builder);
        audio.Event(project, 0)->Start();
        AudioDsp* dsp = filterOthers ? AddFilter(audio, "music", AudioDspType::LowPass, 300.0f) : nullptr;
        auto out = audio.Render(0.5);
        if (dsp) {
            dsp->Release();
        }
        return out;
    };
    EXPECT_EQ(fxAlone(true), fxAlone(false));

    // A user stream on the raw bus, under a low-pass on the master.
    const auto stream = [](bool filterMaster) {
        OfflineAudio audio;
        Scene scene;
        // Loaded but not started: the project is there for its categories, and the stream stays
        // the only sound.
        scene.project = audio.Load(scene.builder);
        AudioDsp* dsp = filterMaster ? AddFilter(audio, "Master", AudioDspType::LowPass, 100.0f) : nullptr;
        AudioStreamInfo info;
        info.read = [](AudioSound*, void* data, uint32_t bytes) {
            auto* samples = static_cast<int16_t*>(data);
            // Steps from -9000 to 9000 and starts again after seven samples. That is far above the
            // 100 Hz cutoff, so a master filter that reached this stream would change it plainly.
            for (uint32_t i = 0; i < bytes / 2; ++i) {
                samples[i] = int16_t((i % 7) * 3000 - 9000);  // bright
            }
            return kAudioOk;
        };
        AudioSound* sound = nullptr;
        EXPECT_EQ(audio.system->CreateStream(info, &sound), kAudioOk);
        uint32_t channel = 0;
        EXPECT_EQ(audio.system->PlaySound(sound, false, &channel), kAudioOk);
        auto out = audio.Render(0.3);
        sound->Release();
        if (dsp) {
            dsp->Release();
        }
        return out;
    };
    const auto raw = stream(false);
    // Two silent renders would be equal as well, so the stream must first be shown to sound.
    EXPECT_GT(Rms(raw), 0.1);
    EXPECT_EQ(stream(true), raw);
}

TEST(AudioSpace, OcclusionDarkensAndLowersAndZeroChangesNothing) {
    const auto render = [](float direct, bool set) {
        OfflineAudio audio;
        audio.events->Set3DListenerAttributes(0, kOrigin, nullptr, kAhead, kUp);
        Scene scene(kAudioEvent3D, 1.0f, 1000.0f, Noise());
        AudioEvent* event = scene.Start(audio, kOrigin);
        // The flag separates a channel whose occlusion was never set from one set to zero. The two
        // must match exactly, so zero may not leave even a wide-open filter in the path.
        if (set) {
            EXPECT_EQ(audio.system->ChannelSet3DOcclusion(FirstChannel(event), direct, 0.0f), kAudioOk);
        }
        return audio.Render(1.0);
    };
    const auto clear = render(0.0f, false);
    EXPECT_EQ(render(0.0f, true), clear);
    const auto occluded = render(1.0f, true);
    const double high = Db(Goertzel(occluded, 4000.0, 0.2, 1.0) / Goertzel(clear, 4000.0, 0.2, 1.0));
    const double low = Db(Goertzel(occluded, 200.0, 0.2, 1.0) / Goertzel(clear, 200.0, 0.2, 1.0));
    EXPECT_LT(Db(Rms(occluded, 0.2, 1.0) / Rms(clear, 0.2, 1.0)), -6.0);
    // Both figures are negative. If 200 Hz falls by 3 dB, 4000 Hz must fall by more than 9, which
    // tells a darker sound from one that is merely quieter.
    EXPECT_LT(high, low - 6.0);
}

// A single click at the listener, through the reverb of block.
std::vector<float> Impulse(const std::vector<float>& block, double seconds, uint32_t flags = kAudioEvent3D,
                           float send = -1.0f) {
    OfflineAudio audio;
    audio.events->Set3DListenerAttributes(0, kOrigin, nullptr, kAhead, kUp);
    audiobank::ProjectBuilder builder;
    std::vector<int16_t> click(4800, 0);
    // A single sample followed by zeros: once the click has passed, what is left in the output can
    // only be the reverb.
    click[0] = 30000;
    const uint32_t wave = builder.AddWave(click.data(), uint32_t(click.size()), 1, kAudioOutputRate);
    auto desc = OneWaveEvent("Click", "FX", wave, flags);
    // The default of -1 means that the event names no send of its own, which leaves the amount to
    // whether it is 2D or 3D.
    desc.reverbSend = send;
    builder.AddEvent(desc);
    AudioEventProject* project = audio.Load(builder);
    // Set before the event starts, because the click is over within one sample and would otherwise
    // miss the reverb it is meant to excite.
    EXPECT_EQ(audio.events->SetReverbProperties(block.data(), int(block.size())), kAudioOk);
    AudioEvent* event = audio.Event(project, 0);
    event->Set3DAttributes(kOrigin, nullptr, nullptr);
    event->Start();
    return audio.Render(seconds);
}

TEST(AudioSpace, TheReverbDecaysAtItsDecayTimeAndTheOffBlockLeavesNoTail) {
    // room 0 mB, no high-frequency loss, decay 1.5 s, no early reflections.
    const auto tail = Impulse({0.0f, 0.0f, 1.5f, 1.0f, -10000.0f, 0.0f, 0.0f, 0.01f}, 1.2);
    // The two windows lie 0.75 s apart, and the decay time is the time for a fall of 60 dB. At 1.5
    // s the level drops 30 dB between them, and 0.75 · 60 / 30 gives back 1.5.
    const double fall = Db(ChannelRms(tail, 0, 1.05, 1.15) / ChannelRms(tail, 0, 0.3, 0.4));
    const double decay = 0.75 * 60.0 / -fall;
    EXPECT_NEAR(decay, 1.5, 0.3) << fall;
    const auto off = Impulse({-10000.0f, -10000.0f, 1.0f, 1.0f, -2602.0f, 0.007f, 200.0f, 0.011f}, 0.5);
    // The window opens after 1 ms to step over the click. The expected level is exactly 0 and not
    // just small: with the room at -10000 mB nothing may be mixed in.
    EXPECT_EQ(ChannelRms(off, 0, 0.001, 0.5), 0.0);
    EXPECT_EQ(ChannelRms(off, 1, 0.001, 0.5), 0.0);

    // 2D events send nothing and 3D ones everything, unless the event says.
    struct Case {
        uint32_t flags;
        float send;
        bool tail;
    } cases[] = {{0, -1.0f, false}, {0, 1.0f, true}, {kAudioEvent3D, 0.0f, false}};
    const std::vector<float> hall = {0.0f, 0.0f, 1.5f, 1.0f, -10000.0f, 0.0f, 0.0f, 0.01f};
    for (const Case& c : cases) {
        const auto out = Impulse(hall, 0.3, c.flags, c.send);
        EXPECT_EQ(ChannelRms(out, 0, 0.1, 0.3) > 0.0, c.tail) << c.flags << " " << c.send;
    }
}

TEST(AudioSpace, AReverbZoneWeighsByTheListenersDistance) {
    OfflineAudio audio;
    AudioEventReverb* zone = nullptr;
    ASSERT_EQ(audio.events->CreateReverb(&zone), kAudioOk);
    // Room, high-frequency room and decay time; a block may be shorter than the full set of
    // fields.
    const float block[3] = {0.0f, 0.0f, 3.0f};
    ASSERT_EQ(zone->SetProperties(block, 3), kAudioOk);
    const float centre[3] = {100.0f, 0.0f, 0.0f};
    ASSERT_EQ(zone->Set3DAttributes(centre, 20.0f, 5.0f), kAudioOk);  // put in order: 5..20
    struct Case {
        float distance;
        float room;  // mB: the ambient is off (-10000)
        float decay;
    } cases[] = {{2.0f, 0.0f, 3.0f}, {12.5f, -5000.0f, 2.245f}, {30.0f, -10000.0f, 1.49f}};
    // Within 5 of the centre the zone has full weight, beyond 20 none. At 12.5 the weight is (20 -
    // 12.5) / 15 = 0.5, halfway from -10000 to 0 for the room and (3 + 1.49) / 2 = 2.245 for the
    // decay. Neither Render nor Update is called, so the mix must follow the listener as soon as
    // it is set.
    for (const Case& c : cases) {
        const float at[3] = {100.0f + c.distance, 0.0f, 0.0f};
        ASSERT_EQ(audio.events->Set3DListenerAttributes(0, at, nullptr, kAhead, kUp), kAudioOk);
        float fields[kReverbFieldCount] = {};
        ASSERT_EQ(audio.events->GetReverbInUse(fields, kReverbFieldCount), kAudioOk);
        EXPECT_NEAR(fields[kReverbRoom], c.room, 0.5f) << c.distance;
        EXPECT_NEAR(fields[kReverbDecayTime], c.decay, 1e-3f) << c.distance;
    }
    zone->Release();
}

TEST(AudioSpace, HostileValuesAreRefusedOrClamped) {
    TraceCapture quiet;
    OfflineAudio audio;
    AudioDsp* dsp = nullptr;
    ASSERT_EQ(audio.system->CreateDSPByType(AudioDspType::LowPass, &dsp), kAudioOk);
    // Zero and NaN are refused when set, while a finite cutoff that is merely too high is taken
    // and limited later.
    EXPECT_EQ(dsp->SetParameter(0, 0.0f), kAudioErrInvalidArgument);
    EXPECT_EQ(dsp->SetParameter(0, std::nanf("")), kAudioErrInvalidArgument);
    EXPECT_EQ(dsp->SetParameter(0, 1e9f), kAudioOk);  // clamped when used
    dsp->Release();

    const float nan = std::nanf("");
    // The bad value comes second, so a check of the first field alone would let it through.
    const float notFinite[2] = {0.0f, nan};
    EXPECT_EQ(audio.events->SetReverbProperties(notFinite, 2), kAudioErrInvalidArgument);
    // One more than the limit, with harmless values, so it can only be the count that is refused.
    std::vector<float> huge(kAudioMaxReverbProperties + 1, 0.0f);
    EXPECT_EQ(audio.events->SetReverbProperties(huge.data(), int(huge.size())), kAudioErrInvalidArgument);
    const float wild[8] = {5000.0f, -1e9f, 1e30f, 9.0f, 0.0f, 7.0f, 0.0f, -1.0f};
    // Finite values are accepted however far out they are, then moved to the nearest bound: a room
    // of 5000 becomes 1000 and a decay of 1e30 becomes 20. The last field goes from -1 to 0.
    ASSERT_EQ(audio.events->SetReverbProperties(wild, 8), kAudioOk);
    float fields[kReverbFieldCount] = {};
    audio.events->GetReverbInUse(fields, kReverbFieldCount);
    const float clamped[8] = {1000.0f, -10000.0f, 20.0f, 2.0f, 0.0f, 0.3f, 0.0f, 0.0f};
    // Both arrays hold eight values, so kReverbFieldCount must not grow past 8 without adding to
    // them.
    for (int i = 0; i < kReverbFieldCount; ++i) {
        EXPECT_EQ(fields[i], clamped[i]) << i;
    }
    const float right[3] = {nan, 0.0f, 0.0f};
    EXPECT_EQ(audio.events->Set3DListenerAttributes(0, kOrigin, nullptr, kAhead, kUp, right), kAudioErrInvalidArgument);

    Scene scene;
    AudioEvent* event = scene.Start(audio, kOrigin);
    const uint32_t channel = FirstChannel(event);
    EXPECT_EQ(audio.system->ChannelSet3DOcclusion(channel, 2.0f, -1.0f), kAudioOk);
    EXPECT_EQ(audio.system->ChannelSet3DPanLevel(channel, 7.0f), kAudioOk);
    float direct = 0.0f;
    float pan = 0.0f;
    // Hands back the direct occlusion and the pan level: 2 was limited to 1, and 7 to 1.
    audio.system->ChannelGet3DOcclusion(channel, &direct, &pan);
    EXPECT_EQ(direct, 1.0f);
    EXPECT_EQ(pan, 1.0f);
    // The clamped reverb from above is still in force, so this render takes the extreme reverb and
    // channel settings together and must stay finite.
    for (float sample : audio.Render(0.2)) {
        ASSERT_TRUE(std::isfinite(sample));
    }
}

TEST(AudioSpace, WideLayoutsPanBetweenTheSpeakersAroundADirection) {
    const bool all[kAudioMaxOutputChannels] = {true, true, true, true, true, true, true, true};
    const bool noCentre[kAudioMaxOutputChannels] = {true, true, false, true, true, true, true, true};
    // The cases fix the channel order and the speaker angles. Channels 0 and 1 are front left and
    // right and 2 is the centre. In 5.1 the surrounds 4 and 5 stand at 110° to either side; in 7.1
    // those two move to 150° and the sides 6 and 7 take 110°. Hence 130° on the right falls
    // between 7 and 5.
    struct Case {
        AudioSpeakerMode mode;
        const bool* active;
        float degrees;  // 0 ahead, positive right
        int loud, also;  // the channels that sound (also -1: only one)
    } cases[] = {
        {kAudioSpeaker5Point1, all, 0.0f, 2, -1},        {kAudioSpeaker5Point1, noCentre, 0.0f, 0, 1},
        {kAudioSpeaker5Point1, all, 110.0f, 5, -1},      {kAudioSpeaker5Point1, all, 180.0f, 4, 5},
        {kAudioSpeaker7Point1, all, 150.0f, 5, -1},      {kAudioSpeaker7Point1, all, -110.0f, 6, -1},
        {kAudioSpeaker7Point1, all, 130.0f, 7, 5},       {kAudioSpeakerStereo, all, -90.0f, 0, -1},
        {kAudioSpeaker7Point1, noCentre, -15.0f, 0, 1},
    };
    for (const Case& c : cases) {
        const AudioSpeakerLayout layout = AudioLayoutFor(c.mode, c.active);
        const float radians = c.degrees * float(M_PI / 180.0);
        float gains[kAudioMaxOutputChannels];
        // The direction goes in as its right and ahead parts, so -90° is (-1, 0) and 180° is (0,
        // -1).
        AudioPan(layout, std::sin(radians), std::cos(radians), gains);
        double power = 0.0;
        for (int channel = 0; channel < kAudioMaxOutputChannels; ++channel) {
            power += double(gains[channel]) * gains[channel];
            const bool sounds = channel == c.loud || channel == c.also;
            // A small threshold stands in for zero, because the sine and cosine of an angle such
            // as 110° are rounded and may leave a trace in the neighbouring speaker.
            EXPECT_EQ(gains[channel] > 1e-3f, sounds) << c.mode << " " << c.degrees << "° channel " << channel;
        }
        // The squares of the gains add up to 1, so loudness does not dip between speakers: shared
        // evenly by two, each gets 0.707.
        EXPECT_NEAR(power, 1.0, 1e-5) << c.mode << " " << c.degrees;
        EXPECT_EQ(gains[kAudioSpeakerLowFrequency], 0.0f);
    }
}

// 5.1 offline, the centre left out of the pan as the start-up leaves it.
struct Surround {
    Surround() {
        AudioSettings settings;
        settings.output = AudioOutputKind::Offline;
        settings.reader = &audio.reader;
        settings.loader = &audio.loader;
        EXPECT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        events->GetSystemObject(&system);
        // The mode has to be chosen before Init, which fixes the number of output channels. The
        // centre is switched off after it, once the speakers exist.
        EXPECT_EQ(system->SetSpeakerMode(kAudioSpeaker5Point1), kAudioOk);
        EXPECT_EQ(events->Init(64), kAudioOk);
        EXPECT_EQ(system->OutputChannels(), 6);
        EXPECT_EQ(system->Set3DSpeakerPosition(2, 0.0f, 1.0f, false), kAudioOk);
        events->SetMediaPath("Audio/");
        events->Set3DListenerAttributes(0, kOrigin, nullptr, kAhead, kUp);
    }
    // Runs before the members are destroyed, so the reader and loader that the settings point to
    // are still there while the events shut down.
    ~Surround() { events->Release(); }
    std::vector<float> Play(uint32_t flags, const float* position) {
        Scene scene(flags);
        AudioBytes bytes;
        EXPECT_EQ(scene.builder.Write(bytes), kAudioOk);
        // The key is the media path followed by the name given to Load. A second Play overwrites
        // the same entry, and the project is released at the end of each call so that the next one
        // loads the new file.
        audio.reader.files["Audio/Test.fev"] = bytes;
        AudioEventProject* project = nullptr;
        EXPECT_EQ(events->Load("Test.fev", nullptr, &project), kAudioOk);
        AudioEvent* event = nullptr;
        EXPECT_EQ(project->GetEventByProjectId(0, AudioEventMode::Default, &event), kAudioOk);
        event->Set3DAttributes(position, nullptr, nullptr);
        event->Start();
        // Half a second of six interleaved channels; Render takes its length in frames, not
        // samples.
        std::vector<float> out(size_t(kAudioOutputRate / 2) * 6);
        EXPECT_EQ(system->Render(out.data(), uint32_t(kAudioOutputRate / 2)), kAudioOk);
        project->Release();
        return out;
    }
    struct {
        MemoryReader reader;
        ManualLoader loader;
    } audio;
    AudioEventSystem* events = nullptr;
    AudioSystem* system = nullptr;
};

TEST(AudioSpace, FivePointOneSendsAFrontLeftSourceOnlyToFrontLeft) {
    Surround surround;
    const float frontLeft[3] = {-5.0f * 0.5f, 0.0f, -5.0f * std::sqrt(3.0f) / 2.0f};  // 30° left
    const auto placed = surround.Play(kAudioEvent3D, frontLeft);
    const double level = ChannelRms(placed, 0, 0.05, 0.5, 6);
    // The source sits exactly on the front left speaker, 5 away, so about 0.354 / 5 = 0.07 is
    // expected. The other channels must be at least 60 dB below it.
    EXPECT_GT(level, 0.05);
    for (int c = 1; c < 6; ++c) {
        EXPECT_LT(ChannelRms(placed, c, 0.05, 0.5, 6), level * 1e-3) << c;
    }
    const auto flat = surround.Play(0, nullptr);
    // The 2D tone goes to both fronts at its full 0.354 each. Splitting it for equal power would
    // leave 0.25 and fail here.
    EXPECT_GT(ChannelRms(flat, 0, 0.05, 0.5, 6), 0.3);
    EXPECT_GT(ChannelRms(flat, 1, 0.05, 0.5, 6), 0.3);
    for (int c = 2; c < 6; ++c) {
        EXPECT_EQ(ChannelRms(flat, c, 0.0, 0.5, 6), 0.0) << c;
    }
}

// Two moving sources, a filtered category and a reverb, block by block.
std::vector<float> Scripted() {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    const uint32_t tone = AddWave(builder, Tone(1.0f, 440.0f));
    const uint32_t noise = AddWave(builder, Noise());
    auto a = OneWaveEvent("A", "FX", tone, kAudioEvent3D | kAudioEventLooping);
    auto b = OneWaveEvent("B", "music", noise, kAudioEvent3D | kAudioEventLooping);
    builder.AddEvent(a);
    builder.AddEvent(b);
    AudioEventProject* project = audio.Load(builder);
    audio.system->Set3DSettings(1.0f, 1.0f, 1.0f);
    AudioDsp* dsp = AddFilter(audio, "music", AudioDspType::LowPass, 1200.0f);
    const float hall[8] = {-500.0f, -300.0f, 2.0f, 0.6f, -1000.0f, 0.02f, 0.0f, 0.03f};
    audio.events->SetReverbProperties(hall, 8);
    AudioEvent* first = audio.Event(project, 0);
    AudioEvent* second = audio.Event(project, 1);
    first->Start();
    second->Start();
    std::vector<float> out;
    for (int block = 0; block < 100; ++block) {
        // A block is 480 frames, 10 ms, so t is the time in seconds and the loop renders one
        // second.
        const float t = float(block) / 100.0f;
        const float p[3] = {8.0f * std::cos(6.0f * t), 0.0f, 8.0f * std::sin(6.0f * t)};
        // The derivative of p: radius 8 times 6 radians a second is 48. It has to follow any
        // change to p, or the Doppler shift no longer fits the path. The second source is moved
        // without a velocity.
        const float v[3] = {-48.0f * std::sin(6.0f * t), 0.0f, 48.0f * std::cos(6.0f * t)};
        const float q[3] = {-3.0f + 10.0f * t, 1.0f, -4.0f};
        first->Set3DAttributes(p, v, nullptr);
        second->Set3DAttributes(q, nullptr, nullptr);
        // Occlusion climbs from 0 to 0.99 along with the motion, so the filter is retuned while it
        // runs.
        audio.system->ChannelSet3DOcclusion(FirstChannel(second), t, t);
        std::vector<float> chunk(2 * 480);
        audio.system->Render(chunk.data(), 480);
        audio.events->Update();
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    dsp->Release();
    return out;
}

TEST(AudioSpace, AScriptedSceneRendersBitIdenticalTwice) {
    // The two runs share a process but not a system. State that outlives a run, unset memory or a
    // dependence on real time would show up as a difference in some sample.
    const auto once = Scripted();
    EXPECT_GT(Rms(once), 0.01);
    EXPECT_EQ(Scripted(), once);
}

// A source circling the listener for four seconds, darker when far, with
// Doppler and a hall: written as a WAV so a person can hear it.
TEST(AudioSpace, ACirclingSourceIsWrittenAsAWaveFile) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    const uint32_t wave = AddWave(builder, Tone(1.0f, 330.0f, 0.4f));
    auto desc = OneWaveEvent("Circle", "FX", wave, kAudioEvent3D | kAudioEventLooping);
    desc.minDistance = 2.0f;
    builder.AddEvent(desc);
    AudioEventProject* project = audio.Load(builder);
    audio.system->Set3DSettings(1.0f, 1.0f, 1.0f);
    audio.events->Set3DListenerAttributes(0, kOrigin, nullptr, kAhead, kUp);
    const float hall[8] = {-800.0f, -400.0f, 2.5f, 0.7f, -1200.0f, 0.02f, 0.0f, 0.03f};
    audio.events->SetReverbProperties(hall, 8);
    AudioEvent* event = audio.Event(project, 0);
    event->Start();
    const uint32_t channel = FirstChannel(event);
    std::vector<float> out;
    std::vector<float> chunk(2 * 480);
    double leftSide = 0.0;
    double rightSide = 0.0;
    for (int block = 0; block < 400; ++block) {
        const float angle = float(block) * (2.0f * 3.14159265f / 400.0f);  // once round in four seconds
        // The radius runs from 10 at the far right to 2 at the far left, where it meets the
        // minimum distance.
        const float radius = 6.0f + 4.0f * std::sin(angle);
        const float at[3] = {radius * std::sin(angle), 0.0f, -radius * std::cos(angle)};
        // The speed along the circle is its circumference over four seconds, 9.4 at a radius of 6.
        // The direction is the derivative of (sin, -cos), which is (cos, sin).
        const float speed = radius * 2.0f * 3.14159265f / 4.0f;
        const float velocity[3] = {speed * std::cos(angle), 0.0f, speed * std::sin(angle)};
        event->Set3DAttributes(at, velocity, nullptr);
        // Maps the radius from [2, 10] to [0, 1]: clear at the nearest point and fully occluded at
        // the farthest.
        audio.system->ChannelSet3DOcclusion(channel, (radius - 2.0f) / 8.0f, 0.0f);
        ASSERT_EQ(audio.system->Render(chunk.data(), 480), kAudioOk);
        audio.events->Update();
        out.insert(out.end(), chunk.begin(), chunk.end());
        const double l = ChannelRms(chunk, 0, 0.0, 0.01);
        const double r = ChannelRms(chunk, 1, 0.0, 0.01);
        // Blocks within 1 of the centre line are left out, since neither side leads clearly there.
        // The differences are summed, so the side must win over its half of the round and not in
        // each block.
        if (at[0] < -1.0f) {
            leftSide += l - r;
        } else if (at[0] > 1.0f) {
            rightSide += r - l;
        }
    }
    EXPECT_GT(leftSide, 0.0);  // louder on the side the source is
    EXPECT_GT(rightSide, 0.0);
    AudioBytes bytes;
    ASSERT_EQ(WriteAudioWav(out.data(), uint32_t(out.size() / 2), 2, kAudioOutputRate, AudioWavFormat::Pcm16, bytes),
              kAudioOk);
    // The file is left in the temporary directory for listening. The check below reads the bytes
    // in memory, not the file.
    const std::string path = ::testing::TempDir() + "audio_circling_source.wav";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    AudioWavData back;
    ASSERT_EQ(ReadAudioWav(bytes.data(), bytes.size(), "circling", back), kAudioOk);
    // 400 blocks of 480 frames are 192000, four seconds at 48000.
    EXPECT_EQ(back.Frames(), 4u * kAudioOutputRate);
}

// The SDL output on the dummy driver, its device reading stopped once open.
TEST(AudioSpaceDevice, ALostDeviceIsReportedOnceAndTimeCarriesOn) {
    // Must be set before Init opens the device. It is removed again on the skip path and at the
    // end, so that later tests do not inherit the driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MemoryReader reader;
    ManualLoader loader;
    AudioSettings settings;
    settings.output = AudioOutputKind::Sdl;
    settings.reader = &reader;
    settings.loader = &loader;
    settings.failures.deviceStops = true;
    AudioEventSystem* events = nullptr;
    ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
    AudioSystem* system = nullptr;
    events->GetSystemObject(&system);
    if (events->Init(64) != kAudioOk) {
        events->Release();
        unsetenv("SDL_AUDIODRIVER");
        GTEST_SKIP() << "no SDL dummy audio driver";
    }
    int lost = 0;
    system->SetCallback(
        [](int type, void* user) {
            *static_cast<int*>(user) += type == AudioSystem::kAudioSystemDeviceLost ? 1 : 0;
            return kAudioOk;
        },
        &lost);
    audiobank::ProjectBuilder builder;
    const uint32_t wave = AddWave(builder, Tone(0.3f));
    builder.AddEvent(OneWaveEvent("Short", "FX", wave));
    AudioBytes bytes;
    ASSERT_EQ(builder.Write(bytes), kAudioOk);
    reader.files["Short.fev"] = bytes;
    AudioEventProject* project = nullptr;
    ASSERT_EQ(events->Load("Short.fev", nullptr, &project), kAudioOk);
    AudioEvent* event = nullptr;
    ASSERT_EQ(project->GetEventByProjectId(0, AudioEventMode::Default, &event), kAudioOk);
    int finished = 0;
    event->SetCallback(
        [](AudioEvent*, AudioEventCallbackType type, void*, void*, void* user) {
            *static_cast<int*>(user) += type == AudioEventCallbackType::Finished ? 1 : 0;
            return kAudioOk;
        },
        &finished);
    {
        TraceCapture quiet;
        // Zero seconds pass here, so the loss is noticed without moving the clock. The event has
        // not started yet and will play entirely on the lost device.
        ASSERT_EQ(events->Update(0.0f), kAudioOk);
    }
    EXPECT_EQ(lost, 1);
    ASSERT_EQ(event->Start(), kAudioOk);
    const uint32_t before = system->GetTickMs();
    // Ten steps of 0.05 s add up to 0.5 s, enough to carry the 0.3 s sound past its end. With the
    // device stopped, time moves by what Update is given, and the tick count must agree to within
    // 2 ms.
    for (int i = 0; i < 10; ++i) {
        events->Update(0.05f);
    }
    // Ten more updates on the same lost device must not repeat the report.
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(finished, 1);  // 0.3 s of sound ended on the virtual clock
    EXPECT_NEAR(double(system->GetTickMs() - before), 500.0, 2.0);
    events->Release();
    unsetenv("SDL_AUDIODRIVER");
}

TEST(AudioSpaceDevice, SurroundModesOpenTheDeviceWithTheirChannels) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (AudioSpeakerMode mode : {kAudioSpeaker5Point1, kAudioSpeaker7Point1}) {
        // No reader or loader is set, as the test opens the output and loads nothing.
        AudioSettings settings;
        settings.output = AudioOutputKind::Sdl;
        AudioEventSystem* events = nullptr;
        ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        AudioSystem* system = nullptr;
        events->GetSystemObject(&system);
        ASSERT_EQ(system->SetSpeakerMode(mode), kAudioOk);
        const AudioResult result = events->Init(16);
        // A machine may refuse this many channels, so both outcomes pass, but a refusal must carry
        // this exact error. The events are released either way, even after a failed Init.
        if (result == kAudioOk) {
            EXPECT_EQ(system->OutputChannels(), mode == kAudioSpeaker5Point1 ? 6 : 8);
        } else {
            EXPECT_EQ(result, kAudioErrOutputCreateBuffer);  // the caller falls back to stereo
        }
        events->Release();
    }
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace Yx::test

// The sound event: one-shot ends, restarts, the spline's nearest point and
// the Game world's own clock, which no local refusal of a sound may move.
#include "effects/events/sound_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/voice_chat.h"
#include "effect_audio_fixture.h"
#include "effects/spline.h"
#include "platform/audio/audio_wav.h"
#include "platform/online/voice_codec.h"

namespace Yx::test {
namespace {

class SoundEventTest : public EffectAudioTest {
protected:
    void SetUp() override {
        EffectAudioTest::SetUp();
        AddEffects("sounds.pack", {{"Pair", "{ Timeline = [SoundEvent { SoundCue = Tone; }, "
                                             "SoundEvent { SoundCue = Music; }]; }"},
                                   {"Far", "{ Timeline = [SoundEvent { SoundCue = FarShot; }]; }"},
                                   {"Loop", "{ Timeline = [SoundEvent { SoundCue = FarLoop; }]; }"},
                                   {"Nothing", "{ Timeline = [SoundEvent { SoundCue = NoSuchCue; }]; }"}});
    }
    EffectHandle Play(const char* effect, int32_t world, const vec3& at = vec3(0, 0, 0)) {
        return effects->CreateEffect(RsRef<Effect>::Resolve(effect), at, 1.0f, quat::Identity(), world, nullptr, -1,
                                     1.0f, true);
    }
};

// A 2 s one-shot finishes while the looping music beside it plays on; Stop
// then Start plays the cue again with a new handle.
TEST_F(SoundEventTest, AOneShotFinishesWhileTheOthersGoOnAndARestartPlaysAnew) {
    sound->Start();
    const EffectHandle handle = Play("Pair", WORLD_LocalGame);
    ASSERT_NE(SoundAt(handle, 0), nullptr);
    Step(WORLD_LocalGame);
    const SoundHandle first = SoundAt(handle, 0)->Sound();
    ASSERT_NE(ResolveSound(first), nullptr);
    for (int tick = 0; tick < 75; ++tick)
        Step(WORLD_LocalGame);
    EXPECT_EQ(SoundAt(handle, 0)->State(), kFXS_Finished);
    EXPECT_EQ(SoundAt(handle, 1)->State(), kFXS_Playing);
    ASSERT_NE(handle.Get(), nullptr);

    SoundEventInstance* music = SoundAt(handle, 1);
    const SoundHandle before = music->Sound();
    music->Stop();
    EXPECT_EQ(music->Tick(kDt), kFXS_Stopped);  // kept: the effect may start it again
    sound->Run(0.1);
    EXPECT_EQ(ResolveSound(before), nullptr);
    music->Start();
    EXPECT_NE(ResolveSound(music->Sound()), nullptr);
    EXPECT_FALSE(music->Sound() == before);
    music->Kill();
    EXPECT_EQ(music->State(), kFXS_Finished);
    music->Kill();  // a second kill changes nothing
    EXPECT_EQ(music->State(), kFXS_Finished);
}

TEST_F(SoundEventTest, ACueThatDoesNotResolveIsNotLiveAndFinishesAtItsFirstTick) {
    sound->Start();
    const EffectHandle handle = Play("Nothing", WORLD_LocalGame);
    ASSERT_NE(SoundAt(handle, 0), nullptr);
    EXPECT_FALSE(SoundAt(handle, 0)->IsLive());
    EXPECT_TRUE(SoundAt(handle, 0)->Sound().IsNull());
    effects->Tick(kDt, WORLD_LocalGame);
    EXPECT_EQ(handle.Get(), nullptr);  // its only event finished, so did the effect
}

struct TwoSegments : Spline {
    const Segment* SplineSegments(uint32_t& count) const override {
        count = 2;
        return segments;
    }
    // Straight pieces along x from 0 to 10, then along z from (10, 0, 0) to (10, 0, 10).
    Segment segments[2] = {{vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 0), vec3(10, 0, 0)},
                           {vec3(10, 0, 0), vec3(10, 0, 10), vec3(0, 0, 10), vec3(0, 0, 10)}};
};

// The sound sits where the listener is nearest the spline: it follows a
// moving listener, sits at a segment's start when the listener's projection
// falls before the chord, and stays where it was once the spline goes.
TEST_F(SoundEventTest, WithASplineTheSoundFollowsTheListenersNearestPoint) {
    sound->Start();
    const EffectHandle handle = Play("Loop", WORLD_LocalGame, vec3(50, 0, 50));
    SoundEventInstance* event = SoundAt(handle, 0);
    ASSERT_NE(event, nullptr);
    TwoSegments spline;
    event->SetSpline(&spline);
    const struct {
        vec3 listener, expected;
    } cases[] = {
        {vec3(4, 0, 3), vec3(4, 0, 0)},    // along the first chord
        {vec3(7, 0, -2), vec3(7, 0, 0)},   // the listener moves on
        {vec3(-5, 0, 0), vec3(0, 0, 0)},   // before the first chord: its start
        {vec3(14, 0, 6), vec3(10, 0, 6)},  // the second segment is nearer
    };
    for (const auto& c : cases) {
        sound->SetListener(c.listener);
        ASSERT_EQ(event->Tick(kDt), kFXS_Playing);
        const SoundInstance* instance = ResolveSound(event->Sound());
        ASSERT_NE(instance, nullptr);
        EXPECT_NEAR((instance->Position() - c.expected).Length(), 0.0f, 1e-4f)
            << c.listener.x << " " << c.listener.z;
    }
    event->SetSpline(nullptr);
    sound->SetListener(vec3(0, 0, 30));
    event->Tick(kDt);
    EXPECT_NEAR((ResolveSound(event->Sound())->Position() - vec3(10, 0, 6)).Length(), 0.0f, 1e-4f);
}

// The Game world's sound event ends on simulation time: 2 s of "FarShot"
// whatever the output, the listener's cut-off or a sound stopped by the
// audio system; the effects world ends with the sound->
TEST_F(SoundEventTest, InTheGameWorldTheEventEndsOnSimulationTimeOnEveryPeer) {
    enum class Output { kOffline, kNull };
    enum class Sound { kPlays, kCutOff, kStopped };
    const struct {
        int32_t world;
        Output output;
        Sound sound;
        int expectedTick;  // the tick at which the effect is gone (Game world: the same in every row)
    } cases[] = {
        {WORLD_Game, Output::kOffline, Sound::kPlays, 0},
        {WORLD_Game, Output::kOffline, Sound::kCutOff, 0},
        {WORLD_Game, Output::kOffline, Sound::kStopped, 0},
        {WORLD_Game, Output::kNull, Sound::kPlays, 0},
        {WORLD_Game, Output::kNull, Sound::kCutOff, 0},
        {WORLD_Game, Output::kNull, Sound::kStopped, 0},
        {WORLD_LocalGame, Output::kOffline, Sound::kCutOff, 1},   // refused: ends at once
        {WORLD_LocalGame, Output::kOffline, Sound::kStopped, 13}, // ends once the manager freed its sound
    };
    int gameTick = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.world << " " << int(c.output) << " " << int(c.sound));
        ResetAudio();
        if (c.output == Output::kNull)
            sound->StartSilent();
        else
            sound->Start();
        const vec3 at = c.sound == Sound::kCutOff ? vec3(100, 0, 0) : vec3(10, 0, 0);
        const EffectHandle handle = Play("Far", c.world, at);
        ASSERT_NE(SoundAt(handle, 0), nullptr);
        if (c.output == Output::kOffline) {
            EXPECT_EQ(SoundAt(handle, 0)->Sound().IsNull(), c.sound == Sound::kCutOff);
        }
        int endTick = 0;
        for (int tick = 1; tick <= 90 && endTick == 0; ++tick) {
            if (c.sound == Sound::kStopped && tick == 11) {
                SoundHandle playing = SoundAt(handle, 0)->Sound();
                sound->Manager().StopSoundNow(playing);
            }
            Step(c.world);
            if (handle.Get() == nullptr)
                endTick = tick;
        }
        if (c.world != WORLD_Game) {
            EXPECT_EQ(endTick, c.expectedTick);
            continue;
        }
        if (gameTick < 0) {
            gameTick = endTick;
            EXPECT_GE(endTick, 60);  // 2 s of 30 ticks, give or take the sum's rounding
            EXPECT_LE(endTick, 61);
        }
        EXPECT_EQ(endTick, gameTick);
    }
}

}  // namespace
}  // namespace Yx::test

namespace Yx::test {
namespace {

// What a player would hear: a looping sound event on an effect that passes
// the listener from left to right, and a friend's voice (a tone rising to
// half scale) sent through the voice codec and OnVoicePacket, rendered on
// the offline output into testdata/audio/sound_event_and_voice.wav.
TEST_F(SoundEventTest, AMovingSoundAndAVoiceRenderToASoundFile) {
    sound->Start();
    sound->SetListener(vec3(0, 0, 0));
    const EffectHandle handle = Play("Loop", WORLD_LocalGame, vec3(-20, 0, 5));
    ASSERT_NE(SoundAt(handle, 0), nullptr);
    VoiceChat chat(1, nullptr);
    chat.AddPeer(2);
    std::vector<int16_t> ramp(kVoiceSampleRate);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(std::lround(16000.0 * double(i) / double(ramp.size()) *
                                      std::sin(2.0 * M_PI * 440.0 * double(i) / kVoiceSampleRate)));
    VoiceEncoder encoder;
    for (size_t at = 0; at < ramp.size(); at += kVoiceMaxFrameSamples) {
        uint8_t packet[kVoiceMaxFrameBytes];
        const uint32_t count = uint32_t(std::min<size_t>(kVoiceMaxFrameSamples, ramp.size() - at));
        const uint32_t bytes = encoder.EncodeFrame(ramp.data() + at, count, packet, sizeof packet);
        EXPECT_TRUE(chat.OnVoicePacket(2, packet, bytes));
    }
    std::vector<float> out;
    for (int tick = 0; tick < 90; ++tick) {
        handle.Get()->SetTransform(quat::Identity(), vec3(-20.0f + float(tick) * 40.0f / 90.0f, 0, 5));
        effects->Tick(kDt, WORLD_LocalGame);
        const std::vector<float> frame = sound->Run(kDt);
        out.insert(out.end(), frame.begin(), frame.end());
        chat.Update(kDt);
    }
    // The sound moves from the left ear to the right.
    double left = 0.0, right = 0.0, lateLeft = 0.0, lateRight = 0.0;
    const size_t third = out.size() / 3 & ~size_t(1);
    for (size_t i = 0; i < third; i += 2) {
        left += std::fabs(out[i]);
        right += std::fabs(out[i + 1]);
        lateLeft += std::fabs(out[out.size() - third + i]);
        lateRight += std::fabs(out[out.size() - third + i + 1]);
    }
    EXPECT_GT(left, right);
    EXPECT_GT(lateRight, lateLeft);
    AudioBytes wav;
    ASSERT_EQ(WriteAudioWav(out.data(), uint32_t(out.size() / 2), 2, kAudioOutputRate, AudioWavFormat::Pcm16, wav),
              kAudioOk);
    const std::filesystem::path folder = std::filesystem::path(YX_TEST_AUDIO_ROOT) / ".." / "testdata" / "audio";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "sound_event_and_voice.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    AudioWavData back;
    ASSERT_EQ(ReadAudioWav(wav.data(), wav.size(), "sound_event_and_voice.wav", back), kAudioOk);
    EXPECT_EQ(back.Frames(), uint32_t(out.size() / 2));
}

}  // namespace
}  // namespace Yx::test

// Sound instances: refusals, delays, culling and virtual instances, the
// streamed-voice limit, stopping, stale handles, bleeping and the
// occlusion pass.
#include <gtest/gtest.h>

#include "audio_manager_fixture.h"
#include "dialogue/line_codes/line_code.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

class SoundInstanceTest : public AudioManagerFixture {
protected:
    static bool HasObject(const SoundHandle& handle) {
        const SoundInstance* instance = ResolveSound(handle);
        return instance != nullptr && instance->HasObject();
    }
    // A voice bank of lines of 2.5 s; the first carries markers at 0.5 s
    // and 2.0 s around a word to bleep.
    void AddVoiceBank(uint32_t lines) {
        static const AudioVector<int16_t> speech = Wave(Tone(2.5f, 400.0f, 0.5f));
        std::vector<AudioBankWave> waves(lines);
        AudioWavebankData data;
        AudioWavbankMarkers markers;
        for (uint32_t i = 0; i < lines; ++i) {
            waves[i].samples = speech.data();
            waves[i].frames = uint32_t(speech.size());
            waves[i].rate = audiobank::WaveRecipe().rate;
            char name[24];
            std::snprintf(name, sizeof name, "SINS%03uTEXT", i);
            lineCodes.push_back(LineCode(name).id);
            data.wavNames.PushBack(LineCode::FromId(lineCodes.back()));
            data.wavLengths.PushBack(2.5f);
            markers.cueIndices.PushBack(i == 0 ? uint16_t(2) : uint16_t(0));
        }
        markers.cuePoints.PushBack(uint16_t(500 / kCuePointUnitMs));
        markers.cuePoints.PushBack(uint16_t(2000 / kCuePointUnitMs));
        String path;
        AudioManager::StreamingBankPath("Voice_enUS", path);
        ASSERT_EQ(WriteAudioBank(waves.data(), lines, AudioKeyCheck(kFixtureKey), reader.files[path.CStr()]), kAudioOk);
        ASSERT_TRUE(audio.StreamingBankExists("Voice_enUS"));  // the file the bank's lines open
        audio.LoadStreamingBanks("Voice_enUS", &data, &markers, path.CStr());
    }
    // Opens the line's recording and lets the loader finish it.
    SoundHandle PlayLine(uint32_t i) {
        audio.PrefetchVoiceCue(Cue("Line"), lineCodes[i]);
        loader.RunAll();
        audio.Update(0.0f);  // the markers become sync points
        return audio.PlaySound(Cue("Line"), false, lineCodes[i]);
    }
    std::vector<int32_t> lineCodes;
};

TEST_F(SoundInstanceTest, ACoolDownRefusesUntilItRunsOut) {
    Start();
    EXPECT_TRUE(HasObject(audio.PlaySound(Cue("Cool"))));
    Run(0.3);
    EXPECT_TRUE(audio.PlaySound(Cue("Cool")).IsNull());
    Run(0.3);
    EXPECT_TRUE(HasObject(audio.PlaySound(Cue("Cool"))));
}

TEST_F(SoundInstanceTest, BeyondTheCutOffALoopWaitsVirtualAndAShotIsRefused) {
    Start();
    EXPECT_TRUE(audio.PlaySound3D(vec3(100, 0, 0), Cue("FarShot")).IsNull());
    const SoundHandle loop = audio.PlaySound3D(vec3(100, 0, 0), Cue("FarLoop"));
    ASSERT_NE(ResolveSound(loop), nullptr);
    EXPECT_FALSE(HasObject(loop));
    Run(1.5);
    EXPECT_FALSE(HasObject(loop));  // still out of range
    audio.SetListener3D(vec3(0, 1, 0), vec3(0, 0, 1), vec3(80, 0, 0), vec3(0, 0, 0), vec3(1, 0, 0));
    Run(1.2);  // the next distance check, 896 to 1151 ms on
    EXPECT_TRUE(HasObject(loop));
    audio.SetListener3D(vec3(0, 1, 0), vec3(0, 0, 1), vec3(-100, 0, 0), vec3(0, 0, 0), vec3(1, 0, 0));
    Run(1.2);  // out of range again: culled, kept
    EXPECT_FALSE(HasObject(loop));
    EXPECT_NE(ResolveSound(loop), nullptr);
    // A position that is not finite is culled: never played.
    EXPECT_TRUE(audio.PlaySound3D(vec3(std::nanf(""), 0, 0), Cue("FarShot")).IsNull());
}

TEST_F(SoundInstanceTest, RetriggerRadiusAllowsTwoNearbyInstancesBesideANewOne) {
    Start();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(HasObject(audio.PlaySound3D(vec3(1.0f + float(i), 0, 0), Cue("Crowd")))) << i;
    EXPECT_TRUE(audio.PlaySound3D(vec3(2, 0, 0), Cue("Crowd")).IsNull());       // three within 10
    EXPECT_TRUE(HasObject(audio.PlaySound3D(vec3(40, 0, 0), Cue("Crowd"))));  // far from them
}

TEST_F(SoundInstanceTest, ADelayedCueStartsAfterItsDelayInWholeMilliseconds) {
    Start();
    const SoundHandle delayed = audio.PlaySound(Cue("Delayed"));
    ASSERT_NE(ResolveSound(delayed), nullptr);
    EXPECT_FALSE(HasObject(delayed));
    EXPECT_NE(ResolveSound(delayed)->Flags() & kSoundDelayed, 0u);
    Run(0.2);
    EXPECT_FALSE(HasObject(delayed));
    Run(0.1);
    EXPECT_TRUE(HasObject(delayed));
}

TEST_F(SoundInstanceTest, StopAllSoundsAndStaleHandles) {
    Start();
    const SoundHandle tone = audio.PlaySound(Cue("Tone"));
    const SoundHandle loop = audio.PlaySound(Cue("Music"));
    ASSERT_TRUE(HasObject(tone));
    ASSERT_TRUE(HasObject(loop));
    audio.StopAllSounds(true);
    Run(0.1);
    EXPECT_EQ(audio.ActiveInstanceCount(), 0u);
    EXPECT_EQ(ResolveSound(tone), nullptr);  // the handle outlives its instance
    EXPECT_EQ(ResolveSound(loop), nullptr);
    const SoundHandle next = audio.PlaySound(Cue("Tone"));
    ASSERT_NE(ResolveSound(next), nullptr);
    EXPECT_EQ(ResolveSound(tone), nullptr);
    EXPECT_TRUE(next.index == tone.index || next.index == loop.index);
    EXPECT_NE(next.generation, next.index == tone.index ? tone.generation : loop.generation);
    // As a 64-bit token (the impact services' form) a handle resolves alike.
    EXPECT_EQ(AudioManager::HandleToken(SoundHandle{}), 0u);
    EXPECT_EQ(ResolveSound(audio.HandleFromToken(AudioManager::HandleToken(next))), ResolveSound(next));
    EXPECT_EQ(ResolveSound(audio.HandleFromToken(AudioManager::HandleToken(tone))), nullptr);
    EXPECT_EQ(ResolveSound(audio.HandleFromToken(12345)), nullptr);
    // Operations through a stale handle do nothing.
    SoundHandle stale = tone;
    audio.StopSoundNow(stale);
    EXPECT_TRUE(stale.IsNull());
    EXPECT_TRUE(HasObject(next));
}

TEST_F(SoundInstanceTest, AtMostThreeStreamedLinesAndEachReleasesItsCacheEntry) {
    Start();
    AddVoiceBank(4);
    SoundHandle lines[3];
    for (uint32_t i = 0; i < 3; ++i) {
        lines[i] = PlayLine(i + 1);
        EXPECT_TRUE(HasObject(lines[i])) << i;
    }
    EXPECT_EQ(audio.StreamedVoiceCount(), 3);
    EXPECT_TRUE(PlayLine(0).IsNull());  // a fourth
    const auto speech = Run(1.0);
    EXPECT_GT(Goertzel(speech, 400.0, 0.2, 0.8), 0.05);  // the lines' own sub-sounds
    Run(2.0);
    EXPECT_EQ(audio.StreamedVoiceCount(), 0);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(audio._FindStreamedSample(lineCodes[i], audio.VoiceCache()), nullptr) << i;
    EXPECT_NE(audio._FindStreamedSample(lineCodes[0], audio.VoiceCache()), nullptr);  // prefetched, never played
    EXPECT_EQ(audio.ActiveInstanceCount(), 0u);
}

// A line asked for before its recording has opened (nothing fetched it
// ahead) waits, counted among the streamed voices, and starts once the
// loader has opened it, with its own sound; one stopped while it waits gives
// its voice back; one whose recording cannot open ends with one warning.
TEST_F(SoundInstanceTest, ALineWhoseRecordingStillOpensStartsOnceItIsOpen) {
    Start();
    AddVoiceBank(3);
    TraceCapture trace;
    const SoundHandle line = audio.PlaySound(Cue("Line"), false, lineCodes[0]);
    ASSERT_NE(ResolveSound(line), nullptr);
    EXPECT_FALSE(HasObject(line));
    EXPECT_TRUE(ResolveSound(line)->IsPlaying());
    EXPECT_TRUE(ResolveSound(line)->IsBusy());
    EXPECT_EQ(audio.StreamedVoiceCount(), 1);
    Run(0.2);  // still opening
    EXPECT_FALSE(HasObject(line));
    loader.RunAll();
    const auto speech = Run(1.0);
    EXPECT_TRUE(HasObject(line));
    EXPECT_EQ(audio.StreamedVoiceCount(), 1);
    EXPECT_GT(Goertzel(speech, 400.0, 0.2, 0.9), 0.05);
    Run(2.5);
    EXPECT_EQ(ResolveSound(line), nullptr);
    EXPECT_EQ(audio.StreamedVoiceCount(), 0);
    EXPECT_EQ(audio._FindStreamedSample(lineCodes[0], audio.VoiceCache()), nullptr);

    const SoundHandle stopped = audio.PlaySound(Cue("Line"), false, lineCodes[1]);
    ASSERT_NE(ResolveSound(stopped), nullptr);
    ResolveSound(stopped)->Stop();
    Run(0.1);
    EXPECT_EQ(ResolveSound(stopped), nullptr);
    EXPECT_EQ(audio.StreamedVoiceCount(), 0);
    loader.RunAll();

    String path;
    AudioManager::StreamingBankPath("Voice_enUS", path);
    reader.files.erase(path.CStr());  // the bank is gone from the disk
    const SoundHandle lost = audio.PlaySound(Cue("Line"), false, lineCodes[2]);
    ASSERT_NE(ResolveSound(lost), nullptr);
    loader.RunAll();
    Run(0.2);
    EXPECT_EQ(ResolveSound(lost), nullptr);
    EXPECT_EQ(audio.StreamedVoiceCount(), 0);
    int warnings = 0;
    for (const TraceLine& entry : trace.Lines()) {
        EXPECT_EQ(entry.text.find("no sound to play"), std::string::npos) << entry.text;
        warnings += entry.text.find("its recording does not open") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
}

// The voice is muted between its two markers while the bleep cue sounds;
// with bleeping off it is not.
TEST_F(SoundInstanceTest, BleepingMutesTheMarkedWordAndSoundsTheBleep) {
    Start([](AudioStartSettings& settings) { settings.core.bleepCue.name = Name::Intern("Bleep"); });
    AddVoiceBank(1);
    for (const bool bleeping : {true, false}) {
        SCOPED_TRACE(bleeping);
        audio.EnableBleeping(bleeping);
        const SoundHandle line = PlayLine(0);
        ASSERT_TRUE(HasObject(line));
        const auto out = Run(2.4);
        EXPECT_GT(Goertzel(out, 400.0, 0.1, 0.45), 0.05);
        if (bleeping) {
            EXPECT_LT(Goertzel(out, 400.0, 0.6, 1.9), 0.005);
            EXPECT_GT(Goertzel(out, 1000.0, 0.7, 1.0), 0.05);  // the bleep
        } else {
            EXPECT_GT(Goertzel(out, 400.0, 0.6, 1.9), 0.05);
            EXPECT_LT(Goertzel(out, 1000.0, 0.6, 1.9), 0.005);
        }
        EXPECT_GT(Goertzel(out, 400.0, 2.1, 2.4), 0.05);
        Run(0.5);
        EXPECT_EQ(audio.BleepRegionCount(), 0);
    }
}

TEST_F(SoundInstanceTest, OcclusionIsZeroWhenTheLowpassStartsWhereItEnds) {
    Start([](AudioStartSettings& settings) {
        settings.core.distantLowpass = true;
        settings.core.enableNear2DBlend = true;
    });
    struct Case {
        float start, end, maxOcclusion;
        float distance;
        float occlusion;
    };
    const Case cases[] = {
        {10, 10, 1, 5, 0}, {10, 10, 1, 30, 0},  // equal: 0 everywhere
        {10, 30, 1, 20, 0.5f}, {10, 30, 0.8f, 40, 0.8f}, {10, 30, 1, 5, 0},
        {30, 10, 1, 40, 0},  // end before start: 0
    };
    for (const Case& c : cases) {
        AudioDistanceSettings distances;
        distances.distantLowpassStart = c.start;
        distances.distantLowpassEnd = c.end;
        distances.distantLowpassMaxOcclusion = c.maxOcclusion;
        distances.near2DBlendStart = 20.0f;
        distances.near2DBlendEnd = 10.0f;
        distances.near2DBlendLevel = 0.5f;
        audio.SetDistanceSettings(distances);
        const SoundHandle sound = audio.PlaySound3D(vec3(c.distance, 0, 0), Cue("FarLoop"));
        Run(0.05);
        ASSERT_TRUE(HasObject(sound));
        AudioChannelGroup* group = nullptr;
        uint32_t channel = 0;
        ASSERT_EQ(ResolveSound(sound)->Event()->GetChannelGroup(&group), kAudioOk);
        ASSERT_EQ(group->GetChannel(0, &channel), kAudioOk);
        float occlusion = -1.0f, pan = -1.0f;
        ASSERT_EQ(audio.LowLevelSystem()->ChannelGet3DOcclusion(channel, &occlusion, &pan), kAudioOk);
        EXPECT_NEAR(occlusion, c.occlusion, 1e-5f) << c.start << " " << c.end << " " << c.distance;
        const float expectedPan = c.distance <= 10 ? 0.5f : (c.distance >= 20 ? 1.0f : 0.5f + 0.5f * (c.distance - 10) / 10);
        EXPECT_NEAR(pan, expectedPan, 1e-5f) << c.distance;
        ResolveSound(sound)->StopNow();
        Run(0.05);
    }
}

TEST(SoundPath, TheNearestPointOfHermiteSegments) {
    vec3 out(7, 7, 7);
    EXPECT_EQ(AudioManager::NearestPointOnSoundPath(vec3(0, 0, 0), Array<SoundPathSegment>(), out), -1);
    EXPECT_EQ(out.x, 7.0f);  // an empty path writes nothing
    Array<SoundPathSegment> path;
    path.PushBack(SoundPathSegment{vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 0), vec3(10, 0, 0)});
    path.PushBack(SoundPathSegment{vec3(10, 0, 0), vec3(10, 0, 10), vec3(0, 0, 10), vec3(0, 0, 10)});
    EXPECT_EQ(AudioManager::NearestPointOnSoundPath(vec3(5, 3, 0), path, out), 0);
    EXPECT_NEAR(out.x, 5.0f, 1e-4f);  // a straight tangent: the chord itself
    EXPECT_EQ(AudioManager::NearestPointOnSoundPath(vec3(12, 0, 9), path, out), 1);
    EXPECT_EQ(AudioManager::NearestPointOnSoundPath(vec3(-5, 0, 0), path, out), 0);
    EXPECT_EQ(out.x, 0.0f);  // before the start: P0
}

}  // namespace
}  // namespace Yx::test

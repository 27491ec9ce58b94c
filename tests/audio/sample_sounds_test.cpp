// The sample project the build makes (data/Audio/src through audiobank)
// played through the manager on the offline output and written as WAVE
// files: a retriggered cue, the delayed cue, and the music ducked by a cue
// that ducks "music"; then the mission's 120 BPM music set switching state
// on a beat, with a highpass envelope over it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "platform/audio/audio_test_support.h"
#include "platform/audio/audio_wav.h"
#include "resources/rs_manager.h"
#include "resources/rs_test_support.h"

namespace Yx::test {
namespace {

// The build's data root, read as files.
class RootReader final : public AudioFileReader {
public:
    bool ReadFile(const char* path, AudioBytes& out) override {
        std::ifstream file(std::string(YX_TEST_AUDIO_ROOT) + "/" + path, std::ios::binary);
        if (!file)
            return false;
        out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return true;
    }
};

AudioProgrammerReport* ReadReport(const char* project) {
    String name;
    ProgrammerReportName(project, name);
    std::ifstream file(std::string(YX_TEST_AUDIO_ROOT) + "/" + name.CStr() + ".PrRpt");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    void* holder = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    EXPECT_TRUE(AudioProgrammerReport::StaticRsDescriptor().reader(&holder, in));
    return static_cast<AudioProgrammerReport*>(holder);
}

void RegisterSampleReport(AudioManager& audio) {
    AudioProgrammerReport* report = ReadReport("Samples");
    ASSERT_NE(report, nullptr);
    audio.RegisterProjectReport(*report, audio.ProjectIndex("Samples"));
    AudioProgrammerReport::StaticRsDescriptor().manager->DestroyObject(AudioProgrammerReport::StaticRsDescriptor(),
                                                                       report);
}

// Interleaved stereo as a WAVE file in the build's test data folder.
void WriteTestWav(const std::vector<float>& out, const char* name) {
    AudioBytes wav;
    ASSERT_EQ(WriteAudioWav(out.data(), uint32_t(out.size() / 2), 2, kAudioOutputRate, AudioWavFormat::Pcm16, wav),
              kAudioOk);
    const std::filesystem::path folder = std::filesystem::path(YX_TEST_AUDIO_ROOT) / ".." / "testdata" / "audio";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    AudioWavData back;
    ASSERT_EQ(ReadAudioWav(wav.data(), wav.size(), name, back), kAudioOk);
    EXPECT_EQ(back.Frames(), uint32_t(out.size() / 2));
}

// The manager on the offline output over the sample project.
struct SampleAudio {
    void Start() {
        AudioStartSettings settings;
        settings.output = AudioOutputKind::Offline;
        settings.reader = &reader;
        settings.loader = &loader;
        ASSERT_TRUE(audio.Init(settings));
        ASSERT_TRUE(audio.LoadSoundProject("Samples"));
        RegisterSampleReport(audio);
    }
    RootReader reader;
    ManualLoader loader;
    AudioManager audio;
};

TEST(SampleSounds, TheSampleProjectPlaysAndIsWrittenAsAWaveFile) {
    SampleAudio sample;
    ASSERT_NO_FATAL_FAILURE(sample.Start());
    AudioManager& audio = sample.audio;
    const auto cue = [](const char* name) { return SoundCue{Name::Intern(name)}; };
    const SoundProperties* ducker = audio.FindCue(cue("DuckMusic"));
    ASSERT_NE(ducker, nullptr);
    ASSERT_EQ(ducker->categoriesToDuck.Count(), 1u);
    EXPECT_EQ(ducker->duckingVolumes[0], 0.2f);
    EXPECT_EQ(audio.FindCue(cue("Crowd"))->maxRetriggerInstances, 2);
    EXPECT_TRUE(audio.FindCue(cue("Sting"))->unloadOnSilence);
    // The sample mech's footstep tells the local player's own steps apart;
    // the beacon's chime is a positioned one-shot (a Game-world effect's
    // sound event lasts its duration).
    EXPECT_GE(cue("Mech_Footstep").GetParameterIndex("player"), 0);
    const SoundProperties* chime = audio.FindCue(cue("AllClear"));
    ASSERT_NE(chime, nullptr);
    EXPECT_TRUE(chime->is3D);
    EXPECT_FALSE(chime->loops);
    EXPECT_NEAR(chime->duration, 1.2f, 0.01f);

    // 4 s: the music throughout, ducked from 1 s while the ducking cue plays; the cool-down refuses a
    // second start at 0.2 s; the delayed cue starts at 0.25 s.
    constexpr uint32_t kStep = kAudioOutputRate / 100;
    std::vector<float> out(size_t(4 * kAudioOutputRate) * 2);
    ASSERT_FALSE(audio.PlaySound(cue("Loop")).IsNull());
    EXPECT_FALSE(audio.PlaySound(cue("Retrigger")).IsNull());
    const SoundHandle delayed = audio.PlaySound(cue("Delayed"));
    EXPECT_FALSE(ResolveSound(delayed)->HasObject());
    for (uint32_t at = 0, step = 0; at < 4 * kAudioOutputRate; at += kStep, ++step) {
        if (step == 20) {
            EXPECT_TRUE(audio.PlaySound(cue("Retrigger")).IsNull());
        }
        if (step == 100) {
            EXPECT_FALSE(audio.PlaySound(cue("DuckMusic")).IsNull());
        }
        ASSERT_EQ(audio.LowLevelSystem()->Render(out.data() + 2 * size_t(at), kStep), kAudioOk);
        audio.Update(0.01f);
        if (step == 30) {
            EXPECT_TRUE(ResolveSound(delayed) == nullptr || ResolveSound(delayed)->HasObject());
        }
        if (step == 180) {  // ducked while the ducking cue plays
            EXPECT_NEAR(audio.CategoryFactor("music", kAudioFactorDucking), 0.2f, 0.01f);
        }
    }
    EXPECT_EQ(audio.CategoryFactor("music", kAudioFactorDucking), 1.0f);  // its end ended the ducking
    EXPECT_GT(Rms(out, 0.1, 0.9), 0.01);

    WriteTestWav(out, "sample_sounds.wav");
}

// The mission's music set of the sample data on the sample click track (120
// BPM): "Wave" asked for at 1.3 s starts on the next beat (1.5 s) without
// restarting the track; then a highpass envelope (8 kHz, 0.5 s, 1 s, 0.5 s)
// over the music's filter thins the clicks (5 ms of 2 kHz) and lets them
// back. Written as sample_music.wav.
TEST(SampleSounds, TheMissionMusicSwitchesOnTheBeatUnderAHighpass) {
    ASSERT_TRUE(Rs_Init());
    std::ifstream source(std::string(YX_SAMPLE_DATA_DIR) + "/Audio/Music/Defend.Music", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    std::vector<RsFile*> files;
    ASSERT_NE(AddMemRsFile(files, "music.pack", {{"Audio/Music/Defend", &MusicSet::StaticRsDescriptor(), MungedText(text)}}),
              nullptr);
    {
        SampleAudio sample;
        ASSERT_NO_FATAL_FAILURE(sample.Start());
        AudioManager& audio = sample.audio;
        audio.AddCategoryFilters("music");
        audio.InitTinnitus();
        MusicPlayer player;
        MusicPlayer* previous = MusicPlayer::Install(&player);
        player.SetCurrent(MusicSetRef::Resolve("Audio/Music/Defend"), false);

        constexpr uint32_t kStep = kAudioOutputRate / 100;
        std::vector<float> out(size_t(5 * kAudioOutputRate) * 2);
        SoundHandle track;
        float switchedAt = -1.0f;
        bool sameTrack = false;
        for (uint32_t at = 0, step = 0; at < 5 * kAudioOutputRate; at += kStep, ++step) {
            ASSERT_EQ(audio.LowLevelSystem()->Render(out.data() + 2 * size_t(at), kStep), kAudioOk);
            audio.Update(0.01f);
            if (step == 10)
                track = player.MusicSound();
            if (step == 130)
                player.GotoState(Name::Intern("Wave"), false);
            if (switchedAt < 0.0f && player.IsCurrentState("Wave")) {
                switchedAt = player.GetMusicInstance()->GetPosition();
                sameTrack = player.MusicSound() == track;
            }
            if (step == 200)
                audio.TriggerHighpass(8000.0f, 0.5f, 1.0f, 0.5f);
        }
        EXPECT_GE(switchedAt, 1.5f);
        EXPECT_LT(switchedAt, 1.6f);
        EXPECT_TRUE(sameTrack);
        const double open = Rms(out, 0.1, 1.9);
        const double thinned = Rms(out, 2.6, 3.4);
        const double reopened = Rms(out, 4.2, 4.9);
        EXPECT_LT(thinned, open * 0.5);
        EXPECT_GT(reopened, open * 0.8);
        WriteTestWav(out, "sample_music.wav");
        player.SetCurrent(MusicSetRef(), false);
        MusicPlayer::Install(previous);
    }
    Rs_ClearMountedFiles();
    Rs_Shutdown();
    for (RsFile* file : files)
        delete file;
}

}  // namespace
}  // namespace Yx::test

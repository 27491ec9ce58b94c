// The sample project the build makes (data/Audio/src through audiobank)
// played through the manager on the offline output and written as a WAVE
// file: a retriggered cue, the delayed cue, and the music ducked by a cue
// that ducks "music".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "platform/audio/audio_test_support.h"
#include "platform/audio/audio_wav.h"
#include "resources/rs_manager.h"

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

TEST(SampleSounds, TheSampleProjectPlaysAndIsWrittenAsAWaveFile) {
    RootReader reader;
    ManualLoader loader;
    AudioManager audio;
    AudioStartSettings settings;
    settings.output = AudioOutputKind::Offline;
    settings.reader = &reader;
    settings.loader = &loader;
    ASSERT_TRUE(audio.Init(settings));
    ASSERT_TRUE(audio.LoadSoundProject("Samples"));
    AudioProgrammerReport* report = ReadReport("Samples");
    ASSERT_NE(report, nullptr);
    audio.RegisterProjectReport(*report, audio.ProjectIndex("Samples"));
    AudioProgrammerReport::StaticRsDescriptor().manager->DestroyObject(AudioProgrammerReport::StaticRsDescriptor(),
                                                                       report);
    const auto cue = [](const char* name) { return SoundCue{Name::Intern(name)}; };
    const SoundProperties* ducker = audio.FindCue(cue("DuckMusic"));
    ASSERT_NE(ducker, nullptr);
    ASSERT_EQ(ducker->categoriesToDuck.Count(), 1u);
    EXPECT_EQ(ducker->duckingVolumes[0], 0.2f);
    EXPECT_EQ(audio.FindCue(cue("Crowd"))->maxRetriggerInstances, 2);
    EXPECT_TRUE(audio.FindCue(cue("Sting"))->unloadOnSilence);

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

    AudioBytes wav;
    ASSERT_EQ(WriteAudioWav(out.data(), uint32_t(out.size() / 2), 2, kAudioOutputRate, AudioWavFormat::Pcm16, wav),
              kAudioOk);
    const std::filesystem::path folder = std::filesystem::path(YX_TEST_AUDIO_ROOT) / ".." / "testdata" / "audio";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "sample_sounds.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    AudioWavData back;
    ASSERT_EQ(ReadAudioWav(wav.data(), wav.size(), "sample_sounds.wav", back), kAudioOk);
    EXPECT_EQ(back.Frames(), 4u * kAudioOutputRate);
}

}  // namespace
}  // namespace Yx::test

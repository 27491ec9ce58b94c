/*
 * Loads audio projects and a streaming sound bank from the build tree and checks that their ids,
 * category paths, lengths and sound come back as expected. SampleAudio replaces the event system
 * of its OfflineAudio base with one that reads through DiskReader, so the tests use files on disk
 * and still render offline. The files must be under YX_TEST_AUDIO_ROOT before the tests run; a
 * missing one ends the test at its load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/audio/audio_test_support.h"

namespace Yx::test {
namespace {

// Reads the tool's output from the build tree as the engine's file layer
// would: '\' is a separator.
class DiskReader final : public AudioFileReader {
public:
    // The whole joined name is converted, since the bank test passes a path with both separators.
    // A name that cannot be opened returns false and leaves out as it was.
    bool ReadFile(const char* path, AudioBytes& out) override {
        std::string name = std::string(YX_TEST_AUDIO_ROOT) + "/" + path;
        std::replace(name.begin(), name.end(), '\\', '/');
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            return false;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        out.assign(text.begin(), text.end());
        return true;
    }
};

struct SampleAudio : OfflineAudio {
    SampleAudio() {
        AudioSettings settings;
        settings.output = AudioOutputKind::Offline;
        settings.reader = &disk;
        settings.loader = &loader;
        // The base has already made an event system. It is released before Create overwrites the
        // pointer, and system is fetched again because the old one belonged to the released
        // events.
        events->Release();
        EXPECT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        EXPECT_EQ(events->Init(64), kAudioOk);
        events->GetSystemObject(&system);
        events->SetMediaPath("Win/Audio/");
    }
    DiskReader disk;
};

TEST(AudioSampleData, TheToolsProjectsReadBackWithTheirIdsAndIndexPaths) {
    SampleAudio audio;
    AudioEventProject* samples = nullptr;
    AudioEventProject* voice = nullptr;
    ASSERT_EQ(audio.events->Load("Samples/Samples.fev", nullptr, &samples), kAudioOk);
    ASSERT_EQ(audio.events->Load("Voice/Voice.fev", nullptr, &voice), kAudioOk);
    for (const char* path : {"Master", "music", "FX", "FX/Boss", "FX/Enemy", "FX/Environment", "FX/Player", "FX/Clean",
                             "FX/FX_Cutscenes", "Voice", "Voice_3D"}) {
        AudioEventCategory* category = nullptr;
        EXPECT_EQ(audio.events->GetCategory(path, &category), kAudioOk) << path;
    }
    // Groups in the order they first appear: Tests (0), Music (1).
    AudioEventGroup* tests = nullptr;
    AudioEventGroup* music = nullptr;
    ASSERT_EQ(samples->GetGroupByIndex(0, true, &tests), kAudioOk);
    ASSERT_EQ(samples->GetGroupByIndex(1, true, &music), kAudioOk);
    int count = 0;
    tests->GetNumEvents(&count);
    EXPECT_EQ(count, 7);  // Tone1k, WhiteNoise, Sustained, Retrigger, Delayed, DuckMusic, Bleep
    AudioEvent* event = nullptr;
    ASSERT_EQ(music->GetEventByIndex(0, AudioEventMode::InfoOnly, &event), kAudioOk);
    AudioEventInfo info;
    event->GetInfo(&info);
    // The id counts through the project while the index counts within the group, so index 0 here
    // is id 2.
    EXPECT_EQ(info.projectId, 2u);  // Loop, the third event written
    EXPECT_EQ(info.lengthMs, -1);

    // Tone1k is event 0 and sounds at 1 kHz.
    ASSERT_EQ(audio.events->GetEventBySystemId(0, AudioEventMode::Default, &event), kAudioOk);
    ASSERT_EQ(event->Start(), kAudioOk);
    auto out = audio.Render(0.5);
    EXPECT_NEAR(Goertzel(out, 1000.0, 0.1, 0.5), 0.5, 0.01);
    EXPECT_LT(Goertzel(out, 1500.0, 0.1, 0.5), 0.01);

    AudioProjectInfo voiceInfo;
    voice->GetInfo(&voiceInfo);
    EXPECT_EQ(voiceInfo.index, 1);
    // A system id holds the project's index in the upper 16 bits and the event's project id in the
    // lower ones: 1 << 16 | 2 is event 2 of the second project loaded.
    ASSERT_EQ(audio.events->GetEventBySystemId(1u << 16 | 2u, AudioEventMode::InfoOnly, &event), kAudioOk);
    AudioEventCategory* category = nullptr;
    event->GetCategory(&category);
    AudioEventCategory* voice3d = nullptr;
    audio.events->GetCategory("Voice_3D", &voice3d);
    EXPECT_EQ(category, voice3d);
}

TEST(AudioSampleData, TheVoiceBankOpensByABackslashPathWithItsMarkers) {
    SampleAudio audio;
    AudioSound* bank = nullptr;
    AudioOpenInfo info;
    info.inclusionIndex = 1;
    ASSERT_EQ(audio.system->CreateSound("Win/Audio/SoundBanks/Voice_enUS\\enUS_Streaming.fsb", 0, &info, &bank),
              kAudioOk);
    AudioSound* line = nullptr;
    ASSERT_EQ(bank->GetSubSound(0, &line), kAudioOk);
    uint32_t ms = 0;
    line->GetLength(&ms);
    EXPECT_EQ(ms, 2500u);
    AudioBytes table;
    ASSERT_TRUE(audio.disk.ReadFile("Win/Audio/SoundBanks/Voice_enUS/enUS_Streaming.lines", table));
    // The closing newline is part of the match, so 2000 must end the row and cannot be the start
    // of a longer number.
    EXPECT_NE(std::string(table.begin(), table.end()).find("1 warning 2500 500 2000\n"), std::string::npos);
    bank->Release();
}

}  // namespace
}  // namespace Yx::test

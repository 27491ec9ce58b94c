#include "audio/voice_lru_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "platform/audio/audio_file_format.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_test_support.h"

namespace Yx {
namespace {

constexpr const char* kKey = "voice key";
constexpr const char* kBank = "Win/Audio/SoundBanks/Voice/enUS_Streaming.fsb";
constexpr uint32_t kMiB = 1u << 20;

uint32_t ManualMs(void* user) { return *static_cast<uint32_t*>(user); }

// A manager on the null output over one bank of short waves whose slots
// claim the lengths given; lines are named VLRU<n>TEXT.
class VoiceLRUCacheTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWaves = 6;

    void Start(int32_t maxMB, int32_t bufferMB, const std::vector<float>& lengths,
               const AudioWavbankMarkers* markers = nullptr) {
        // 2.7 s each, long enough for the markers of the sync-point test.
        static const std::vector<int16_t> silence(30000);
        AudioBankWave waves[kWaves];
        for (AudioBankWave& wave : waves) {
            wave.samples = silence.data();
            wave.frames = uint32_t(silence.size());
            wave.rate = 11025;
        }
        ASSERT_EQ(WriteAudioBank(waves, kWaves, AudioKeyCheck(kKey), reader.files[kBank]), kAudioOk);
        AudioStartSettings settings;
        settings.output = AudioOutputKind::Null;
        settings.reader = &reader;
        settings.loader = &loader;
        settings.clock.milliseconds = &ManualMs;
        settings.clock.user = &now;
        settings.voiceBankKey = kKey;
        settings.core.voiceLRUMaxMB = maxMB;
        settings.core.voiceLRUBufferMB = bufferMB;
        ASSERT_TRUE(audio.Init(settings));

        AudioWavebankData data;
        for (uint32_t i = 0; i < lengths.size(); ++i) {
            data.wavNames.PushBack(Line(i));
            data.wavLengths.PushBack(lengths[i]);
        }
        AudioWavbankMarkers none;
        none.cueIndices.Resize(uint32_t(lengths.size()));
        audio.VoiceBanks().bankPaths.PushBack(String(kBank));
        AddVoiceBank(audio.VoiceBanks(), data, markers != nullptr ? markers : &none, 0, "Voice");
    }
    static LineCode Line(uint32_t i) {
        char name[24];
        std::snprintf(name, sizeof name, "VLRU%03uTEXT", i);
        return LineCode(name);
    }
    AudioSound* Open(uint32_t line, const SoundProperties& properties = SoundProperties()) {
        return audio.OpenStreamedSample(audio.VoiceCache(), Line(line).id, now, properties);
    }

    test::MemoryReader reader;
    test::ManualLoader loader;
    uint32_t now = 5000;
    AudioManager audio;
};

TEST_F(VoiceLRUCacheTest, NoBudgetOpensNothing) {
    Start(0, 0, {2.5f});
    EXPECT_EQ(Open(0), nullptr);
    EXPECT_EQ(audio.VoiceCache().Count(), 0u);
}

TEST_F(VoiceLRUCacheTest, ACachedLineAnswersTheSameSampleWithANewStamp) {
    Start(4, 1, {2.5f, 0.0f});
    EXPECT_EQ(audio._EstimateStreamedBytes(Line(0).id), 38400u);
    EXPECT_EQ(audio._EstimateStreamedBytes(-1), 0u);
    EXPECT_EQ(Open(1), nullptr);  // a line of no length is not opened
    EXPECT_EQ(audio.OpenStreamedSample(audio.VoiceCache(), LineCode("VLRUNONETEXT").id, now, {}), nullptr);

    AudioSound* sample = Open(0);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(audio.VoiceCache().BytesInUse(), 38400u);
    now += 700;
    EXPECT_EQ(Open(0), sample);
    EXPECT_EQ(audio.VoiceCache().BytesInUse(), 38400u);
    const StreamedSampleEntry* entry = audio._FindStreamedSample(Line(0).id, audio.VoiceCache());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->stamp, 5700u);
    EXPECT_EQ(audio._FindStreamedSample(-1, audio.VoiceCache()), nullptr);
}

// Lines of 100 s count 1536000 bytes: two fit under the 3 MiB mark, a
// third crosses it and evicts one line whose length + 1 s has passed.
TEST_F(VoiceLRUCacheTest, CrossingTheMarkEvictsOneExpiredLineOnly) {
    Start(4, 1, {100.0f, 100.0f, 100.0f, 100.0f});
    EXPECT_EQ(audio.VoiceCache().EvictionMark(), 3 * kMiB);
    ASSERT_NE(Open(0), nullptr);
    now += 1000;
    ASSERT_NE(Open(1), nullptr);

    now += 50000;  // both may still play: the third open exceeds the budget
    EXPECT_EQ(Open(2), nullptr);
    EXPECT_EQ(audio.VoiceCache().Count(), 2u);

    now += 51000;  // line 0 (stamp 5000) has ended, line 1 (6000) may still play
    ASSERT_NE(Open(2), nullptr);
    EXPECT_EQ(audio._FindStreamedSample(Line(0).id, audio.VoiceCache()), nullptr);
    EXPECT_NE(audio._FindStreamedSample(Line(1).id, audio.VoiceCache()), nullptr);
    EXPECT_EQ(audio.VoiceCache().BytesInUse(), 2u * 1536000u);
}

// A line larger than the mark still evicts what has ended (the difference
// mark - bytes would wrap in 32 bits and evict nothing).
TEST_F(VoiceLRUCacheTest, ALineLargerThanTheMarkStillEvicts) {
    Start(4, 3, {10.0f, 100.0f});
    ASSERT_NE(Open(0), nullptr);
    now += 20000;
    ASSERT_NE(Open(1), nullptr);
    EXPECT_EQ(audio._FindStreamedSample(Line(0).id, audio.VoiceCache()), nullptr);
    EXPECT_EQ(audio.VoiceCache().BytesInUse(), 1536000u);
}

TEST_F(VoiceLRUCacheTest, MarkersBecomeSyncPointsOnceTheOpenCompletes) {
    AudioWavbankMarkers markers;
    markers.cuePoints = {250, 1000, 10, 20, 30};
    markers.cueIndices = {0x0002, 0x0023, 0};  // two from 0; three from 2
    Start(4, 1, {2.5f, 2.5f, 2.5f}, &markers);
    SoundProperties positional;
    positional.is3D = true;
    AudioSound* paired = Open(0, positional);
    AudioSound* odd = Open(1);
    ASSERT_NE(paired, nullptr);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(audio.VoiceCache().PendingCount(), 1u);  // three markers make none

    audio.AddPendingSyncPoints(audio.VoiceCache());  // still opening: kept
    EXPECT_EQ(audio.VoiceCache().PendingCount(), 1u);
    loader.RunAll();
    audio.AddPendingSyncPoints(audio.VoiceCache());
    EXPECT_EQ(audio.VoiceCache().PendingCount(), 0u);
    AudioSound* sub = nullptr;
    ASSERT_EQ(paired->GetSubSound(0, &sub), kAudioOk);
    EXPECT_EQ(sub->SyncPointCount(), 2);  // at 500 ms and 2000 ms

    audio.ReleaseStreamedSamples(audio.VoiceCache());
    EXPECT_EQ(audio.VoiceCache().Count(), 0u);
    EXPECT_EQ(audio.VoiceCache().BytesInUse(), 0u);
}

}  // namespace
}  // namespace Yx

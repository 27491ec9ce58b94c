/*
 * Drives the audio system from opening a bank to tearing down with work still pending, and checks
 * result codes, callbacks and clocks on the way. Most of the tests use an output without a device:
 * the offline one moves on when the test renders, the null one when Update is given a time step.
 * The SDL tests pick a driver through the environment before the system is created, and poll with
 * a time limit because other threads do the work. Sounds come from synthesised banks held in
 * memory, and channel callbacks are collected in a list whose order and length are compared.
 */
#include "platform/audio/audio_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio/audio_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Builds a bank of two mono waves that are easy to tell apart: index 0 lasts 1 s and is declared
// at 48000 Hz, index 1 lasts 2.5 s at 24000 Hz. The check value of "bank key" goes into the bank,
// so an open with another key is refused.
AudioBytes VoiceBank() {
    auto a = Wave(Tone(1.0f, 200.0f));
    auto lineRecipe = Tone(2.5f, 300.0f);
    lineRecipe.rate = 24000;
    auto b = Wave(lineRecipe);
    // The entries point into a and b without owning the samples, so both vectors have to stay
    // alive until the bank is written.
    AudioBankWave waves[2] = {{a.data(), uint32_t(a.size()), 48000, 1}, {b.data(), uint32_t(b.size()), 24000, 1}};
    AudioBytes bytes;
    EXPECT_EQ(WriteAudioBank(waves, 2, AudioKeyCheck("bank key"), bytes), kAudioOk);
    return bytes;
}

// Records callbacks in the order they arrive. The object is handed over as the user pointer and
// must outlive the channels that report to it. The list has no lock, so it relies on callbacks
// arriving on the thread that reads it.
struct ChannelEvents {
    std::vector<std::pair<AudioChannelCallbackType, uint32_t>> calls;
    static AudioResult Callback(uint32_t, AudioChannelCallbackType type, uint32_t index, void* user) {
        static_cast<ChannelEvents*>(user)->calls.push_back({type, index});
        return kAudioOk;
    }
};

TEST(AudioSystem, NonBlockingSubSoundIsUnusableUntilTheLoaderRuns) {
    OfflineAudio audio;
    audio.reader.files["Win/Audio/SoundBanks/Voice_enUS/enUS_Streaming.fsb"] = VoiceBank();
    AudioOpenInfo info;
    // Picks the second wave of the bank. It then appears as sub-sound 0 of the opened sound, which
    // is why index 1 is refused further down.
    info.inclusionIndex = 1;
    info.key = "bank key";
    AudioSound* sound = nullptr;
    ASSERT_EQ(audio.system->CreateSound("Win/Audio/SoundBanks/Voice_enUS/enUS_Streaming.fsb", kAudioOpenNonBlocking,
                                        &info, &sound),
              kAudioOk);
    AudioSound* sub = nullptr;
    AudioOpenState state;
    sound->GetOpenState(&state);
    EXPECT_EQ(state, AudioOpenState::Loading);
    // Until the loader has run, the request fails with its own code and leaves the pointer null,
    // so a caller can simply ask again later.
    EXPECT_EQ(sound->GetSubSound(0, &sub), kAudioErrNotReady);
    EXPECT_EQ(sub, nullptr);
    audio.loader.RunAll();
    sound->GetOpenState(&state);
    EXPECT_EQ(state, AudioOpenState::Ready);
    ASSERT_EQ(sound->GetSubSound(0, &sub), kAudioOk);
    EXPECT_EQ(sound->GetSubSound(1, &sub), kAudioErrIndex);
    // Fetched again after the failed call, so the checks below do not depend on what that call
    // left in the pointer.
    ASSERT_EQ(sound->GetSubSound(0, &sub), kAudioOk);
    uint32_t ms = 0;
    ASSERT_EQ(sub->GetLength(&ms), kAudioOk);
    // 2.5 s at 24000 Hz is 60000 frames, or 2500 ms. The 1 s wave would give 1000, so this also
    // proves that the inclusion index was followed.
    EXPECT_EQ(ms, 2500u);

    // Markers become sync points of the sub-sound; a plain channel hears them.
    ASSERT_EQ(sub->AddSyncPoint(500, AudioTimeUnit::Ms, nullptr), kAudioOk);
    ASSERT_EQ(sub->AddSyncPoint(2000, AudioTimeUnit::Ms, nullptr), kAudioOk);
    ChannelEvents heard;
    uint32_t channel = 0;
    ASSERT_EQ(audio.system->PlaySound(sub, false, &channel), kAudioOk);
    ASSERT_EQ(audio.system->ChannelSetCallback(channel, &ChannelEvents::Callback, &heard), kAudioOk);
    // The first second passes the marker at 500 ms but not the one at 2000 ms, so exactly one call
    // is due.
    audio.Render(1.0);
    ASSERT_EQ(heard.calls.size(), 1u);
    // Brings the total to 3 s, past the second marker and past the end at 2.5 s. The end must be
    // reported last.
    audio.Render(2.0);
    using T = AudioChannelCallbackType;
    EXPECT_EQ(heard.calls, (std::vector<std::pair<T, uint32_t>>{{T::SyncPoint, 0}, {T::SyncPoint, 1}, {T::End, 0}}));
    bool playing = true;
    // Once the sound has ended its channel id no longer resolves. The call fails but still writes
    // false, so a caller that looks at the flag alone gets a usable answer.
    EXPECT_EQ(audio.system->ChannelIsPlaying(channel, &playing), kAudioErrInvalidHandle);  // stale id
    EXPECT_FALSE(playing);
    EXPECT_EQ(audio.system->ChannelSetVolume(channel, 1.0f), kAudioErrInvalidHandle);
    sound->Release();
}

// Runs the same four opens twice. Without the injected failure each cause has its own code; with
// it, even the good open reports a missing file, because the failure comes before the key and the
// index are looked at.
TEST(AudioSystem, OpensThatFailAreReported) {
    TraceCapture quiet;
    AudioSettings settings;
    settings.output = AudioOutputKind::Offline;
    MemoryReader reader;
    reader.files["bank.fsb"] = VoiceBank();
    settings.reader = &reader;
    for (bool inject : {false, true}) {
        settings.failures.openFails = inject;
        AudioEventSystem* events = nullptr;
        ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        ASSERT_EQ(events->Init(16), kAudioOk);
        AudioSystem* system = nullptr;
        events->GetSystemObject(&system);
        AudioSound* sound = nullptr;
        AudioOpenInfo info;
        info.key = "bank key";
        EXPECT_EQ(system->CreateSound("missing.fsb", 0, &info, &sound), kAudioErrFileNotFound);
        EXPECT_EQ(system->CreateSound("bank.fsb", 0, &info, &sound), inject ? kAudioErrFileNotFound : kAudioOk);
        info.key = "wrong";
        EXPECT_EQ(system->CreateSound("bank.fsb", 0, &info, &sound), inject ? kAudioErrFileNotFound : kAudioErrKey);
        info.key = "bank key";
        // The bank holds waves 0 and 1, so 2 is the first index out of range. The right key is put
        // back first, as a wrong one would be reported instead.
        info.inclusionIndex = 2;
        EXPECT_EQ(system->CreateSound("bank.fsb", 0, &info, &sound), inject ? kAudioErrFileNotFound : kAudioErrIndex);
        events->Release();
    }
}

// Having no driver is not an error in itself: the count succeeds with 0, and only asking for
// driver 0 fails.
TEST(AudioSystem, StartUpFailuresGiveTheirCodes) {
    AudioSettings settings;
    settings.failures.noDriver = true;
    settings.failures.bufferFailsWhenWide = true;
    AudioEventSystem* events = nullptr;
    ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
    AudioSystem* system = nullptr;
    events->GetSystemObject(&system);
    int drivers = -1;
    ASSERT_EQ(system->GetNumDrivers(&drivers), kAudioOk);
    EXPECT_EQ(drivers, 0);
    char name[8];
    EXPECT_EQ(system->GetDriverInfo(0, name, 8), kAudioErrIndex);
    ASSERT_EQ(system->SetSpeakerMode(kAudioSpeaker5Point1), kAudioOk);
    // The injected buffer failure applies to the 5.1 layout and not to stereo. A failed Init
    // leaves the system uninitialised but reusable, so the same object starts once the speaker
    // mode is narrowed.
    EXPECT_EQ(events->Init(256), kAudioErrOutputCreateBuffer);
    EXPECT_FALSE(system->IsInitialised());
    ASSERT_EQ(system->SetSpeakerMode(kAudioSpeakerStereo), kAudioOk);
    EXPECT_EQ(events->Init(256), kAudioOk);
    events->Release();
}

// With the null output, time moves by the step given to Update and not by the wall clock, so the
// expected positions are exact enough to check without waiting.
TEST(AudioSystem, NullOutputAdvancesByTheUpdateTime) {
    AudioSettings settings;  // the null output
    AudioEventSystem* events = nullptr;
    ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
    ASSERT_EQ(events->Init(8), kAudioOk);
    AudioSystem* system = nullptr;
    events->GetSystemObject(&system);
    auto tone = Wave(Tone(0.25f));
    AudioSound* sound = nullptr;
    ASSERT_EQ(system->CreateSoundFromPcm(tone.data(), uint32_t(tone.size()), 1, 48000, 0, &sound), kAudioOk);
    uint32_t channel = 0;
    ASSERT_EQ(system->PlaySound(sound, false, &channel), kAudioOk);
    ChannelEvents heard;
    system->ChannelSetCallback(channel, &ChannelEvents::Callback, &heard);
    events->Update(0.1f);
    uint32_t ms = 0;
    ASSERT_EQ(system->ChannelGetPosition(channel, &ms), kAudioOk);
    EXPECT_NEAR(double(ms), 100.0, 1.0);
    EXPECT_EQ(system->GetTickMs(), 100u);
    // The steps add up to 0.3 s, past the 0.25 s tone. The channel therefore ends and makes its
    // one callback, while the tick goes on to 300 ms.
    events->Update(0.2f);
    EXPECT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(system->GetTickMs(), 300u);
    // Samples are 16 bits wide, so the PCM alone takes twice the sample count in bytes; the
    // system's figure has to be larger than that.
    EXPECT_GT(system->GetCurrentBytes(), int64_t(tone.size() * 2));
    AudioSound* byId = nullptr;
    ASSERT_EQ(system->GetSound(sound->Id(), &byId), kAudioOk);
    EXPECT_EQ(byId, sound);
    // Saved before the release, since the sound must not be asked for anything afterwards. The old
    // id, like id 0, must then find nothing.
    const uint32_t id = sound->Id();
    sound->Release();
    EXPECT_EQ(system->GetSound(id, &byId), kAudioErrInvalidHandle);
    EXPECT_EQ(system->GetSound(0, &byId), kAudioErrInvalidHandle);
    events->Release();
}

// SDL's audio subsystem with the driver named for the test.
struct SdlDriver {
    // The variable belongs to the whole process, so the guard has to be built before the system
    // first touches SDL. The final 1 replaces a value that is already set.
    explicit SdlDriver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
    ~SdlDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

TEST(AudioSystemSdl, WithoutADriverTheOpenFailsCleanly) {
    TraceCapture quiet;
    SdlDriver driver("no-such-driver");
    AudioSettings settings;
    settings.output = AudioOutputKind::Sdl;
    AudioEventSystem* events = nullptr;
    ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
    AudioSystem* system = nullptr;
    events->GetSystemObject(&system);
    int drivers = -1;
    system->GetNumDrivers(&drivers);
    EXPECT_EQ(drivers, 0);
    // The failed start does not use up the event system: switching its output to null lets a
    // second Init on the same object succeed.
    EXPECT_EQ(events->Init(64), kAudioErrOutputInit);
    // The start-up then goes on without sound.
    EXPECT_EQ(system->SetOutput(AudioOutputKind::Null), kAudioOk);
    EXPECT_EQ(events->Init(64), kAudioOk);
    events->Release();
}

// Waits for the device's own thread; bounded so a broken device fails the test.
template <class Done>
bool UpdateUntil(AudioEventSystem* events, Done done) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline and before Update, so one that already holds
    // returns at once without an update.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        events->Update();
        std::this_thread::yield();
    }
    return true;
}

TEST(AudioSystemConcurrency, DeviceStreamAndLoaderThreadsMeetTheMainThread) {
    // SDL's dummy driver takes the sound without needing hardware, yet still runs the device path.
    SdlDriver driver("dummy");
    MemoryReader reader;
    reader.files["bank.fsb"] = VoiceBank();
    AudioSettings settings;
    settings.output = AudioOutputKind::Sdl;
    settings.reader = &reader;  // no loader: the layer's own thread
    AudioEventSystem* events = nullptr;
    ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
    AudioSystem* system = nullptr;
    events->GetSystemObject(&system);
    int drivers = 0;
    system->GetNumDrivers(&drivers);
    EXPECT_EQ(drivers, 1);
    char name[64];
    EXPECT_EQ(system->GetDriverInfo(0, name, 64), kAudioOk);
    ASSERT_EQ(events->Init(32), kAudioOk);

    AudioSound* bank = nullptr;
    AudioOpenInfo info;
    info.key = "bank key";
    ASSERT_EQ(system->CreateSound("bank.fsb", kAudioOpenNonBlocking, &info, &bank), kAudioOk);
    AudioSound* sub = nullptr;
    // The loader works on its own thread here, so the sub-sound is asked for repeatedly until the
    // open has finished.
    ASSERT_TRUE(UpdateUntil(events, [&] { return bank->GetSubSound(0, &sub) == kAudioOk; }));

    struct Feed {
        // Atomic because the read callback counts on another thread while the main thread polls
        // the value.
        std::atomic<int> reads{0};
        static AudioResult Read(AudioSound* sound, void* data, uint32_t bytes) {
            static_cast<Feed*>(sound->GetUserData())->reads.fetch_add(1);
            std::memset(data, 0, bytes);
            return kAudioOk;
        }
    } feed;
    AudioStreamInfo streamInfo;
    streamInfo.read = &Feed::Read;
    streamInfo.user = &feed;
    AudioSound* stream = nullptr;
    ASSERT_EQ(system->CreateStream(streamInfo, &stream), kAudioOk);
    uint32_t streamChannel = 0;
    ASSERT_EQ(system->PlaySound(stream, false, &streamChannel), kAudioOk);

    std::vector<uint32_t> channels(8);
    ChannelEvents heard;
    for (uint32_t& channel : channels) {
        ASSERT_EQ(system->PlaySound(sub, false, &channel), kAudioOk);
        system->ChannelSetCallback(channel, &ChannelEvents::Callback, &heard);
        system->ChannelSetVolume(channel, 0.1f);
    }
    // Stops channels 0, 2, 4 and 6; the loop after it moves 1, 3, 5 and 7 close to their end.
    // Either way a channel owes one callback, four and four making the eight waited for.
    for (size_t i = 0; i < channels.size(); i += 2) {
        system->ChannelStop(channels[i]);
    }
    for (size_t i = 1; i < channels.size(); i += 2) {
        system->ChannelSetPosition(channels[i], 900);  // ends soon
    }
    // The comparison is for equality, so a channel that reported twice could push the count past
    // eight and let the wait run out.
    EXPECT_TRUE(UpdateUntil(events, [&] { return heard.calls.size() == channels.size(); }));
    EXPECT_TRUE(UpdateUntil(events, [&] { return feed.reads.load() > 0; }));
    stream->Release();
    bank->Release();
    events->Release();  // joins the stream thread and the loader, closes the device
}

}  // namespace
}  // namespace Yx::test

namespace Yx::test {
namespace {

TEST(AudioSystem, ReleasingBeforeTheLoaderRanLeavesItsJobsHarmless) {
    ManualLoader loader;  // outlives the system, as an injected loader may
    MemoryReader reader;
    reader.files["bank.fsb"] = VoiceBank();
    {
        AudioSettings settings;
        settings.output = AudioOutputKind::Offline;
        settings.reader = &reader;
        settings.loader = &loader;
        AudioEventSystem* events = nullptr;
        ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        ASSERT_EQ(events->Init(8), kAudioOk);
        AudioSystem* system = nullptr;
        events->GetSystemObject(&system);
        AudioSound* released = nullptr;
        AudioSound* kept = nullptr;
        ASSERT_EQ(system->CreateSound("bank.fsb", kAudioOpenNonBlocking, nullptr, &released), kAudioOk);
        ASSERT_EQ(system->CreateSound("bank.fsb", kAudioOpenNonBlocking, nullptr, &kept), kAudioOk);
        // Gives up one sound while its job is still queued; the other is left for the system's own
        // release, so both ways of losing the object are covered.
        released->Release();

        audiobank::ProjectBuilder builder;
        builder.AddEvent(OneWaveEvent("A", "FX", AddWave(builder, Tone(0.1f))));
        // No media path is set in this test, so the project is stored under the bare name that
        // Load is given.
        builder.Write(reader.files["P.fev"]);
        AudioEventProject* project = nullptr;
        ASSERT_EQ(events->Load("P.fev", nullptr, &project), kAudioOk);
        AudioEventGroup* group = nullptr;
        ASSERT_EQ(project->GetGroupByIndex(0, false, &group), kAudioOk);
        ASSERT_EQ(group->LoadEventData(AudioEventMode::NonBlocking), kAudioOk);
        events->Release();
    }
    // Two bank opens and one group load. Releasing the objects does not withdraw their jobs from
    // the queue.
    EXPECT_EQ(loader.jobs.size(), 3u);
    loader.RunAll();  // each job finds its object let go and frees it
}

}  // namespace
}  // namespace Yx::test

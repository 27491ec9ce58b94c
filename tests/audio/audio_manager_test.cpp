/*
 * Exercises the manager's life from Init to Shutdown without a sound device, along with the pure
 * functions that pick a driver's format and compute the budgets. Tests that need a manager build
 * their own, so no state passes between them, and they move time by the step they hand to Update.
 * Most start from the Offline settings and change single fields to force a failure or a limit. The
 * concurrency test alone calls Update from a second thread, and the sound group test runs without
 * Init, since the user counts and unload delays work before the system is up.
 */
#include "audio/audio_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "core/thread.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_system.h"

namespace Yx {
namespace {

// Returns a fresh copy, so a test can change its fields without touching another test.
AudioStartSettings Offline() {
    AudioStartSettings settings;
    settings.output = AudioOutputKind::Offline;
    return settings;
}

// Init returns true in every case, even when the device fails, so callers learn of a fallback only
// from IsSilent and the speaker mode.
TEST(AudioManager, StartsOnTheNullOutputWhenDisabledOrWhenTheDeviceFails) {
    struct Case {
        const char* what;
        bool enabled;
        AudioFailures failures;
        bool silent;
        AudioSpeakerMode mode;
    };
    AudioFailures noDriver;
    noDriver.noDriver = true;
    AudioFailures wide;  // surround fails with 58, stereo works
    wide.bufferFailsWhenWide = true;
    wide.driverMode = kAudioSpeaker5Point1;
    AudioFailures always;  // 58 in stereo too: the null output
    always.bufferFailsOnDevice = true;
    always.driverMode = kAudioSpeaker5Point1;
    AudioFailures surround;
    surround.driverMode = kAudioSpeaker5Point1;
    // The rows "58 retried in stereo" and "58 twice" begin alike in 5.1. If the stereo retry
    // works, the mode stays stereo and there is sound; if it fails as well, the null output takes
    // over and reports 5.1 again.
    const Case cases[] = {
        {"sound disabled", false, {}, true, kAudioSpeakerStereo},
        {"no driver", true, noDriver, true, kAudioSpeakerStereo},
        {"58 retried in stereo", true, wide, false, kAudioSpeakerStereo},
        {"58 twice", true, always, true, kAudioSpeaker5Point1},
        {"surround kept", true, surround, false, kAudioSpeaker5Point1},
        {"offline", true, {}, false, kAudioSpeakerStereo},
    };
    for (const Case& c : cases) {
        AudioManager audio;
        AudioStartSettings settings = Offline();
        settings.core.soundEnabled = c.enabled;
        settings.failures = c.failures;
        EXPECT_TRUE(audio.Init(settings)) << c.what;
        EXPECT_TRUE(audio.IsRunning()) << c.what;
        EXPECT_EQ(audio.IsSilent(), c.silent) << c.what;
        ASSERT_NE(audio.LowLevelSystem(), nullptr) << c.what;
        EXPECT_EQ(audio.LowLevelSystem()->GetSpeakerMode(), c.mode) << c.what;
        // The pool is 32 MB, or 33554432 bytes, on the silent outputs too. The shift is done in 64
        // bits to match PoolBytes.
        EXPECT_EQ(audio.PoolBytes(), uint64_t(32) << 20) << c.what;
    }
}

TEST(AudioManager, SigmaTelDriversGetFloatAt48000) {
    AudioSoftwareFormat current;
    // All three values differ from those expected for the matching driver, so a field left
    // untouched would show.
    current.rate = 44100;
    current.format = 2;
    current.resampler = 3;
    const AudioSoftwareFormat sigma = SoftwareFormatForDriver("SigmaTel High Definition Audio", current);
    EXPECT_EQ(sigma.rate, 48000);
    EXPECT_EQ(sigma.format, 5);
    EXPECT_EQ(sigma.resampler, 1);
    const AudioSoftwareFormat other = SoftwareFormatForDriver("sigmatel", current);  // the match keeps case
    EXPECT_EQ(other.rate, 44100);
    EXPECT_EQ(other.format, 2);

    AudioManager audio;
    AudioStartSettings settings = Offline();
    // The same rule seen through Init: the shorter name matches too, so the whole driver name is
    // not compared. The channel limit comes from the settings and survives the format change.
    settings.failures.driverName = "SigmaTel";
    settings.core.maxInputChannels = 4;
    ASSERT_TRUE(audio.Init(settings));
    AudioSoftwareFormat set;
    ASSERT_EQ(audio.LowLevelSystem()->GetSoftwareFormat(&set), kAudioOk);
    EXPECT_EQ(set.rate, 48000);
    EXPECT_EQ(set.maxInputChannels, 4);
}

TEST(AudioManager, FixedRatePartRunsAtMostThirtyTimesASecond) {
    AudioManager audio;
    ASSERT_TRUE(audio.Init(Offline()));
    audio.Update(1.0f / 60.0f);  // the first frame runs at once
    const uint64_t first = audio.FixedRateStats().passes;
    EXPECT_EQ(first, 1u);
    for (int frame = 1; frame <= 6; ++frame) {
        audio.Update(1.0f / 60.0f);
        const AudioFixedRateStats stats = audio.FixedRateStats();
        // Integer division gives the expected count: frame 3 adds 1 pass and frame 4 adds 2,
        // because two steps of 1/60 s make up one of 1/30 s.
        EXPECT_EQ(stats.passes, first + uint64_t(frame / 2)) << frame;
        if (frame % 2 == 0) {
            EXPECT_FLOAT_EQ(stats.lastStep, 1.0f / 30.0f) << frame;
        }
    }
    const uint64_t before = audio.FixedRateStats().passes;
    // Three periods' worth of time gives one pass with the whole 0.1 s as its step, not three
    // passes to catch up. Frame 6 ended on a pass, so no earlier time is mixed in.
    audio.Update(0.1f);
    EXPECT_EQ(audio.FixedRateStats().passes, before + 1);
    EXPECT_NEAR(audio.FixedRateStats().lastStep, 0.1f, 1e-6f);
    // A NaN added to a running sum never leaves it, so such a step must not reach the accumulated
    // time.
    audio.Update(std::nanf(""));  // counts as no time
    EXPECT_EQ(audio.FixedRateStats().passes, before + 1);
}

TEST(AudioManager, ShutdownReleasesTheLayerAndKeepsCategoryFactors) {
    AudioManager audio;
    ASSERT_TRUE(audio.Init(Offline()));
    // No project is loaded, so the factor is kept under the category's name alone. That is why
    // CategoryVolume can still answer 0.5 after the layer is gone.
    audio.SetCategoryFactor("music", kAudioFactorOptions, 0.5f);
    audio.Shutdown();
    EXPECT_FALSE(audio.IsRunning());
    EXPECT_EQ(audio.EventSystem(), nullptr);
    EXPECT_EQ(audio.PoolBytes(), 0u);
    EXPECT_EQ(audio.CategoryVolume("music"), 0.5f);
    audio.Update(0.1f);                   // down: nothing but the bookkeeping
    EXPECT_FALSE(audio.Init(Offline()));  // nothing restarts the system
}

TEST(AudioManager, ListenerSpaceAndAudioFolder) {
    AudioManager audio;
    ASSERT_TRUE(audio.Init(Offline()));
    // The result shows the argument order: up, forward, position, a zero vector that plays no part
    // here, then right. So x = 10 + 3 from forward, y = 20 - 1 from right, and z = 30 + 2 from up.
    audio.SetListener3D(vec3(0, 0, 1), vec3(1, 0, 0), vec3(10, 20, 30), vec3(0, 0, 0), vec3(0, -1, 0));
    const vec3 world = audio.ToListenerSpace(vec3(1, 2, 3), true);  // right*1 + up*2 + forward*3 + position
    EXPECT_EQ(world.x, 13.0f);
    EXPECT_EQ(world.y, 19.0f);
    EXPECT_EQ(world.z, 32.0f);
    const vec3 same = audio.ToListenerSpace(vec3(1, 2, 3), false);
    EXPECT_EQ(same.x, 1.0f);
    String folder;
    // Static, so it needs no running manager. The result ends in a slash, so a project path can be
    // appended directly.
    AudioManager::GetAudioFolder(folder, false);
    EXPECT_STREQ(folder.CStr(), "Win/Audio/");
}

TEST(AudioBudgets, SettingsAreClampedAndComputedIn64Bits) {
    struct Case {
        int32_t memory, maximum, buffer, channels;
        uint64_t pool;
        uint32_t budget, mark;
        int32_t usedChannels;
    };
    // The mark is the maximum less the buffer, after both are clamped: 4 - 1 gives 3 MB, and a
    // buffer of 8 is cut to 4, giving 0. Sizes stop at 4095 MB because 4096 << 20 is 2^32, one
    // more than 32 bits hold. The pool keeps at least 1 MB and the channels stay within 1 to 4096.
    const Case cases[] = {
        {32, 4, 1, 256, 32ull << 20, 4u << 20, 3u << 20, 256},
        {32, 4, 8, 256, 32ull << 20, 4u << 20, 0, 256},                    // buffer above the maximum: clamped
        {-5, 5000, 0, 99999, 1ull << 20, 4095u << 20, 4095u << 20, 4096},  // beyond 32 bits: clamped
        {8192, -3, -1, 0, 4095ull << 20, 0, 0, 1},
    };
    for (const Case& c : cases) {
        CoreSettings settings;
        settings.soundMemoryMB = c.memory;
        settings.voiceLRUMaxMB = c.maximum;
        settings.voiceLRUBufferMB = c.buffer;
        settings.virtualChannels = c.channels;
        const AudioBudgets budgets = ComputeAudioBudgets(settings);
        EXPECT_EQ(budgets.poolBytes, c.pool) << c.memory;
        EXPECT_EQ(budgets.voiceBudgetBytes, c.budget) << c.maximum;
        EXPECT_EQ(budgets.voiceEvictionMark, c.mark) << c.maximum << " " << c.buffer;
        EXPECT_EQ(budgets.virtualChannels, c.usedChannels) << c.channels;
    }
}

// Holds only a pointer to the manager, which must outlive the thread running this.
struct VideoThread {
    AudioManager* audio;
    // Atomic because the test thread sets it while Run reads it.
    std::atomic<bool> stop{false};
    int32_t Run() {
        while (!stop.load())
            audio->Update(1.0f / 30.0f);
        return 0;
    }
};

TEST(AudioManagerConcurrency, UpdateFromTheVideoThreadBesideTheSetUp) {
    AudioManager audio;
    AudioStartSettings settings = Offline();
    settings.output = AudioOutputKind::Null;
    ASSERT_TRUE(audio.Init(settings));
    VideoThread video{&audio};
    Thread thread(&video, &VideoThread::Run, "Video Playback");
    thread.Resume();
    // Until the video thread has run a good while beside the set-up.
    for (int i = 0; i < 2000 || audio.UpdateCount() < 200; ++i) {
        // The loop ends only when both 2000 rounds and 200 updates are done, so a slow thread
        // start cannot leave the two sides running one after the other. Even rounds set "music"
        // and odd ones "FX/Boss", with factors from 0.0 to 0.9.
        audio.SetCategoryFactor(i % 2 ? "FX/Boss" : "music", kAudioFactorOptions, float(i % 10) / 10.0f);
        audio.SetListener3D(vec3(0, 1, 0), vec3(0, 0, 1), vec3(float(i), 0, 0), vec3(0, 0, 0), vec3(1, 0, 0));
        audio.PreloadSoundGroup(Name::Intern("Weapons"));
    }
    // Must come before the wait, or Run would never return. The wait in turn must finish before
    // video and audio leave scope.
    video.stop.store(true);
    thread.WaitForExit(-1);
    EXPECT_GE(audio.UpdateCount(), 200u);
    EXPECT_GT(audio.FixedRateStats().passes, 0u);
}

// A sound group counts its users; when the last goes it waits its delay in
// the pending-unload list, where a new user keeps it.
TEST(AudioManager, SoundGroupsWaitTheirDelayBeforeTheyUnload) {
    AudioManager audio;
    const Name group = Name::Intern("Weapons");
    EXPECT_FALSE(audio.LoadSoundGroup(group));  // no group's data loads yet
    // The first call returned false yet still counted a user, so this makes two and the group
    // needs two releases.
    audio.LoadSoundGroup(group);
    audio.ReleaseSoundGroup(group, 5.0f);
    EXPECT_EQ(audio.SoundGroupUsers(group), 1u);
    audio.ReleaseSoundGroup(group, 5.0f);
    EXPECT_EQ(audio.PendingGroupUnloads(), 1u);
    audio.Update(4.0f);
    audio.LoadSoundGroup(group);  // taken back before its delay ran out
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    audio.ReleaseSoundGroup(group, 5.0f);
    audio.ReleaseSoundGroup(group, 5.0f);  // no user left: ignored
    // The new release starts a full 5 s again: 4 s is too short and the further 1.5 s makes 5.5.
    // Had the earlier 4 s still counted, the group would be gone here.
    audio.Update(4.0f);
    EXPECT_EQ(audio.PendingGroupUnloads(), 1u);
    audio.Update(1.5f);
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    audio.LoadSoundGroup(group);
    audio.ReleaseSoundGroup(group, 5.0f);
    // Unloads at once without waiting out the 5 s, and returns how many groups went.
    EXPECT_EQ(audio.UnloadPendingGroups(), 1u);
    EXPECT_EQ(audio.SoundGroupUsers(group), 0u);
    int32_t first = 0, second = 0;
    // With a count of 0 the null lists are not needed, yet each call still takes the next id.
    audio.DuckCategories(nullptr, nullptr, nullptr, 0, first);
    audio.DuckCategories(nullptr, nullptr, nullptr, 0, second);
    EXPECT_EQ(second, first + 1);
}

}  // namespace
}  // namespace Yx

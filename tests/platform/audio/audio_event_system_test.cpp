/*
 * Checks the audio event system by rendering into memory and measuring the samples that come back.
 * A typical test builds a project with a ProjectBuilder, loads it through OfflineAudio, takes an
 * event instance, starts it, and then looks at levels, states or callbacks. Playback advances with
 * the rendered frames, so positions and end times can be worked out in advance. Callbacks come
 * from the event system's Update; several tests expect them recorded straight after audio.Render,
 * so that helper has to run Update too. The key and load failure test creates its event systems by
 * hand because it varies the settings.
 */
#include "platform/audio/audio_event_system.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/audio/audio_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// RMS of the test tone with no volume applied: a sine of peak 0.5, scaled by 32767 / 32768 for
// 16-bit samples, has an RMS of peak / sqrt(2), about 0.3535. The level checks multiply this by
// the expected gain.
constexpr double kToneRms = 0.5 * 32767.0 / 32768.0 / 1.4142135623730951;

// Keeps the callbacks in arrival order so that a test can compare the whole sequence, and supplies
// the sound for programmer events. Its address is registered as the user pointer, so it has to
// stay in place while callbacks can still arrive.
struct Recorder {
    std::vector<std::pair<AudioEventCallbackType, uintptr_t>> calls;
    // Handed to the system on SoundDefCreate without giving up the test's own reference. While it
    // is null the event receives no sound, and Start is expected to return kAudioErrNoSound.
    AudioSound* give = nullptr;
    static AudioResult Callback(AudioEvent*, AudioEventCallbackType type, void* param1, void* param2, void* user) {
        Recorder* self = static_cast<Recorder*>(user);
        // param1 is stored as an integer because for a sync point it carries an index, not an
        // address. The second point is therefore recorded as {SyncPoint, 1}.
        self->calls.push_back({type, reinterpret_cast<uintptr_t>(param1)});
        // For this type param2 points at the slot for the sound, so it is written through. For the
        // other types it is left alone.
        if (type == AudioEventCallbackType::SoundDefCreate) {
            *static_cast<AudioSound**>(param2) = self->give;
        }
        return kAudioOk;
    }
    int Count(AudioEventCallbackType type) const {
        int n = 0;
        for (auto& call : calls) {
            n += call.first == type ? 1 : 0;
        }
        return n;
    }
};

TEST(AudioEventSystem, LevelsFollowTheCategoryChainAndMute) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    uint32_t wave = AddWave(builder, Tone(2.0f));
    builder.AddEvent(OneWaveEvent("Tone", "FX/Boss", wave));
    AudioEventProject* project = audio.Load(builder);
    AudioEventCategory* fx = nullptr;
    AudioEventCategory* boss = nullptr;
    ASSERT_EQ(audio.events->GetCategory("FX", &fx), kAudioOk);
    ASSERT_EQ(audio.events->GetCategory("FX/Boss", &boss), kAudioOk);
    // Volumes multiply down the chain: 0.5 on FX times 0.8 on FX/Boss gives the gain of 0.4 used
    // in the checks below. Both are set before Start, so the tone begins at that level.
    ASSERT_EQ(fx->SetVolume(0.5f), kAudioOk);
    ASSERT_EQ(boss->SetVolume(0.8f), kAudioOk);

    AudioEvent* event = audio.Event(project, 0);
    ASSERT_EQ(event->Start(), kAudioOk);
    auto levels = audio.Render(0.5);
    // The measured RMS is divided by the expected one, so a correct level is 0 dB and may be off
    // by 0.1 dB. The first 50 ms are left out of the window.
    EXPECT_NEAR(Db(Rms(levels, 0.05, 0.5) / (kToneRms * 0.4)), 0.0, 0.1);
    // Measures the 1000 Hz component alone, as a peak amplitude: 0.5 * 0.4 = 0.2. The RMS check
    // above could be met by a signal of another frequency; this one could not.
    EXPECT_NEAR(Goertzel(levels, 1000.0, 0.05, 0.45), 0.5 * 0.4, 0.01);

    ASSERT_EQ(fx->SetMute(true), kAudioOk);
    // Muting the parent has to silence an event that sits in the child category. The window starts
    // at 20 ms, or 960 frames, which lies beyond one 512-frame block. The three renders add up to
    // 1.5 s, so the 2 s tone has not run out when the level is checked again.
    auto muted = audio.Render(0.5);
    EXPECT_EQ(Rms(muted, 0.02), 0.0);  // from the next block on
    ASSERT_EQ(fx->SetMute(false), kAudioOk);
    auto restored = audio.Render(0.5);
    EXPECT_NEAR(Db(Rms(restored, 0.02) / (kToneRms * 0.4)), 0.0, 0.1);
}

TEST(AudioEventSystem, PauseHoldsThePositionAndSilencesUntilResumed) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    builder.AddEvent(OneWaveEvent("Tone", "FX", AddWave(builder, Tone(2.0f))));
    AudioEventProject* project = audio.Load(builder);
    AudioEvent* event = audio.Event(project, 0);
    ASSERT_EQ(event->Start(), kAudioOk);
    audio.Render(0.5);
    AudioEventCategory* fx = nullptr;
    ASSERT_EQ(audio.events->GetCategory("FX", &fx), kAudioOk);
    // Both ways of pausing run on the same playing instance, first on the event and then on its
    // category. Each pass must undo its own pause, or the next would start from a silent event.
    // Even with both passes the tone plays for less than 1 s of its 2 s.
    for (bool byCategory : {false, true}) {
        SCOPED_TRACE(byCategory ? "category" : "event");
        byCategory ? fx->SetPaused(true) : event->SetPaused(true);
        // Gives the pause time to reach the mixer before the position is sampled. Without this
        // step the blocks around the change could still move the position and break the exact
        // comparison below.
        audio.Render(0.02);
        AudioEventInfo before;
        event->GetInfo(&before);
        auto paused = audio.Render(0.3);
        AudioEventInfo after;
        event->GetInfo(&after);
        EXPECT_EQ(Rms(paused), 0.0);
        // Compared exactly, since a pause must hold the position and not just mute the output. If
        // the event ran on silently, the 0.3 s render would move it by about 300 ms.
        EXPECT_EQ(after.positionMs, before.positionMs);
        byCategory ? fx->SetPaused(false) : event->SetPaused(false);
        auto resumed = audio.Render(0.2);
        EXPECT_NEAR(Rms(resumed, 0.02), kToneRms, 0.01);
    }
}

TEST(AudioEventSystem, StopFadesOverTheReleaseAndImmediateStopIsSilentByTheNextBlock) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    uint32_t wave = AddWave(builder, Tone(4.0f));
    auto desc = OneWaveEvent("Fading", "FX", wave);
    // Sets the length of the fade that Stop(false) plays. Stop(true) has to skip it, which is what
    // the two passes compare.
    desc.fadeOutMs = 200;
    builder.AddEvent(desc);
    AudioEventProject* project = audio.Load(builder);
    Recorder recorder;

    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "immediate" : "fade");
        AudioEvent* event = audio.Event(project, 0);
        event->SetCallback(&Recorder::Callback, &recorder);
        // Drops the calls of the previous pass so that the Finished count at the end covers this
        // start alone.
        recorder.calls.clear();
        ASSERT_EQ(event->Start(), kAudioOk);
        audio.Render(0.2);
        ASSERT_EQ(event->Stop(immediate), kAudioOk);
        auto out = audio.Render(0.5);
        if (immediate) {
            // One block of 512 frames at 48000 Hz lasts about 10.7 ms. Sound may still be heard
            // inside that block, but from there on the output must be exactly zero.
            EXPECT_EQ(Rms(out, 512.0 / 48000.0), 0.0);
        } else {
            // Compares the two halves of the 200 ms fade. A straight-line fade, for example, has a
            // relative RMS of about 0.76 in the first half and 0.29 in the second, a ratio near
            // 2.6, so the factor 1.5 leaves room for other curves while still ruling out a
            // constant level.
            EXPECT_GT(Rms(out, 0.0, 0.1), Rms(out, 0.1, 0.2) * 1.5);  // falling
            EXPECT_GT(Rms(out, 0.1, 0.19), 0.0);
            // The window opens 10 ms after the nominal end of the fade, which leaves some room for
            // where in a block the fade ended.
            EXPECT_EQ(Rms(out, 0.21), 0.0);
        }
        // Both kinds of stop must report the end once: the faded one after its release, the
        // immediate one without it.
        EXPECT_EQ(recorder.Count(AudioEventCallbackType::Finished), 1);
    }
}

TEST(AudioEventSystem, FinishedArrivesInTheFirstUpdateAfterTheEnd) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    uint32_t wave = AddWave(builder, Tone(0.1f));
    builder.AddEvent(OneWaveEvent("Short", "FX", wave));
    AudioEventProject* project = audio.Load(builder);
    Recorder recorder;
    AudioEvent* event = audio.Event(project, 0);
    event->SetCallback(&Recorder::Callback, &recorder);
    ASSERT_EQ(event->Start(), kAudioOk);
    // Room for 14400 stereo frames, three times the 4800 frames of the 0.1 s tone, so the sound
    // has surely ended within this single render.
    std::vector<float> block(2 * 4800 * 3);
    // Calls the system directly because audio.Render would also deliver the callbacks. This
    // separates the moment the sound ends from the moment the event learns of it.
    audio.system->Render(block.data(), 4800 * 3);  // past the end, no update yet
    EXPECT_TRUE(recorder.calls.empty());           // never from the mixer
    uint32_t state = 0;
    event->GetState(&state);
    // Until Update runs, the event still reports that it is playing, although its samples are used
    // up. The state and the Finished callback change together, so a caller never sees a stopped
    // event whose callback is still to come.
    EXPECT_NE(state & kAudioEventStatePlaying, 0u);
    audio.events->Update();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].first, AudioEventCallbackType::Finished);
    event->GetState(&state);
    EXPECT_EQ(state & kAudioEventStatePlaying, 0u);
}

TEST(AudioEventSystem, KeyOffLeavesTheSustainLoopAndPlaysTheTail) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    auto recipe = Tone(1.0f);
    // The release belongs to the wave's end. Reaching it early would lower the level, so the full
    // RMS expected while the event is held also shows that the loop has not been left.
    recipe.releaseMs = 500.0f;
    uint32_t wave = AddWave(builder, recipe);
    auto desc = OneWaveEvent("Sustained", "FX", wave);
    // The layer repeats the stretch from 100 to 300 ms for as long as the event is held.
    desc.layers[0].sustainStartMs = 100.0f;
    desc.layers[0].sustainEndMs = 300.0f;
    desc.parameters.push_back({"release", 0.0f, 1.0f, 1});
    builder.AddEvent(desc);
    AudioEventProject* project = audio.Load(builder);
    Recorder recorder;
    AudioEvent* event = audio.Event(project, 0);
    event->SetCallback(&Recorder::Callback, &recorder);
    ASSERT_EQ(event->Start(), kAudioOk);
    auto held = audio.Render(2.0);  // twice the wave's length: still looping
    // The window covers 1.5 to 2.0 s, well after the 1 s wave would have ended without the loop.
    EXPECT_NEAR(Rms(held, 1.5, 2.0), kToneRms, 0.01);
    EXPECT_EQ(recorder.Count(AudioEventCallbackType::Finished), 0);

    AudioEventParameter* parameter = nullptr;
    ASSERT_EQ(event->GetParameterByIndex(0, &parameter), kAudioOk);
    // KeyOff does not cut the sound. Playback leaves the loop from wherever it is and runs on to
    // the end of the wave. From a position between 100 and 300 ms that takes 0.7 to 0.9 s, so
    // silence is checked from 0.95 s.
    ASSERT_EQ(parameter->KeyOff(), kAudioOk);
    auto tail = audio.Render(1.0);
    // The tail runs from the loop to the end (at most 0.9 s) with its release.
    EXPECT_GT(Rms(tail, 0.0, 0.2), 0.1);
    EXPECT_EQ(Rms(tail, 0.95), 0.0);
    EXPECT_EQ(recorder.Count(AudioEventCallbackType::Finished), 1);
}

TEST(AudioEventSystem, LoopPointsRepeatAndPositionsAreMilliseconds) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    audiobank::WaveRecipe ramp;
    // The recipe serves to get a buffer of the right size; its samples are overwritten below with
    // a ramp.
    ramp.kind = audiobank::WaveKind::Silence;
    ramp.rate = 8000;
    ramp.seconds = 8.0f;
    auto samples = Wave(ramp);
    for (size_t i = 0; i < samples.size(); ++i) {
        // At 8000 Hz eight frames last 1 ms, so each sample's value equals its position in
        // milliseconds. The last one is 63999 / 8 = 7999, which fits in 16 bits.
        samples[i] = int16_t(i / 8);  // the source frame / 8, readable in the output
    }
    // The last two arguments are the loop in source frames, 16000 to 48000, which is 2 to 6 s of
    // the 8 s wave.
    uint32_t wave = builder.AddWave(samples.data(), uint32_t(samples.size()), 1, 8000, 2 * 8000, 6 * 8000);
    builder.AddEvent(OneWaveEvent("Loop", "music", wave, kAudioEventLooping));
    AudioEventProject* project = audio.Load(builder);
    AudioEvent* event = audio.Event(project, 0);
    ASSERT_EQ(event->Start(), kAudioOk);

    audio.Render(7.0);
    AudioEventInfo info;
    ASSERT_EQ(event->GetInfo(&info), kAudioOk);
    EXPECT_NEAR(info.positionMs, 3000, 15);  // 2000 + (7000 - 6000)
    // A looping event has no end, so its length is reported as -1 and not as the 8000 ms of the
    // wave.
    EXPECT_EQ(info.lengthMs, -1);
    EXPECT_EQ(info.instancesActive, 1);

    AudioChannelGroup* group = nullptr;
    ASSERT_EQ(event->GetChannelGroup(&group), kAudioOk);
    uint32_t channel = 0;
    ASSERT_EQ(group->GetChannel(0, &channel), kAudioOk);
    EXPECT_EQ(group->GetChannel(1, &channel), kAudioErrIndex);
    // Fetched again because the refused lookup above was given the same variable.
    ASSERT_EQ(group->GetChannel(0, &channel), kAudioOk);
    // A loop set in milliseconds: 500..999 ms repeats from now on.
    ASSERT_EQ(audio.system->ChannelSetLoopPoints(channel, 500, 999), kAudioOk);
    // From 600 ms the first pass reaches the loop end after about 0.4 s. The remaining 1.6 s of
    // the render then hold about three more passes of 500 ms, so the wrap is exercised several
    // times.
    ASSERT_EQ(audio.system->ChannelSetPosition(channel, 600), kAudioOk);
    auto out = audio.Render(2.0);
    uint32_t ms = 0;
    ASSERT_EQ(audio.system->ChannelGetPosition(channel, &ms), kAudioOk);
    EXPECT_GE(ms, 500u);
    EXPECT_LT(ms, 1000u);
    float highest = 0.0f;
    // Steps by two to read one channel of the interleaved stereo output. As the ramp encodes the
    // position, its highest value shows how far playback got: 1000 / 32768, about 0.0305, stands
    // for 1000 ms.
    for (size_t i = 0; i < out.size(); i += 2) {
        highest = std::max(highest, out[i]);
    }
    EXPECT_LE(highest, 8000.0f / 8 / 32768.0f + 1e-6f);  // never beyond frame 8000 (1000 ms)
}

TEST(AudioEventSystem, ProgrammerSoundsAndSyncPointsReachTheCallbackInsideUpdate) {
    TraceCapture quiet;
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    audiobank::EventDesc desc;
    desc.name = "Line2D";
    desc.category = "Voice";
    desc.flags = kAudioEventProgrammer;
    // An empty layer without waves; what it plays has to come from the SoundDefCreate callback.
    desc.layers.emplace_back();
    builder.AddEvent(desc);
    AudioEventProject* project = audio.Load(builder);
    auto line = Wave(Tone(2.5f, 300.0f));
    AudioSound* sound = nullptr;
    ASSERT_EQ(audio.system->CreateSoundFromPcm(line.data(), uint32_t(line.size()), 1, 48000, 0, &sound), kAudioOk);
    // Added with the later point first. The callbacks are expected to carry index 0 and then 1, so
    // points are numbered by their time and not by the order of the calls; otherwise 1 would
    // arrive first.
    ASSERT_EQ(sound->AddSyncPoint(2000, AudioTimeUnit::Ms, nullptr), kAudioOk);
    ASSERT_EQ(sound->AddSyncPoint(500, AudioTimeUnit::Ms, nullptr), kAudioOk);

    Recorder recorder;
    AudioEvent* event = audio.Event(project, 0);
    event->SetCallback(&Recorder::Callback, &recorder);
    EXPECT_EQ(event->Start(), kAudioErrNoSound);  // nothing given
    // Clears whatever the refused start recorded, so the sequence compared below begins with the
    // successful one.
    recorder.calls.clear();
    recorder.give = sound;
    ASSERT_EQ(event->Start(), kAudioOk);
    ASSERT_EQ(recorder.calls.size(), 1u);  // the create ran inside Start
    EXPECT_EQ(recorder.calls[0].first, AudioEventCallbackType::SoundDefCreate);

    audio.Render(3.0);
    using T = AudioEventCallbackType;
    std::vector<std::pair<T, uintptr_t>> expected = {
        {T::SoundDefCreate, 0}, {T::SyncPoint, 0}, {T::SyncPoint, 1}, {T::Finished, 0}, {T::SoundDefRelease, 0}};
    // Compares order as well as content: SoundDefRelease must follow Finished, so the sound
    // remains usable until the event has ended.
    EXPECT_EQ(recorder.calls, expected);
    // The event's SoundDefRelease does not end the test's own hold on the sound, which it created
    // and has to release itself.
    sound->Release();
}

TEST(AudioEventSystem, GroupDataLoadsFreesAndNeverHoldsUpAPlay) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    uint32_t wave = AddWave(builder, Tone(0.5f));
    // Both events use the same wave but sit in sibling groups, so the group under test has data in
    // common with one that is not being loaded.
    auto a = OneWaveEvent("A", "FX", wave);
    a.group = "Weapons/Guns";
    auto b = OneWaveEvent("B", "FX", wave);
    b.group = "Weapons/Blades";
    builder.AddEvent(a);
    builder.AddEvent(b);
    AudioVector<int> path;
    ASSERT_TRUE(builder.GroupIndexPath("Weapons/Blades", path));
    ASSERT_EQ(path.size(), 2u);
    AudioEventProject* project = audio.Load(builder);

    AudioEventGroup* top = nullptr;
    AudioEventGroup* blades = nullptr;
    ASSERT_EQ(project->GetGroupByIndex(path[0], false, &top), kAudioOk);
    ASSERT_EQ(top->GetGroupByIndex(path[1], true, &blades), kAudioOk);
    // Weapons has two children, so index 2 is just past the end. The failed call must also clear
    // the output pointer, which is why the group has to be looked up again afterwards.
    EXPECT_EQ(top->GetGroupByIndex(2, true, &blades), kAudioErrIndex);
    EXPECT_EQ(blades, nullptr);
    ASSERT_EQ(top->GetGroupByIndex(path[1], true, &blades), kAudioOk);
    AudioEvent* event = nullptr;
    ASSERT_EQ(blades->GetEventByIndex(0, AudioEventMode::Default, &event), kAudioOk);
    AudioProjectInfo info;
    project->GetInfo(&info);
    // The project's index fills the upper 16 bits and the event's id the lower 16. B was added
    // second and has id 1, so in a project with index 3 this would be 0x00030001.
    EXPECT_EQ(event->SystemId(), uint32_t(info.index) << 16 | 1u);

    AudioGroupState state;
    blades->GetState(&state);
    EXPECT_EQ(state, AudioGroupState::Unloaded);
    // Returns before the data is there. The state remains Loading because nothing has let the
    // loader work yet.
    ASSERT_EQ(blades->LoadEventData(AudioEventMode::NonBlocking), kAudioOk);
    blades->GetState(&state);
    EXPECT_EQ(state, AudioGroupState::Loading);
    // Starting must not wait for the pending request. The group turns Ready right here, without
    // the loader having been run by the test.
    ASSERT_EQ(event->Start(), kAudioOk);  // plays at once, loading what it needs
    blades->GetState(&state);
    EXPECT_EQ(state, AudioGroupState::Ready);
    // Data in use by a playing event cannot be freed; the call is refused and can be repeated
    // later. Rendering 0.6 s carries the 0.5 s tone past its end, after which the same call
    // succeeds.
    EXPECT_EQ(blades->FreeEventData(nullptr, false), kAudioErrBusy);
    audio.Render(0.6);
    ASSERT_EQ(blades->FreeEventData(nullptr, false), kAudioOk);
    blades->GetState(&state);
    EXPECT_EQ(state, AudioGroupState::Unloaded);
    // Lets the loader work off what is left of the earlier request, now that the group has already
    // been unloaded. Nothing is checked afterwards; the point is that a late job does no harm.
    audio.loader.RunAll();
}

TEST(AudioEventSystem, AScriptedSceneRendersBitIdentically) {
    // Builds everything anew on each call and shares no state between runs, so equal output has to
    // come from equal inputs. Random wave choice, pitch, changing volumes and overlapping voices
    // are combined because each could bring in a difference.
    auto scene = [](int blockFrames) {
        OfflineAudio audio(1234, blockFrames);
        audiobank::ProjectBuilder builder;
        audiobank::WaveRecipe noise;
        noise.kind = audiobank::WaveKind::Noise;
        noise.seconds = 0.3f;
        auto a = Wave(noise);
        auto b = Wave(Tone(0.3f, 440.0f));
        auto c = Wave(Tone(0.3f, 880.0f));
        audiobank::EventDesc desc = OneWaveEvent("Random", "FX/Enemy", builder.AddWave(a.data(), 14400, 1, 48000));
        desc.layers[0].waves.push_back(builder.AddWave(b.data(), 14400, 1, 48000));
        // The same 14400 frames are declared at 44100 Hz instead of 48000 Hz, so this wave needs a
        // different resampling step from the other two and lasts about 0.327 s instead of 0.3 s
        // before pitch.
        desc.layers[0].waves.push_back(builder.AddWave(c.data(), 14400, 1, 44100));
        desc.layers[0].selection = kAudioSelectRandom;
        desc.maxPlaybacks = 4;
        desc.pitch = 0.25f;
        builder.AddEvent(desc);
        AudioEventProject* project = audio.Load(builder);
        std::vector<float> all;
        for (int i = 0; i < 8; ++i) {
            AudioEvent* event = audio.Event(project, 0);
            // Cycles through volumes of 0.3, 0.4 and 0.5, so overlapping voices are mixed at
            // unequal levels.
            event->SetVolume(0.3f + 0.1f * float(i % 3));
            event->Start();
            // Shorter than the 0.3 s waves, so each start falls while earlier voices are still
            // sounding.
            auto out = audio.Render(0.11);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    };
    auto first = scene(512);
    auto second = scene(512);
    ASSERT_EQ(first.size(), second.size());
    // Compares bits, not values, so even a rounding difference in the last place fails. The size
    // check above must come first, because memcmp reads the length of the first run from both
    // buffers.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    // Two silent runs would also be identical; this makes sure that something was heard.
    EXPECT_GT(Rms(first), 0.01);
}

TEST(AudioEventSystem, IndicesAndNonFiniteValuesAreRefused) {
    TraceCapture quiet;
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    auto desc = OneWaveEvent("Tone", "FX", AddWave(builder, Tone(0.5f)));
    desc.parameters.push_back({"distance", 0.0f, 10.0f, 0});
    builder.AddEvent(desc);
    AudioEventProject* project = audio.Load(builder);
    AudioEvent* event = audio.Event(project, 0);
    ASSERT_EQ(event->Start(), kAudioOk);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // The NaN sits in the middle component, so testing the first value alone would not catch it.
    const float bad[3] = {0.0f, nan, 0.0f};
    AudioEventParameter* parameter = nullptr;
    AudioEventGroup* group = nullptr;
    AudioEventCategory* category = nullptr;
    uint32_t channel = 0;
    EXPECT_EQ(event->GetParameterByIndex(1, &parameter), kAudioErrIndex);
    EXPECT_EQ(event->GetParameterByIndex(-1, &parameter), kAudioErrIndex);
    EXPECT_EQ(project->GetGroupByIndex(5, false, &group), kAudioErrIndex);
    EXPECT_EQ(audio.system->GetChannel(256, &channel), kAudioErrIndex);
    EXPECT_EQ(audio.system->GetChannel(-1, &channel), kAudioErrIndex);
    // The upper half selects project 5, while a single project is loaded. The lower half, event 0,
    // would be valid, so the refusal must come from the project index.
    EXPECT_EQ(audio.events->GetEventBySystemId(0x00050000, AudioEventMode::Default, &event), kAudioErrIndex);
    // The refused lookup was given this same pointer as its output, so a valid instance is taken
    // again before the setters are tried.
    event = audio.Event(project, 0);
    EXPECT_EQ(event->SetVolume(nan), kAudioErrInvalidArgument);
    EXPECT_EQ(event->SetPitch(inf), kAudioErrInvalidArgument);
    EXPECT_EQ(event->Set3DAttributes(bad, nullptr, nullptr), kAudioErrInvalidArgument);
    ASSERT_EQ(event->GetParameterByIndex(0, &parameter), kAudioOk);
    EXPECT_EQ(parameter->SetValue(nan), kAudioErrInvalidArgument);
    ASSERT_EQ(audio.events->GetCategory("FX", &category), kAudioOk);
    EXPECT_EQ(category->SetVolume(inf), kAudioErrInvalidArgument);
    EXPECT_EQ(category->SetPitch(nan), kAudioErrInvalidArgument);
    EXPECT_EQ(audio.events->Set3DListenerAttributes(0, bad, nullptr, nullptr, nullptr), kAudioErrInvalidArgument);
    EXPECT_EQ(audio.events->GetCategory("FX/Nothing", &category), kAudioErrIndex);
    // A failed call leaves the object as it was.
    float volume = 0.0f;
    // The variables start at values other than the expected ones, 0 against 1 here and -1 against
    // 0 below, so a getter that wrote nothing would fail too.
    event->GetVolume(&volume);
    EXPECT_EQ(volume, 1.0f);
    float value = -1.0f;
    parameter->GetValue(&value);
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(quiet.Contains("non-finite"));
}

TEST(AudioEventSystem, MaxPlaybacksStealTheOldestOrRefuse) {
    OfflineAudio audio;
    audiobank::ProjectBuilder builder;
    uint32_t wave = AddWave(builder, Tone(1.0f));
    auto steal = OneWaveEvent("Steal", "FX", wave);
    steal.maxPlaybacks = 2;
    // Copied after maxPlaybacks is set, so both events allow two instances and differ in name and
    // steal mode.
    auto refuse = steal;
    refuse.name = "Refuse";
    refuse.stealMode = kAudioStealNone;
    builder.AddEvent(steal);
    builder.AddEvent(refuse);
    AudioEventProject* project = audio.Load(builder);
    Recorder recorder;
    AudioEvent* first = audio.Event(project, 0);
    first->SetCallback(&Recorder::Callback, &recorder);
    first->Start();
    audio.Event(project, 0)->Start();
    // The limit is applied when the instance is requested, not when it starts: this third request
    // already takes over the oldest one, and the same object comes back although Start has not
    // been called.
    AudioEvent* third = audio.Event(project, 0);
    EXPECT_EQ(third, first);
    // The theft is reported from Update, like the other callbacks, and reaches the recorder
    // registered by the previous user of the instance.
    audio.events->Update();
    EXPECT_EQ(recorder.Count(AudioEventCallbackType::Stolen), 1);

    audio.Event(project, 1)->Start();
    audio.Event(project, 1)->Start();
    AudioEvent* none = nullptr;
    EXPECT_EQ(project->GetEventByProjectId(1, AudioEventMode::Default, &none), kAudioErrMaxPlaybacks);
    AudioEvent* info = nullptr;
    // InfoOnly works even with both places taken, because it yields a handle for queries and not a
    // playable instance. That is also why Start on it is refused below.
    ASSERT_EQ(project->GetEventByProjectId(1, AudioEventMode::InfoOnly, &info), kAudioOk);
    AudioEventInstanceInfo instances[4];
    AudioEventInfo eventInfo;
    eventInfo.instances = instances;
    // Goes in as the room in the array, 4, and comes back as 2.
    eventInfo.maxInstances = 4;
    ASSERT_EQ(info->GetInfo(&eventInfo), kAudioOk);
    EXPECT_EQ(eventInfo.instancesActive, 2);
    EXPECT_EQ(eventInfo.maxInstances, 2);
    EXPECT_EQ(info->Start(), kAudioErrInvalidHandle);
}

TEST(AudioEventSystem, ProjectKeysAndInjectedLoadFailures) {
    TraceCapture quiet;
    MemoryReader reader;
    audiobank::ProjectBuilder keyed("a-setting");
    keyed.AddEvent(OneWaveEvent("Tone", "FX", AddWave(keyed, Tone(0.1f))));
    // Writes the keyed project into the reader's in-memory files, under the name that Load asks
    // for later.
    keyed.Write(reader.files["Keyed.fev"]);
    for (bool inject : {false, true}) {
        AudioSettings settings;
        settings.reader = &reader;
        // With this set, even the right key leads to the file-not-found result, so callers can be
        // tested for a failed load without damaging a file.
        settings.failures.projectLoadFails = inject;
        AudioEventSystem* events = nullptr;
        ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
        ASSERT_EQ(events->Init(32), kAudioOk);
        AudioEventProject* project = nullptr;
        AudioProjectLoadInfo right{"a-setting"};
        AudioProjectLoadInfo wrong{"another"};
        if (inject) {
            EXPECT_EQ(events->Load("Keyed.fev", &right, &project), kAudioErrFileNotFound);
        } else {
            // A wrong key and no key at all give the same error, distinct from the one for an
            // absent file. These failures come before the good load on purpose: the index of 0
            // checked below shows that they used up no project slot.
            EXPECT_EQ(events->Load("Keyed.fev", &wrong, &project), kAudioErrKey);
            EXPECT_EQ(events->Load("Keyed.fev", nullptr, &project), kAudioErrKey);
            EXPECT_EQ(events->Load("Missing.fev", &right, &project), kAudioErrFileNotFound);
            EXPECT_EQ(events->Load("Keyed.fev", &right, &project), kAudioOk);
            AudioProjectInfo info;
            project->GetInfo(&info);
            EXPECT_EQ(info.index, 0);
            EXPECT_EQ(info.numEvents, 1);
        }
        events->Release();
    }
    // A load past the sound memory budget is refused.
    AudioSettings settings;
    settings.reader = &reader;
    // With a budget of zero even the 0.1 s tone is too much, so the load fails for memory although
    // the file and key are right.
    settings.soundMemoryMB = 0;
    AudioEventSystem* events = nullptr;
    ASSERT_EQ(AudioEventSystem::Create(settings, &events), kAudioOk);
    ASSERT_EQ(events->Init(8), kAudioOk);
    AudioEventProject* project = nullptr;
    AudioProjectLoadInfo right{"a-setting"};
    EXPECT_EQ(events->Load("Keyed.fev", &right, &project), kAudioErrMemory);
    EXPECT_TRUE(quiet.Contains("sound memory budget"));
    events->Release();
}

}  // namespace
}  // namespace Yx::test

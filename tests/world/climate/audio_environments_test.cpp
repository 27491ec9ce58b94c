// The climate manager's audio environments against a recording audio
// manager and music player: the stack, the backgrounds with their volume and
// parameters, reverb, sound groups, ambient music, the "AEnv" text forms and
// the script functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "core/slot_array.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "object/text/text_input_data_stream.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"
#include "world/climate/climate_test_support.h"

namespace Yx {
namespace {

// A silent sound that keeps the last value given to each setter. Volume and parameters start at
// -1, so a test can tell a value that was never set from one set to 0. Both stops raise the same
// flag, and IsPlaying is simply its opposite.
class RecordedSound : public SoundInstance {
public:
    explicit RecordedSound(const char* cue) : cue(cue) {}
    void SetParameter(int32_t index, float value) override { parameters[index] = value; }
    void Set3DPosition(const vec3& at) override { position = at; }
    void Stop() override { stopped = true; }
    void StopNow() override { stopped = true; }
    bool IsPlaying() const override { return !stopped; }
    void SetVolume(float value) override { volume = value; }

    std::string cue;
    // Two places, for the indices 0 and 1 that the resolver in SetUp gives to "Height" and
    // "TimeOfDay".
    float parameters[2] = {-1.0f, -1.0f};
    vec3 position;
    float volume = -1.0f;
    bool stopped = false;
};

// Stands in for the audio manager and logs what the climate manager asks of it. Sounds are owned
// here and stay in the list after they stop, so sounds.size() counts every start while Playing()
// shows only what is still heard.
class RecordingAudio : public AudioManager {
public:
    SoundHandle PlaySound3D(const vec3& at, const SoundCue& cue) override {
        sounds.push_back(std::make_unique<RecordedSound>(cue.name.CStr()));
        sounds.back()->position = at;
        // The slot holds a raw pointer to the sound. That pointer stays good when the vector
        // grows, because the vector moves the unique_ptr and not the sound itself.
        return MakeSoundHandle(slots.Add(sounds.back().get()));
    }
    void StopSoundNow(SoundHandle& handle) override {
        // A handle whose slot was freed resolves to null and stops nothing. It is reset either
        // way, so the caller never keeps a used handle.
        if (SoundInstance* sound = ResolveSound(handle))
            sound->StopNow();
        handle = SoundHandle();
    }
    // Each call adds an entry, even one that repeats the last preset, so comparing the whole list
    // also checks that reverb is not set again on every tick.
    void SetReverbPreset(const Name& preset) override { reverb.push_back(preset.CStr()); }
    void SetReverbOff() override { reverb.push_back("off"); }

    // The sounds not stopped, by cue.
    std::vector<RecordedSound*> Playing() const {
        // The result is in order of start, not of importance. The expected lists in the tests
        // depend on this, and a restarted sound moves to the end.
        std::vector<RecordedSound*> out;
        for (const auto& s : sounds)
            if (!s->stopped)
                out.push_back(s.get());
        return out;
    }
    std::vector<std::string> PlayingCues() const {
        std::vector<std::string> out;
        for (RecordedSound* s : Playing())
            out.push_back(s->cue);
        return out;
    }

    std::vector<std::unique_ptr<RecordedSound>> sounds;
    SlotArray<SoundInstance> slots;
    std::vector<std::string> reverb;
};

class RecordingMusic : public MusicPlayer {
public:
    void SetCurrent(const MusicSetRef& set, bool ambient) override {
        calls.push_back(ambient);
        // The base class still does the work, so CurrentSet and IsAmbient answer from real player
        // state.
        MusicPlayer::SetCurrent(set, ambient);
    }
    std::vector<bool> calls;
};

// Environments: "Outside" (wind, birds by default, rain when raining,
// reverb "Forest", the group "Ambience" and the music "Calm"), "Cave" (drip
// and echo, reverb "Cave"). Climates "Weathery" (rain, or snow when forced).
class AudioEnvironments : public test::ClimateFixture {
protected:
    // Builds the world from the bottom up: resources, cue resolver, music player, session and
    // sound group come first, and the climate manager last, so that it finds all of them in place.
    void SetUp() override {
        ClimateFixture::SetUp();
        Rs_Descriptor& e = AudioEnvironment::StaticRsDescriptor();
        ASSERT_NE(AddFile("audio.pak",
                          {{"Outside", &e,
                            test::Munged("AudioEnvironment { PersistantBackground = \"Amb/Wind\"; Backgrounds = { "
                                         "kWEATHER_Default = \"Amb/Birds\"; kWEATHER_Rain = \"Amb/Rain\"; }; "
                                         "ReverbPreset = Forest; SoundGroups = [Ambience, Unheard]; "
                                         "AmbientMusic = \"Calm\"; }")},
                           {"Cave", &e,
                            test::Munged("AudioEnvironment { PersistantBackground = \"Amb/Drip\"; "
                                         "Backgrounds = [\"Amb/Echo\"]; ReverbPreset = Cave; }")},
                           {"Calm", &MusicSet::StaticRsDescriptor(), test::Munged("MusicSet { }")},
                           {"Scripted", &MusicSet::StaticRsDescriptor(), test::Munged("MusicSet { }")},
                           {"Weathery", &Climate::StaticRsDescriptor(),
                            test::Munged("Climate { TimesOfDay = [TimePeriod { PossibleWeather = { kWEATHER_Rain = "
                                         "\"Rain\"; kWEATHER_Snow = \"Clear\"; }; WeatherChances = { kWEATHER_Rain "
                                         "= 1; }; StartTime = \"0\"; EndTime = \"0\"; }]; }")}}),
                  nullptr);
        // Only cues whose name begins with "Amb/" resolve. The second function maps a parameter
        // name to its index, with -1 for a name the cue does not have. The resolver that was set
        // before is kept for TearDown.
        previousResolver = SoundCue::SetResolver(SoundCue::Resolver{
            [](const SoundCue& cue) { return std::string(cue.name.CStr()).rfind("Amb/", 0) == 0; },
            [](const SoundCue&, const char* parameter) {
                return std::string(parameter) == "Height" ? 0 : std::string(parameter) == "TimeOfDay" ? 1 : -1;
            },
            nullptr, nullptr});
        previousMusic = MusicPlayer::Install(&music);
        previousSession = GetCurrentGameSession();
        network = std::make_unique<LoopbackNetwork>(1, SetupData());
        network->Peer(0).SetRunsGame(true);
        SetCurrentGameSession(&network->Peer(0));
        // A group a project lists, with no user now.
        AudioProgrammerReport report;
        ProgrammerReportGroup ambience;
        // Only "Ambience" is registered. "Unheard", which the Outside environment also lists,
        // stays unknown on purpose.
        ambience.name = Name::Intern("Ambience");
        report.groups.PushBack(ambience);
        audio.RegisterProjectReport(report, 0);
        climate = std::make_unique<ClimateManager>();
        // With the clock paused, ticks move the ambience on but leave the time of day where a test
        // put it.
        climate->paused = true;
    }
    void TearDown() override {
        // The manager goes first, while the session, music player and resolver it was built with
        // are still installed. The session is put back before the network member dies, so the
        // current session never points at a destroyed peer.
        climate.reset();
        SetCurrentGameSession(previousSession);
        MusicPlayer::Install(previousMusic);
        SoundCue::SetResolver(previousResolver);
        ClimateFixture::TearDown();
    }

    static AudioEnvironmentRef Env(const char* name) { return AudioEnvironmentRef::Resolve(name); }
    static MusicSetRef Music(const char* name) { return MusicSetRef::Resolve(name); }
    uint32_t Users() const { return audio.SoundGroupUsers(Name::Intern("Ambience")); }

    RecordingAudio audio;
    RecordingMusic music;
    std::unique_ptr<ClimateManager> climate;
    std::unique_ptr<LoopbackNetwork> network;
    SoundCue::Resolver previousResolver;
    MusicPlayer* previousMusic = nullptr;
    GameSession* previousSession = nullptr;
};

// Walks one stack through push, weight change, sound end, removal and clear. The top entry
// replaces the one below instead of mixing with it: at weight 0.4 Cave plays at 0.4, and Outside
// does not play on at 0.6.
TEST_F(AudioEnvironments, ThePushedEnvironmentAloneIsHeardAtItsWeight) {
    climate->SetClimate(climate->DefaultLayer(), Ref("AllClear"), false);
    climate->SetAudioEnvironment(Env("Outside"));
    climate->Tick(0.1f);
    EXPECT_EQ(audio.PlayingCues(), (std::vector<std::string>{"Amb/Wind", "Amb/Birds"}));
    for (RecordedSound* s : audio.Playing()) {
        EXPECT_FLOAT_EQ(s->volume, 1.0f);
        EXPECT_TRUE(s->Flags() & kSoundUnloadOnSilence);
    }

    AudioEnvironmentHandle cave;
    climate->PushAudioEnvironment(Env("Cave"), cave, 0.4f);
    climate->Tick(0.1f);
    EXPECT_EQ(audio.PlayingCues(), (std::vector<std::string>{"Amb/Drip", "Amb/Echo"}));
    for (RecordedSound* s : audio.Playing())
        EXPECT_FLOAT_EQ(s->volume, 0.4f);
    // The holder writes the weight; the next tick hears it.
    climate->Resolve(cave)->weight = 0.7f;
    climate->Tick(0.1f);
    EXPECT_FLOAT_EQ(audio.Playing()[0]->volume, 0.7f);
    // Reverb follows the default entry only.
    EXPECT_EQ(audio.reverb, (std::vector<std::string>{"Forest"}));

    // A sound that ended starts again.
    const SoundHandle drip = climate->PersistentBackground();
    // Ends the drip as if it had run out: the sound is marked stopped and its slot is freed, so
    // the manager's handle no longer resolves on the next tick.
    ResolveSound(drip)->Stop();
    audio.slots.Free(PoolHandle<SoundInstance>{drip.table, uint32_t(drip.index), uint32_t(drip.generation)});
    climate->Tick(0.1f);
    // Echo played on without a break and the new drip was added after it, hence the reversed
    // order.
    EXPECT_EQ(audio.PlayingCues(), (std::vector<std::string>{"Amb/Echo", "Amb/Drip"}));

    climate->RemoveAudioEnvironment(cave);
    climate->Tick(0.1f);
    EXPECT_EQ(audio.PlayingCues(), (std::vector<std::string>{"Amb/Wind", "Amb/Birds"}));
    // The clear at level end stops everything at once and turns reverb off.
    climate->ClearAudioEnvironments();
    // No tick lies between the clear and this check, so the sounds must stop within the call
    // itself.
    EXPECT_TRUE(audio.Playing().empty());
    EXPECT_EQ(audio.reverb.back(), "off");
    // The default entry cannot be cleared away; it stays at index 0 without an environment.
    EXPECT_EQ(climate->AudioEnvironmentCount(), 1u);
    EXPECT_FALSE(climate->AudioEnvironmentAt(0).environment.IsValid());
}

// The weather background is picked by the kind the layer shows now, so a change of kind changes
// the sound even though the environment stays the same.
TEST_F(AudioEnvironments, TheWeatherBackgroundFollowsTheTopLayersKind) {
    climate->SetClimate(climate->DefaultLayer(), Ref("Weathery"), false);
    climate->SetAudioEnvironment(Env("Outside"));
    climate->Tick(0.1f);
    // Rain is the only kind with a chance in "Weathery", so the random pick is certain. The cue
    // check below would mean nothing with another kind.
    ASSERT_EQ(climate->DefaultLayer().currentKind, kWEATHER_Rain);
    EXPECT_EQ(audio.PlayingCues(), (std::vector<std::string>{"Amb/Wind", "Amb/Rain"}));
    const size_t started = audio.sounds.size();
    // Snow has no sound of its own: the default one; the wind restarts too.
    climate->ForceWeather(kWEATHER_Snow);
    climate->Tick(0.1f);
    EXPECT_EQ(audio.PlayingCues(), (std::vector<std::string>{"Amb/Wind", "Amb/Birds"}));
    // Two new starts, wind and birds. If the wind had been kept playing, the count would rise by
    // one only.
    EXPECT_EQ(audio.sounds.size(), started + 2);
    // The ambience kind stays snow although the default cue is heard: falling back changes the
    // cue, not the kind.
    EXPECT_EQ(climate->AmbienceKind(), kWEATHER_Snow);
}

// Parameters are looked up by name through the resolver and arrive at the sound by index: 0 for
// the height, 1 for the time of day.
TEST_F(AudioEnvironments, ParametersCarryTheClockAndTheListenerPosition) {
    climate->SetAudioEnvironment(Env("Outside"));
    climate->SetTimeOfDay(TimeOfDay::Make(18, 30, 0));
    climate->Tick(0.1f);
    ASSERT_EQ(audio.Playing().size(), 1u);  // no climate: no weather background
    RecordedSound& wind = *audio.Playing()[0];
    // The time is passed in hours with a fraction: 18:30 gives 18 + 30/60 = 18.5. The paused clock
    // keeps the tick from adding to it.
    EXPECT_FLOAT_EQ(wind.parameters[1], 18.5f);
    EXPECT_FLOAT_EQ(wind.parameters[0], 0.0f);  // no local player: not hovering
    // Without a view the listener sits at the origin.
    EXPECT_EQ(audio.ListenerPosition(), vec3(0, 0, 0));
    // The background is placed at the listener's position, so both are the origin here.
    EXPECT_EQ(wind.position, vec3(0, 0, 0));
}

// Every stack entry counts as one user of the groups its environment lists, and a group without
// users waits for a delay before it is unloaded.
TEST_F(AudioEnvironments, SoundGroupsChangeHandsAndStayLoadedWhenTakenAgainSoon) {
    climate->SetAudioEnvironment(Env("Outside"));
    EXPECT_EQ(Users(), 1u);
    EXPECT_FALSE(audio.IsKnownSoundGroup(Name::Intern("Unheard")));  // unknown names are skipped
    AudioEnvironmentHandle handle;
    climate->PushAudioEnvironment(Env("Outside"), handle, 1.0f);
    // The same environment sits in the default entry and in the pushed one, and each counts: 1 + 1
    // = 2.
    EXPECT_EQ(Users(), 2u);
    climate->RemoveAudioEnvironment(handle);
    // Setting a null environment gives up the default entry's use, which was the last one.
    climate->SetAudioEnvironment(AudioEnvironmentRef());
    EXPECT_EQ(Users(), 0u);
    // The group is only queued for unloading at this point, which leaves time to take it again.
    EXPECT_EQ(audio.PendingGroupUnloads(), 1u);
    EXPECT_EQ(audio.reverb.back(), "off");
    // Taken again within the delay: off the waiting list, still loaded.
    climate->SetAudioEnvironment(Env("Outside"));
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    EXPECT_EQ(Users(), 1u);
}

// A handle names one pushed entry for as long as that entry lives. Once it is replaced or removed,
// old copies of the handle must find nothing and change nothing.
TEST_F(AudioEnvironments, StaleEntryHandlesNameNothing) {
    AudioEnvironmentHandle handle;
    climate->PushAudioEnvironment(Env("Cave"), handle, 0.5f);
    // A copy is needed because a later push writes the new entry's handle into the same variable.
    const AudioEnvironmentHandle first = handle;
    climate->PushAudioEnvironment(Env("Cave"), handle, 0.9f);  // the same one: nothing
    EXPECT_EQ(handle, first);
    // The second push was ignored as a whole: the weight is still 0.5, not 0.9.
    EXPECT_FLOAT_EQ(climate->Resolve(handle)->weight, 0.5f);
    climate->PushAudioEnvironment(Env("Outside"), handle, 1.0f);  // another: replaces
    EXPECT_NE(handle, first);
    EXPECT_EQ(climate->Resolve(first), nullptr);
    // The default entry plus one pushed entry. The push of Outside took the place of Cave and did
    // not stack on top of it.
    EXPECT_EQ(climate->AudioEnvironmentCount(), 2u);
    climate->RemoveAudioEnvironment(first);  // stale: nothing
    EXPECT_EQ(climate->AudioEnvironmentCount(), 2u);
    climate->RemoveAudioEnvironment(handle);
    // Removing twice is allowed; the second call finds no entry and the default one stays.
    climate->RemoveAudioEnvironment(handle);
    EXPECT_EQ(climate->AudioEnvironmentCount(), 1u);
    climate->PushAudioEnvironment(AudioEnvironmentRef(), handle, 1.0f);  // null: nothing
    EXPECT_EQ(climate->AudioEnvironmentCount(), 1u);
}

// Switching ambient music off may clear only a set that was started as ambient. The player's
// ambient flag tells the two cases apart.
TEST_F(AudioEnvironments, AmbientMusicLeavesAScriptedSetAlone) {
    climate->SetAudioEnvironment(Env("Outside"));
    climate->EnableAmbientMusic(true);
    EXPECT_EQ(music.CurrentSet(), Music("Calm"));
    EXPECT_TRUE(music.IsAmbient());
    climate->EnableAmbientMusic(false);
    EXPECT_FALSE(music.CurrentSet().IsValid());

    // The false marks the set as not ambient, which is what protects it from the next call.
    music.SetCurrent(Music("Scripted"), false);
    climate->EnableAmbientMusic(false);
    EXPECT_EQ(music.CurrentSet(), Music("Scripted"));
}

// Covers both ways to write Backgrounds, keyed by kind and as a plain list, and the lookup that
// must stay inside the array for every number.
TEST_F(AudioEnvironments, TheTextFormsAndOutOfRangeKinds) {
    const AudioEnvironment* outside = Env("Outside").Get();
    const AudioEnvironment* cave = Env("Cave").Get();
    ASSERT_NE(outside, nullptr);
    ASSERT_NE(cave, nullptr);
    EXPECT_EQ(outside->backgrounds[kWEATHER_Rain].name, Name::Intern("Amb/Rain"));
    EXPECT_TRUE(outside->backgrounds[kWEATHER_Snow].IsEmpty());
    // The first element of the plain list lands in the place of the default kind.
    EXPECT_EQ(cave->backgrounds[kWEATHER_Default].name, Name::Intern("Amb/Echo"));
    // Both names are kept when the text is read, also the one no project lists. Unknown groups are
    // passed over later, when the environment is set.
    EXPECT_EQ(outside->soundGroups.Count(), 2u);
    // A kind outside 0 to 6, or one without a resolving cue, takes the default.
    for (int32_t kind : {-1, 7, 1000, int32_t(kWEATHER_Snow)})
        EXPECT_EQ(outside->BackgroundFor(kind).name, Name::Intern("Amb/Birds")) << kind;
    EXPECT_EQ(outside->BackgroundFor(kWEATHER_Rain).name, Name::Intern("Amb/Rain"));
    // A keyed kind outside 0 to 6 is an error, not a write past the array.
    const std::string text = "AudioEnvironment { Backgrounds = { kWEATHER_Invalid = \"Amb/X\"; }; }";
    TextInputDataStream stream(text.c_str(), text.size());
    AudioEnvironment read;
    // The reader takes the address of a pointer to the object, so the values go straight into the
    // local environment.
    void* holder = &read;
    (void)AudioEnvironment::StaticRsDescriptor().reader(&holder, stream);
    EXPECT_TRUE(stream.HasError());
    for (const SoundCue& cue : read.backgrounds)
        EXPECT_TRUE(cue.IsEmpty());
}

// Runs script text on the same world, so the effect of a script call can be read from the manager.
class AudioEnvironmentScripts : public test::ScriptFixtureOn<AudioEnvironments> {};

TEST_F(AudioEnvironmentScripts, SetAudioEnvironmentAndEnableAmbient) {
    ExpectResults({
        {"sound.SetAudioEnvironment('Cave')", ""},
        {"sound.SetAudioEnvironment('Cave', 'Outside')", ""},  // wrong count: nothing
    });
    // Still Cave: the call with two arguments was dropped and did not take its first argument.
    EXPECT_EQ(climate->AudioEnvironmentAt(0).environment, Env("Cave"));
    // A name that resolves to nothing is not ignored like a wrong count; it clears the
    // environment. The call without arguments below clears it as well.
    Run("sound.SetAudioEnvironment({'Resource', 'NoSuchEnvironment'})");
    EXPECT_FALSE(climate->AudioEnvironmentAt(0).environment.IsValid());
    Run("sound.SetAudioEnvironment('Outside')");
    Run("sound.SetAudioEnvironment()");
    EXPECT_FALSE(climate->AudioEnvironmentAt(0).environment.IsValid());

    // Both nil and a missing argument count as off, while the number 1 further down counts as on.
    ExpectResults({{"music.EnableAmbient(nil)", ""}, {"music.EnableAmbient()", ""}});
    EXPECT_FALSE(climate->AmbientMusicEnabled());
    Run("music.EnableAmbient(1)");
    EXPECT_TRUE(climate->AmbientMusicEnabled());
}

}  // namespace
}  // namespace Yx

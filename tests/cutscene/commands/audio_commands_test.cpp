// The audio and dialogue commands over an audio manager that records what
// it is asked and hands out sounds whose loading the test scripts, a music
// player that logs its switches, and voices that log their lines: cues
// loaded paused ahead of their start, sounds that follow an actor without
// holding the run open, music that stops only while still current, lines
// prefetched, said and stopped, and ducking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "cutscene/commands/audio_commands.h"
#include "cutscene/commands/command_test_support.h"
#include "cutscene/support/cutscene_test_world.h"
#include "dialogue/co_voice.h"
#include "dialogue/strings/string_table.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using Log = std::vector<std::string>;

// A sound that logs what it is told; it reports loading for a set number
// of polls.
class LoggedSound : public SoundInstance {
public:
    // The log is held by reference, so the sound must not outlive it. The fixture keeps the log as
    // a member and deletes the audio manager, and the sounds with it, in TearDown, before its own
    // members go.
    LoggedSound(Log& log, std::string cue) : name(std::move(cue)), m_log(log) {}
    // Coordinates are cut to whole numbers and y is left out, so a move to (6, 0, 2) reads "move
    // Creak 6 2". Tests should use whole positions to keep the expected text exact.
    void Set3DPosition(const vec3& p) override {
        m_log.push_back("move " + name + " " + std::to_string(int(p.x)) + " " + std::to_string(int(p.z)));
    }
    void Stop() override { m_log.push_back("stop " + name); }
    void SetPaused(bool paused) override { m_log.push_back((paused ? "pause " : "unpause ") + name); }
    // Each call uses up one poll, even though the method is const, which is why the counter is
    // mutable. With loadingPolls at 2 the answers are true, true, then false from there on.
    bool IsBusy() const override { return loadingPolls-- > 0; }
    mutable int loadingPolls = 0;
    const std::string name;

private:
    Log& m_log;
};

// Every start goes through Start, which logs the request and may create a LoggedSound. Handles
// come from the pool, while m_sounds keeps the objects themselves until the destructor, so a sound
// stopped now can still be inspected through Last.
class RecordingAudio : public AudioManager {
public:
    explicit RecordingAudio(Log& log) : m_log(log) {}
    ~RecordingAudio() override {
        for (LoggedSound* sound : m_sounds)
            delete sound;
    }
    SoundHandle PlaySound(const SoundCue& cue) override { return Start(cue, "play "); }
    SoundHandle PlaySound3D(const vec3& p, const SoundCue& cue) override {
        return Start(cue, "play3d " + std::to_string(int(p.x)) + " " + std::to_string(int(p.z)) + " ");
    }
    // A handle that no longer resolves logs nothing, so a "stop now" line in a log shows that the
    // caller still held the handle of a live sound. The caller's handle is emptied in both cases.
    void StopSoundNow(SoundHandle& handle) override {
        if (SoundInstance* instance = ResolveSound(handle)) {
            // The cast holds because Start is the one place that fills the pool, and it adds
            // nothing but LoggedSound objects.
            m_log.push_back("stop now " + static_cast<LoggedSound*>(instance)->name);
            m_pool.Free(PoolHandle<SoundInstance>{handle.table, uint32_t(handle.index), uint32_t(handle.generation)});
        }
        handle = SoundHandle{};
    }
    void DuckCategories(const Name* categories, const float* volumes, uint32_t count, float sustain, float release,
                        int32_t& id) override {
        char text[96];
        // The first category stands for the whole list, and an empty list prints "-" and 0.00
        // without reading either array. The release time is not logged.
        std::snprintf(text, sizeof(text), "duck %s %.2f for %.2f", count > 0 ? categories[0].CStr() : "-",
                      count > 0 ? double(volumes[0]) : 0.0, double(sustain));
        m_log.push_back(text);
        // Ids count up from 1, so each duck gets its own and 0 is not handed out.
        id = ++m_ducks;
    }
    void StopDucking(int32_t id) override { m_log.push_back("unduck " + std::to_string(id)); }
    // "music" is the one category this manager knows; any other name takes the unknown-category
    // path in the command.
    bool HasCategory(const Name& category) override { return category == Name::Intern("music"); }
    void PrefetchVoiceCue(const SoundCue& cue, int32_t lineCode) override {
        m_log.push_back(std::string("prefetch ") + LineCode::GetName(lineCode));
    }
    // Counts down in the same way as the sounds' polls, but one counter serves every line,
    // whichever code is asked about.
    bool IsVoiceLineLoading(int32_t) override { return linePolls-- > 0; }

    // The sound of the last start, or null.
    LoggedSound* Last() { return m_sounds.empty() ? nullptr : m_sounds.back(); }
    // When false, a start is still logged but returns an empty handle and creates no sound, which
    // is how a machine without audio is played.
    bool soundOn = true;
    // Copied into each sound as it starts, so changing it later leaves sounds already started as
    // they were.
    int loadingPolls = 0;
    int linePolls = 0;

private:
    SoundHandle Start(const SoundCue& cue, const std::string& what) {
        // Logged before the soundOn check, so the request is recorded even when no sound comes of
        // it.
        m_log.push_back(what + cue.name.CStr());
        if (!soundOn)
            return SoundHandle{};
        m_sounds.push_back(new LoggedSound(m_log, cue.name.CStr()));
        m_sounds.back()->loadingPolls = loadingPolls;
        return MakeSoundHandle(m_pool.Add(m_sounds.back()));
    }
    Log& m_log;
    SlotArray<SoundInstance> m_pool{kMEMTAG_Sound};
    std::vector<LoggedSound*> m_sounds;
    int32_t m_ducks = 0;
};

// A voice that logs its lines and stops (the dialog sets are CoVoice's).
class LoggedVoice : public CoVoice {
public:
    explicit LoggedVoice(Log& log) : m_log(log) {}
    using CoVoice::PlayDialogSet;
    // Reports success without touching the bool pointer, so the command sees the line as accepted.
    bool SayLine(LineCode line, int32_t priority, bool, bool*) override {
        m_log.push_back(std::string("say ") + line.GetName() + " at " + std::to_string(priority));
        return true;
    }
    // The two texts keep the argument visible: "stop line" means the sound was cut as well, "stop
    // line quietly" that it was not.
    void StopSpeaking(bool stopSound) override { m_log.push_back(stopSound ? "stop line" : "stop line quietly"); }
    bool PlayDialogSet(const Name& name) override {
        m_log.push_back(std::string("dialog set ") + name.CStr());
        return true;
    }

private:
    Log& m_log;
};

class LoggedMusic : public MusicPlayer {
public:
    explicit LoggedMusic(Log& log) : m_log(log) {}
    // Logs first, then lets the real player switch. The base call is needed because the
    // stop-at-end tests depend on the player knowing which set is current.
    void SetCurrent(const MusicSetRef& set, bool ambient) override {
        m_log.push_back(std::string("music ") + (set.IsValid() ? set.GetName() : "none"));
        MusicPlayer::SetCurrent(set, ambient);
    }
    // The player's own request of "Normal" on a switch is not logged.
    Name GotoState(const Name& state, bool immediate) override {
        // "Normal" goes on to the real player; any other state is logged and returned as if
        // reached, and the base player never sees it.
        if (state == Name::Intern(kNormalState))
            return MusicPlayer::GotoState(state, immediate);
        m_log.push_back(std::string("state ") + state.CStr());
        return state;
    }

private:
    Log& m_log;
};

class AudioCommandsTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        ASSERT_NE(AddFile("music.pak", {{"Music/Battle", &MusicSet::StaticRsDescriptor(), test::MungedText("MusicSet { }")},
                                        {"Music/Calm", &MusicSet::StaticRsDescriptor(), test::MungedText("MusicSet { }")}}),
                  nullptr);
        world = new test::CutsceneTestWorld();
        audio = new RecordingAudio(log);
        music = new LoggedMusic(log);
        // The previous player and the previous resolver are kept so that TearDown can put both
        // back for whatever runs next.
        m_previousMusic = MusicPlayer::Install(music);
        m_previousResolver = SoundCue::SetResolver(SoundCue::Resolver{&Resolve});
        run = new Cutscene;
        run->timeline = new CutsceneTimeline;
    }
    void TearDown() override {
        // The run goes first, while the audio, the music player and the world its commands worked
        // with still exist.
        delete run;
        SoundCue::SetResolver(m_previousResolver);
        // The old player is installed again before ours is deleted, so the installed player is
        // never a dangling pointer.
        MusicPlayer::Install(m_previousMusic);
        delete music;
        delete audio;
        delete world;
        test::RsFixture::TearDown();
    }
    // Cues named "Missing..." do not resolve.
    static bool Resolve(const SoundCue& cue) { return std::string(cue.name.CStr()).rfind("Missing", 0) != 0; }

    // Makes an actor able to speak: an entity with a logging voice, bound in the run under the
    // same name that commands give as actorToSpeak.
    Entity* Speaker(const char* name, const vec3& at = vec3()) {
        Entity* entity = test::PlacedEntity(world->game, world->domain, name, at);
        EXPECT_TRUE(entity->AddComponent(new LoggedVoice(log)));
        run->BindActor(Name::Intern(name), entity);
        return entity;
    }
    // Finds the line anywhere in the log, whatever came before or after; tests that care about
    // order compare the whole log instead.
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    Log log;
    test::CutsceneTestWorld* world = nullptr;
    RecordingAudio* audio = nullptr;
    LoggedMusic* music = nullptr;
    Cutscene* run = nullptr;

private:
    MusicPlayer* m_previousMusic = nullptr;
    SoundCue::Resolver m_previousResolver;
};

TEST_F(AudioCommandsTest, CutsceneCuesLoadPausedAndSoundAtTheirStart) {
    // The rows pin the rules of Preload. An unresolvable cue and the "Ambience" cue are ready at
    // once with nothing asked. The "Cutscenes" cue is started and paused once its start is less
    // than 3 seconds off: 3.0 is refused, 2.9 loads. A blocking preload ignores that window and
    // loads at 10.0.
    struct Case {
        const char* cue;
        float untilStart;
        bool blocking;
        bool ready;
        Log expected;  // what the preload asked for
    } cases[] = {
        {"Missing/Cutscenes/Roar", 10.0f, false, true, {}},
        {"Cutscenes/Roar", 3.0f, false, false, {}},
        {"Cutscenes/Roar", 10.0f, true, true, {"play Cutscenes/Roar", "pause Cutscenes/Roar"}},
        {"Ambience/Wind", 2.0f, false, true, {}},
        {"Cutscenes/Roar", 2.9f, false, true, {"play Cutscenes/Roar", "pause Cutscenes/Roar"}},
    };
    for (const Case& c : cases) {
        log.clear();
        CcPlaySound command;
        command.cueName = Name::Intern(c.cue);
        EXPECT_EQ(command.Preload(c.untilStart, c.blocking), c.ready) << c.cue << " " << c.untilStart;
        EXPECT_EQ(log, c.expected) << c.cue << " " << c.untilStart;
    }

    // A cue still loading holds the preload; at the start it is unpaused,
    // not started again.
    log.clear();
    // Two busy polls match the two refused preloads below; the third finds the sound loaded. The
    // log compared after the start holds a single "play", so the repeated preloads kept using the
    // first instance.
    audio->loadingPolls = 2;
    CcPlaySound roar;
    roar.cueName = Name::Intern("Cutscenes/Roar");
    roar.stopAtEnd = true;
    EXPECT_FALSE(roar.Preload(1.0f, false));
    EXPECT_TRUE(audio->Last()->WaitsForData());
    EXPECT_FALSE(roar.Preload(0.5f, false));
    EXPECT_TRUE(roar.Preload(0.2f, false));
    test::StartCommand(*run, roar);
    EXPECT_EQ(log, (Log{"play Cutscenes/Roar", "pause Cutscenes/Roar", "unpause Cutscenes/Roar"}));

    // Another cue starts at its start.
    CcPlaySound wind;
    wind.cueName = Name::Intern("Ambience/Wind");
    test::StartCommand(*run, wind);
    EXPECT_TRUE(Logged("play Ambience/Wind"));
    // Last is now the wind sound, which was started without a preload and so does not carry the
    // waiting mark the roar had.
    EXPECT_FALSE(audio->Last()->WaitsForData());
}

TEST_F(AudioCommandsTest, ASkipStopsThePreloadedCueAndTeardownStopsWhatItOwns) {
    auto* skipped = new CcPlaySound;
    skipped->cueName = Name::Intern("Cutscenes/Roar");
    ASSERT_TRUE(skipped->Preload(1.0f, false));
    skipped->skipFlag = true;
    // Starting with the skip flag set stops the paused sound instead of unpausing it, so it is
    // never heard.
    test::StartCommand(*run, *skipped);
    EXPECT_EQ(log, (Log{"play Cutscenes/Roar", "pause Cutscenes/Roar", "stop Cutscenes/Roar"}));
    log.clear();
    test::EndRun(*run, skipped);
    EXPECT_EQ(log, (Log{"stop now Cutscenes/Roar"}));  // the preloaded instance itself

    // Never started: a preloaded cue goes at once; StopAtEnd needs a start.
    log.clear();
    auto* unstarted = new CcPlaySound;
    unstarted->cueName = Name::Intern("Cutscenes/Growl");
    unstarted->stopAtEnd = true;
    unstarted->Preload(0.0f, true);
    test::EndRun(*run, unstarted);
    // There is no plain "stop" here although stopAtEnd is set: the command never started, so the
    // preloaded instance is simply released.
    EXPECT_EQ(log, (Log{"play Cutscenes/Growl", "pause Cutscenes/Growl", "stop now Cutscenes/Growl"}));

    log.clear();
    auto* kept = new CcPlaySound;
    kept->cueName = Name::Intern("Ambience/Wind");
    test::StartCommand(*run, *kept);
    test::EndRun(*run, kept);
    EXPECT_EQ(log, (Log{"play Ambience/Wind"}));  // no StopAtEnd: plays on
}

TEST_F(AudioCommandsTest, AnActorSoundFollowsItsActorWithoutHoldingTheRun) {
    Entity* crate = test::PlacedEntity(world->game, world->domain, "Crate", vec3(4, 0, 8));
    run->BindActor(Name::Intern("Crate"), crate);
    auto* creak = new CcActorPlaySound;
    creak->actorName = Name::Intern("Crate");
    creak->cueName = Name::Intern("Creak");
    run->timeline->commands.PushBack(creak);
    test::StartCommand(*run, *creak);
    // Finished straight after its start, while the sound still plays. From here the run's follower
    // list, not the command, keeps the sound on its actor.
    EXPECT_TRUE(creak->IsFinished());
    EXPECT_EQ(log, (Log{"play3d 4 8 Creak"}));
    ASSERT_EQ(run->presentationFollowers.Count(), 1u);

    // The new position reaches the sound on the next step of the run, not at the moment the actor
    // moves.
    crate->GetCoTransform()->SetAbsPosition(vec3(6, 0, 2));
    test::CutsceneTestWorld::Step(*run, 1.0f / 30.0f);
    EXPECT_TRUE(Logged("move Creak 6 2"));
    // The actor dies: the sound is left where it was and no longer followed.
    crate->Destroy();
    log.clear();
    test::CutsceneTestWorld::Step(*run, 1.0f / 30.0f);
    EXPECT_TRUE(run->presentationFollowers.IsEmpty());
    EXPECT_TRUE(log.empty());

    // StopAtEnd stops the sound at teardown.
    Entity* bell = test::PlacedEntity(world->game, world->domain, "Bell");
    run->BindActor(Name::Intern("Bell"), bell);
    auto* ring = new CcActorPlaySound;
    ring->actorName = Name::Intern("Bell");
    ring->cueName = Name::Intern("Ring");
    ring->stopAtEnd = true;
    test::StartCommand(*run, *ring);
    // Drops the bell's own "play3d" line, so what remains comes from the two teardowns alone.
    log.clear();
    run->timeline->commands.Remove(creak);
    test::EndRun(*run, creak);
    test::EndRun(*run, ring);
    // The creak adds nothing because its stopAtEnd is unset; the ring is stopped with the ordinary
    // Stop, not with "stop now".
    EXPECT_EQ(log, (Log{"stop Ring"}));
    EXPECT_TRUE(run->presentationFollowers.IsEmpty());
}

// Two peers in one process, one without sound: the run ends on the same
// tick with the same sync trace.
TEST_F(AudioCommandsTest, ARunWithAnActorSoundEndsAloneOnEveryMachine) {
    // The null command at 0.5 seconds comes after the sound at 0.2, so the timeline goes on past
    // the sound's start and its end does not hinge on the sound.
    ASSERT_NE(AddFile("Cutscenes.pack",
                      {{"Sound/Actor", &Cutscene::StaticRsDescriptor(),
                        test::MungedText("Cutscene { Timeline = CutsceneTimeline { Commands = ["
                                         "CcActorPlaySound { StartTime = 0.2; ActorName = Crate; CueName = Long; },"
                                         "CcNullCommand { StartTime = 0.5; }]; }; }")}}),
              nullptr);
    Entity* crate = test::PlacedEntity(world->game, world->domain, "Crate");
    // Plays the cutscene once and returns its length in ticks with its sync trace. The trace is
    // cleared first, so the two plays can be compared as they are.
    auto play = [&](bool soundOn) {
        audio->soundOn = soundOn;
        world->trace.text_.clear();
        CutsceneManager* manager = CutsceneManager::Get();
        CutsceneRef* ref = manager->CreateCutsceneRef(RsRef<Cutscene>::Resolve("Sound/Actor"));
        EXPECT_NE(ref, nullptr);
        if (ref == nullptr)
            return std::pair{-1, std::string()};
        // Each play creates its own instance, so the actor has to be bound again.
        ref->Instance().BindActor(Name::Intern("Crate"), crate);
        manager->PlayCutscene(*ref);
        int ticks = 0;
        // A negative index means the manager has dropped the run. The cap of 300 ticks, 10 seconds
        // at 30 a second, keeps a run that never ends from hanging the test.
        while (manager->EntryIndex(ref) >= 0 && ticks < 300) {
            manager->Tick(1.0f / 30.0f);
            ++ticks;
        }
        return std::pair{ticks, world->trace.text_};
    };
    const auto heard = play(true);
    const auto silent = play(false);
    // Without this check two runs that both hit the cap would still compare as equal.
    EXPECT_LT(heard.first, 300);
    EXPECT_EQ(heard.first, silent.first);
    EXPECT_EQ(heard.second, silent.second);
}

TEST_F(AudioCommandsTest, MusicStopsAtTheEndOnlyWhileItsSetIsCurrent) {
    const MusicSetRef battle = MusicSetRef::Resolve("Music/Battle");
    auto* first = new CcPlayMusic;
    first->musicSet = battle;
    first->musicState = Name::Intern("Intense");
    first->stopAtEnd = true;
    test::StartCommand(*run, *first);
    // The command clears the current set before it switches, hence "music none" ahead of the new
    // set, and asks for the state last.
    EXPECT_EQ(log, (Log{"music none", "music Music/Battle", "state Intense"}));

    // A later command switched the music: the first leaves it alone.
    auto* second = new CcPlayMusic;
    second->musicSet = MusicSetRef::Resolve("Music/Calm");
    test::StartCommand(*run, *second);
    log.clear();
    // stopAtEnd is set on this command, but Calm is current by now, not Battle, so its teardown
    // does nothing.
    test::EndRun(*run, first);
    EXPECT_TRUE(log.empty());
    test::EndRun(*run, second);

    // Still current: stopped.
    auto* again = new CcPlayMusic;
    again->musicSet = battle;
    again->stopAtEnd = true;
    test::StartCommand(*run, *again);
    log.clear();
    test::EndRun(*run, again);
    EXPECT_EQ(log, (Log{"music none"}));

    // An empty set stops the music and ignores its state; a skippable one
    // plays nothing in a skip.
    log.clear();
    CcPlayMusic silence;
    silence.musicState = Name::Intern("Intense");
    test::StartCommand(*run, silence);
    // One "music none" is the usual clearing before a switch, the other the switch to the empty
    // set itself. No "state Intense" follows.
    EXPECT_EQ(log, (Log{"music none", "music none"}));
    log.clear();
    CcPlayMusic skipped;
    skipped.musicSet = battle;
    skipped.skippable = true;
    skipped.skipFlag = true;
    test::StartCommand(*run, skipped);
    EXPECT_TRUE(log.empty());
}

TEST_F(AudioCommandsTest, LinesAreSaidAtCutscenePriorityAndStoppedAtTheEnd) {
    Speaker("Pilot");
    auto* line = new CcPlayLineCode;
    line->lineCode = LineCode("LC_CutsceneHello");
    line->actorToSpeak = Name::Intern("Pilot");
    test::StartCommand(*run, *line);
    // The 7 is the priority the command passes to the voice.
    EXPECT_EQ(log, (Log{"say LC_CutsceneHello at 7"}));
    log.clear();
    test::EndRun(*run, line);
    EXPECT_EQ(log, (Log{"stop line"}));

    // A dialog-set line is played and outlives the run.
    log.clear();
    auto* set = new CcPlayLineFromDialogSet;
    set->dialogSetName = Name::Intern("Taunts");
    set->actorToSpeak = Name::Intern("Pilot");
    test::StartCommand(*run, *set);
    test::EndRun(*run, set);
    EXPECT_EQ(log, (Log{"dialog set Taunts"}));

    // Skipped: nothing said; all voices stop, also in a skip.
    log.clear();
    // A second voice makes the difference between stopping one speaker and stopping all of them
    // visible: the final log must hold two stops.
    Speaker("Wingmate");
    CcPlayLineCode skipped;
    skipped.lineCode = LineCode("LC_CutsceneHello");
    skipped.actorToSpeak = Name::Intern("Pilot");
    skipped.skipFlag = true;
    test::StartCommand(*run, skipped);
    CcStopAllVoices stop;
    stop.skipFlag = true;
    test::StartCommand(*run, stop);
    EXPECT_EQ(log, (Log{"stop line", "stop line"}));
}

TEST_F(AudioCommandsTest, LinesArePrefetchedWithinFiveSecondsOfTheirStart) {
    // No string tables: no line has an entry, so nothing waits.
    CcPlayLineCode line;
    // The code is set before any table exists; the same command is preloaded again further down,
    // once the line has an entry.
    line.lineCode = LineCode("CTST001TEXT");
    EXPECT_TRUE(line.Preload(10.0f, false));
    CcPlayLineCode none;
    EXPECT_TRUE(none.Preload(0.0f, true));
    EXPECT_TRUE(log.empty());

    StringTableManager* tables = StringTableManager::Create();
    const std::string text = "StringTable { LineCodeData = { CTST001TEXT = { Text = \"Go.\"; SoundCue = Line; }; }; }";
    Rs_Descriptor& descriptor = StringTable::StaticRsDescriptor();
    TextInputDataStream in(text.c_str(), text.size());
    void* holder = nullptr;
    ASSERT_TRUE(descriptor.reader(&holder, in));
    tables->CopyLines(*static_cast<StringTable*>(holder));
    // The parsed table can go as soon as its lines are copied; the preloads below work from the
    // manager's tables.
    descriptor.manager->DestroyObject(descriptor, holder);

    // The preload at 5.0 must not use this one poll, as the limit is exclusive. At 4.9 the poll
    // answers busy, and at 4.0 it is used up and the line is ready. The two "prefetch" entries
    // show that the request is repeated on each preload inside the window.
    audio->linePolls = 1;
    EXPECT_FALSE(line.Preload(5.0f, false));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(line.Preload(4.9f, false));  // still loading
    EXPECT_TRUE(line.Preload(4.0f, false));
    EXPECT_EQ(log, (Log{"prefetch CTST001TEXT", "prefetch CTST001TEXT"}));
    StringTableManager::Destroy(StringTableManager::kKeepLineCodes);
}

TEST_F(AudioCommandsTest, DuckingLastsItsFramesOrTheRun) {
    // Duration counts frames at 30 a second, so 60 becomes a sustain of 2.00 seconds. Negative,
    // zero, infinite and NaN values all become -1.00, and the duck then lasts until the command's
    // teardown.
    struct Case {
        float duration;
        const char* expected;
    } cases[] = {
        {60.0f, "duck music 0.25 for 2.00"},
        {-1.0f, "duck music 0.25 for -1.00"},
        {0.0f, "duck music 0.25 for -1.00"},
        {std::numeric_limits<float>::infinity(), "duck music 0.25 for -1.00"},
        {std::numeric_limits<float>::quiet_NaN(), "duck music 0.25 for -1.00"},
    };
    for (const Case& c : cases) {
        log.clear();
        auto* duck = new CcSetCategoryVolume;
        duck->category = Name::Intern("music");
        duck->volume = 0.25f;
        duck->duration = c.duration;
        test::StartCommand(*run, *duck);
        EXPECT_EQ(log.size(), 1u);
        // EXPECT lets the test go on after a failed size check, so the empty log is handled before
        // the first entry is read.
        EXPECT_EQ(log.empty() ? "" : log[0], c.expected) << c.duration;
        test::EndRun(*run, duck);
        // Teardown ends the duck even when it had a duration of its own. Just the prefix is
        // compared because the id grows with every case.
        EXPECT_EQ(log.back().rfind("unduck ", 0), 0u) << c.duration;
    }
    // A category no one knows is not made from data.
    log.clear();
    auto* unknown = new CcSetCategoryVolume;
    unknown->category = Name::Intern("NoSuchCategory");
    // HasCategory refuses the name, so no duck starts, and teardown has none to end: the log stays
    // empty through both.
    test::StartCommand(*run, *unknown);
    test::EndRun(*run, unknown);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace Yx

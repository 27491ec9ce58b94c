// The voice saying lines over a running audio manager (built in memory, so
// every test has its own sounds) and string tables of its own: priorities,
// cutscene mode, line lengths, listening points, local-only lines,
// stopping, the making of room for high-priority lines, the subtitles and
// the speaker display, and two peers that must agree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_manager_fixture.h"
#include "audio/sound_instance.h"
#include "core/random_generator.h"
#include "dialogue/co_voice.h"
#include "dialogue/say_line_action.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "sim/sim_world.h"
#include "ui/hud.h"

namespace Yx {
namespace {

// What the game around the voice answers, as each test sets it.
class TestVoiceServices : public VoiceGameServices {
public:
    bool InCutsceneMode() const override { return cutscene; }
    bool SubtitlesOn() const override { return subtitles; }
    Entity* LocalPlayerEntity() const override { return local; }
    bool IsMultiplayerGame() const override { return multiplayer; }
    Hud* LocalHud() const override { return hud; }
    bool ListeningPoints(Array<vec3>& points, uint32_t& count) const override {
        for (const vec3& camera : cameras)
            points.PushBack(camera);
        count = players;
        return session;
    }
    bool cutscene = false;
    bool subtitles = false;
    bool multiplayer = false;
    bool session = true;
    uint32_t players = 1;
    std::vector<vec3> cameras;
    Entity* local = nullptr;
    Hud* hud = nullptr;
};

class RecordingHud : public Hud {
public:
    void SetSubtitleLineCode(LineCode lineCode, int32_t style) override {
        calls.push_back(std::string("speaker ") + lineCode.GetName() + " " + std::to_string(style));
    }
    void ShowSubtitleLineCode(bool on, float duration) override {
        calls.push_back(std::string("show ") + (on ? "on" : "off"));
    }
    std::vector<std::string> calls;
};

class RecordingTrace : public SyncTraceSink {
public:
    RecordingTrace() : m_previous(SetSyncTraceSink(this)) {}
    ~RecordingTrace() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    bool Has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

class RecordingLines : public VoiceLineCompletedListener {
public:
    void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity*) override {
        told.push_back(line.IsValid() ? line.GetName() : cue.name.CStr());
    }
    std::vector<std::string> told;
};

constexpr float kTick = 1.0f / 30.0f;

class VoiceTest : public test::AudioManagerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        m_workers = SimWorld::SetWorkerCount(0);
        m_services = SetVoiceGameServices(&services);
        world = std::make_unique<SimWorld>(WORLD_Game);
        world->Init();
        tables = StringTableManager::Create();
        ReadTable(R"(StringTable { LineCodeData = {
            VOTE001TEXT = { Text = "Hold here."; SoundCue = Line; };
            VOTE002TEXT = { Text = "Move up."; SoundCue = Line; };
            VOTE003TEXT = { Text = "Over there."; SoundCue = FarShot; };
            VOTE004TEXT = { Text = "Anywhere."; SoundCue = Crowd; };
            VOTE005TEXT = { Text = "Unknown."; SoundCue = NoSuchCue; };
            VOTE006TEXT = { SoundCue = Line; }; }; })");
        SetBaseLengths(2.5f);
    }
    void TearDown() override {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        StringTableManager::Destroy();
        SetVoiceGameServices(m_services);
        SimWorld::SetWorkerCount(m_workers);
        Rs_Shutdown();
    }
    void ReadTable(const std::string& text) {
        Rs_Descriptor& descriptor = StringTable::StaticRsDescriptor();
        TextInputDataStream in(text.c_str(), text.size());
        void* holder = nullptr;
        ASSERT_TRUE(descriptor.reader(&holder, in));
        tables->CopyLines(*static_cast<StringTable*>(holder));
        descriptor.manager->DestroyObject(descriptor, holder);
    }
    // Every test line lasts seconds in the base language.
    void SetBaseLengths(float seconds) {
        AudioWavebankData data;
        for (int i = 1; i <= 6; ++i) {
            data.wavNames.PushBack(Line(i));
            data.wavLengths.PushBack(seconds);
        }
        tables->AddBaseLineLengths(data);
    }
    static LineCode Line(int i) { return LineCode(("VOTE00" + std::to_string(i) + "TEXT").c_str()); }
    CoVoice* Speaker(const char* name, const vec3& at = vec3(0.0f, 0.0f, 0.0f)) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        entity->AddTransform()->SetAbsPosition(at);
        auto* voice = new CoVoice;
        EXPECT_TRUE(entity->AddComponent(voice));
        return voice;
    }
    // A voice bank of the six test lines in language ("enUS", "frFR") of
    // seconds each, so that the lines stream.
    void AddVoiceBank(const char* language, float seconds) {
        const AudioVector<int16_t> speech = test::Wave(test::Tone(seconds, 400.0f, 0.5f));
        std::vector<AudioBankWave> waves(6);
        AudioWavebankData data;
        AudioWavbankMarkers markers;
        for (int i = 0; i < 6; ++i) {
            waves[size_t(i)].samples = speech.data();
            waves[size_t(i)].frames = uint32_t(speech.size());
            waves[size_t(i)].rate = audiobank::WaveRecipe().rate;
            data.wavNames.PushBack(Line(i + 1));
            data.wavLengths.PushBack(seconds);
            markers.cueIndices.PushBack(uint16_t(0));
        }
        const std::string bank = std::string("Voice_") + language;
        String path;
        AudioManager::StreamingBankPath(bank.c_str(), path);
        ASSERT_EQ(WriteAudioBank(waves.data(), 6, AudioKeyCheck(test::kFixtureKey), reader.files[path.CStr()]),
                  kAudioOk);
        audio.LoadStreamingBanks(bank.c_str(), &data, &markers, path.CStr());
        for (int i = 1; i <= 6; ++i)
            audio.PrefetchVoiceCue(Cue("Line"), Line(i).id);
        loader.RunAll();
        audio.Update(0.0f);
    }
    // Ticks the voices, and renders and updates the audio, for seconds.
    void Advance(std::initializer_list<CoVoice*> voices, float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += kTick) {
            for (CoVoice* voice : voices)
                voice->Tick(kTick);
            Run(kTick);
        }
    }

    TestVoiceServices services;
    Domain domain{Name::Intern("VoiceTestDomain")};
    std::unique_ptr<SimWorld> world;
    StringTableManager* tables = nullptr;

private:
    VoiceGameServices* m_services = nullptr;
    int m_workers = 0;
};

// Equal priority cuts the active line off (its listeners told); a strictly
// higher active line refuses; cutscene mode lets only cutscene lines and
// plain cues through.
TEST_F(VoiceTest, PrioritiesAndCutsceneMode) {
    Start();
    RecordingTrace trace;
    CoVoice* voice = Speaker("Speaker");
    RecordingLines told;
    ASSERT_TRUE(voice->SayLine(Line(1), kSLP_ScriptDefault, false, nullptr));
    voice->AddLineListener(told);
    EXPECT_TRUE(voice->SayLine(Line(2), kSLP_ScriptDefault, false, nullptr));
    EXPECT_EQ(told.told, std::vector<std::string>{"VOTE001TEXT"});
    EXPECT_FALSE(voice->SayLine(Line(1), kSLP_ScriptLow, false, nullptr));
    EXPECT_FALSE(voice->SayCue(Cue("Tone"), LineCode(), kSLP_DamageLow, 1.0f, false, nullptr));
    EXPECT_EQ(voice->GetActiveLine()->line, Line(2));
    EXPECT_TRUE(trace.Has("SayLine: There is an active voiceline and it's higher pri than this line. \n"));
    EXPECT_TRUE(trace.Has("SayCue: Unmportant voice line skipped. \n"));
    EXPECT_TRUE(trace.Has("SayCue: Saying Line VOTE002TEXT \n"));
    EXPECT_FALSE(voice->SayLine(LineCode(), kSLP_Cutscene, false, nullptr));
    EXPECT_FALSE(voice->SayLine(Line(5), kSLP_Cutscene, false, nullptr));  // its cue does not resolve
    EXPECT_TRUE(trace.Has("SayCue: Sound with invalid data skipped. \n"));

    voice->StopSpeaking(true);
    services.cutscene = true;
    EXPECT_FALSE(voice->SayLine(Line(1), kSLP_Death, false, nullptr));
    EXPECT_TRUE(trace.Has("SayLine: Voice line skipped becaues of cutscene. \n"));
    EXPECT_FALSE(voice->SayCue(Cue("Line"), Line(1), kSLP_ScriptHigh, 1.0f, false, nullptr));
    EXPECT_TRUE(trace.Has("SayCue: Voice line skipped becaues of cutscene. \n"));
    EXPECT_TRUE(voice->SayCue(Cue("Tone"), LineCode(), kSLP_DamageLow, 1.0f, false, nullptr));
    EXPECT_TRUE(voice->SayLine(Line(1), kSLP_Cutscene, false, nullptr));

    // The say-line action takes the voice's answers as they are.
    SayLineAction refused(voice->GetEntity(), Line(2), kSLP_ScriptHigh, {}, {}, false, false, 9, 8);
    refused.OnActivate();
    EXPECT_FALSE(refused.IsStarted());
    EXPECT_EQ(refused.Tick(kTick), Action::Failed);
    SayLineAction taken(voice->GetEntity(), Line(2), kSLP_Cutscene, {}, {}, false, false, 9, 8);
    taken.OnActivate();
    EXPECT_TRUE(taken.IsStarted());
    voice->EndLine(false);
    EXPECT_EQ(taken.Tick(kTick), Action::Succeeded);
}

// A line lasts its base-language length plus 0.1 s; a length below 0,
// above 90 s or not a number counts as 0. The length is traced as its bits.
TEST_F(VoiceTest, LinesLastTheirBaseLengthPlusATenth) {
    Start();
    CoVoice* voice = Speaker("Speaker");
    const float lengths[] = {2.5f, -1.0f, 95.0f, std::nanf(""), 90.0f};
    const float timed[] = {2.5f, 0.0f, 0.0f, 0.0f, 90.0f};
    for (int i = 0; i < 5; ++i) {
        SetBaseLengths(lengths[i]);
        RecordingTrace trace;
        ASSERT_TRUE(voice->SayLine(Line(1), kSLP_ScriptDefault, false, nullptr));
        EXPECT_EQ(voice->GetActiveLine()->totalTime, timed[i] + CoVoice::kLineTail) << lengths[i];
        String bits;
        AppendSyncTraceHex(bits, std::bit_cast<uint32_t>(timed[i]));
        EXPECT_TRUE(trace.Has(std::string("SayCue: Line code length: ") + bits.CStr() + "\n")) << lengths[i];
    }
    // A plain cue lasts the cue's own length.
    ASSERT_TRUE(voice->SayCue(Cue("Tone"), LineCode(), kSLP_ScriptDefault, 1.0f, false, nullptr));
    EXPECT_FLOAT_EQ(voice->GetActiveLine()->totalTime, 2.1f);
}

// Positional cues: a radius of 0 or less cuts nothing off; a listening point
// beyond a positive radius makes the line not audible, still taken and
// timed. In a multiplayer game every player's camera listens.
TEST_F(VoiceTest, ListeningPointsDecideWhatIsAudible) {
    Start();
    CoVoice* voice = Speaker("Speaker", vec3(500.0f, 0.0f, 0.0f));
    bool notAudible = true;
    ASSERT_TRUE(voice->SayLine(Line(4), kSLP_ScriptDefault, false, &notAudible));  // Crowd: radius -1
    EXPECT_FALSE(notAudible);
    ASSERT_TRUE(voice->SayLine(Line(3), kSLP_ScriptDefault, false, &notAudible));  // FarShot: radius 50
    EXPECT_TRUE(notAudible);
    EXPECT_FLOAT_EQ(voice->GetActiveLine()->totalTime, 2.6f);
    EXPECT_FALSE(voice->GetActiveLine()->IsSoundLive());

    services.multiplayer = true;
    services.players = 2;
    services.cameras = {vec3(0.0f, 0.0f, 0.0f), vec3(520.0f, 0.0f, 0.0f)};
    ASSERT_TRUE(voice->SayLine(Line(3), kSLP_ScriptDefault, false, &notAudible));
    EXPECT_FALSE(notAudible);
    services.cameras = {vec3(0.0f, 0.0f, 0.0f)};
    ASSERT_TRUE(voice->SayLine(Line(3), kSLP_ScriptDefault, false, &notAudible));
    EXPECT_TRUE(notAudible);
    services.session = false;
    ASSERT_TRUE(voice->SayLine(Line(4), kSLP_ScriptDefault, false, &notAudible));
    EXPECT_TRUE(notAudible);  // no session, no listener
}

// A local-only line of another player's voice is taken and timed on every
// peer, without a sound or a subtitle on this one; StopSpeaking (false)
// tells the listeners at once while the sound plays on.
TEST_F(VoiceTest, LocalOnlyLinesAndStopping) {
    Start();
    AddVoiceBank("enUS", 2.5f);
    RecordingHud hud;
    CoVoice* other = Speaker("Other");
    CoVoice* mine = Speaker("Mine");
    services.multiplayer = true;
    services.subtitles = true;
    services.local = mine->GetEntity();
    services.hud = &hud;
    bool notAudible = true;
    ASSERT_TRUE(other->SayLine(Line(1), kSLP_ScriptDefault, true, &notAudible));
    EXPECT_FALSE(notAudible);
    EXPECT_FALSE(other->GetActiveLine()->IsSoundLive());
    EXPECT_TRUE(hud.SubtitleText().IsEmpty());
    Advance({other}, 2.5f);
    EXPECT_TRUE(other->HasActiveVoiceLine());
    Advance({other}, 0.2f);
    EXPECT_FALSE(other->HasActiveVoiceLine());

    ASSERT_TRUE(mine->SayLine(Line(2), kSLP_ScriptDefault, true, &notAudible));
    EXPECT_STREQ(hud.SubtitleText().CStr(), "*VOTE002TEXT");
    const SoundHandle sound = mine->GetActiveLine()->sound;
    ASSERT_NE(ResolveSound(sound), nullptr);
    RecordingLines told;
    mine->AddLineListener(told);
    mine->StopSpeaking(false);
    EXPECT_EQ(told.told, std::vector<std::string>{"VOTE002TEXT"});
    EXPECT_FALSE(mine->HasActiveVoiceLine());
    audio.Update(kTick);
    EXPECT_NE(ResolveSound(sound), nullptr);
}

// With three lines streaming, a high-priority line without a sound stops the
// first lower line's sound at once and starts its own within 0.2 s.
TEST_F(VoiceTest, AHighPriorityLineMakesRoomForItsSound) {
    Start();
    AddVoiceBank("enUS", 2.5f);
    CoVoice* voices[3] = {Speaker("A"), Speaker("B"), Speaker("C")};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(voices[i]->SayLine(Line(i + 1), kSLP_DamageDefault, false, nullptr));
        ASSERT_TRUE(voices[i]->GetActiveLine()->IsSoundLive()) << i;
    }
    CoVoice* urgent = Speaker("Urgent");
    bool notAudible = true;
    ASSERT_TRUE(urgent->SayLine(Line(4), kSLP_ScriptHigh, false, &notAudible));
    EXPECT_FALSE(notAudible);
    EXPECT_FALSE(urgent->GetActiveLine()->soundStarted);
    Advance({urgent}, 0.2f);
    EXPECT_FALSE(voices[0]->GetActiveLine()->IsSoundLive());
    EXPECT_TRUE(voices[1]->GetActiveLine()->IsSoundLive());
    EXPECT_TRUE(urgent->GetActiveLine()->soundStarted);
    EXPECT_TRUE(urgent->GetActiveLine()->IsSoundLive());
}

// With a SpeakerType the speaker display shows even with subtitles off and
// the listener out of range; without one, nothing shows then.
TEST_F(VoiceTest, TheSpeakerDisplayIgnoresTheSubtitleOptionAndTheRange) {
    Start();
    RecordingHud hud;
    CoVoice* voice = Speaker("Commander", vec3(500.0f, 0.0f, 0.0f));
    services.local = voice->GetEntity();
    services.hud = &hud;
    services.multiplayer = true;
    services.cameras = {vec3(500.0f, 0.0f, 0.0f)};  // heard by the players, not at the audio listener
    ASSERT_TRUE(voice->SayLine(Line(3), kSLP_ScriptDefault, false, nullptr));
    EXPECT_TRUE(hud.calls.empty());
    services.subtitles = true;
    ASSERT_TRUE(voice->SayLine(Line(3), kSLP_ScriptDefault, false, nullptr));
    EXPECT_TRUE(hud.SubtitleText().IsEmpty());  // out of range of the listener
    ASSERT_TRUE(voice->SayLine(Line(6), kSLP_ScriptDefault, false, nullptr));
    EXPECT_TRUE(hud.SubtitleText().IsEmpty());  // a line without text
    services.subtitles = false;
    voice->speakerType = kHTST_Companion;
    ASSERT_TRUE(voice->SayLine(Line(3), kSLP_ScriptDefault, false, nullptr));
    EXPECT_EQ(hud.calls, (std::vector<std::string>{"speaker VOTE003TEXT 1", "show on"}));
}

// A killed speaker stops its chatter; a voice that goes takes its line off
// the active-line list without telling anyone.
TEST_F(VoiceTest, KilledAndDestroyedVoices) {
    Start();
    CoVoice* voice = Speaker("Chatty");
    StateMachine* machine = voice->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(&machine->GetCurrentState()->GetType(), &CoVoice::Idle::StaticType());
    machine->ForceSwitch(machine->FindState(CoVoice::PlaySequence::StaticType()));
    voice->requestedSet = voice->currentSet = Name::Intern("Chatter");
    voice->chatterFinished = false;
    KilledMessage killed;
    voice->HandleMessage(killed);
    EXPECT_TRUE(voice->chatterFinished);
    EXPECT_EQ(&machine->GetCurrentState()->GetType(), &CoVoice::Idle::StaticType());

    // Taken off its entity, the voice ends its line and tells.
    RecordingLines told;
    ASSERT_TRUE(voice->SayLine(Line(1), kSLP_ScriptDefault, false, nullptr));
    voice->AddLineListener(told);
    ASSERT_TRUE(voice->GetEntity()->RemoveComponent(voice));
    EXPECT_EQ(told.told, std::vector<std::string>{"VOTE001TEXT"});
    delete voice;

    // Destroyed while speaking, it tells nobody.
    auto* loose = new CoVoice;
    ASSERT_TRUE(loose->SayCue(Cue("Tone"), LineCode(), kSLP_ScriptDefault, 1.0f, false, nullptr));
    VoiceLine* line = loose->GetActiveLine();
    loose->AddLineListener(told);
    EXPECT_GE(CoVoice::ActiveLines().Find(line), 0);
    delete loose;
    EXPECT_LT(CoVoice::ActiveLines().Find(line), 0);
    EXPECT_EQ(told.told.size(), 1u);
}

// One peer of the game below: its own audio manager, string tables and
// voice, fed the ticks of a random and a sequential set.
class VoicePeer : public VoiceTest {
public:
    struct Result {
        std::vector<std::string> ticks;   // the voice's state after each tick
        std::vector<std::string> traced;  // the "SayCue" and cue-dump lines
    };
    void TestBody() override {}
    // disabled: the null output and French voices; else the offline output,
    // English voices and the audio listener far away.
    Result Play(bool disabled) {
        SetUp();
        services.multiplayer = true;
        services.cameras = {vec3(0.0f, 0.0f, 0.0f)};
        Result result;
        if (disabled) {
            Start([](AudioStartSettings& settings) { settings.output = AudioOutputKind::Null; });
            AddVoiceBank("frFR", 3.5f);
        } else {
            Start();
            AddVoiceBank("enUS", 2.5f);
            audio.SetListener3D(vec3(0, 1, 0), vec3(0, 0, 1), vec3(5000.0f, 0.0f, 0.0f), vec3(), vec3(1, 0, 0));
        }
        DialogSet randomSet;
        DialogSet sequence;
        sequence.flags = DialogSet::kReadSequentially;
        for (int i = 1; i <= 4; ++i) {
            DialogLine line;
            line.line = Line(i);
            line.weight = uint8_t(i);
            randomSet.lines.PushBack(line);
            sequence.lines.PushBack(line);
        }
        RecordingTrace trace;
        CoVoice* voice = Speaker("Peer", vec3(30.0f, 0.0f, 0.0f));
        DialogSetState randomState(&randomSet, Name::Intern("Random"), kRsNullRef);
        DialogSetState sequenceState(&sequence, Name::Intern("Sequence"), kRsNullRef);
        RandomGenerator random(99);
        for (int tick = 0; tick < 450; ++tick) {
            if (tick % 40 == 0) {
                const int32_t pick = randomState.PickRandomLine(random);
                if (pick >= 0)
                    voice->SayLine(randomSet.lines[uint32_t(pick)].line, kSLP_ScriptDefault, false, nullptr);
            } else if (tick % 40 == 20) {
                if (const LinePlayCount* next = sequenceState.NextSequentialLine())
                    voice->SayLine(next->line->line, kSLP_ScriptDefault, false, nullptr);
            }
            voice->Tick(kTick);
            if (disabled)
                audio.Update(kTick);
            else
                Run(kTick);
            const VoiceLine* line = voice->GetActiveLine();
            String state;
            AppendSyncTraceName(state, line != nullptr ? line->line.GetName() : "-");
            state.Append(" ");
            AppendSyncTraceHex(state, std::bit_cast<uint32_t>(line != nullptr ? line->remainingTime : 0.0f));
            result.ticks.push_back(state.CStr());
        }
        for (const std::string& line : trace.lines)
            if (line.find("SayCue") != std::string::npos || line.find("sound cue") != std::string::npos)
                result.traced.push_back(line);
        TearDown();
        return result;
    }
};

// Two peers of one multiplayer game feed their voices the same ticks: one
// with the output disabled and French voices, the other on the offline
// output with English voices and its audio listener far away. Their
// per-tick states and their "SayCue" trace lines agree.
TEST(VoicePeers, SayTheSameLinesAlike) {
    VoicePeer::Result a, b;
    {
        VoicePeer peer;
        a = peer.Play(true);
    }
    {
        VoicePeer peer;
        b = peer.Play(false);
    }
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.traced, b.traced);
    EXPECT_GE(a.traced.size(), 30u);
}

}  // namespace
}  // namespace Yx

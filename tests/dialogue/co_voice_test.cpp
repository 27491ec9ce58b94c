#include "dialogue/co_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogue/dialog_set_listener.h"
#include "dialogue/dialog_sets.h"
#include "dialogue/say_line_action.h"
#include "dialogue/voice_settings.h"
#include "object/entity/action.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr float kSetTick = 1.0f / 30.0f;

// A world whose time the test advances.
class TestWorld : public EntityWorld {
public:
    TestWorld() : EntityWorld(WORLD_Game) {}
    ~TestWorld() override { DestroyAllEntities(); }
    void Step(float seconds) { AdvanceTime(seconds); }
};

class TestServices : public VoiceGameServices {
public:
    Entity* ScriptedCharacter(const Name& name) const override {
        return name == Name::Intern("Commander") ? commander : nullptr;
    }
    bool IsDead(const Entity& entity) const override { return dead == &entity; }
    bool TeamMembers(int32_t team, Array<Entity*>& members) const override {
        if (team != 0)
            return false;
        for (Entity* member : team0)
            members.PushBack(member);
        return true;
    }
    Entity* commander = nullptr;
    const Entity* dead = nullptr;
    std::vector<Entity*> team0;
};

class Listener : public DialogSetCompletedListener {
public:
    void OnDialogSetCompleted(const Name& set) override { told.push_back(set.CStr()); }
    std::vector<std::string> told;
};

DialogLine Line(const char* code, const char* owner = "") {
    DialogLine line;
    line.line = LineCode(code);
    line.ownerProtoName = Name::Intern(owner);
    line.preLinePause = 0.0f;
    return line;
}

DialogSet Set(std::initializer_list<DialogLine> lines, int32_t priority, uint16_t flags, float post = 0.0f) {
    DialogSet set;
    for (const DialogLine& line : lines)
        set.lines.PushBack(line);
    set.SetLinePriority(priority);
    set.flags = flags;
    set.postLinePauseRange = Range<float>{post, post};
    return set;
}

class DialogSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        world = std::make_unique<TestWorld>();
        m_services = SetVoiceGameServices(&services);
        ClearDialogLastStarts();
        CoVoice::PauseNonScriptedDialog(false);
        ReadSettings("VoiceSettings { DialogSetIntervals = { DT_Cheer = 4; Taunt = 3; }; }");
        // The sets of the tests' resource.
        Rs_Descriptor& descriptor = DialogSets::StaticRsDescriptor();
        auto* sets = static_cast<DialogSets*>(descriptor.manager->CreateObject(descriptor));
        sets->dialogSets.Set(Name::Intern("Chatter"),
                             Set({Line("CHAT_A"), Line("CHAT_B")}, kSLP_ScriptLow, DialogSet::kDefaultFlags, 2.0f));
        sets->dialogSets.Set(Name::Intern("Taunt"), Set({Line("TAUNT_A")}, kSLP_DamageDefault, 0));
        sets->dialogSets.Set(Name::Intern("Cheer"), Set({Line("CHEER_A")}, kSLP_ScriptDefault, 0));
        sets->dialogSets.Set(Name::Intern("Speech"),
                             Set({Line("SPEECH_A"), Line("SPEECH_B"), Line("SPEECH_C")}, kSLP_ScriptHigh,
                                 DialogSet::kReadSequentially | DialogSet::kSayAllLinesInSet));
        sets->dialogSets.Set(Name::Intern("Orders"),
                             Set({Line("ORDER_A", "Nobody"), Line("ORDER_B", "Commander")}, kSLP_ScriptHigh,
                                 DialogSet::kReadSequentially | DialogSet::kSayAllLinesInSet, 0.5f));
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&descriptor, sets);
        ASSERT_GE(row, 0);
        resource = RsRef<DialogSets>(RsRefFromRow(uint32_t(row)));
    }
    void TearDown() override {
        domain.DestroyEntities();
        world.reset();
        SetVoiceGameServices(m_services);
        CoVoice::PauseNonScriptedDialog(false);
        ReadSettings("VoiceSettings { }");
        Rs_Shutdown();
    }
    static void ReadSettings(const std::string& text) {
        Rs_Descriptor& descriptor = VoiceSettings::StaticRsDescriptor();
        TextInputDataStream in(text.c_str(), text.size());
        void* holder = nullptr;
        ASSERT_TRUE(descriptor.reader(&holder, in)) << text;
        descriptor.manager->DestroyObject(descriptor, holder);
    }
    CoVoice* Voice(const char* name) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* voice = new CoVoice;
        EXPECT_TRUE(entity->AddComponent(voice));
        voices.push_back(voice);
        return voice;
    }
    DialogSetState* Add(CoVoice* voice, const char* set) { return voice->AddDialogSet(Name::Intern(set), resource); }
    // Advances the world and ticks every voice and its machine.
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += kSetTick) {
            world->Step(kSetTick);
            for (CoVoice* voice : voices) {
                voice->Tick(kSetTick);
                voice->GetStateMachine()->Tick(kSetTick);
            }
        }
    }
    static bool InState(CoVoice* voice, const RTTIType& type) {
        const State* state = voice->GetStateMachine()->GetCurrentState();
        return state != nullptr && &state->GetType() == &type;
    }
    // The actions queued on the voice's machine, by type and duration.
    static std::string Queued(CoVoice* voice) {
        std::string text;
        for (Action* a = voice->GetStateMachine()->GetRootAction().FirstChild(); a != nullptr; a = a->NextSibling()) {
            if (const auto* sleep = RTTICast<SleepAction>(a))
                text += "sleep " + std::to_string(sleep->Duration()) + " ";
            else if (RTTICast<SayLineAction>(a) != nullptr)
                text += "say ";
        }
        return text;
    }

    TestServices services;
    Domain domain{Name::Intern("DialogSetTestDomain")};
    std::unique_ptr<TestWorld> world;
    RsRef<DialogSets> resource;
    std::vector<CoVoice*> voices;

private:
    VoiceGameServices* m_services = nullptr;
};

// Adding a set from the same resource twice gives null and keeps the first
// state with its counts; a set the resource lacks gives nothing.
TEST_F(DialogSetTest, AddingASetTwiceKeepsTheFirstState) {
    CoVoice* voice = Voice("A");
    DialogSetState* first = Add(voice, "Chatter");
    ASSERT_NE(first, nullptr);
    first->currentIndex = 1;
    EXPECT_EQ(Add(voice, "Chatter"), nullptr);
    EXPECT_EQ(voice->FindDialogSet(Name::Intern("Chatter")), first);
    EXPECT_EQ(first->currentIndex, 1);
    EXPECT_EQ(Add(voice, "Missing"), nullptr);
    EXPECT_EQ(voice->AddDialogSet(Name::Intern("Chatter"), RsRef<DialogSets>()), nullptr);
    EXPECT_EQ(voice->DialogSetCount(), 1u);
}

// The start gate: the current set, the interval of its key across voices,
// a dead speaker for damage priorities, the non-scripted pause and the
// set's own pause.
TEST_F(DialogSetTest, StartsAreRefusedByTheGate) {
    CoVoice* a = Voice("A");
    CoVoice* b = Voice("B");
    for (CoVoice* voice : {a, b})
        for (const char* set : {"Taunt", "Cheer", "Speech"})
            ASSERT_NE(Add(voice, set), nullptr);
    const Name taunt = Name::Intern("Taunt");
    EXPECT_TRUE(a->PlayDialogSet(taunt));
    EXPECT_TRUE(InState(a, CoVoice::PlaySequence::StaticType()));
    EXPECT_FALSE(a->PlayDialogSet(taunt)) << "the current set";
    EXPECT_FALSE(b->PlayDialogSet(taunt)) << "its 3 s interval holds every voice";
    Run(3.1f);
    services.dead = b->GetEntity();
    EXPECT_FALSE(b->PlayDialogSet(taunt)) << "a damage set of a dead speaker";
    EXPECT_TRUE(b->PlayDialogSet(Name::Intern("Speech"))) << "a script set of a dead speaker";
    services.dead = nullptr;

    // Dialog types: no interval for an unmapped key; the pause stops types
    // but not sets by name.
    a->SetDialogSetForDialogType(Name::Intern("DT_Cheer"), Name::Intern("Cheer"));
    a->SetDialogSetForDialogType(Name::Intern("DT_Unknown"), Name::Intern("NotASet"));
    EXPECT_EQ(a->GetSetForDialogType(Name::Intern("DT_Unknown")), Name());
    CoVoice::PauseNonScriptedDialog(true);
    EXPECT_FALSE(a->PlayDialogType(Name::Intern("DT_Cheer")));
    CoVoice::PauseNonScriptedDialog(false);
    Run(3.0f);
    EXPECT_TRUE(a->PlayDialogType(Name::Intern("DT_Cheer")));
    a->disabledDialogTypes.PushBack(Name::Intern("DT_Cheer"));
    EXPECT_FALSE(a->PlayDialogType(Name::Intern("DT_Cheer")));
    a->SetDialogSetForDialogType(Name::Intern("DT_Cheer"), Name());
    EXPECT_EQ(a->GetSetForDialogType(Name::Intern("DT_Cheer")), Name());

    // The set's own next allowed time.
    DialogSetState* speech = a->FindDialogSet(Name::Intern("Speech"));
    speech->nextAllowedTime = 1000.0f;
    a->StopSpeaking(true);
    EXPECT_FALSE(a->PlayDialogSet(Name::Intern("Speech")));
}

// Switching sets within PlaySequence tells the old set's listeners on the
// next tick; a one-shot random set plays one line and gives way to the
// chatter set after exactly one second.
TEST_F(DialogSetTest, OneShotSetsReturnToChatter) {
    CoVoice* voice = Voice("A");
    ASSERT_NE(Add(voice, "Chatter"), nullptr);
    ASSERT_NE(Add(voice, "Cheer"), nullptr);
    ASSERT_NE(Add(voice, "Speech"), nullptr);
    Listener listener;
    voice->AddDialogSetListener(Name::Intern("Cheer"), listener);
    voice->AddDialogSetListener(Name::Intern("Missing"), listener);
    voice->RequestDialogSet(Name::Intern("Chatter"));
    voice->StartChatter();
    EXPECT_EQ(voice->currentSet, Name::Intern("Chatter"));
    EXPECT_EQ(Queued(voice), "say sleep 2.000000 ");

    ASSERT_TRUE(voice->PlayDialogSet(Name::Intern("Cheer")));
    Run(kSetTick);
    EXPECT_EQ(voice->currentSet, Name::Intern("Cheer"));
    // The cheer's line fails at once (no voice record), its pause is 0: the
    // think hands back to chatter with a one-second pause.
    Run(kSetTick * 2);
    EXPECT_EQ(listener.told, std::vector<std::string>{"Cheer"});
    EXPECT_EQ(voice->currentSet, Name::Intern("Chatter"));
    EXPECT_EQ(Queued(voice).rfind("sleep 1.000000 ", 0), 0u) << Queued(voice);

    // A say-all sequence plays all its lines before chatter again.
    ASSERT_TRUE(voice->PlayDialogSet(Name::Intern("Speech")));
    int spoken = 0;
    for (int i = 0; i < 12 && voice->currentSet == Name::Intern("Speech"); ++i) {
        spoken = std::max(spoken, int(voice->FindDialogSet(Name::Intern("Speech"))->lastIndex));
        Run(kSetTick);
    }
    EXPECT_EQ(spoken, 2);
    EXPECT_EQ(voice->currentSet, Name::Intern("Chatter"));
    voice->StopChatter();
    EXPECT_TRUE(InState(voice, CoVoice::Idle::StaticType()));
    EXPECT_EQ(voice->currentSet, Name());
}

// A line whose speaker names nobody known is skipped, its pause kept; the
// commander's line is said through the commander's voice.
TEST_F(DialogSetTest, AnUnknownOwnerIsSkippedWithItsPause) {
    CoVoice* voice = Voice("A");
    CoVoice* commander = Voice("Commander");
    services.commander = commander->GetEntity();
    ASSERT_NE(Add(voice, "Orders"), nullptr);
    ASSERT_TRUE(voice->PlayDialogSet(Name::Intern("Orders")));
    // No pause before the skipped line and no say: its pause after it.
    EXPECT_EQ(Queued(voice), "sleep 0.500000 ");
    DialogSetState* orders = voice->FindDialogSet(Name::Intern("Orders"));
    EXPECT_EQ(orders->lastIndex, 0);
    Run(0.5f + kSetTick);
    EXPECT_EQ(orders->lastIndex, 1);
    EXPECT_EQ(Queued(voice), "sleep 0.500000 ");
}

// A chatter request made while the playing chatter set must finish its
// line waits until the line has ended.
TEST_F(DialogSetTest, ARequestWaitsForAFinishingLine) {
    CoVoice* voice = Voice("A");
    ASSERT_NE(Add(voice, "Chatter"), nullptr);
    ASSERT_NE(Add(voice, "Cheer"), nullptr);
    voice->RequestDialogSet(Name::Intern("Chatter"));
    voice->StartChatter();
    const_cast<DialogSet*>(voice->FindDialogSet(Name::Intern("Chatter"))->Set())->SetFlag(DialogSet::kFinishLine, true);
    SoundCue cue;
    ASSERT_TRUE(voice->SayCue(cue, LineCode(), kSLP_ScriptLow, 1.0f, false, nullptr));
    voice->RequestDialogSet(Name::Intern("Cheer"));
    EXPECT_EQ(voice->queuedSet, Name::Intern("Cheer"));
    EXPECT_EQ(voice->requestedSet, Name::Intern("Chatter"));
    Run(kSetTick);
    EXPECT_EQ(voice->requestedSet, Name::Intern("Chatter"));
    voice->EndLine(true);
    Run(kSetTick);
    EXPECT_EQ(voice->requestedSet, Name::Intern("Cheer"));
    EXPECT_EQ(voice->queuedSet, Name());
    const_cast<DialogSet*>(voice->FindDialogSet(Name::Intern("Chatter"))->Set())->SetFlag(DialogSet::kFinishLine, false);
}

// Every voiced member of the team cheers; other teams do nothing.
TEST_F(DialogSetTest, TeamCheerPlaysEachMembersCheer) {
    CoVoice* a = Voice("A");
    CoVoice* b = Voice("B");
    for (CoVoice* voice : {a, b}) {
        ASSERT_NE(Add(voice, "Cheer"), nullptr);
        voice->SetDialogSetForDialogType(Name::Intern("DT_Cheer"), Name::Intern("Cheer"));
    }
    services.team0 = {a->GetEntity()};
    CoVoice::TeamCheer(5);
    EXPECT_EQ(a->currentSet, Name());
    CoVoice::TeamCheer(0);
    EXPECT_EQ(a->currentSet, Name::Intern("Cheer"));
    EXPECT_EQ(b->currentSet, Name());
}

// Pauses are computed in double from one formula: the same on every peer.
TEST(DialogPause, PauseLengthsAreExactDoubles) {
    const struct {
        float lo, hi;
        uint32_t r;
        double seconds;
    } cases[] = {
        {1.0f, 1.0f, 0xFFFFFFFFu, 1.0},
        {0.0f, 2.0f, 0x80000000u, 1.0},
        {0.5f, 1.5f, 0x40000000u, 0.75},
        {0.0f, 1.0f, 0xFFFFFFFFu, 0.99999999976716935634613037109375},
        {0.25f, 0.25f + 0.00001f, 0u, 0.25},
        {2.0f, 1.0f, 0x80000000u, 1.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoVoice::PauseSeconds(c.lo, c.hi, c.r), c.seconds) << c.lo << " " << c.hi << " " << c.r;
}

}  // namespace
}  // namespace Yx

// The services the rules call, as declared ahead of their subsystems: the
// least behaviour of each while nothing is installed, the recording doubles
// the gameplay tests install, the rules' per-tick step and the listener
// interfaces of the players.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/locomotion/locomotion_seams.h"
#include "audio/sound_instance.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/co_voice.h"
#include "game/rules/game_rules.h"
#include "game/rules/player_listeners.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_service_doubles.h"
#include "input/input_state.h"
#include "net/current_session.h"
#include "net/rules_level_list.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "profile/game_profile.h"
#include "resources/rs_test_support.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "ui/main_menu.h"
#include "ui/lobby_hud.h"
#include "ui/oxil_hud.h"
#include "world/level/level_names.h"
#include "world/level/tile_manager.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {
namespace {

using test::ServiceCalls;

// Nothing installed: no session, no HUD, no profile, no cutscene playing,
// null sounds, a closed menu, and every seam of the rules answering none.
TEST(RulesServices, AnswerTheirLeastWhileNothingIsInstalled) {
    SoundCue cue;
    cue.name = N("Explosion");
    // A manager of the test's own, whose PlaySound must give back a null handle.
    AudioManager audio;
    const SoundHandle sound = audio.PlaySound(cue);
    // Creating the manager does not start a cutscene, so the table can tell a manager that plays
    // nothing from no manager at all. It is destroyed again at the end of the test.
    CreateCutsceneManager();
    CutsceneManager* cutscenes = CutsceneManager::Get();
    Entity actor;
    RulesLevelInfo level;
    RulesMissionInfo mission;
    Array<RulesVignetteSet> vignettes;
    // CollectPlayerStarts takes this array to fill. Its row uses the comma operator to make the
    // call first and then test that the array is still empty.
    Array<RulesPlayerStart> starts;
    ChatterManager chatter;
    chatter.eventCountdown[kCET_BeginEnemyWave] = 0;  // past its first delay
    Box3 bubble;
    // The conditions are evaluated while the table is being built, so the calls happen there in
    // row order and the objects above must exist by then. The loop afterwards merely reports the
    // results, one message for each row that failed.
    const struct {
        const char* what;
        bool holds;
    } cases[] = {
        {"no current session", GetCurrentGameSession() == nullptr && !IsNetSessionActive() && !IsMultiplayerGame()},
        {"no local HUD", Hud::GetLocal() == nullptr && OxilHud::GetLocal() == nullptr},
        {"no lobby HUD", LobbyHud::GetLocal() == nullptr && GetLobbyHudRules().Attributes() == nullptr},
        {"menu screen 0, closed", MainMenu::Get().Screen() == 0 && !MainMenu::Get().IsShown()},
        {"no profile", GameProfile::GetLocal() == nullptr && OxilAchievementTracker::Get() == nullptr},
        {"no cutscene playing", cutscenes != nullptr && !cutscenes->IsCutscenePlaying()},
        {"an actor is itself", GetCutsceneHelpers()->LookUpActor(&actor) == &actor},
        {"null sound handles", sound.IsNull() && ResolveSound(sound) == nullptr && cue.GetParameterIndex("x") == -1},
        {"no pause, dialog or screen text", !GetRulesApplication().ShouldPauseGame() &&
                                                !GetRulesApplication().DisplayModalDialog("t", "b", 0, nullptr, 0) &&
                                                GetRulesApplication().CreateTextLabel(nullptr, nullptr) == -1 &&
                                                !GetRulesApplication().IsCursorEnabled()},
        {"no level in the list",
         GetRulesLevelList().LevelPath(1, 0).IsEmpty() && !GetRulesLevelList().FindLevel(1, level) &&
             !GetRulesLevelList().FindMission(1, 1, mission) && GetRulesLevelList().FindMissionByStart(1, 0, 0) == 0 &&
             !GetRulesLevelList().GetVignettes(1, 0, vignettes)},
        {"no players or cameras", (GetRulesPlayerSeams().CollectPlayerStarts(WORLD_Game, starts), starts.IsEmpty()) &&
                                      GetRulesPlayerSeams().GetPlayerController(actor) == nullptr &&
                                      GetRulesPlayerSeams().GetActiveCoCamera(actor) == nullptr &&
                                      !GetRulesPlayerSeams().IsCameraOverridden()},
        {"no wave intensity", chatter.OnBeginEnemyWave(nullptr) && chatter.CountPending(kCET_BeginEnemyWave) == 0},
        {"no simulation bubble", !GetSimBubbleBounds(bubble)},
        {"the default start-up values",
         GetRulesStartupConfig().enableCancelTriggers && !GetRulesStartupConfig().disablePathFinding &&
             GetRulesStartupConfig().gameStartDelay == 0.0f && !GetRulesStartupConfig().worldBuilderMode},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds) << c.what;
    DestroyCutsceneManager();
    // Destroying has to clear the pointer that Get hands out, or later callers would reach a
    // manager that is gone.
    EXPECT_EQ(CutsceneManager::Get(), nullptr);
}

// The doubles log their calls into one log, in the order they came.
class RulesServiceDoubles : public test::RsFixture {
protected:
    // The log is shared between tests, so entries left by an earlier one are dropped. Clearing
    // after the base SetUp also drops whatever that step may have logged.
    void SetUp() override {
        test::RsFixture::SetUp();
        ServiceCalls().clear();
    }
};

// Calls each service once or more with telling arguments and compares the whole log at the end, so
// a missing, extra or misplaced call fails as much as a wrong argument.
TEST_F(RulesServiceDoubles, RecordTheirCallsInOrder) {
    test::ServiceDoubles doubles;
    test::RecordingGameProfile profile;
    test::RecordingOxilHud hud;
    test::RecordingSoundInstance sound;
    test::RecordingChatterManager chatter;
    // Returns the query that was set before, which is put back further down so that later tests do
    // not see this one.
    const auto missionRules = OxilHud::SetMissionRulesQuery([] { return true; });
    // Constructing the double was enough to make it the local HUD. The test stops here if not,
    // since SetWave below goes through the same pointer.
    ASSERT_EQ(OxilHud::GetLocal(), &hud);
    SceneGraph::Get()->SetAlphaFadeout(true);
    ParticleManager::Get()->Tick(0.5f);
    // Both arguments reach the log, which reads "EffectManager::Tick 0.5 2".
    EffectManager::Get()->Tick(0.5f, 2);
    SoundCue cue;
    cue.name = N("Alarm");
    AudioManager::Get()->PlaySound(cue);
    sound.KeyOffOrStop(3);
    MusicPlayer::Get().RequestState("Splash");
    // The log has no line for OnBeginCalm itself. What it shows is the QueueEvent that the call
    // leads to.
    chatter.OnBeginCalm();
    // The flag is logged as a number, so true appears as the last 1 in "OxilHud::SetWave 2 5 1".
    OxilHud::GetLocal()->SetWave(2, 5, true);
    GameProfile::GetLocal()->SaveAll();
    CreateCutsceneManager();
    // A reference to no resource is enough, because the test follows the calls and not the content
    // of a cutscene.
    CutsceneRef* cutscene = CutsceneManager::Get()->CreateCutsceneRef(RsRefBase());
    ASSERT_NE(cutscene, nullptr);
    CutsceneManager::Get()->PlayCutscene(*cutscene);
    EXPECT_TRUE(CutsceneManager::Get()->IsPlaying(cutscene));
    // The cutscene is still playing at this point. The log ends with StopAllCutscenes and
    // FinishCutscene, neither of which the test calls itself, so the manager must be destroyed
    // before the comparison.
    DestroyCutsceneManager();
    OxilHud::SetMissionRulesQuery(missionRules);
    const std::vector<std::string> expected = {
        "SceneGraph::SetAlphaFadeout 1",
        "ParticleManager::Tick 0.5",
        "EffectManager::Tick 0.5 2",
        "AudioManager::PlaySound Alarm",
        "SoundInstance::KeyOffOrStop 3",
        "MusicPlayer::RequestState Splash",
        "ChatterManager::QueueEvent 14 0 -> 1",
        "OxilHud::SetWave 2 5 1",
        "GameProfile::SaveAll",
        "CutsceneManager::CreateCutsceneRef",
        "CutsceneManager::PlayCutscene",
        "CutsceneManager::StopAllCutscenes 1",
        "CutsceneManager::FinishCutscene 1",
    };
    EXPECT_EQ(ServiceCalls(), expected);
}

// The application's dialog double answers as its player would.
TEST_F(RulesServiceDoubles, TheDialogDoubleCallsBackWithTheAnswer) {
    test::RecordingRulesApplication application;
    // Static, so that the callback, which captures nothing, can write to them.
    static int32_t s_answer = 0;
    static int32_t s_value = 0;
    // No dialog has been shown yet, so there is nothing to answer.
    EXPECT_FALSE(application.AnswerDialog(1));
    ASSERT_TRUE(application.DisplayModalDialog(
        "kLC_TitleWarning", "kLC_SaveNotice", 2,
        [](int32_t answer, int32_t value) {
            s_answer = answer;
            s_value = value;
        },
        77));
    // The callback gets the answer, 1, and the value handed over with the dialog, 77, unchanged.
    EXPECT_TRUE(application.AnswerDialog(1));
    EXPECT_EQ(s_answer, 1);
    EXPECT_EQ(s_value, 77);
    // Answering closes the dialog, so the same answer a second time finds none open.
    EXPECT_FALSE(application.AnswerDialog(1));
    // Just the display is logged, with its two texts and the 2. The answers leave no entry.
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"App::DisplayModalDialog kLC_TitleWarning kLC_SaveNotice 2"}));
}

// The session layer's step at the end of a Game tick: the current session's
// rules tick, then pause when the application asks; nothing while no game
// runs.
class StepRules : public SessionRules {
public:
    // Starting and ending log nothing, so the log holds the per-tick step alone.
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
    void Tick(float dt) override { log.push_back("Tick"); }
    void Pause() override { log.push_back("Pause"); }
    std::vector<std::string> log;
};

// The locomotion's idle dialogue reaches the entity's voice; without current
// rules there is no local player.
TEST(RulesLocomotionSeams, IdleDialogueAsksTheVoiceAndNoRulesHaveNoLocalPlayer) {
    // Records the dialogue types it is asked for. The other two overrides do nothing, so a request
    // that arrived through them would not appear in the list.
    class Voice : public CoVoiceBase {
    public:
        bool SayLine(LineCode, int32_t, bool, bool*) override { return false; }
        void StopSpeaking(bool) override {}
        bool PlayDialogType(const Name& type) override {
            played.push_back(type.CStr());
            return true;
        }
        std::vector<std::string> played;
    };
    const LocomotionSeams& seams = GetLocomotionSeams();
    // Both seams are called below, so a missing one ends the test here.
    ASSERT_NE(seams.playIdleDialogue, nullptr);
    ASSERT_NE(seams.localPlayerEntity, nullptr);
    EntityWorld world(WORLD_Game);
    Domain domain(Name::Intern("IdleDialogue"));
    Entity* speaker = Entity::Create(Name::Intern("Speaker"), &world, &domain);
    // Made with new and then added to the speaker; the test does not delete it. The plain pointer
    // is kept to read the list, which has to happen before the entities are destroyed.
    auto* voice = new Voice;
    ASSERT_TRUE(speaker->AddComponent(voice));
    // Has no voice component, so the request made for it below must pass without effect.
    Entity* mute = Entity::Create(Name::Intern("Mute"), &world, &domain);
    seams.playIdleDialogue(*speaker, Name::Intern("DT_Idle2"));
    seams.playIdleDialogue(*mute, Name::Intern("DT_Idle3"));
    // Two requests were made, but DT_Idle3 went to the entity without a voice, so one entry
    // remains.
    EXPECT_EQ(voice->played, std::vector<std::string>{"DT_Idle2"});
    EXPECT_EQ(seams.localPlayerEntity(), nullptr);
    // The entities are destroyed and the world's destroy list is worked off while both the domain
    // and the world still exist.
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

TEST(TickGameRules, TicksTheCurrentRulesThenPausesWhenTheApplicationAsks) {
    // Static, so that the factory, which captures nothing, can leave the rules it creates here for
    // the test to read.
    static StepRules* s_rules = nullptr;
    const RulesFactory previousFactory =
        SetRulesFactory([](int32_t) -> SessionRules* { return s_rules = new StepRules; });
    test::RecordingRulesApplication application;
    RulesApplication* previousApplication = SetRulesApplication(&application);
    test::SessionDouble session(1);
    GameSession* previousSession = SetCurrentGameSession(&session);

    // CreateLevelRules has not been called, so the step has no rules to tick and must simply
    // return.
    TickGameRules(0.1f);  // no rules yet
    // This is where the factory runs and sets s_rules. The assertion guards the use of that
    // pointer below.
    ASSERT_TRUE(session.CreateLevelRules(0));
    TickGameRules(0.1f);
    application.pauseWanted = true;
    TickGameRules(0.1f);
    // The application still asks for a pause here, so a step that ignored the stopped game would
    // add both a Tick and a Pause.
    session.SetRunsGame(false);  // the game is not running: nothing
    TickGameRules(0.1f);
    // Four calls give three entries: none without rules, Tick from the second call, Tick and Pause
    // from the third, and none once the game has stopped. The log is read before LeaveGame, while
    // the session still has its rules.
    EXPECT_EQ(s_rules->log, (std::vector<std::string>{"Tick", "Tick", "Pause"}));

    // The session and the application are locals whose addresses were installed globally, so the
    // earlier ones are put back before these go out of scope.
    session.LeaveGame();
    SetCurrentGameSession(previousSession);
    SetRulesApplication(previousApplication);
    SetRulesFactory(previousFactory);
}

// One listener of each kind the players call, reached through its bases.
class EveryListener : public AbilityListener, public PlayerInputListener, public DialogSetCompletedListener {
public:
    // This one override serves two bases: both AbilityListener and PlayerInputListener are used to
    // call it below, so the log gets "none" twice.
    void OnPlayerEntityChanged(Entity* entity) override { log.push_back(entity != nullptr ? "entity" : "none"); }
    void OnPlayerInput(const ControllerState& input) override {
        log.push_back(input.pressed[kButton_A] ? "input A" : "input");
    }
    void OnDialogSetCompleted(const Name& set) override { log.push_back(std::string("set ") + set.CStr()); }
    std::vector<std::string> log;
};

TEST(PlayerListeners, ATestListenerImplementsEachInterface) {
    EveryListener listener;
    // The calls go through references to the bases, as a player's would, and so test the virtual
    // dispatch and not just the methods of the class.
    AbilityListener& ability = listener;
    PlayerInputListener& input = listener;
    DialogSetCompletedListener& dialog = listener;
    ability.OnAbilityUsed(-1);  // kPA_All: nothing by default
    ability.OnPlayerEntityChanged(nullptr);
    ControllerState state;
    state.pressed[kButton_A] = 1;
    input.OnPlayerInput(state);
    input.OnPlayerEntityChanged(nullptr);
    DialogSet set;
    DialogSetState intro(&set, N("Intro"), 0);
    intro.AddDoneListener(dialog);
    // The listener is registered, so this adds "set Intro". After its removal the second
    // NotifyDone must add nothing, which leaves a single entry.
    intro.NotifyDone();
    intro.RemoveDoneListener(dialog);
    intro.NotifyDone();
    // A voice that was given no dialog sets refuses to play one, and the failed request must not
    // leave a set behind.
    CoVoice voice;
    EXPECT_FALSE(voice.PlayDialogSet(N("Outro")));
    EXPECT_EQ(voice.DialogSetCount(), 0u);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"none", "input A", "none", "set Intro"}));
}

}  // namespace
}  // namespace Yx

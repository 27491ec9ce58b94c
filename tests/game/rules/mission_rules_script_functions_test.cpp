// The mission rules' script functions on a mission-rules game in the
// headless runner: the neutral answers without mission rules, the argument
// counts and what each function changes, the ignored buttons through the
// gateway, the local scrap in games of one and two players, and the
// commander's victory dialog with its cutscene draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/random_generator.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/co_voice.h"
#include "dialogue/dialog_sets.h"
#include "game/rules/game_settings.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/test_spawn_doubles.h"
#include "input/input_manager.h"
#include "object/entity/entity.h"
#include "resources/rs_munged_round_trip.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/lockstep_gateway.h"
#include "support/fixtures/inert_player_controller.h"
#include "support/script_names.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// A player controller with scrap and victory cutscenes.
class VictoryController : public InertPlayerController {
public:
    // Reads the public field directly, so a test can see what the script functions did to the
    // scrap without going through the rules.
    float GetScrap() const override { return scrap; }
    // In this class only AddScrap changes the scrap. For game.SetLocalScrap(42.5) to end at 42.5
    // from a start of 10, the amounts added must sum to 32.5.
    void AddScrap(float amount) override { scrap += amount; }
    // Appends to the caller's array without clearing it, and adds nothing while the list is empty.
    // Order is kept, so index 1 in the list is index 1 for a victory cutscene override.
    void GetVictoryCutscenes(Array<RsRefBase>& out) const override {
        for (const RsRefBase& cutscene : cutscenes)
            out.PushBack(cutscene);
    }
    // A start value other than zero lets LocalScrapOnlyInAGameOfOne tell an untouched controller
    // (10) from one that was set (42.5).
    float scrap = 10.0f;
    std::vector<RsRefBase> cutscenes;
};

// Every player's controller is the one double; physics characters go
// static when asked.
class VictorySeams : public RulesPlayerSeams {
public:
    // Installs itself for its own lifetime and remembers what was there before. Objects of this
    // kind must be destroyed in the reverse order of their creation, or an older pointer is put
    // back too early.
    VictorySeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~VictorySeams() override { SetRulesPlayerSeams(m_previous); }
    // Ignores the entity, so in a game of two both players share one scrap value and one cutscene
    // list. A change made through either player shows up in the same place.
    RulesPlayerController* GetPlayerController(const Entity&) const override { return &controller; }
    // Reports success and leaves the entity as it is. The logged line is the only trace, and
    // VictoryCutsceneDraws counts it.
    bool EnterPhysStatic(Entity& entity) override {
        LogServiceCall("PlayerSeams::EnterPhysStatic");
        return true;
    }
    // Mutable because GetPlayerController is const yet hands out a pointer through which the rules
    // may change the controller.
    mutable VictoryController controller;

private:
    RulesPlayerSeams* m_previous;
};

// Keeps what it is sent (type, first word for ignored buttons).
class RecordingLockstepGateway : public LockstepGateway {
public:
    RecordingLockstepGateway() : m_previous(SetLockstepGateway(this)) {}
    ~RecordingLockstepGateway() override { SetLockstepGateway(m_previous); }
    bool IsTickReady() override { return true; }
    // Takes ownership of the message, so the type and button are copied out before the delete. The
    // cast gives null for any other kind of message, which is recorded with button -1.
    void SendInputMessage(InputMessage* message) override {
        const auto* ignore = dynamic_cast<InputMessage_IgnoreButton*>(message);
        sent.push_back({message->Type(), ignore != nullptr ? ignore->button : -1});
        delete message;
    }
    // Leaves the array as it was, so messages sent here are recorded but never come back as tick
    // inputs.
    void TakeTickInputs(Array<InputMessage*>&) override {}
    void AdjustInputDelay() override {}
    int32_t LocalPlayerIndex() const override { return 0; }
    std::vector<std::pair<int32_t, int32_t>> sent;

private:
    LockstepGateway* m_previous;
};

// Fixture for the tests that need script calls and, after Start, a running mission. Tests that
// want no mission rules simply do not call Start.
class MissionRulesScriptFunctions : public GameScriptFixtureOn<SpawnFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn<SpawnFixture>::SetUp();
        // Start asks for these waves by the name "Waves", so the two names must stay the same.
        AddWaves("Waves", "SpawnManagerAttributes { }");
        // One set for every mission kind's victory line.
        DialogSets sets;
        DialogSet set;
        set.lines.Resize(1);
        set.lines[0].line = LineCode("CHAT011TEXT");
        // Kinds without a victory line give null and get no entry. The keys come from the same
        // VictoryLineName that VictoryLinesByMissionKind asks, so that test follows the table and
        // does not pin the names themselves.
        for (int32_t type = 0; type < kCM_Num; ++type)
            if (const char* line = VictoryLineName(type))
                sets.dialogSets.Set(Name::Intern(line), set);
        const std::string victory = MungedBytes(DialogSets::StaticRsDescriptor(), &sets);
        // The resource names are repeated as text in the script calls and in
        // CutsceneResRef::Resolve below, so a rename has to be made in each place. A fatal failure
        // here keeps the test body from running.
        ASSERT_NE(AddFile("victory.pak", {{"Dialog/Victory", &DialogSets::StaticRsDescriptor(), victory},
                                          {"Cutscenes/WinA", &Cutscene::StaticRsDescriptor(), ""},
                                          {"Cutscenes/WinB", &Cutscene::StaticRsDescriptor(), ""}}),
                  nullptr);
    }
    VantorRules& Start(int32_t players = 1) {
        // EXPECT and not ASSERT, because the ASSERT macros return void and cannot be used in a
        // function that returns a value.
        EXPECT_NE(StartDefense(players, "Waves", 5), nullptr);
        Manager().SetTutorialTarget(target);  // the HQ is the one defense target
        return *Mission();
    }
    // The qualified call is needed: this overload hides the base one, and an unqualified
    // Run(code.c_str()) would turn the text back into a string and call itself without end.
    std::string Run(const std::string& code) { return GameScriptFixtureOn<SpawnFixture>::Run(code.c_str()); }
};

TEST(ScriptNamesOfOwner, GameRulesRegistersTheMissionRulesFunctions) {
    for (const char* name : {"MissionWon", "AdvanceShiftStory", "SetBossDefeated", "TriggerCommanderVictoryDialog",
                             "PlayLoopingSound", "IgnoreA", "DumpSurvival", "SetAllDefenseTargetHealth"})
        EXPECT_TRUE(IsScriptNameRegistered({"game", name, "game/rules", "", 0})) << name;
}

// Without mission rules: the neutral answers, nothing changed; the rumble
// switch needs no rules.
TEST_F(MissionRulesScriptFunctions, WithoutMissionRules) {
    EXPECT_EQ(Run("return game.AdvanceShiftStory(), game.IsLastShiftStoryAct(), game.IsShiftStoryDebugTextShowing(), "
                  "game.GetVictory(), game.GetPlayerStartIndex(), game.GetPlayerStartSet(), game.GetCommander(), "
                  "game.getXPCap()"),
              "-bad data-, true, false, false, 0, 0, nil, 500000");
    EXPECT_EQ(Run("game.MissionWon() game.MissionLost() game.SetShiftStory('Stories/X') game.SetTheaterType(1) "
                  "game.SetMissionType(2) game.SetDebugIndexes(1, 2, 3) game.AddBoss('HQ') game.ClearBosses() "
                  "game.SetBossAlive(true) game.SetBossStageInfo(1, 2) game.SetBossDefeated(7) "
                  "game.UnlockSurvivalAchievement(15) game.DestroyBossEffect() game.CreateDefenseMarkers() "
                  "game.ClearMissionObjectiveMarkers() game.SetMissionFailed() game.AwardVictoryLoot() "
                  "game.UpdateExperience() game.OnResultsHUDComplete() game.AddSniperPerch('HQ') "
                  "game.TriggerCommanderVictoryDialog('Dialog/Victory') game.PlayLoopingSound('Key') "
                  "game.StopLoopingSound('Key') game.ToggleAnnotations() game.IgnoreA() game.Unpause() "
                  "game.SetEnemyHealthScale(2) game.DumpSurvival() game.SetLocalScrap(5) "
                  "game.SetAllDefenseTargetHealth(0.5)"),
              "");
    EXPECT_EQ(Run("game.setRumbleEnable(false)"), "");
    // The switch is held in two places, the input manager and the input records, and both must
    // follow each call.
    EXPECT_FALSE(InputManager::Get().IsRumbleEnabled());
    EXPECT_FALSE(InputRecords::Get().rumbleEnabled);
    // The second call has one argument too many and must be ignored. If it were obeyed, rumble
    // would end up off and the two checks below would fail.
    EXPECT_EQ(Run("game.setRumbleEnable(true) game.setRumbleEnable(false, 1)"), "");
    EXPECT_TRUE(InputManager::Get().IsRumbleEnabled());
    EXPECT_TRUE(InputRecords::Get().rumbleEnabled);
}

// What each function changes, and calls with another argument count that
// change nothing.
TEST_F(MissionRulesScriptFunctions, EffectsAndArgumentCounts) {
    VantorRules& rules = Start();
    // The cases share one rules object and run from top to bottom, so order matters.
    // MissionWon(true) must leave the outcome at 0 before MissionLost makes it 2 and MissionWon()
    // makes it 1, and the second ToggleAnnotations undoes the first. Fractions are cut toward
    // zero: SetDebugIndexes(1.9, -2.5, 3) stores 1, -2, 3, and the call with two arguments after
    // it changes nothing.
    const struct {
        const char* call;
        const char* result;
        // Evaluated after the call, reading the live rules by reference. Cases whose returned text
        // is the whole check simply answer true.
        std::function<bool()> holds;
    } cases[] = {
        {"game.MissionWon(true)", "", [&] { return rules.GetOutcome() == 0; }},
        {"game.MissionLost()", "", [&] { return rules.GetOutcome() == 2; }},
        {"game.MissionWon()", "", [&] { return rules.GetOutcome() == 1; }},
        {"return game.GetVictory(1)", "false", [] { return true; }},
        {"return game.GetCommander() ~= nil", "true", [] { return true; }},
        {"return game.GetPlayerStartSet(1, 2)", "0", [] { return true; }},
        {"return game.AdvanceShiftStory(1)", "", [] { return true; }},
        {"return game.getXPCap(1)", "", [] { return true; }},
        {"game.SetTheaterType(5) game.SetTheaterType()", "", [&] { return rules.theater == 5; }},
        {"game.SetMissionType(17, 1)", "", [&] { return rules.missionType == -1; }},
        {"game.SetMissionType(17)", "", [&] { return rules.missionType == 17; }},
        {"game.SetDebugIndexes(1.9, -2.5, 3) game.SetDebugIndexes(7, 7)", "",
         [&] { return rules.debugIndexes[0] == 1 && rules.debugIndexes[1] == -2 && rules.debugIndexes[2] == 3; }},
        {"game.ShowShiftStoryDebugText(true)", "", [&] { return rules.shiftStoryDebugText; }},
        {"return game.IsShiftStoryDebugTextShowing()", "true", [] { return true; }},
        {"game.SetMissionFailed(1)", "", [&] { return !rules.missionFailed; }},
        {"game.SetMissionFailed()", "", [&] { return rules.missionFailed; }},
        {"game.SetEnemyHealthScale(1.5) game.SetStunDurationMult(0.25)", "",
         [&] { return rules.enemyHealthScale == 1.5f && rules.stunDurationMultiplier == 0.25f; }},
        {"game.SetWorldMinimumHoverHeight(3)", "", [&] { return rules.GetHoverFloorHeight() == 3.0f; }},
        {"game.ToggleAnnotations()", "", [&] { return !rules.annotationsEnabled; }},
        {"game.ToggleAnnotations(1, 2)", "", [&] { return rules.annotationsEnabled; }},
        {"game.AddBoss('HQ') game.SetBossAlive(true) game.SetBossStageInfo(2, 3)", "",
         [&] { return rules.Bosses().Count() == 1 && rules.bossAlive && rules.bossStage == 2; }},
        {"game.ClearBosses(1)", "", [&] { return rules.Bosses().Count() == 1; }},
        {"game.ClearBosses()", "", [&] { return rules.Bosses().Count() == 0; }},
        {"game.AddTutorialAnnotationEntity('HQ', 0, 2, 0) game.AddTutorialAnnotationEntity('HQ', 1, 2, 3, 4)", "",
         [&] { return rules.TutorialArrowCount() == 1; }},
        {"game.ClearTutorialAnnotationEntities()", "", [&] { return rules.TutorialArrowCount() == 0; }},
        {"game.AddSniperPerch('Nobody', 5, nil)", "", [&] { return rules.PerchGroupCount() == 0; }},
        {"game.AddSniperPerch('HQ', 'HQ', 'HQ', 'HQ', 'HQ', 'HQ', 'HQ', 'HQ', 'HQ', 'HQ')", "",
         [&] { return rules.PerchGroupCount() == 0; }},
        {"game.AddSniperPerch('HQ', 5, nil, 'Spawn_A', 'Nobody')", "", [&] { return rules.PerchGroupCount() == 1; }},
        {"game.SetAllDefenseTargetHealth(0.25)", "", [&] { return SpawnTestHealth::Of(*target)->health == 25.0f; }},
        {"game.SetAllDefenseTargetHealth()", "", [&] { return SpawnTestHealth::Of(*target)->health == 25.0f; }},
        {"game.DumpSurvival() game.DumpSurvival(1)", "", [] { return true; }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.call), c.result) << c.call;
        EXPECT_TRUE(c.holds()) << c.call;
    }
    // +Z turned by 90 degrees about Y.
    EXPECT_EQ(Run("game.SetMasterEmplacementOrientation(90)"), "");
    const quat& turned = rules.masterEmplacementOrientation;
    // A turn of 90 degrees has a half angle of 45, so y and w are both sqrt(0.5), about 0.7071.
    // The absolute value is taken because a quaternion and its negation describe the same
    // rotation.
    EXPECT_NEAR(std::fabs(turned.y), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(std::fabs(turned.w), std::sqrt(0.5f), 1e-4f);
}

// A key, nil, 0 and true without coordinates: a 3D sound at the origin;
// more than seven arguments do nothing.
TEST_F(MissionRulesScriptFunctions, LoopingSoundsByArgumentCount) {
    VantorRules& rules = Start();
    // Drops whatever Start logged, so the search for PlaySound3D below can only find a call made
    // by this test.
    ServiceCalls().clear();
    // Eight arguments, one above the limit. This runs before the valid call so that the key is
    // still unknown when its absence is checked.
    EXPECT_EQ(Run("game.PlayLoopingSound('Loop_A', nil, 0, true, 1, 2, 3, 4)"), "");
    EXPECT_FALSE(rules.HasLoopingSound(Name::Intern("Loop_A")));
    EXPECT_EQ(Run("game.PlayLoopingSound('Loop_A', nil, 0, true)"), "");
    EXPECT_TRUE(rules.HasLoopingSound(Name::Intern("Loop_A")));
    EXPECT_TRUE(std::find(ServiceCalls().begin(), ServiceCalls().end(), "AudioManager::PlaySound3D Loop_A") !=
                ServiceCalls().end());
    // StopLoopingSound with a second argument is ignored, so the sound must still be there. The
    // next call, with the key alone, removes it.
    EXPECT_EQ(Run("game.UpdateLoopingSound('Loop_A', 'Speed', 1) game.StopLoopingSound('Loop_A', 1)"), "");
    EXPECT_TRUE(rules.HasLoopingSound(Name::Intern("Loop_A")));
    EXPECT_EQ(Run("game.StopLoopingSound('Loop_A')"), "");
    EXPECT_FALSE(rules.HasLoopingSound(Name::Intern("Loop_A")));
}

// Each peer submits its own ignored button through the gateway; without a
// gateway nothing is sent.
TEST_F(MissionRulesScriptFunctions, IgnoredButtonsGoThroughTheGateway) {
    Start();
    {
        // Installed after Start, so only messages from the calls below are recorded. The inner
        // scope puts the previous gateway back before the part without a gateway begins.
        RecordingLockstepGateway gateway;
        EXPECT_EQ(Run("game.IgnoreA() game.IgnoreTrigger(1, 2)"), "");
        // Both messages have type 9 and differ in the button, 2 and then 10. The extra arguments
        // to IgnoreTrigger do not stop it from sending.
        EXPECT_EQ(gateway.sent, (std::vector<std::pair<int32_t, int32_t>>{{9, 2}, {9, 10}}));
    }
    LockstepGateway* previous = SetLockstepGateway(nullptr);
    EXPECT_EQ(Run("game.IgnoreA()"), "");
    // No object restores the gateway here, so it is put back by hand. The check above is an
    // EXPECT, which does not return early and skip this line.
    SetLockstepGateway(previous);
}

// The local scrap is set in a game of one player; in a game of two each
// peer would change another mech, so nothing changes and a line is logged.
TEST_F(MissionRulesScriptFunctions, LocalScrapOnlyInAGameOfOne) {
    for (const int32_t players : {1, 2}) {
        SCOPED_TRACE(players);
        // A new double on each pass resets the scrap to 10, so the game of two does not inherit
        // 42.5 from the game of one.
        VictorySeams seams;
        Start(players);
        TraceCapture trace;
        // The second call has no argument and must not disturb the value set by the first.
        EXPECT_EQ(Run("game.SetLocalScrap(42.5) game.SetLocalScrap()"), "");
        EXPECT_EQ(seams.controller.scrap, players == 1 ? 42.5f : 10.0f);
        EXPECT_EQ(trace.Contains("SetLocalScrap"), players == 2);
    }
}

// The commander's line by mission kind (none for the Mars boss and the
// unset kind); a third argument or an unknown dialog resource does nothing.
TEST_F(MissionRulesScriptFunctions, VictoryLinesByMissionKind) {
    VantorRules& rules = Start();
    CoVoice* voice = rules.Commander()->GetComponent<CoVoice>();
    ASSERT_NE(voice, nullptr);
    for (int32_t type = kCM_Any; type < kCM_Num; ++type) {
        SCOPED_TRACE(type);
        rules.missionType = type;
        // Sets pile up on the same voice from one kind to the next, so each pass compares with the
        // count just before its own call.
        const uint32_t sets = voice->DialogSetCount();
        EXPECT_EQ(Run("game.TriggerCommanderVictoryDialog('Dialog/Victory', false)"), "");
        const char* line = VictoryLineName(type);
        EXPECT_EQ(voice->DialogSetCount(), sets + (line != nullptr ? 1u : 0u));
        if (line != nullptr) {
            EXPECT_NE(voice->FindDialogSet(Name::Intern(line)), nullptr);
        }
    }
    // The loop leaves the last kind set, so a fixed kind is chosen before the calls that must add
    // nothing.
    rules.missionType = kCM_Beach;
    const uint32_t sets = voice->DialogSetCount();
    EXPECT_EQ(Run("game.TriggerCommanderVictoryDialog('Dialog/Victory', false, 1) "
                  "game.TriggerCommanderVictoryDialog('Dialog/Unknown', false)"),
              "");
    EXPECT_EQ(voice->DialogSetCount(), sets);
}

// The cutscene: a random player, then the override's cutscene when it is
// below the number of cutscenes, else a random one; no draw at all when no
// player resolves.
TEST_F(MissionRulesScriptFunctions, VictoryCutsceneDraws) {
    VictorySeams seams;
    seams.controller.cutscenes = {CutsceneResRef::Resolve("Cutscenes/WinA"), CutsceneResRef::Resolve("Cutscenes/WinB")};
    VantorRules& rules = Start(2);
    const GameSettings* settings = rules.GetGameSettings();
    ASSERT_NE(settings, nullptr);
    CutsceneManager* cutscenes = CutsceneManager::Get();
    ASSERT_NE(cutscenes, nullptr);
    // With two cutscenes, override 1 is a valid index and only the player is drawn. 5 is past the
    // end and -1 is negative, so each needs a second draw for the cutscene.
    const struct {
        int32_t override;
        uint32_t draws;
    } cases[] = {{1, 1}, {5, 2}, {-1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.override);
        const_cast<GameSettings*>(settings)->victoryCutsceneOverride = c.override;
        // A copy of the simulation's generator, moved on by the expected number of draws.
        // Comparing the next value of both shows how many draws the call used without disturbing
        // the real one.
        RandomGenerator expected = SimRandom();
        for (uint32_t i = 0; i < c.draws; ++i)
            expected.Next();
        const uint32_t made = cutscenes->CutsceneCount();
        ServiceCalls().clear();
        EXPECT_EQ(Run("game.TriggerCommanderVictoryDialog('Dialog/Victory')"), "");
        EXPECT_EQ(SimRandom().Peek(), expected.Peek());
        // Fatal on failure, because the lines below read the new cutscene at index made, which was
        // the count before the call.
        ASSERT_EQ(cutscenes->CutsceneCount(), made + 1);
        const uint32_t played = cutscenes->CutsceneAt(made)->Resource().Value();
        if (c.override == 1) {
            EXPECT_EQ(played, seams.controller.cutscenes[1].Value());
        } else {
            // Either cutscene is accepted, since the draw decides which one plays. The number of
            // draws was already checked above.
            EXPECT_TRUE(played == seams.controller.cutscenes[0].Value() ||
                        played == seams.controller.cutscenes[1].Value());
        }
        // The log is cleared for each case, so this counts one call only: of the two players, just
        // one goes static.
        EXPECT_EQ(std::count(ServiceCalls().begin(), ServiceCalls().end(), "PlayerSeams::EnterPhysStatic"), 1);
    }
    // No player resolves: no draw, no cutscene.
    for (int32_t i = 0; i < int32_t(rules.PlayerCount()); ++i)
        rules.SetPlayerEntity(i, nullptr);
    // Taken after the players are removed, so the comparison covers the script call alone.
    const uint32_t next = SimRandom().Peek();
    const uint32_t made = cutscenes->CutsceneCount();
    EXPECT_EQ(Run("game.TriggerCommanderVictoryDialog('Dialog/Victory', true)"), "");
    EXPECT_EQ(SimRandom().Peek(), next);
    EXPECT_EQ(cutscenes->CutsceneCount(), made);
}

}  // namespace
}  // namespace Yx::test

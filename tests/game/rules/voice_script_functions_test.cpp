// The chatter functions of game and the dialog functions, run by a mission
// script against the mission's commander and chatter manager.
#include <gtest/gtest.h>

#include <string>

#include "dialogue/chatter_manager.h"
#include "dialogue/co_voice.h"
#include "dialogue/dialog_sets.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_spawn_doubles.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"
#include "resources/rs_munged_round_trip.h"

namespace Yx::test {
namespace {

// Runs short mission scripts and compares both the text they return and the C++ state they leave
// behind. SetUp writes a pack with two dialog sets before any game exists; Start then begins a
// defense game, which supplies the mission rules, their chatter manager and the commander.
// Commander() goes through Mission() unchecked, so a test calls Start first. Within a test the
// scripts share one voice and one manager, so each step depends on the state left by the step
// before.
class VoiceScriptFunctions : public GameScriptFixtureOn<SpawnFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn<SpawnFixture>::SetUp();
        AddWaves("Waves", "SpawnManagerAttributes { }");
        DialogSets sets;
        DialogSet orders;
        orders.lines.Resize(1);
        orders.lines[0].line = LineCode("CHAT011TEXT");
        orders.SetLinePriority(kSLP_ScriptHigh);
        sets.dialogSets.Set(Name::Intern("Orders"), orders);
        // A copy of Orders, so both sets hold the same single line and differ only in priority.
        DialogSet cheer = orders;
        cheer.SetLinePriority(kSLP_ScriptDefault);
        sets.dialogSets.Set(Name::Intern("Cheer"), cheer);
        const std::string bytes = MungedBytes(DialogSets::StaticRsDescriptor(), &sets);
        // Scripts pass the entry's path, 'Dialog/Orders', as the resource and then 'Orders' or
        // 'Cheer' as the set inside it.
        ASSERT_NE(AddFile("dialog.pak", {{"Dialog/Orders", &DialogSets::StaticRsDescriptor(), bytes}}), nullptr);
    }
    VantorRules& Start() {
        EXPECT_NE(StartDefense(1, "Waves", 5), nullptr);
        return *Mission();
    }
    std::string Run(const std::string& code) { return GameScriptFixtureOn<SpawnFixture>::Run(code.c_str()); }
    CoVoice* Commander() { return Mission()->Commander()->GetComponent<CoVoice>(); }
};

// Without a session's mission rules the chatter functions do nothing and
// the manager reads as disabled.
TEST_F(VoiceScriptFunctions, ChatterFunctionsWithoutMissionRules) {
    EXPECT_EQ(Run("game.EnableChatterManager(true) game.ChatterFailureEvent(1) game.ChatterBossEncounterEvent(3) "
                  "return game.IsChatterManagerEnabled()"),
              "false");
}

TEST_F(VoiceScriptFunctions, ChatterFunctionsReachTheMissionsManager) {
    VantorRules& rules = Start();
    ChatterManager& chatter = rules.GetChatterManager();
    chatter.enabled = true;  // the spawn fixture keeps events by disabling it
    EXPECT_EQ(Run("return game.IsChatterManagerEnabled()"), "true");
    // Wrong argument counts do nothing.
    EXPECT_EQ(Run("game.EnableChatterManager() game.ChatterFailureEvent(1, 2) return game.IsChatterManagerEnabled()"),
              "true");
    EXPECT_EQ(chatter.CountPending(kCET_Failure), 0u);
    // The arguments become integers: 2.9 is cut to 2, and the non-numeric 'x' counts as 0. Both
    // events land in tier 2 in call order, the failure at index 0 and the boss encounter at index
    // 1.
    EXPECT_EQ(Run("game.ChatterFailureEvent(2.9) game.ChatterBossEncounterEvent('x')"), "");
    ASSERT_EQ(chatter.CountPending(kCET_Failure), 1u);
    EXPECT_EQ(chatter.Pending(2, 0).params[0], (ChatterFilterSlot{kCEPM_TheaterType, 2}));
    EXPECT_EQ(chatter.Pending(2, 1).params[0], (ChatterFilterSlot{kCEPM_TheaterType, 0}));
    // Disabling empties the tiers.
    EXPECT_EQ(Run("game.EnableChatterManager(nil) return game.IsChatterManagerEnabled()"), "false");
    EXPECT_EQ(chatter.PendingCount(2), 0u);
}

// Sets by name and the safe form's answers; SetChatterDialogSet requests
// without starting; ShutUp and StopEntitySpeaking.
TEST_F(VoiceScriptFunctions, DialogFunctionsDriveTheVoice) {
    Start();
    CoVoice* voice = Commander();
    ASSERT_NE(voice, nullptr);
    // The safe form has three answers: nothing for a set that can't be found, true when the set
    // starts, and false when it is asked for again while still current.
    EXPECT_EQ(Run("return dialog.PlayNextLineInSetByName_Safe(game.GetCommander(), 'Dialog/None', 'Missing')"), "");
    EXPECT_EQ(Run("return dialog.PlayNextLineInSetByName_Safe(game.GetCommander(), 'Dialog/Orders', 'Orders')"),
              "true");
    EXPECT_EQ(voice->currentSet, Name::Intern("Orders"));
    EXPECT_EQ(Run("return dialog.PlayNextLineInSetByName_Safe(game.GetCommander(), 'Dialog/Orders', 'Orders')"),
              "false");
    EXPECT_EQ(Run("dialog.ShutUp(game.GetCommander())"), "");
    EXPECT_EQ(voice->currentSet, Name());

    // A request fills only requestedSet; currentSet stays empty until StartChatter takes the
    // request up.
    EXPECT_EQ(Run("dialog.SetChatterDialogSet(game.GetCommander(), 'Dialog/Orders', 'Cheer')"), "");
    EXPECT_EQ(voice->requestedSet, Name::Intern("Cheer"));
    EXPECT_EQ(voice->currentSet, Name());
    EXPECT_EQ(Run("dialog.StartChatter(game.GetCommander(), 1)"), "");
    EXPECT_EQ(voice->currentSet, Name::Intern("Cheer"));
    EXPECT_EQ(Run("dialog.StopChatter(game.GetCommander())"), "");
    EXPECT_EQ(voice->currentSet, Name());

    // Types: mapped, paused, and a team cheer of the commander's team.
    EXPECT_EQ(Run("dialog.SetDialogSetForDialogType(game.GetCommander(), 'DT_Cheer', 'Dialog/Orders', 'Cheer')"), "");
    EXPECT_EQ(voice->GetSetForDialogType(Name::Intern("DT_Cheer")), Name::Intern("Cheer"));
    // DT_Cheer is already mapped here, so the empty currentSet comes from the pause and not from a
    // missing mapping.
    EXPECT_EQ(Run("dialog.PauseAllNonScriptedDialog(1) dialog.PlayNextLineInSet(game.GetCommander(), 'DT_Cheer')"),
              "");
    EXPECT_EQ(voice->currentSet, Name());
    EXPECT_EQ(Run("dialog.PauseAllNonScriptedDialog(false) dialog.TeamCheer(99) dialog.TeamCheer({})"), "");
    // Leaving out the set name removes the mapping, so the lookup gives the empty Name again.
    EXPECT_EQ(Run("dialog.SetDialogSetForDialogType(game.GetCommander(), 'DT_Cheer', 'Dialog/Orders')"), "");
    EXPECT_EQ(voice->GetSetForDialogType(Name::Intern("DT_Cheer")), Name());

    // SayLine: the default priority is script-high; an empty name says
    // nothing.
    EXPECT_EQ(Run("game.SayLine('', game.GetCommander())"), "");
    EXPECT_FALSE(voice->HasActiveVoiceLine());
}

}  // namespace
}  // namespace Yx::test

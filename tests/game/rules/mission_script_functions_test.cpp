// The mission script functions on the game's script state, against a game
// mission R with children A (primary) and G (a persistent go mission).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutscene/cutscene_manager.h"
#include "game/rules/mission_script_functions.h"
#include "game/rules/rules_application.h"
#include "game/rules/test_missions.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "resources/rs_clump.h"
#include "support/script_names.h"

namespace Yx {
namespace {

Name ScriptedName(const char* text) { return Name::Intern(text); }

// Named.F(...): game.F(...) with every mission result given as its name.
constexpr const char* kNamedResults = R"lua(
local function named(...)
    local results = {n = select("#", ...), ...}
    for i = 1, results.n do
        if type(results[i]) == "table" then results[i] = game.GetMissionName(results[i]) end
    end
    return unpack(results, 1, results.n)
end
Named = setmetatable({}, {__index = function(_, name)
    return function(...) return named(game[name](...)) end
end})
)lua";

class MissionScriptFunctions : public test::MissionFixture {
protected:
    void SetUp() override {
        test::MissionFixture::SetUp();
        ASSERT_EQ(Run(kNamedResults), "");
        Recorded("R");
        Recorded("A", "{IsPrimaryMission = true}");
        Recorded("G", "{IsGoMission = true, IsPersistent = true}");
        root = MakeRoot("R");
        a = root->StartSubMission(ScriptedName("A"), 0, "");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(root->StartSubMission(ScriptedName("G"), 0, ""), nullptr);
        ASSERT_EQ(Run("R = game.GetGameMission() A = game.GetMission('A') G = game.GetMission('G')"), "");
    }
    Mission* root = nullptr;
    Mission* a = nullptr;
};

TEST(ScriptNamesOfOwner, GameRulesRegistersTheMissionFunctions) {
    for (const char* name : {"PrintMissionTree", "GetDomainForMission", "AreCancelTriggersEnabled"})
        EXPECT_TRUE(test::IsScriptNameRegistered({"game", name, "game/rules", "", 0})) << name;
}

// Each function with 0 to n + 1 arguments: the results by count.
TEST_F(MissionScriptFunctions, ResultsByArgumentCount) {
    struct Case {
        const char* function;
        std::vector<std::string> arguments;
        std::vector<std::string> results;
    } const cases[] = {
        {"Named.GetMissionName", {"A", "1"}, {"", "A", ""}},
        {"Named.IsMissionStarted", {"A", "1"}, {"", "false", ""}},
        {"Named.GetGameMission", {"1"}, {"R", ""}},
        {"Named.GetGoMission", {"1"}, {"G", ""}},
        {"Named.GetExclusiveMission", {"1"}, {"A", ""}},
        {"Named.GetMission", {"'A'", "1"}, {"", "A", ""}},
        {"Named.GetMissionParent", {"A", "1"}, {"", "R", ""}},
        {"Named.GetActiveMission", {"1", "2"}, {"A", "A", "A"}},
        {"Named.GetPrimaryMission", {"1"}, {"A", "A"}},
        {"Named.AddObjective", {"'Hold'", "A", "1"}, {"", "", "0", ""}},
        {"Named.AreCancelTriggersEnabled", {"1"}, {"true", "true"}},
        {"Named.GetDomainForMission", {"1", "true", "3"}, {"", "nil", "nil", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallWithArgumentCounts(c.function, c.results.size() - 1, c.arguments), c.results) << c.function;
    // Edge cases: an explicit nil against no value; the game mission by its
    // own name; a name that is no mission's.
    ExpectResults({
        {"return select('#', game.GetGoMission())", "1"},
        {"game.CancelMission(G) return select('#', game.GetGoMission())", "0"},
        {"game.FailMission(A) return select('#', game.GetExclusiveMission()), game.GetExclusiveMission()", "1, nil"},
        {"return Named.GetMission('R'), Named.GetMission('NeverAMissionName'), Named.GetMission(7)", "R, nil, nil"},
        {"return game.GetMissionParent(R)", ""},
    });
}

// Wrong counts and values that are no missions change nothing; no function
// raises.
TEST_F(MissionScriptFunctions, WrongCountsAndNonMissionsChangeNothing) {
    a->AddObjective("Keep");
    const char* calls =
        "game.FailMission(A, 1) game.CancelMission() game.CancelMission(A, 1) game.EndMission() "
        "game.EndMission(A, false, 3) game.CompleteMission(A, 1) game.RemoveAllObjectives(A, 1) "
        "game.RemoveObjective(0) game.CompleteObjective(0, A, 1) game.EnableCancelTriggers() "
        "game.EnableCancelTriggers(false, 1) game.ClearDomain() game.LoadMissionDataState(A) "
        "game.PreloadMissionCutscene(A) game.FailMission({}) game.EndMission(7, true) game.GetMissionName(print) "
        "game.CompleteObjective(0, 'A') game.AddObjective('x', nil) game.ClearDomain(12)";
    EXPECT_EQ(Run(calls), "");
    EXPECT_EQ(a->EndReason(), kMER_Interrupted);
    EXPECT_FALSE(a->IsEnded());
    ASSERT_EQ(a->Objectives().Count(), 1u);
    EXPECT_FALSE(a->Objectives()[0].completed);
    EXPECT_TRUE(AreCancelTriggersEnabled());
    EXPECT_EQ(a->CutsceneClumpCount(), 0u);
}

// Objectives by index; an index outside the list (negative, past the end,
// huge) is ignored; NaN counts as 0.
TEST_F(MissionScriptFunctions, ObjectivesByIndex) {
    ExpectResults({
        {"return game.AddObjective('Same', A), game.AddObjective('Same', A), game.AddObjective(5, A)", "0, 1, 2"},
        {"game.CompleteObjective(1.9, A) game.RemoveObjective(0, A)", ""},
        {"for _, i in ipairs({-1, 2, 1e300, -1e300}) do game.CompleteObjective(i, A) game.RemoveObjective(i, A) end",
         ""},
    });
    ASSERT_EQ(a->Objectives().Count(), 2u);
    EXPECT_STREQ(a->Objectives()[0].text.CStr(), "Same");
    EXPECT_TRUE(a->Objectives()[0].completed);
    EXPECT_STREQ(a->Objectives()[1].text.CStr(), "");
    EXPECT_FALSE(a->Objectives()[1].completed);
    EXPECT_EQ(Run("game.RemoveObjective(0/0, A)"), "");
    ASSERT_EQ(a->Objectives().Count(), 1u);
    EXPECT_STREQ(a->Objectives()[0].text.CStr(), "");
    EXPECT_EQ(Run("game.RemoveAllObjectives(A)"), "");
    EXPECT_TRUE(a->Objectives().IsEmpty());
}

// Outcomes and ending: the game mission's active mission when no mission is
// given; the game mission itself for InstawinMission; removeNow is the
// argument's truth.
TEST_F(MissionScriptFunctions, OutcomesAndEnding) {
    Events();
    EXPECT_EQ(Run("game.CompleteMission() game.InstawinMission(1)"), "");
    EXPECT_EQ(Events(), "A.MissionComplete|R.MissionComplete");
    EXPECT_EQ(Run("game.CancelMission(G) game.FailMission(A) game.EndMission(A, nil) return game.IsMissionStarted(A)"),
              "false");
    EXPECT_EQ(Events(), "G.MissionCancel|A.MissionFail|A.MissionEnd");
    EXPECT_NE(root->FindChild(ScriptedName("A")), nullptr);
    EXPECT_EQ(Run("game.EndMission(G, 0)"), "");
    EXPECT_EQ(root->FindChild(ScriptedName("G")), nullptr);
    EXPECT_EQ(Events(), "G.MissionEnd|R.SubMissionCancel G");
}

// The game mission is that of the current session's rules: without one the
// functions do nothing and answer no value.
TEST_F(MissionScriptFunctions, WithoutAGameMissionNothingAnswers) {
    rules->SetRootMission(nullptr);
    ExpectResults({
        {"return game.GetGameMission()", ""},
        {"return game.GetExclusiveMission()", ""},
        {"return game.GetMission('R')", ""},
        {"return game.GetActiveMission()", ""},
        {"return game.GetPrimaryMission()", ""},
        {"game.PrintMissionTree() game.CompleteMission() game.InstawinMission() return 1", "1"},
        // The tables kept name missions that are gone.
        {"return game.GetMissionName(A)", ""},
        {"return game.IsMissionStarted(R)", ""},
    });
}

// Only an engine object value naming a live mission counts.
TEST_F(MissionScriptFunctions, AForgedOrStaleSelfReferenceNamesNoMission) {
    ExpectResults({
        {"return game.GetMissionName({__cpp_ref = 5})", ""},
        {"return game.GetMissionName({__cpp_ref = game.GetDomainForMission(A)})", ""},
        {"local t = {} for k, v in pairs(A) do t[k] = v end return game.GetMissionName(t)", "A"},
        {"return game.GetMissionName(setmetatable({}, {__index = A}))", ""},
    });
    EXPECT_EQ(Run("Kept = A game.EndMission(A, true) return game.GetMissionName(Kept)"), "");
    EXPECT_EQ(root->FindChild(ScriptedName("A")), nullptr);
}

// The mission's own domain, else the nearest ancestor's unless ownOnly.
TEST_F(MissionScriptFunctions, DomainsOfMissionsAndClearingThem) {
    ExpectResults({
        {"return game.GetDomainForMission(A) == game.GetKnownDomain(3)", "true"},
        {"return game.GetDomainForMission(A, true), game.GetDomainForMission(A, nil) ~= nil", "nil, true"},
        {"return game.GetDomainForMission(R, true) == game.GetDomainForMission('R')", "false"},
        {"return game.GetDomainForMission(R, true) == game.GetKnownDomain(3)", "true"},
    });
    Entity* entity = Entity::Create(ScriptedName("Crate"), nullptr, nullptr);
    root->GetDomain()->AddEntity(*entity);
    EXPECT_EQ(Run("game.ClearDomain('R')"), "");
    EXPECT_TRUE(root->GetDomain()->Entities().Count() == 0);
    EXPECT_TRUE(entity->IsDestroyed());
    delete entity;
}

// A cutscene resource with a clump is preloaded into the mission.
TEST_F(MissionScriptFunctions, PreloadsACutscenesClumpIntoTheMission) {
    ASSERT_NE(AddFile("cutscenes.pak", {{"Intro.Ctsn", &Cutscene::StaticRsDescriptor(), test::MungedText("{ }")},
                                        {"Outro.Ctsn", &Cutscene::StaticRsDescriptor(), test::MungedText("{ }")}}),
              nullptr);
    // One clump keyed by "Intro.Ctsn" holding the cutscene itself.
    const std::string image = test::ClumpsImage("Cutscene", {{"Intro.Ctsn", {"Intro.Ctsn"}}});
    ASSERT_TRUE(RsClump::LoadClumps(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    EXPECT_EQ(Run("game.PreloadMissionCutscene(A, 'Intro.Ctsn') game.PreloadMissionCutscene(A, {'Resource', "
                  "'Intro.Ctsn'}) game.PreloadMissionCutscene(A, 'Outro.Ctsn') "
                  "game.PreloadMissionCutscene(A, 'Missing.Ctsn')"),
              "");
    EXPECT_EQ(a->CutsceneClumpCount(), 2u);
    a->End(true);
    RsClump::Shutdown();
}

// The flag follows the configuration until a script sets it; a new game
// starts from the configuration again.
TEST_F(MissionScriptFunctions, TheCancelTriggersFlagStartsFromTheConfiguration) {
    RulesStartupConfig config;
    config.enableCancelTriggers = false;
    const RulesStartupConfig previous = SetRulesStartupConfig(config);
    EXPECT_EQ(Run("return game.AreCancelTriggersEnabled()"), "false");
    EXPECT_EQ(Run("game.EnableCancelTriggers(1) return game.AreCancelTriggersEnabled()"), "true");
    ASSERT_TRUE(session.CreateLevelRules(0));  // another game
    rules = static_cast<test::MissionTestRules*>(session.Rules());
    EXPECT_EQ(Run("return game.AreCancelTriggersEnabled()"), "false");
    SetRulesStartupConfig(previous);
    EXPECT_EQ(Run("return game.AreCancelTriggersEnabled()"), "true");
}

}  // namespace
}  // namespace Yx

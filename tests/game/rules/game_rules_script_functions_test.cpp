// The game-rules script functions of the mission tree and the completed
// lists, on a game mission R (the respawn functions are tested with the
// respawns, in the runner).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutscene/cutscene_manager.h"
#include "game/rules/test_missions.h"
#include "game/rules/test_service_doubles.h"
#include "support/script_names.h"

namespace Yx {
namespace {

Name StartedName(const char* text) { return Name::Intern(text); }

class GameRulesScriptFunctions : public test::MissionFixture {
protected:
    void SetUp() override {
        test::MissionFixture::SetUp();
        Recorded("R");
        Recorded("A/A", "{MissionCode = 'A', IsPrimaryMission = true, IsAbortCheckpoint = true}");
        Recorded("B", "{IsPrimaryMission = true}");
        Recorded("C");
        root = MakeRoot("R");
        ASSERT_NE(root, nullptr);
        // The abort checkpoint a coded mission asks for is written for real.
        rules->onCheckpoint = [this](int32_t) {
            const vec3 position(0, 0, 0);
            const quat rotation;
            rules->GameRules::SaveCheckpoint(GameRules::kCheckpoint_Manual, true, &position, &rotation);
        };
    }
    Mission* root = nullptr;
};

TEST(ScriptNamesOfOwner, GameRulesRegistersTheRulesFunctions) {
    for (const char* name : {"StartMainMission", "AbortableMission", "RegisterEntityForRespawn",
                             "SetAllPlayerLoadCheckPointOnDeath", "IsPositionWithinActiveVolume"})
        EXPECT_TRUE(test::IsScriptNameRegistered({"game", name, "game/rules", "", 0})) << name;
    EXPECT_TRUE(test::IsScriptNameRegistered({"debug", "DumpMissionsCompleted", "game/rules", "", 0}));
}

// Each function with 0 to n + 1 arguments: a wrong count answers nothing.
TEST_F(GameRulesScriptFunctions, ResultsByArgumentCount) {
    struct Case {
        const char* function;
        std::vector<std::string> arguments;
        std::vector<std::string> results;
    } const cases[] = {
        {"game.IsMissionComplete", {"'X'", "1"}, {"", "false", ""}},
        {"game.IsMainMissionRunning", {"'X'", "1"}, {"", "false", ""}},
        {"game.AbortableMission", {"1"}, {"false", ""}},
        {"game.SetMissionComplete", {"'X'", "true", "1"}, {"", "", "", ""}},
        {"game.ClearCompletedMissions", {"1"}, {"", ""}},
        {"game.EndAllMissions", {"1"}, {"", ""}},
        {"game.AbortCurrentMission", {"1"}, {"", ""}},
        {"game.IsPositionWithinActiveVolume", {"1", "2", "3", "4"}, {"", "", "", "true", ""}},
        {"game.StartMission", {"'NoScript'", "nil", "3"}, {"", "", "", ""}},
        {"debug.DumpMissionsCompleted", {"1"}, {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallWithArgumentCounts(c.function, c.results.size() - 1, c.arguments), c.results) << c.function;
    EXPECT_EQ(Run("game.SetMissionComplete('Y', true) game.SetMissionComplete('Z', nil) "
                  "return game.IsMissionComplete('Y'), game.IsMissionComplete('Z')"),
              "true, true");
    EXPECT_EQ(rules->CompletedSecondaryMissions().Count(), 1u);
    EXPECT_EQ(rules->CompletedPrimaryMissions().Count(), 1u);
    EXPECT_EQ(Run("game.ClearCompletedMissions() return game.IsMissionComplete('Y')"), "false");
}

// StartMainMission "A" starts "A/A" with the reference and the text; a
// second call while a mission has the code A answers nothing. A formed name
// beyond 255 characters is refused. StartMission with a nil parent starts
// under the root.
TEST_F(GameRulesScriptFunctions, StartingMissions) {
    EXPECT_EQ(Run("local m = game.StartMainMission('A', 0, 'text') return type(m)"), "table");
    Mission* a = root->FindByName(StartedName("A/A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Run("return game.IsMainMissionRunning('A'), game.IsMainMissionRunning('Other')"), "true, false");
    EXPECT_EQ(Run("return game.StartMainMission('A', 0)"), "");
    EXPECT_EQ(root->Children().Count(), 1u);

    const std::string longName(128, 'L');
    EXPECT_EQ(Run("return game.StartMainMission('" + longName + "', 0)"), "");
    EXPECT_EQ(root->Children().Count(), 1u);

    EXPECT_EQ(Run("local m = game.StartMission('C', nil) return type(m)"), "table");
    ASSERT_NE(root->FindByName(StartedName("C")), nullptr);
    EXPECT_EQ(root->FindByName(StartedName("C"))->GetParent(), root);
    EXPECT_EQ(Run("return game.StartMission('C')"), "");
    // A parent given by its table.
    EXPECT_EQ(Run("local m = game.StartMission('B', game.GetMission('A/A')) return type(m)"), "table");
    ASSERT_NE(root->FindByName(StartedName("B")), nullptr);
    EXPECT_EQ(root->FindByName(StartedName("B"))->GetParent(), a);
}

// A mission two levels down with the abort checkpoint is abortable, but not
// while a cutscene plays; the abort cancels it.
TEST_F(GameRulesScriptFunctions, AbortingTheCurrentMission) {
    struct Manager {
        Manager() : previous(SetCutsceneManagerFactory(&test::RecordingCutsceneManager::Make)) {
            CreateCutsceneManager();
        }
        ~Manager() {
            DestroyCutsceneManager();
            SetCutsceneManagerFactory(previous);
        }
        CutsceneManagerFactory previous;
    } manager;
    auto* cutscenes = static_cast<test::RecordingCutsceneManager*>(CutsceneManager::Get());
    ASSERT_NE(cutscenes, nullptr);
    ASSERT_EQ(Run("A = game.StartMainMission('A', 0) B = game.StartMission('B', A) return type(B)"), "table");
    Mission* b = root->FindByName(StartedName("B"));
    ASSERT_NE(b, nullptr);
    root->Tick(0.0f);
    ASSERT_EQ(root->GetActiveMission(), b);
    ASSERT_TRUE(rules->HasCheckpointRecord());
    EXPECT_EQ(Run("return game.AbortableMission()"), "true");
    cutscenes->playing = true;
    EXPECT_EQ(Run("return game.AbortableMission()"), "false");
    cutscenes->playing = false;
    Events();
    EXPECT_EQ(Run("game.AbortCurrentMission()"), "");
    EXPECT_NE(Events().find("B.MissionCancel"), std::string::npos);
    EXPECT_EQ(Run("game.EndAllMissions()"), "");
    root->Tick(0.0f);
    EXPECT_TRUE(root->Children().IsEmpty());
}

}  // namespace
}  // namespace Yx

// Checkpoints and saved games through the Game-world runner: when a
// checkpoint is taken, the text it writes, the restores the flags run, and
// hostile saved-game texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "profile/save_storage.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

class GameRulesSavedGames : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kRulesTestPrototypes;
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::created.clear();
        // The root records its events and those of its children, whose
        // scripts it shares.
        const char* recorder =
            "events = events or {} "
            "local function on(name) return function(self, ...) "
            "local line = game.GetMissionName(self) .. '.' .. name "
            "for i = 1, select('#', ...) do line = line .. ' ' .. tostring((select(i, ...))) end "
            "events[#events + 1] = line end end "
            "return {MissionStart = on('MissionStart'), MissionEnd = on('MissionEnd')}";
        for (const char* name : {"SaveRoot", "Done", "Running"})
            scripts->m_files[std::string("Data/Script/Missions/") + name + ".lua"] = recorder;
    }

    static RunnerSetup Setup(int32_t players = 1) {
        RunnerSetup setup;
        setup.players = players;
        setup.rulesClass = "PlayerTestRules";
        return setup;
    }

    GameRules& R() { return *Rules(); }
    Entity* Player() { return R().GetPlayerEntity(0); }
    vec3 PlayerPosition() { return Player()->GetCoTransform()->GetAbsPosition(); }

    // The events the mission scripts logged since the last call, joined by
    // '|'.
    std::string Events() {
        lua_State* L = GameScriptState()->L();
        lua_getglobal(L, "events");
        std::string joined;
        if (lua_istable(L, -1)) {
            for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
                lua_rawgeti(L, -1, i);
                joined += (joined.empty() ? "" : "|") + std::string(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        lua_newtable(L);
        lua_setglobal(L, "events");
        return joined;
    }

    TestPlayerSeams seams;
};

// Which requests take a checkpoint: the rules' switch, the kind while an
// exclusive sub-mission runs, the restore flags and a game of several
// players; the countdown starts again only when one is taken.
TEST_F(GameRulesSavedGames, CheckpointsAreTakenOnlyWhenTheRulesAndTheTreeAllowThem) {
    const vec3 place(4.0f, 0.0f, 5.0f);
    const quat turn(0.0f, 1.0f, 0.0f, 0.0f);
    const struct Case {
        const char* what;
        bool saving;
        bool subMission;
        bool pending;
        int32_t players;
        int32_t kind;
        bool useRecord;
        bool placed;
        bool text;
        bool record;
    } cases[] = {
        {"saving off", false, false, false, 1, 3, false, true, false, false},
        {"saving off, record", false, false, false, 1, 1, true, false, false, false},
        {"automatic", true, false, false, 1, 0, false, false, true, false},
        {"automatic under a sub-mission", true, true, false, 1, 0, false, false, false, false},
        {"completion under a sub-mission", true, true, false, 1, 3, false, true, true, false},
        {"abort into the record", true, true, false, 1, 1, true, true, false, true},
        {"restore pending", true, false, true, 1, 3, false, true, false, false},
        {"several players", true, false, false, 2, 3, false, true, false, false},
    };
    for (const Case& c : cases) {
        PlayerTestRules::config.checkpointSaving = c.saving;
        ASSERT_TRUE(StartGame(Setup(c.players))) << c.what;
        if (c.subMission) {
            ASSERT_NE(R().GetRootMission()->StartSubMission(Name::Intern("Running"), 0, ""), nullptr);
        }
        if (c.pending)
            R().RequestTextRestore();
        R().SetAutoSaveCountdown(5.0f);
        R().SaveCheckpoint(c.kind, c.useRecord, c.placed ? &place : nullptr, c.placed ? &turn : nullptr);
        EXPECT_EQ(!R().CheckpointText().IsEmpty(), c.text) << c.what;
        EXPECT_EQ(!R().CheckpointRecordText().IsEmpty(), c.record) << c.what;
        EXPECT_EQ(R().AutoSaveCountdown(), c.text || c.record ? GameRules::kAutoSavePeriod : 5.0f) << c.what;
        EndGame();
    }
}

// The gateway's quit takes the automatic checkpoint first when asked to and
// the rules allow one; a plain quit takes none.
TEST_F(GameRulesSavedGames, AQuitThatSavesFirstTakesTheAutomaticCheckpoint) {
    for (const bool save : {false, true})
        for (const bool saving : {false, true}) {
            PlayerTestRules::config.checkpointSaving = saving;
            ASSERT_TRUE(StartGame(Setup()));
            R().SetAutoSaveCountdown(5.0f);
            Gateway()->RequestQuit(save);
            EXPECT_EQ(!R().CheckpointText().IsEmpty(), save && saving) << save << saving;
            EXPECT_EQ(R().AutoSaveCountdown(), save && saving ? GameRules::kAutoSavePeriod : 5.0f) << save << saving;
            EndGame();
        }
}

// A round trip: the text holds the place given, the completed lists and the
// tree; the restore puts a new local player on the ground at the place,
// unrotated, drops the completed missions and starts the others again.
TEST_F(GameRulesSavedGames, ARestoredCheckpointRebuildsTheTreeAndPutsThePlayerBackAtTheSavedPlace) {
    ASSERT_TRUE(StartGame(Setup()));
    Mission* root = R().StartMissionByName(Name::Intern("SaveRoot"));
    ASSERT_NE(root, nullptr);
    Mission* done = root->StartSubMission(Name::Intern("Done"), 0, "");
    ASSERT_NE(root->StartSubMission(Name::Intern("Running"), 0, ""), nullptr);
    ASSERT_EQ(Tick(1), 1u);
    done->Complete();
    done->End(false);
    R().SetMissionCompleted(Name::Intern("Done"), false);
    // Values that need every digit to come back bit for bit.
    const vec3 place(0.1f, 1.0f / 3.0f, -7.123457f);
    const quat turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    R().SaveCheckpoint(GameRules::kCheckpoint_MissionComplete, false, &place, &turn);
    const std::string text = R().CheckpointText().CStr();
    EXPECT_NE(text.find("SaveGameData"), std::string::npos) << text;
    EXPECT_NE(text.find("Checkpoint"), std::string::npos) << text;
    EXPECT_EQ(text.find("Objectives"), std::string::npos) << text;

    Entity* before = Player();
    R().SetMissionCompleted(Name::Intern("Later"), true);
    R().SetAutoSaveCountdown(3.0f);
    Events();
    R().RequestTextRestore();
    ASSERT_EQ(Tick(1), 1u);
    EXPECT_FALSE(R().IsTextRestorePending());
    EXPECT_FALSE(R().IsRestoring());

    ASSERT_NE(Player(), nullptr);
    EXPECT_NE(Player(), before);
    EXPECT_EQ(PlayerTestRules::created.size(), 2u);
    EXPECT_EQ(PlayerTestRules::created.back().position, place);
    const vec3 now = PlayerPosition();
    EXPECT_EQ(now.x, place.x);
    EXPECT_EQ(now.z, place.z);
    // The runner's level has no ground to stand on: the height stays (the
    // sample game's test stands the player on its ground).
    EXPECT_EQ(now.y, place.y);
    EXPECT_EQ(Player()->GetCoTransform()->GetAbsOrientation(), quat::Identity());
    const SaveGameData& saved = R().RestoredSaveGameData();
    EXPECT_EQ(saved.playerPosition, place);
    EXPECT_EQ(saved.playerOrientation, turn);
    EXPECT_EQ(R().CompletedPrimaryMissions().Count(), 1u);
    EXPECT_EQ(R().CompletedPrimaryMissions()[0], Name::Intern("Done"));
    EXPECT_TRUE(R().CompletedSecondaryMissions().IsEmpty());
    EXPECT_GT(R().AutoSaveCountdown(), GameRules::kAutoSavePeriod - 0.1f);

    Mission* restored = R().GetRootMission();
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, root);
    EXPECT_EQ(restored->FindChild(Name::Intern("Done")), nullptr);
    ASSERT_NE(restored->FindChild(Name::Intern("Running")), nullptr);
    // The old tree ends (without a restart of its own), then the restored
    // one starts, parents first.
    EXPECT_EQ(Events(), "Running.MissionEnd|SaveRoot.MissionStart true true|Running.MissionStart true true");
}

// A failed mission goes back to the completion checkpoint taken before it;
// when both restores are asked in one tick the record is restored first and
// the text last, which stands.
TEST_F(GameRulesSavedGames, AFailedMissionGoesBackToTheLastCheckpointAndTheTextRestoreComesLast) {
    ASSERT_TRUE(StartGame(Setup()));
    const quat none = quat::Identity();
    const vec3 recordPlace(-3.0f, 0.0f, 2.0f);
    const vec3 textPlace(6.0f, 0.0f, -1.0f);
    R().SaveCheckpoint(GameRules::kCheckpoint_Manual, true, &recordPlace, &none);
    R().SaveCheckpoint(GameRules::kCheckpoint_MissionComplete, false, &textPlace, &none);
    ASSERT_FALSE(R().CheckpointRecordText().IsEmpty());

    Mission* running = R().GetRootMission()->StartSubMission(Name::Intern("Running"), 0, "");
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(Tick(1), 1u);
    running->Fail();
    running->End(false);
    EXPECT_TRUE(R().IsTextRestorePending());
    ASSERT_EQ(Tick(1), 1u);
    EXPECT_EQ(PlayerPosition().x, textPlace.x);
    EXPECT_EQ(R().GetRootMission()->FindChild(Name::Intern("Running")), nullptr);

    PlayerTestRules::created.clear();
    R().RequestRecordRestore();
    R().RequestTextRestore();
    ASSERT_EQ(Tick(1), 1u);
    ASSERT_EQ(PlayerTestRules::created.size(), 2u);
    EXPECT_EQ(PlayerTestRules::created[0].position, recordPlace);
    EXPECT_EQ(PlayerTestRules::created[1].position, textPlace);
    EXPECT_EQ(PlayerPosition().z, textPlace.z);
}

// Without a local player entity a restore rebuilds the tree and the state
// and makes no player; in a game of several players the flags are dropped
// without a restore.
TEST_F(GameRulesSavedGames, RestoresWithoutALocalPlayerOrWithSeveralPlayersMakeNoPlayer) {
    ASSERT_TRUE(StartGame(Setup()));
    const vec3 place(1.0f, 0.0f, 1.0f);
    const quat none = quat::Identity();
    R().SaveCheckpoint(GameRules::kCheckpoint_MissionComplete, false, &place, &none);
    const String text = R().CheckpointText();
    ASSERT_FALSE(text.IsEmpty());
    EndGame();

    PlayerTestRules::config.playersWithoutEntity = {0};
    ASSERT_TRUE(StartGame(Setup()));
    PlayerTestRules::created.clear();
    const Mission* before = R().GetRootMission();
    {
        TraceCapture trace;
        R().SetCheckpointText(text);
        R().RequestTextRestore();
        ASSERT_EQ(Tick(1), 1u);
        EXPECT_TRUE(trace.Contains("the restore makes no player"));
    }
    EXPECT_TRUE(PlayerTestRules::created.empty());
    EXPECT_NE(R().GetRootMission(), before);
    EXPECT_EQ(R().RestoredSaveGameData().playerPosition, place);
    EndGame();

    PlayerTestRules::config.playersWithoutEntity.clear();
    ASSERT_TRUE(StartGame(Setup(2)));
    PlayerTestRules::created.clear();
    before = R().GetRootMission();
    R().SetCheckpointText(text);
    R().RequestTextRestore();
    R().RequestRecordRestore();
    {
        TraceCapture trace;
        ASSERT_EQ(Tick(1), 1u);
        EXPECT_TRUE(trace.Contains("no restore in a game of several players"));
    }
    EXPECT_FALSE(R().IsTextRestorePending());
    EXPECT_FALSE(R().IsRecordRestorePending());
    EXPECT_TRUE(PlayerTestRules::created.empty());
    EXPECT_EQ(R().GetRootMission(), before);
    // An empty text restores nothing at all.
    R().RestoreSavedGame(String());
    EXPECT_FALSE(R().IsRestoring());
    EXPECT_EQ(R().GetRootMission(), before);
}

// Saved-game texts from outside: each is refused or read with defaults,
// without a crash, and the game goes on.
TEST_F(GameRulesSavedGames, HostileSavedGameTextsAreRefusedOrDefaulted) {
    std::string deep = "Mission { MissionName = N0; }";
    for (int level = 1; level < 40; ++level)
        deep = "Mission { MissionName = N" + std::to_string(level) + "; ActiveChildren = { N" +
               std::to_string(level - 1) + " = " + deep + "; }; }";
    const struct {
        const char* what;
        std::string text;
        bool restored;
    } cases[] = {
        {"another type for the header", "Checkpoint { SerializedCheckpoint = \"x\"; }", false},
        {"a position that is not a number", "SaveGameData { PlayerPosition = <nan, 0, 0>; }", false},
        {"a rotation that is infinite", "SaveGameData { PlayerOrientation = <0, inf, 0, 1>; }", false},
        {"another type for the tree", "SaveGameData { } SaveGameData { } Checkpoint { }", true},
        {"a status out of range", "SaveGameData { } Mission { MissionName = R; MissionStatus = 99; }", true},
        {"a name leaving the data", "SaveGameData { } Mission { MissionName = \"../../etc/x\"; }", true},
        {"nesting past the limit", "SaveGameData { } " + deep, true},
        {"a truncated text", "SaveGameData { } Mission { MissionName = R; Active", true},
    };
    ASSERT_TRUE(StartGame(Setup()));
    for (const auto& c : cases) {
        TraceCapture trace;
        const Mission* before = R().GetRootMission();
        R().RestoreSavedGame(String(c.text.c_str()));
        EXPECT_FALSE(R().IsRestoring()) << c.what;
        EXPECT_EQ(R().GetRootMission() != before, c.restored) << c.what;
        ASSERT_NE(Player(), nullptr) << c.what;
        const vec3 position = PlayerPosition();
        EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z)) << c.what;
        if (c.restored) {
            ASSERT_NE(R().GetRootMission(), nullptr) << c.what;
            const Mission& root = *R().GetRootMission();
            EXPECT_TRUE(root.Status() >= kMS_Unstarted && root.Status() <= kMS_Ended) << c.what;
            EXPECT_EQ(root.ScriptRef(), -1) << c.what;
        }
        ASSERT_EQ(Tick(1), 1u) << c.what;
    }
}

// A named save goes to the profile's storage only with a signed-in user,
// and only a stored one is recorded in its slot.
TEST_F(GameRulesSavedGames, ANamedSaveIsStoredAndRecordedOnlyForASignedInUser) {
    struct Profile : RecordingGameProfile {
        SaveStorage* Storage() override { return &storage; }
        bool HasSignedInUser() const override { return signedIn; }
        void Lock() override { ++locks; }
        void RecordSaveSlot(int32_t slot, const String& name, const String& description, int32_t) override {
            LogServiceCall("GameProfile::RecordSaveSlot %d %s %s", slot, name.CStr(), description.CStr());
        }
        SaveStorage storage{[] {
            SaveServices services;
            services.levelLoaded = [] { return false; };  // nothing reaches the disk
            return services;
        }()};
        bool signedIn = false;
        int32_t locks = 0;
    } profile;
    ASSERT_TRUE(StartGame(Setup()));
    ServiceCalls().clear();
    R().SaveGame(2, "slot2", "Before the bridge", nullptr, nullptr);
    EXPECT_EQ(profile.storage.QueuedCount(), 0);
    profile.signedIn = true;
    const vec3 place(3.0f, 0.0f, 4.0f);
    const quat none = quat::Identity();
    R().SaveGame(2, "slot2", "Before the bridge", &place, &none);
    EXPECT_EQ(profile.storage.QueuedCount(), 1);
    EXPECT_EQ(profile.locks, 2);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"GameProfile::RecordSaveSlot 2 slot2 Before the bridge"}));
    // No description, or a restore on its way: nothing.
    R().SaveGame(3, "slot3", nullptr, nullptr, nullptr);
    R().RequestRecordRestore();
    R().SaveGame(3, "slot3", "Later", nullptr, nullptr);
    EXPECT_EQ(profile.storage.QueuedCount(), 1);
}

// A saved game the profile cannot load: the warning, and its answer unpauses
// the gateway by force and asks it to quit.
TEST_F(GameRulesSavedGames, ASavedGameThatDoesNotLoadEndsTheGameThroughTheGateway) {
    RecordingGameProfile profile;
    RunnerSetup setup = Setup();
    setup.saveName = "slot1";
    ASSERT_TRUE(StartGame(setup));
    const std::vector<std::string>& calls = ServiceCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GameProfile::LoadSaveGame slot1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "App::DisplayModalDialog kLC_TitleWarning kLC_ErrorSaveDataRead 1"),
              calls.end());
    EXPECT_TRUE(R().CheckpointText().IsEmpty());
    Gateway()->Pause();
    Gateway()->Pause();
    ASSERT_EQ(Gateway()->PauseCount(), 2u);
    ASSERT_TRUE(doubles->application.AnswerDialog(0));
    EXPECT_EQ(Gateway()->PauseCount(), 0u);
    EXPECT_NE(Gateway()->QuitState(), 0);
    EXPECT_TRUE(LocalSession()->IsQuitting());
}

// The saved-game script functions: argument counts, a name that is no
// string, answers without a profile, a level or a checkpoint, and the
// checkpoint ones over the rules' own checkpoint.
TEST_F(GameRulesSavedGames, TheSavedGameScriptFunctionsWorkOnTheRulesCheckpointAndTheProfile) {
    ASSERT_TRUE(StartGame(Setup()));
    lua_State* L = GameScriptState()->L();
    // No profile, no level, no checkpoint yet.
    struct Case {
        const char* script;
        const char* answer;
    } const withoutProfile[] = {
        {"return game.LoadSaveGame('slot1'), game.WriteSaveGame('slot1')", "false, false"},
        {"return game.LoadAutoSave(), game.WriteAutoSave(), game.RestoreLastCheckpoint()", "false, false, false"},
        {"return select('#', game.LoadSaveGame()), select('#', game.WriteSaveGame('a', 'b'))", "0, 0"},
        {"return select('#', game.LoadAutoSave(1)), select('#', game.RequestCheckpointLoad(1))", "0, 0"},
    };
    for (const Case& c : withoutProfile)
        EXPECT_EQ(RunScriptText(L, c.script), c.answer) << c.script;
    EXPECT_EQ(RunScriptText(L, "game.LoadSaveGame(4)").rfind("error:", 0), 0u);
    EXPECT_EQ(RunScriptText(L, "game.WriteSaveGame({})").rfind("error:", 0), 0u);

    RecordingGameProfile profile;
    ServiceCalls().clear();
    // The profile has no such save; the runner has no level to save.
    EXPECT_EQ(RunScriptText(L, "return game.LoadSaveGame('slot1'), game.WriteSaveGame('slot1')"), "false, false");
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"GameProfile::LoadSaveGame slot1"}));
    EXPECT_EQ(RunScriptText(L, "return game.RestoreLastCheckpoint()"), "false");
    EXPECT_EQ(RunScriptText(L, "game.RequestCheckpointLoad()"), "");
    EXPECT_TRUE(R().IsTextRestorePending());
    ASSERT_EQ(Tick(1), 1u);

    // The checkpoint the rules hold comes back at the next tick, not inside
    // the script (the restore deletes the missions, whose scripts call).
    const vec3 place(2.0f, 0.0f, -3.0f);
    const quat none = quat::Identity();
    R().SaveCheckpoint(GameRules::kCheckpoint_MissionComplete, false, &place, &none);
    ASSERT_FALSE(R().CheckpointText().IsEmpty());
    Entity* before = Player();
    EXPECT_EQ(RunScriptText(L, "return game.RestoreLastCheckpoint()"), "true");
    EXPECT_EQ(Player(), before);
    EXPECT_TRUE(R().IsTextRestorePending());
    ASSERT_EQ(Tick(1), 1u);
    ASSERT_NE(Player(), nullptr);
    EXPECT_NE(Player(), before);
    EXPECT_EQ(PlayerPosition().x, place.x);
    EXPECT_EQ(PlayerPosition().z, place.z);
}

// The game's end, in the order of its steps as the doubles saw them, and
// the screen's fades reset (the fade's rate is the root mission's end's).
TEST_F(GameRulesSavedGames, TheUnloadStopsCutscenesThenClearsEffectsAndParticlesAndResetsTheFades) {
    ASSERT_TRUE(StartGame(Setup()));
    RenderSettings& screen = doubles->scene.Settings();
    screen.fadeOn = true;
    screen.fadeLevel = 0.5f;
    screen.fadeFloor = 0.25f;
    screen.secondFadeOn = true;
    screen.secondFadeValue = 0.5f;
    screen.frameWord = 7;
    ServiceCalls().clear();
    const RunResult result = EndGame();
    std::vector<std::string> steps;
    for (const std::string& call : result.calls)
        if (call == "CutsceneManager::StopAllCutscenes 1" || call == "EffectManager::DisableAndClear" ||
            call == "ParticleManager::ClearAll" || call.rfind("SceneGraph::ClearSubmitBuffer", 0) == 0)
            steps.push_back(call);
    EXPECT_EQ(steps, (std::vector<std::string>{"SceneGraph::ClearSubmitBuffer 0", "SceneGraph::ClearSubmitBuffer 1",
                                               "CutsceneManager::StopAllCutscenes 1", "EffectManager::DisableAndClear",
                                               "ParticleManager::ClearAll",
                                               // the manager's end, listeners told
                                               "CutsceneManager::StopAllCutscenes 1"}));
    EXPECT_FALSE(screen.fadeOn);
    EXPECT_EQ(screen.fadeLevel, 0.0f);
    EXPECT_EQ(screen.fadeFloor, 0.0f);
    EXPECT_FALSE(screen.secondFadeOn);
    EXPECT_EQ(screen.secondFadeValue, 0.0f);
    EXPECT_EQ(screen.frameWord, 0u);
}

}  // namespace
}  // namespace Yx::test

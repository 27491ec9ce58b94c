#include "game/rules/game_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/rules/mission.h"
#include "game/rules/rules_application.h"
#include "game/rules/stat_list.h"
#include "net/current_session.h"
#include "net/rules_level_list.h"
#include "net/session_double.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "profile/game_profile.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_hooks.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "support/test_support.h"
#include "world/climate/climate_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/tile_data.h"

namespace Yx {
namespace {

bool NothingExists(const char*) { return false; }
bool EverythingExists(const char*) { return true; }

TEST(GameRulesLevelName, AuthoringScenesBecomeLevelData) {
    const struct {
        const char* path;
        bool (*exists)(const char*);
        const char* name;
    } cases[] = {
        {"Worlds\\A\\Scenes\\B.dae", &EverythingExists, "Worlds/A/Scenes/B.LevelData"},
        {"Worlds\\A\\Scenes\\B.dae", &NothingExists, "Worlds/A/B.LevelData"},
        {"Worlds/A/B.DAE", &NothingExists, "Worlds/A/B.LevelData"},
        {"Worlds/Sample/Sample.LevelData", &NothingExists, "Worlds/Sample/Sample.LevelData"},
        {"Worlds\\A\\B", &NothingExists, "Worlds\\A\\B"},
        {"", &NothingExists, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(LevelDataNameOf(String(c.path), c.exists).CStr(), c.name) << c.path;
    // A name that would not fit a path stays as it is.
    const std::string longName = std::string(300, 'a') + ".dae";
    EXPECT_STREQ(LevelDataNameOf(String(longName.c_str()), &NothingExists).CStr(), longName.c_str());
}

// Map 4 is the lobby; path, when set, names every map's level. Map 4's
// level script and mission 1's override are given by the test.
struct TestLevelList : RulesLevelList {
    String LevelPath(int32_t mapId, int32_t) const override {
        return path != nullptr ? String(path) : (mapId == 4 ? String("Levels/Lobby") : String());
    }
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        if (levelId != 4)
            return false;
        level.levelId = levelId;
        level.luaScript = String(levelScript);
        return true;
    }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const override {
        if (levelId != 4 || missionId != 1)
            return false;
        mission.missionId = missionId;
        mission.luaScriptOverride = String(scriptOverride);
        return true;
    }
    const char* path = nullptr;
    const char* levelScript = "";
    const char* scriptOverride = "";
};

// The local profile: its saved games fail to load, and what it was asked
// is logged.
struct TestProfile : GameProfile {
    TestProfile() : previous(GameProfile::SetLocal(this)) {}
    ~TestProfile() override { GameProfile::SetLocal(previous); }
    bool LoadSaveGame(const char* name, String&) override {
        asked.push_back(std::string("load ") + name);
        return false;
    }
    void ApplyOptions() override { asked.push_back("options"); }
    GameProfile* previous;
    std::vector<std::string> asked;
};

// The application's dialogs: the last one shown and its callback.
struct TestDialogs : RulesApplication {
    TestDialogs() : previous(SetRulesApplication(this)) {}
    ~TestDialogs() override { SetRulesApplication(previous); }
    bool DisplayModalDialog(const char* title, const char* text, int32_t, RulesDialogCallback answer,
                            int32_t) override {
        shown = std::string(title) + " " + text;
        callback = answer;
        return true;
    }
    RulesApplication* previous;
    std::string shown;
    RulesDialogCallback callback = nullptr;
};

// A session whose level starts through the rules factory the rules install.
class GameRulesLevel : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        m_previousSleep = GameRules::SetUnloadSleep(0);
        ASSERT_TRUE(StartPhysicsKit());
        m_hooks = InstallPhysicsWorldHooks();
        manager.Init();
        RegisterTypesOfWeatherNames();
        // The climate is clear until 10:01 and rainy from then on.
        const std::string climate =
            "Climate { TimesOfDay = [TimePeriod { PossibleWeather = [\"Clear\"]; WeatherChances = [1];"
            " StartTime = \"10:0:0\"; EndTime = \"10:1:0\"; }, TimePeriod { PossibleWeather = [\"Rain\"];"
            " WeatherChances = [1]; StartTime = \"10:1:0\"; EndTime = \"9:0:0\"; }]; }";
        ASSERT_NE(AddFile("level.pak",
                          {{"Levels/Lobby", &LevelData::StaticRsDescriptor(),
                            test::Munged("LevelData { Climate = \"Turn\"; Tiles = { <0, 0> = \"Tiles/T\"; };"
                                         " Scale = <256, 100, 256>; }")},
                           {"Tiles/T", &TileData::StaticRsDescriptor(), test::Munged("TileData { }")},
                           {"Turn", &Climate::StaticRsDescriptor(), test::Munged(climate)},
                           {"Clear", &Weather::StaticRsDescriptor(), test::Munged("Weather { SunIntensity = 2; }")},
                           {"Rain", &Weather::StaticRsDescriptor(), test::Munged("Weather { Tags = [rain]; }")}}),
                  nullptr);
        m_previousList = SetRulesLevelList(&levels);
        m_previousFactory = InstallLevelFactory();
    }
    void TearDown() override {
        SetRulesLevelList(m_previousList);
        SetSimLevelFactory(m_previousFactory);
        manager.Reset();
        SetPhysicsHooks(m_hooks);
        ShutdownPhysicsKit();
        GameRules::SetUnloadSleep(m_previousSleep);
        test::RsFixture::TearDown();
    }

    static InputStream* StreamOf(uint32_t world) { return InputRecords::Get().Stream(world); }

    OxilSimulationManager manager;
    TestLevelList levels;

private:
    PhysicsHooks m_hooks;
    const RulesLevelList* m_previousList = nullptr;
    SimLevelFactory m_previousFactory = nullptr;
    uint32_t m_previousSleep = 0;
};

TEST_F(GameRulesLevel, StartingLoadsTheLevelAndLeavingUnloadsIt) {
    test::TraceCapture trace;
    test::SessionDouble session(1);
    session.Setup().Game().mapID = 4;
    ASSERT_TRUE(session.CreateLevelRules(0));
    EXPECT_TRUE(session.RunsGame());
    ASSERT_NE(dynamic_cast<GameRules*>(session.Rules()), nullptr);
    EXPECT_TRUE(dynamic_cast<GameRules*>(session.Rules())->HasLevel());
    EXPECT_EQ(manager.WorldCount(), kSimWorldCount);
    EXPECT_TRUE(trace.Contains("!201 Level loaded."));
    EXPECT_NE(StreamOf(WORLD_Game), nullptr);
    EXPECT_NE(StreamOf(WORLD_LocalGame), nullptr);

    session.LeaveGame();
    EXPECT_EQ(session.Rules(), nullptr);
    EXPECT_FALSE(session.RunsGame());
    EXPECT_EQ(manager.WorldCount(), 0u);
    for (uint32_t world : {uint32_t(WORLD_Game), uint32_t(WORLD_FX), uint32_t(WORLD_Debug)})
        EXPECT_EQ(StreamOf(world), nullptr) << world;
}

// A map the list does not hold, or a path without level data, starts the
// game without a level; the rules stay until the session leaves.
TEST_F(GameRulesLevel, AMissingLevelStartsWithoutOne) {
    for (const char* path : {"", "Levels/Nowhere"}) {
        test::TraceCapture trace;
        test::SessionDouble session(1);
        session.Setup().Game().mapID = 7;
        if (path[0] != 0)
            levels.path = path;
        EXPECT_FALSE(session.CreateLevelRules(0)) << path;
        EXPECT_TRUE(session.RunsGame()) << path;
        EXPECT_EQ(manager.WorldCount(), 0u) << path;
        EXPECT_GE(trace.ErrorCount(), 1) << path;
    }
}

// The session deletes its rules with itself: the level goes with them.
TEST_F(GameRulesLevel, ASessionDeletedInGameUnloadsItsLevel) {
    test::TraceCapture trace;
    {
        test::SessionDouble session(1);
        session.Setup().Game().mapID = 4;
        ASSERT_TRUE(session.CreateLevelRules(0));
        ASSERT_EQ(manager.WorldCount(), kSimWorldCount);
    }
    EXPECT_EQ(manager.WorldCount(), 0u);
}

// The rules tick the climate at the end of every Game tick, through the
// session layer's step: the level's climate starts at 10:00 and its weather
// turns at the same tick in two runs, and the climate manager goes with the
// rules, so nothing of one game's climate reaches the next.
TEST_F(GameRulesLevel, TicksTheLevelsClimateSoItsWeatherTurnsAtTheSameTickInEveryRun) {
    const SessionHooks& hooks = GetSessionHooks();
    ASSERT_NE(hooks.tickStep, nullptr);
    // The first run finds a manager made before, as the application makes
    // one; in the second the rules make it.
    auto run = [&](bool managerBefore) {
        SimRandom().Seed(7);
        if (managerBefore)
            new ClimateManager;  // the global; the rules delete it
        test::SessionDouble session(1);
        session.Setup().Game().mapID = 4;
        GameSession* previous = SetCurrentGameSession(&session);
        int turn = -1;
        if (session.CreateLevelRules(0)) {
            ClimateManager* climate = ClimateManager::Get();
            EXPECT_NE(climate, nullptr);
            if (climate != nullptr) {
                EXPECT_EQ(climate->GetTimeOfDay().hours, 10u);
                EXPECT_TRUE(climate->GetWeatherTags().IsEmpty());
                for (int tick = 0; tick < 120 && turn < 0; ++tick) {
                    hooks.tickStep(1.0f / 30.0f);
                    if (!climate->GetWeatherTags().IsEmpty())
                        turn = tick;
                }
                // A scale this game leaves behind must not reach the next.
                climate->timeScale = 1000.0f;
            }
        }
        session.LeaveGame();
        EXPECT_EQ(ClimateManager::Get(), nullptr);
        SetCurrentGameSession(previous);
        return turn;
    };
    const int first = run(true);
    EXPECT_GT(first, 0);
    EXPECT_EQ(run(false), first);
}

// The root script: the mission's override, else the level's script, else
// "Oxil"; what the start runs.
TEST_F(GameRulesLevel, TheRootMissionRunsTheMissionsScriptElseTheLevelsElseOxil) {
    const struct {
        const char* levelScript;
        const char* scriptOverride;
        int32_t missionId;
        const char* root;
    } cases[] = {
        {"", "", 1, "Oxil"},
        {"Lobby/Main", "", 1, "Lobby/Main"},
        {"Lobby/Main", "Lobby/Override", 1, "Lobby/Override"},
        {"Lobby/Main", "Lobby/Override", 2, "Lobby/Main"},
    };
    for (const auto& c : cases) {
        levels.levelScript = c.levelScript;
        levels.scriptOverride = c.scriptOverride;
        test::SessionDouble session(1);
        session.Setup().Game().mapID = 4;
        session.Setup().Game().missionID = c.missionId;
        EXPECT_EQ(GameRules::RootScriptName(session.Setup()), Name::Intern(c.root)) << c.root;
        GameSession* previous = SetCurrentGameSession(&session);
        ASSERT_TRUE(session.CreateLevelRules(0));
        const Mission* root = dynamic_cast<GameRules*>(session.Rules())->GetRootMission();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetName(), Name::Intern(c.root));
        session.LeaveGame();
        SetCurrentGameSession(previous);
    }
}

// A set-up without a saved game never asks the profile for one; the game's
// statistics ("MapID") go with its end.
TEST_F(GameRulesLevel, AStartWithoutASavedGameLeavesTheCheckpointAloneAndTheEndClearsTheStatistics) {
    TestProfile profile;
    test::SessionDouble session(1);
    session.Setup().Game().mapID = 4;
    GameSession* previous = SetCurrentGameSession(&session);
    ASSERT_TRUE(session.CreateLevelRules(0));
    auto* rules = dynamic_cast<GameRules*>(session.Rules());
    EXPECT_TRUE(rules->CheckpointText().IsEmpty());
    EXPECT_EQ(profile.asked, (std::vector<std::string>{"options"}));
    EXPECT_TRUE(StatStore::Game().Has(Name::Intern("MapID")));
    EXPECT_EQ(rules->AutoSaveCountdown(), GameRules::kAutoSavePeriod);
    session.LeaveGame();
    EXPECT_FALSE(StatStore::Game().Has(Name::Intern("MapID")));
    SetCurrentGameSession(previous);
}

// A saved game that does not load shows the warning; its answer leaves the
// session (without a gateway: the session's quit request).
TEST_F(GameRulesLevel, ASavedGameThatDoesNotLoadWarnsAndItsAnswerLeavesTheSession) {
    TestProfile profile;
    TestDialogs dialogs;
    test::TraceCapture trace;
    test::SessionDouble session(1);
    session.Setup().Game().mapID = 4;
    session.Setup().Game().saveName = "slot1";
    GameSession* previous = SetCurrentGameSession(&session);
    ASSERT_TRUE(session.CreateLevelRules(0));
    EXPECT_EQ(profile.asked.front(), "load slot1");
    EXPECT_EQ(dialogs.shown, "kLC_TitleWarning kLC_ErrorSaveDataRead");
    ASSERT_NE(dialogs.callback, nullptr);
    EXPECT_FALSE(session.QuitRequested());
    dialogs.callback(0, 0);
    EXPECT_TRUE(session.IsQuitting());
    EXPECT_TRUE(session.QuitRequested());
    session.LeaveGame();
    SetCurrentGameSession(previous);
    // Without rules the answer does nothing.
    test::SessionDouble idle(1);
    previous = SetCurrentGameSession(&idle);
    dialogs.callback(0, 0);
    EXPECT_FALSE(idle.QuitRequested());
    SetCurrentGameSession(previous);
}

}  // namespace
}  // namespace Yx

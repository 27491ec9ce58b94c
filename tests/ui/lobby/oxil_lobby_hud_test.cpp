// The lobby HUD: its movies and screens, the host's mission offer, the
// frame's and the destruction's order, and the mode machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/music_player.h"
#include "net/current_session.h"
#include "net/rules_level_list.h"
#include "net/session_double.h"
#include "object/script/script_test_support.h"
#include "platform/flash/movie_view.h"
#include "profile/game_profile.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

std::string SampleMovie(const char* file) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/UI/Movies/" + file + ".gfx");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The session's side, recorded.
struct SessionRecorder : LobbyHudSession {
    int32_t LocalPlayerIndex() override { return 0; }
    bool IsLocalHostOrRelay() override { return host; }
    bool AllowModeChanges(int32_t) override { return false; }
    bool PickDefaultMission(uint32_t& map, uint32_t& mission) override {
        map = 1;
        mission = 1;
        log.push_back("default");
        return true;
    }
    void SendRequestStationLock(int32_t station, bool lock) override {
        log.push_back("release " + std::to_string(station) + (lock ? " lock" : ""));
    }
    void SendLockStation(int32_t station, bool lock, int32_t player) override {
        log.push_back("lock " + std::to_string(station) + " " + std::to_string(lock) + " " + std::to_string(player));
    }
    void SendPlayIntro(int32_t player) override { log.push_back("intro " + std::to_string(player)); }
    bool host = true;
    std::vector<std::string> log;
};

// A lobby HUD whose declared operations are recorded.
class RecordingLobbyHud : public OxilLobbyHud {
public:
    using OxilLobbyHud::OxilLobbyHud;
    ~RecordingLobbyHud() override { recording = false; }
    void UpdateMissionOffer() override { Log("UpdateMissionOffer"); }
    void UpdateNodes() override { Log("UpdateNodes"); }
    void UpdateSlotCursor() override { Log("UpdateSlotCursor"); }
    void TickMapDisplayDelay() override { Log("TickMapDisplayDelay"); }
    void UpdateTutorialQueue() override { Log("UpdateTutorialQueue"); }
    void UpdateMechBayVariables() override { Log("UpdateMechBayVariables"); }
    void UpdatePlayerSign() override { Log("UpdatePlayerSign"); }
    void UpdateStatus(bool force) override { Log(force ? "UpdateStatus force" : "UpdateStatus"); }
    void MovePlayerToStation(int32_t station) override { Log("MovePlayerToStation " + std::to_string(station)); }
    void RequestStationMode(int32_t player, int32_t mode) override {
        Log("RequestStationMode " + std::to_string(player) + " " + std::to_string(mode));
    }
    bool ShowLeaderboardMech() override {
        Log("ShowLeaderboardMech");
        return leaderboardEntry;
    }
    void Log(const std::string& line) {
        if (recording)
            log.push_back(line);
    }
    bool recording = true;
    bool leaderboardEntry = false;
    std::vector<std::string> log;
};

class LobbyHudTest : public test::ScriptFixtureOn<test::FlashFixture> {
protected:
    std::vector<test::TestMovie> Movies() const override {
        std::vector<test::TestMovie> movies;
        for (const char* name : {"LobbyHUD", "Subtitles", "TextChat", "HUDAnnotations", "HUD3DSpace", "MechBay",
                                 "CustomizeLobbyHUD", "MatchmakeLobbyHUD2", "PostMission", "RegimentUpdates",
                                 "Credits", "PauseMenu"}) {
            const std::string folder = name;
            movies.push_back({"UI/Flash/" + folder + "/" + folder, SampleMovie(name)});
        }
        return movies;
    }
    void SetUp() override {
        test::ScriptFixtureOn<test::FlashFixture>::SetUp();
        m_previousSession = SetLobbyHudSession(&session);
        owner = entities.Make("Avatar");
    }
    void TearDown() override {
        hud.reset();
        MainMenu::ResetState();
        SetLobbyHudSession(m_previousSession);
        test::ScriptFixtureOn<test::FlashFixture>::TearDown();
    }
    RecordingLobbyHud& Make() {
        hud = std::make_unique<RecordingLobbyHud>(owner);
        return *hud;
    }
    // One frame: the HUD's update, then the manager's.
    void Step() {
        hud->Update(FlashManager::kStep);
        Frame();
    }
    // Allows mode changes and applies mode.
    void Enter(int32_t mode) {
        hud->SetModeChangesAllowed(true);
        hud->RequestMode(mode);
        Step();
    }

    SessionRecorder session;
    test::TestEntities entities;
    Entity* owner = nullptr;
    std::unique_ptr<RecordingLobbyHud> hud;

private:
    LobbyHudSession* m_previousSession = nullptr;
};

TEST_F(LobbyHudTest, ItIsTheLocalLobbyHudWhileItLivesAndMakesItsMoviesAtTheFirstUpdate) {
    LobbyHud* before = LobbyHud::GetLocal();
    Make();
    EXPECT_EQ(LobbyHud::GetLocal(), hud.get());
    EXPECT_EQ(Hud::Registered(), hud.get());
    EXPECT_NE(hud->Dialog(), nullptr);
    EXPECT_NE(hud->Icons(), nullptr);
    EXPECT_EQ(hud->CurrentMode(), -1);
    // The screens are created ahead, not loaded.
    for (int32_t i = OxilLobbyHud::kMissionScreen; i < OxilLobbyHud::kScreenCount; ++i)
        EXPECT_NE(hud->PreloadedScreen(i), nullptr) << i;
    EXPECT_EQ(hud->PreloadedScreen(1), nullptr);
    EXPECT_EQ(hud->PreloadedScreen(7), nullptr);
    EXPECT_EQ(hud->HudMovie(), nullptr);
    Step();
    ASSERT_NE(hud->HudMovie(), nullptr);
    EXPECT_NE(hud->SubtitlesMovie(), nullptr);
    EXPECT_NE(hud->TextChatMovie(), nullptr);
    EXPECT_FALSE(hud->SubtitlesMovie()->requestedVisible);
    EXPECT_EQ(Text(hud->SubtitlesMovie(), "g_Lower"), "true");
    // Mode changes wait for the session's permission.
    EXPECT_EQ(hud->CurrentMode(), -1);
    hud.reset();
    EXPECT_EQ(LobbyHud::GetLocal(), before);
}

// The Part's frame order: the declared operations between the HUD's own.
TEST_F(LobbyHudTest, TheFrameRunsItsStepsInOrder) {
    Make();
    Step();
    hud->log.clear();
    Step();
    EXPECT_EQ(hud->log, (std::vector<std::string>{"UpdateStatus", "UpdateMissionOffer", "UpdateNodes",
                                                  "UpdateSlotCursor", "TickMapDisplayDelay", "UpdateTutorialQueue",
                                                  "UpdateMechBayVariables", "UpdatePlayerSign"}));
}

TEST_F(LobbyHudTest, ToggleTwiceInAFrameTogglesOnce) {
    Make();
    Step();
    hud->Toggle();
    hud->Toggle();
    Step();
    EXPECT_FALSE(hud->IsEnabled());
    EXPECT_FALSE(hud->HudMovie()->requestedVisible);
    hud->Toggle();
    Step();
    EXPECT_TRUE(hud->IsEnabled());
}

TEST_F(LobbyHudTest, TextChatAndSubtitles) {
    Make();
    // Before the chat movie exists the line is not taken.
    EXPECT_FALSE(hud->AddTextChatMessage(WString(u"Peer"), WString(u"hi")));
    Step();
    EXPECT_TRUE(hud->AddTextChatMessage(WString(u"Peer"), WString(u"hi")));
    EXPECT_EQ(Text(hud->TextChatMovie(), "g_TextChatMessage"), "Peer: hi");
    hud->SetTextChatMode(true);
    EXPECT_EQ(Text(hud->TextChatMovie(), "g_bsChatMode"), "true");
    hud->SetTextChatMode(false);
    EXPECT_EQ(Text(hud->TextChatMovie(), "g_bsChatMode"), "false");

    hud->SetSubtitleLineCode(LineCode("LOBBY_LINE"), 2);
    hud->ShowSubtitleLineCode(true, 3.0f);
    Step();
    EXPECT_EQ(Text(hud->SubtitlesMovie(), "g_Subtitle"), "*LOBBY_LINE");
    EXPECT_EQ(Number(hud->SubtitlesMovie(), "g_Style"), 2.0);
    EXPECT_TRUE(hud->IsSubtitleShowing());
}

TEST_F(LobbyHudTest, OpeningAScreenOverAnotherClosesItAndPreloadsItAgain) {
    Make();
    Step();
    ASSERT_TRUE(hud->OpenScreen(OxilLobbyHud::kMissionScreen));
    FlashMovieInstance* mission = hud->ScreenMovie();
    ASSERT_NE(mission, nullptr);
    EXPECT_EQ(hud->PreloadedScreen(OxilLobbyHud::kMissionScreen), nullptr);
    EXPECT_TRUE(hud->ScreenHasFocus());
    EXPECT_FALSE(hud->SpaceMovie()->requestedVisible);
    EXPECT_STREQ(MusicPlayer::Get().NextState(), "");  // no music set: nothing switches
    ASSERT_TRUE(hud->OpenScreen(OxilLobbyHud::kMatchmakeScreen));
    EXPECT_NE(hud->PreloadedScreen(OxilLobbyHud::kMissionScreen), nullptr);
    EXPECT_EQ(hud->PreloadedScreen(OxilLobbyHud::kMatchmakeScreen), nullptr);
    hud->CloseScreen(true);
    EXPECT_EQ(hud->ScreenMovie(), nullptr);
    EXPECT_TRUE(hud->SpaceMovie()->requestedVisible);
    // Indices outside 2-6 open nothing.
    for (int32_t index : {-1, 0, 1, 7, 1 << 30})
        EXPECT_FALSE(hud->OpenScreen(index)) << index;
}

// The host's offer over a level list of levels 1 (missions 1, 2), 2
// (none), 3 (missions 4, 5), 7 (mission 1) and 4 (mission 1).
struct TestLevels : RulesLevelList {
    bool FindLevel(uint32_t id, RulesLevelInfo& level) const override {
        level = RulesLevelInfo();
        level.levelId = id;
        std::vector<uint32_t> missions;
        switch (id) {
        case 1: missions = {1, 2}; break;
        case 2: break;
        case 3: missions = {4, 5}; break;
        case 7: missions = {1}; break;
        case 4: missions = {1}; break;
        default: return false;
        }
        for (uint32_t mission : missions)
            level.missionIds.PushBack(mission);
        return true;
    }
    uint32_t LevelCount() const override { return 5; }
    uint32_t LevelIdAt(uint32_t index) const override {
        static const uint32_t ids[] = {1, 2, 3, 7, 4};
        return index < 5 ? ids[index] : 0;
    }
};

TEST(LobbyHudOffer, TheHostsOfferAfterAMission) {
    TestLevels levels;
    SessionRecorder session;
    struct Case {
        uint32_t map, mission;
        int32_t outcome;
        uint32_t offeredMap, offeredMission;
        bool byDefault;
    };
    const Case cases[] = {
        {5, 1, 1, 1, 1, true},    // map 5: the session's default
        {0, 1, 1, 1, 1, true},    // no map
        {3, 0, 1, 1, 1, true},    // no mission
        {9, 1, 1, 1, 1, true},    // a map outside the list
        {3, 9, 1, 1, 1, true},    // a mission outside its level
        {1, 1, 1, 1, 2, false},   // won: the next mission of its level
        {1, 2, 1, 3, 4, false},   // the level's last: the next level with missions
        {3, 5, 1, 1, 1, true},    // the next level with missions is map 7
        {4, 1, 1, 4, 1, false},   // no later level: the finished mission stays
        {1, 1, 0, 1, 1, false},   // lost: it stays offered
        {3, 4, 2, 3, 4, false},
    };
    for (const Case& c : cases) {
        session.log.clear();
        uint32_t map = c.map, mission = c.mission;
        EXPECT_TRUE(OxilLobbyHud::ChooseOffer(levels, session, c.outcome, map, mission)) << c.map << " " << c.mission;
        EXPECT_EQ(map, c.offeredMap) << c.map << " " << c.mission;
        EXPECT_EQ(mission, c.offeredMission) << c.map << " " << c.mission;
        EXPECT_EQ(!session.log.empty(), c.byDefault) << c.map << " " << c.mission;
    }
}

// Without lobby rules (a peer that is not the host, or no lobby) nothing
// is offered or announced.
TEST_F(LobbyHudTest, NothingIsOfferedOutsideTheLobbyOrOffTheHost) {
    session.host = false;
    Make();
    EXPECT_TRUE(session.log.empty());
}

TEST_F(LobbyHudTest, ModeRequests) {
    Make();
    Step();
    // Before changes are allowed the last request waits.
    hud->RequestMode(kLHM_Mission);
    hud->RequestMode(kLHM_None);
    Step();
    EXPECT_EQ(hud->CurrentMode(), -1);
    hud->SetModeChangesAllowed(true);
    hud->log.clear();
    Step();
    EXPECT_EQ(hud->CurrentMode(), kLHM_None);
    EXPECT_TRUE(hud->IsIntroSent());
    EXPECT_EQ(session.log, std::vector<std::string>{"intro 0"});
    // The same mode again does nothing; no second intro.
    hud->RequestMode(kLHM_None);
    Step();
    EXPECT_EQ(session.log, std::vector<std::string>{"intro 0"});
    // Values outside the table are ignored where they are asked for.
    for (int32_t mode : {-1, 16, 1 << 20}) {
        hud->RequestMode(mode);
        EXPECT_EQ(hud->RequestedMode(), kLHM_None) << mode;
    }
    // 7 and 8 become current without actions.
    for (int32_t mode : {7, 8}) {
        hud->RequestMode(mode);
        Step();
        EXPECT_EQ(hud->CurrentMode(), mode);
        EXPECT_EQ(hud->ScreenMovie(), nullptr);
    }
}

TEST_F(LobbyHudTest, TheMissionScreenOpensAtItsLabelAndItsStationIsReleasedOnLeaving) {
    Make();
    Step();
    Enter(kLHM_Mission);
    EXPECT_EQ(hud->CurrentMode(), kLHM_Mission);
    ASSERT_NE(hud->ScreenMovie(), nullptr);
    EXPECT_EQ(Text(hud->ScreenMovie(), "g_bPendingLaunch"), "false");
    EXPECT_EQ(hud->MapDisplayDelay(), 30);
    // The leaderboard mech is refused away from the main menu; the station
    // stays held.
    session.log.clear();
    hud->RequestMode(kLHM_LeaderboardMech);
    Step();
    EXPECT_EQ(hud->CurrentMode(), kLHM_Mission);
    EXPECT_TRUE(session.log.empty());
    EXPECT_NE(hud->ScreenMovie(), nullptr);
    // A prompt during the mode waits for the walk.
    hud->DeferPrompt(2, kLHM_Inspect);
    hud->log.clear();
    hud->RequestMode(kLHM_None);
    Step();
    // The first walk of the visit also asks for the avatar's intro.
    EXPECT_EQ(session.log, (std::vector<std::string>{"release 5", "intro 0"}));
    EXPECT_EQ(hud->ScreenMovie(), nullptr);
    EXPECT_NE(std::find(hud->log.begin(), hud->log.end(), "RequestStationMode 2 3"), hud->log.end());
}

TEST_F(LobbyHudTest, MatchmakingIsRefusedWhileLoggedOff) {
    Make();
    Step();
    Enter(kLHM_Matchmake);
    EXPECT_EQ(hud->CurrentMode(), kLHM_None);
    EXPECT_EQ(hud->ScreenMovie(), nullptr);
    ASSERT_NE(hud->Dialog(), nullptr);
    EXPECT_NE(std::find(session.log.begin(), session.log.end(), "lock 6 0 -1"), session.log.end());
}

TEST_F(LobbyHudTest, TheLeaderboardMechFromTheMainMenu) {
    Make();
    Step();
    Enter(kLHM_MainMenu);
    EXPECT_EQ(hud->CurrentMode(), kLHM_MainMenu);
    // No entry: refused, the menu stays.
    hud->RequestMode(kLHM_LeaderboardMech);
    Step();
    EXPECT_EQ(hud->CurrentMode(), kLHM_MainMenu);
    hud->leaderboardEntry = true;
    hud->RequestMode(kLHM_LeaderboardMech);
    Step();
    EXPECT_EQ(hud->CurrentMode(), kLHM_LeaderboardMech);
    EXPECT_TRUE(hud->LeaderboardMechBuilt());
    // Leaving it always returns to the main menu.
    hud->RequestMode(kLHM_None);
    Step();
    EXPECT_EQ(hud->CurrentMode(), kLHM_MainMenu);
}

TEST_F(LobbyHudTest, TheHandedOverPostMissionMovieIsAdoptedAndLootToStatsKeepsIt) {
    test::RunningGame game;
    FlashMovieInstance* left = Open("UI/Flash/PostMission/PostMission", 32769);
    ASSERT_NE(left, nullptr);
    game.session.SetPostMissionMovie(left);
    Make();
    // One owner: the session's field is cleared.
    EXPECT_EQ(game.session.PostMissionMovie(), nullptr);
    EXPECT_EQ(hud->HandedOverScreen(), left);
    Step();
    Enter(kLHM_Loot);
    EXPECT_EQ(hud->ScreenMovie(), left);
    EXPECT_EQ(hud->HandedOverScreen(), nullptr);
    hud->RequestMode(kLHM_Stats);
    Step();
    EXPECT_EQ(hud->ScreenMovie(), left);
    hud->RequestMode(kLHM_None);
    Step();
    EXPECT_EQ(hud->ScreenMovie(), nullptr);
    // From another mode the screen opens anew.
    Enter(kLHM_Stats);
    EXPECT_NE(hud->ScreenMovie(), nullptr);
}

// Going, it saves the options once when their screen is open, closes the
// menu and releases every movie it holds: screen, handed-over, preloaded
// and overlays.
TEST_F(LobbyHudTest, DestructionReleasesEveryMovieAndSavesTheOptionsOnce) {
    struct Profile : GameProfile {
        void SaveOptions() override { ++saves; }
        int saves = 0;
    } profile;
    GameProfile* previousProfile = GameProfile::SetLocal(&profile);
    const uint32_t before = manager->ActiveMovies().Count();
    Make();
    Step();
    Enter(kLHM_Mission);
    ASSERT_NE(hud->ScreenMovie(), nullptr);
    MainMenu::Get().RequestScreen(MainMenu::kOptionsScreen);
    MainMenu::Get().Update();
    hud->recording = false;
    hud.reset();
    MainMenu::Get().Update();  // the menu's own movie goes at its update
    Frame();
    EXPECT_EQ(profile.saves, 1);
    EXPECT_EQ(MainMenu::Get().RequestedScreen(), MainMenu::kNoScreen);
    EXPECT_EQ(manager->ActiveMovies().Count(), before);
    GameProfile::SetLocal(previousProfile);
}

// Construction, a walk through the modes and destruction write nothing the
// lobby's movies do not declare.
TEST_F(LobbyHudTest, TheCodeWritesOnlyWhatTheMoviesDeclare) {
    Make();
    Step();
    hud->AddTextChatMessage(WString(u"A"), WString(u"b"));
    hud->SetLocalTextChatMessage(WString(u"c"));
    hud->SetTextChatMode(true);
    hud->SetTextChatMode(false);
    hud->SetSubtitle("*NO_SUCH_CODE", 2.0f);
    std::vector<std::string> undeclared;
    const auto check = [&](FlashMovieInstance* movie) {
        if (movie == nullptr)
            return;
        for (const auto& name : movie->View()->UndeclaredWrites())
            undeclared.push_back(std::string(movie->fileName.CStr()) + ": " + std::string(name.View()));
    };
    for (int32_t mode : std::vector<int32_t>{kLHM_Mission, kLHM_None, kLHM_Loot, kLHM_Stats, kLHM_RegimentUpdate, kLHM_None,
                         kLHM_Customize, kLHM_Inspect, kLHM_MainMenu, kLHM_None}) {
        Enter(mode);
        check(hud->ScreenMovie());
    }
    for (FlashMovieInstance* movie : {hud->HudMovie(), hud->SubtitlesMovie(), hud->TextChatMovie(),
                                      hud->AnnotationsMovie(), hud->SpaceMovie(), hud->MechBayMovie()})
        check(movie);
    EXPECT_TRUE(undeclared.empty()) << undeclared.front();
}

}  // namespace
}  // namespace Yx

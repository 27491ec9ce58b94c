// The front end on the game application: its requests reach the session
// manager through the application's port, and a start hosts a local game
// (the platform is unavailable) and launches the lobby or the tutorial.
#include "app/frontend_session_port.h"

#include <gtest/gtest.h>

#include "app/frontend.h"
#include "app/frontend_script_functions.h"
#include "app/test_oxil_app.h"
#include "net/game_session.h"
#include "resources/files/file_system.h"
#include "session/session_manager.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "support/temp_folder.h"

namespace Yx {
namespace {

class ProgressProfile : public GameProfile {
public:
    void SaveOptions() override { ++savedOptions; }
    bool PlayedTutorial() const override { return playedTutorial; }
    bool CampaignFinished() const override { return finished; }
    uint32_t NextCampaignLevel() const override { return nextLevel; }
    bool playedTutorial = false;
    bool finished = false;
    uint32_t nextLevel = 0;
    int savedOptions = 0;
};

using FrontEndApp = test::TestOxilApp;

TEST(SessionManagerFrontEnd, AnswersAsNoSessionLayerWithoutAManager) {
    ASSERT_EQ(SessionManager::Get(), nullptr);
    SessionManagerFrontEnd port;
    port.SetRequest(kFrontEndRequestHost);
    port.Reset();
    port.SaveProfileOptions();
    EXPECT_EQ(port.Request(), kFrontEndRequestNone);
    EXPECT_NE(port.Host(kSessionKindLocal, true, false), 0);
    EXPECT_EQ(port.TopSessionState(), -1);
    EXPECT_FALSE(port.LaunchTopSession(kLobbyLevelId, false));
    EXPECT_FALSE(port.LaunchCurrentSession(kLobbyLevelId));
    EXPECT_EQ(port.CurrentSession(), nullptr);
    EXPECT_FALSE(port.HasProfile());
    EXPECT_EQ(port.NextCampaignMission().levelId, 0u);
}

// The manager makes the program's profile; the port reaches whichever
// profile the profile layer's slot holds.
TEST(SessionManagerFrontEnd, ProfileCallsReachTheManagersProfile) {
    FrontEndApp app;
    ASSERT_TRUE(app.CreateSessionManager());
    SessionManagerFrontEnd port;
    ASSERT_TRUE(port.HasProfile());
    EXPECT_NE(port.ProfileOptions(), nullptr) << "the program's profile has options";
    EXPECT_FALSE(port.PlayedTutorial());
    ProgressProfile profile;
    profile.playedTutorial = true;
    profile.finished = true;
    profile.nextLevel = 12;
    test::ProfileSlot slot(&profile);
    EXPECT_TRUE(port.HasProfile());
    EXPECT_TRUE(port.PlayedTutorial());
    const CampaignProgress progress = port.NextCampaignMission();
    EXPECT_EQ(progress.levelId, 12u);
    EXPECT_TRUE(progress.finished);
    port.SaveProfileOptions();
    EXPECT_EQ(profile.savedOptions, 1);
    // A level id beyond the manager's signed word launches nothing.
    ASSERT_EQ(port.Host(kSessionKindLocal, true, false), 0);
    EXPECT_FALSE(port.LaunchCurrentSession(0x80000000u));
    EXPECT_EQ(port.CurrentSession()->Gateway(), nullptr);
    app.CloseSessions();
}

// Signing in on the title reaches the manager's profile, whose storage the
// device check finds (made on the way): no "no storage device" question,
// and the profile's data loads.
TEST(SessionManagerFrontEnd, SigningInFindsTheProfilesStorageAndAsksNothing) {
    test::TempFolder saves;
    const String previousRoot = FileSystem::SetSaveRoot(saves.Path().c_str());
    {
        FrontEndApp app;
        ASSERT_TRUE(app.CreateGameDialogs());
        ASSERT_TRUE(app.CreateSessionManager());
        FrontEnd* frontEnd = FrontEnd::Get();
        ASSERT_NE(frontEnd, nullptr);
        SessionManagerFrontEnd port;
        GameProfile* profile = app.Sessions()->LocalProfile();
        ASSERT_NE(profile, nullptr);
        profile->DeleteSaveStorage();
        frontEnd->LockController();
        frontEnd->Update();
        EXPECT_TRUE(frontEnd->DeviceChosen());
        EXPECT_FALSE(frontEnd->Dialog().IsActive());
        EXPECT_NE(profile->Storage(), nullptr);
        EXPECT_TRUE(profile->IsLoaded());
        EXPECT_EQ(port.ProfileUserId(), profile->LocalUserId());
        app.DestroyGameDialogs();
        app.CloseSessions();
    }
    FileSystem::SetSaveRoot(previousRoot.CStr());
}

// The manager is made after the front end, as at start-up; the host request
// goes online first, falls back to a local session and launches the lobby,
// or the tutorial for a profile that has not played it.
TEST(SessionManagerFrontEnd, TheTopSessionLaunchCarriesThePauseAtTheStart) {
    FrontEndApp app;
    ASSERT_TRUE(app.CreateSessionManager());
    SessionManager* manager = app.Sessions();
    SessionManagerFrontEnd port;
    ASSERT_EQ(manager->Host(kSessionKind_Local, true, false), kSessionResult_Ok);
    ASSERT_TRUE(port.LaunchTopSession(kLobbyLevelId, true));
    GameSession* session = manager->GetCurrentSession();
    EXPECT_TRUE(session->PauseAtStart());
    auto* gateway = dynamic_cast<DeterministicGateway*>(session->Gateway());
    ASSERT_NE(gateway, nullptr);
    session->OnInPlay();
    EXPECT_TRUE(gateway->PauseCount() == 1 && !session->PauseAtStart());
    app.CloseSessions();
}

TEST(SessionManagerFrontEnd, FrontEndHostsALocalGameOnTheApplication) {
    const struct {
        bool showTutorial;
        bool hasProfile;
        bool playedTutorial;
        int32_t level;
    } cases[] = {
        {false, true, false, int32_t(kLobbyLevelId)},
        {true, false, false, int32_t(kLobbyLevelId)},
        {true, true, true, int32_t(kLobbyLevelId)},
        {true, true, false, int32_t(kTutorialLevelId)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        FrontEndApp app;
        app.m_config.showTutorial = c.showTutorial;
        ASSERT_TRUE(app.CreateGameDialogs());
        ASSERT_TRUE(app.CreateSessionManager());
        SessionManager* manager = app.Sessions();
        ProgressProfile profile;
        profile.playedTutorial = c.playedTutorial;
        test::ProfileSlot slot(c.hasProfile ? &profile : nullptr);
        FrontEnd* frontEnd = FrontEnd::Get();
        ASSERT_NE(frontEnd, nullptr);

        manager->requestWord = kFrontEndRequestHost;
        ASSERT_TRUE(frontEnd->StepStartMachine());
        EXPECT_EQ(frontEnd->StartState(), kStartHostOnline);
        frontEnd->StepStartMachine();
        EXPECT_EQ(frontEnd->StartState(), kStartHostLocal);  // the platform is unavailable
        frontEnd->StepStartMachine();
        EXPECT_EQ(frontEnd->StartState(), kStartWaitLocal);
        GameSession* session = manager->GetCurrentSession();
        ASSERT_NE(session, nullptr);
        frontEnd->StepStartMachine();
        EXPECT_EQ(frontEnd->StartState(), kStartInGame);
        EXPECT_EQ(session->Setup().Game().mapID, c.level);
        EXPECT_NE(session->Gateway(), nullptr);
        frontEnd->StepStartMachine();
        EXPECT_EQ(manager->requestWord, kFrontEndRequestNone);

        manager->Update(0.0f);  // the gateway reports the start
        EXPECT_EQ(app.SessionPhase(), 2);
        app.DestroyGameDialogs();
        app.CloseSessions();
    }
}

TEST(OxilApp, AppScriptHooksReachTheApplicationUntilRemoved) {
    AppScriptHooks before;
    before.togglePause = [] {};
    const AppScriptHooks outside = SetAppScriptHooks(before);
    {
        FrontEndApp app;
        app.InstallAppScriptHooks();
        const AppScriptHooks installed = SetAppScriptHooks(AppScriptHooks());
        SetAppScriptHooks(installed);
        ASSERT_NE(installed.showPauseUI, nullptr);
        installed.showPauseUI();
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Requested);
        installed.showPauseUI();  // already requested: unchanged
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Requested);
        app.SetPauseMenuOpen();
        installed.togglePause();
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);

        // A quit to the menu leaves a session without a gateway.
        ASSERT_TRUE(app.CreateSessionManager());
        ASSERT_EQ(app.Sessions()->Host(kSessionKind_Local, true, false), kSessionResult_Ok);
        installed.markSessionQuit(*app.Sessions()->GetCurrentSession());
        EXPECT_EQ(app.Sessions()->GetCurrentSession(), nullptr);

        app.RemoveAppScriptHooks();
        EXPECT_EQ(SetAppScriptHooks(before).togglePause, before.togglePause);
        app.InstallAppScriptHooks();  // the destructor restores them too
    }
    EXPECT_EQ(SetAppScriptHooks(outside).togglePause, before.togglePause);
}

}  // namespace
}  // namespace Yx

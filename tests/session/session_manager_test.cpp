// The session manager on its own: made by type name, the local session over
// the in-process transport, the hooks it installs, the in-game flag.
#include "session/session_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "net/current_session.h"
#include "profile/game_profile.h"
#include "profile/profile_services.h"
#include "resources/files/file_system.h"
#include "sim/sim_hooks.h"
#include "support/temp_folder.h"

namespace Yx {
namespace {

TEST(SessionManager, IsCreatedByTheGameTypesName) {
    const struct {
        const char* gameType;
        bool created;
    } cases[] = {{"", true}, {"Unknown", false}};
    for (const auto& c : cases) {
        SessionManager* manager = SessionManager::CreateByName(String(c.gameType));
        EXPECT_EQ(manager != nullptr, c.created) << c.gameType;
        delete manager;
    }
}

TEST(SessionManager, HostsLocallyAndRefusesOnlineAndSecondSessions) {
    SessionManager manager;
    // The online kind needs the platform user logged on.
    EXPECT_EQ(manager.Host(kSessionKind_InternetLobby, true, true), kJoinResult_NotLoggedOn);
    EXPECT_EQ(manager.GetCurrentSession(), nullptr);
    EXPECT_EQ(manager.Host(7, true, false), kSessionResult_UnknownKind);
    ASSERT_EQ(manager.Host(kSessionKind_Local, true, false), kSessionResult_Ok);
    GameSession* session = manager.GetCurrentSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetCurrentGameSession(), session);
    EXPECT_TRUE(session->IsLocalHost());
    EXPECT_EQ(manager.Host(kSessionKind_Local, true, false), kSessionResult_Busy);
    EXPECT_EQ(manager.LastResult(), kSessionResult_Busy);
    manager.Reset();
    EXPECT_EQ(manager.GetCurrentSession(), nullptr);
    EXPECT_EQ(GetCurrentGameSession(), nullptr);
}

// After each Game tick the process's socket counts an update (its service
// thread then keeps quiet); the hook goes with the manager.
TEST(SessionManager, InstallsTheSocketPumpWithItsSessionHooks) {
    {
        SessionManager manager;
        manager.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), nullptr);
        ASSERT_NE(GetSessionHooks().pumpSocket, nullptr);
        GetSessionHooks().pumpSocket();
    }
    EXPECT_EQ(GetSessionHooks().pumpSocket, nullptr);
}

// Two managers at once: when both have gone, the simulation step hook is
// the one from before them (not the managers' own, which would call
// itself).
TEST(SessionManager, TwoManagersGiveBackTheStepHookTheyFound) {
    const auto previous = GetSessionHooks().tickStep;
    {
        SessionManager first;
        first.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), nullptr);
        SessionManager second;
        second.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), nullptr);
    }
    EXPECT_EQ(GetSessionHooks().tickStep, previous);
}

// The manager's flags word is the current game's: its profile, made at
// Init, keeps no save storage when the word forbids saving, and the word
// goes with the manager.
TEST(SessionManager, AGameSetUpWithoutSavesGivesItsProfileNoStorage) {
    test::TempFolder folder;
    const String saveRoot = FileSystem::SetSaveRoot(folder.Path().c_str());
    const String userRoot = FileSystem::SetUserRoot(folder.Path().c_str());
    for (const bool noSaves : {false, true}) {
        OxilGameParams params;
        params.flags = noSaves ? int32_t(kSetupFlag_NoSaves) : 0;
        {
            SessionManager manager;
            manager.Init(params, PlayerSetupParams(), TeamSetupParams(), nullptr);
            ASSERT_NE(GameProfile::GetLocal(), nullptr);
            EXPECT_EQ(GameProfile::GetLocal()->Storage() == nullptr, noSaves) << noSaves;
            manager.ToggleGameFlags(kGameFlag_BackgroundChecksum);
            EXPECT_EQ(GetProfileServices().SetupFlags(), uint32_t(params.flags ^ kGameFlag_BackgroundChecksum));
        }
        EXPECT_EQ(GetProfileServices().SetupFlags(), 0u);
    }
    FileSystem::SetSaveRoot(saveRoot.CStr());
    FileSystem::SetUserRoot(userRoot.CStr());
}

TEST(SessionManager, ASessionMarkedToQuitWithoutAGatewayIsLeftAtTheNextUpdate) {
    SessionManager manager;
    ASSERT_EQ(manager.Host(kSessionKind_Local, true, false), kSessionResult_Ok);
    manager.Update(0.0f);
    ASSERT_NE(manager.GetCurrentSession(), nullptr);
    manager.GetCurrentSession()->MarkQuitRequest();
    manager.Update(0.0f);
    EXPECT_EQ(manager.GetCurrentSession(), nullptr);
}

TEST(SessionManager, InGameFlagNotifiesOnChangesOnly) {
    SessionManager manager;
    manager.SetInGame(true);
    manager.SetInGame(true);
    manager.SetInGame(false);
    EXPECT_EQ(manager.InGameNotifications(), 2u);
}

}  // namespace
}  // namespace Yx

// Lobby HUDs of several peers in one process, each over its own game
// session of the in-process transport, talking through the lobby messages
// as the application wires them (the mission offer, the station locks and
// their release). One process has one current session and one local lobby
// HUD: every peer's turn (its HUD's calls, a delivery to it) runs with its
// own installed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/test_oxil_app.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/rules/lobby_rules.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "game/session/test_one_level_list.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "net/net_message.h"
#include "net/net_session.h"
#include "support/test_support.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/vantor_modal_dialog.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

// The lobby's rules without a level: the HUD finds lobby rules, nothing
// is loaded.
class LevellessLobby final : public LobbyRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
};
SessionRules* MakeLevellessLobby(int32_t) { return new LevellessLobby(); }

// A loopback peer whose network session stands in its lobby, so the lobby
// HUD's requests travel as the peers' messages, as over the network.
class LobbyLoopback : public LoopbackSession {
public:
    using LoopbackSession::LoopbackSession;
    int32_t NetworkSessionState() const override { return kNSS_Lobby; }
};

std::unique_ptr<LoopbackSession> MakeLobbyPeer(LoopbackNetwork& network, int32_t index) {
    auto session = std::make_unique<OxilSessionOver<LobbyLoopback>>(network, index);
    CreateOxilSetup(*session);
    return session;
}

// Peers' lobbies, peer 0 hosting; every peer runs the lobby rules and its
// lobby HUD.
class PeerLobbies {
public:
    explicit PeerLobbies(int32_t peers) {
        OxilSetupData setup(4, 2);
        setup.EnsureAllocated();
        for (int32_t i = 0; i < peers; ++i) {
            PlayerSetupData* player = setup.GetPlayer(i);
            player->kind = kST_Human;
            player->name = WString(std::u16string(1, char16_t(u'A' + i)).c_str());
        }
        m_network = std::make_unique<LoopbackNetwork>(peers, setup, &MakeLobbyPeer);
        for (int32_t i = 0; i < peers; ++i) {
            EXPECT_TRUE(m_network->Peer(i).CreateLevelRules(0));
            // The host's HUD offers its mission as it is made.
            Enter(i);
            m_huds.push_back(std::make_unique<OxilLobbyHud>(nullptr));
            m_huds.back()->SetModeChangesAllowed(true);
        }
        // The first frame walks every HUD into the lobby (kLHM_None).
        Frame();
    }
    ~PeerLobbies() {
        // Each HUD gives back the local slots it took, the last first.
        for (int32_t i = int32_t(m_huds.size()) - 1; i >= 0; --i) {
            Enter(i);
            m_huds[size_t(i)].reset();
        }
        for (int32_t i = 0; i < m_network->PeerCount(); ++i)
            m_network->Peer(i).LeaveGame();
        SetCurrentGameSession(nullptr);
    }

    // Peer's session and HUD (null while it is being made) become the
    // process's current ones.
    void Enter(int32_t peer) {
        SetCurrentGameSession(&m_network->Peer(peer));
        OxilLobbyHud* hud = size_t(peer) < m_huds.size() ? m_huds[size_t(peer)].get() : nullptr;
        LobbyHud::SetLocal(hud);
        Hud::SetLocal(hud);
    }
    OxilLobbyHud& Turn(int32_t peer) {
        Enter(peer);
        return *m_huds[size_t(peer)];
    }
    // Delivers one packet from `from` to `to`, on to's turn.
    bool DeliverOne(int32_t from, int32_t to) {
        Enter(to);
        return m_network->DeliverNext(from, to, 1) || m_network->DeliverNext(from, to, 0);
    }
    // Delivers until nothing is queued, the lowest link first.
    void DeliverAll() {
        for (bool any = true; any;) {
            any = false;
            for (int32_t from = 0; from < m_network->PeerCount(); ++from)
                for (int32_t to = 0; to < m_network->PeerCount(); ++to)
                    while (DeliverOne(from, to))
                        any = true;
        }
    }
    // One frame of every HUD.
    void Frame() {
        for (int32_t i = 0; i < int32_t(m_huds.size()); ++i)
            Turn(i).Update(1.0f / 30.0f);
    }
    // Peer's HUD at the commander's sign, confirming.
    void ConfirmCommander(int32_t peer) {
        OxilLobbyHud& hud = Turn(peer);
        hud.SetSignPrompt(4, nullptr, true);
        hud.PromptConfirm();
    }
    OxilGameData& Game(int32_t peer) { return *OxilSetupData::GameOf(m_network->Peer(peer).Setup()); }
    int32_t CommanderHolder(int32_t peer) {
        const int32_t* holder = Game(peer).stationLocks.Find(uint32_t(LobbyHud::kCommanderStation));
        return holder != nullptr ? *holder : -1;
    }
    uint32_t Pending() const { return m_network->PendingTotal(); }
    int32_t PeerCount() const { return m_network->PeerCount(); }

private:
    std::unique_ptr<LoopbackNetwork> m_network;
    std::vector<std::unique_ptr<OxilLobbyHud>> m_huds;
};

class LobbyHudPeers : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousFactory = SetRulesFactory(&MakeLevellessLobby);
        m_previousSession = SetCurrentGameSession(nullptr);
        m_previousLobbyHud = LobbyHud::SetLocal(nullptr);
        m_previousHud = Hud::SetLocal(nullptr);
        m_hadStrings = StringTableManager::Get() != nullptr;
        test::SetVoicedLine("BOAT068TEXT", "BOAT068TEXT", nullptr);
    }
    void TearDown() override {
        MainMenu::ResetState();
        if (!m_hadStrings)
            StringTableManager::Destroy();
        Hud::SetLocal(m_previousHud);
        LobbyHud::SetLocal(m_previousLobbyHud);
        SetCurrentGameSession(m_previousSession);
        SetRulesFactory(m_previousFactory);
    }
    static std::string DialogBody(OxilLobbyHud& hud) {
        const ModalDialogEntry* top = hud.Dialog() != nullptr ? hud.Dialog()->Top() : nullptr;
        return top != nullptr ? std::string(top->body.ToUtf8().CStr()) : "";
    }

private:
    test::OneLevelList m_levels;
    RulesFactory m_previousFactory = nullptr;
    GameSession* m_previousSession = nullptr;
    LobbyHud* m_previousLobbyHud = nullptr;
    Hud* m_previousHud = nullptr;
    bool m_hadStrings = false;
};

// Two players confirm the commander in one frame: whichever request reaches
// the host first gets the mission screen, the other stays walking and,
// confirming again, is refused without asking.
TEST_F(LobbyHudPeers, TwoPlayersConfirmingTheCommanderInOneFrameOneGetsIt) {
    for (int32_t first : {1, 2}) {
        SCOPED_TRACE(first);
        const int32_t second = 3 - first;
        PeerLobbies lobby(3);
        lobby.DeliverAll();
        lobby.ConfirmCommander(1);
        lobby.ConfirmCommander(2);
        ASSERT_TRUE(lobby.DeliverOne(first, 0));
        lobby.DeliverAll();
        lobby.Frame();
        EXPECT_EQ(lobby.Turn(first).CurrentMode(), kLHM_Mission);
        EXPECT_EQ(lobby.Turn(second).CurrentMode(), kLHM_None);
        EXPECT_EQ(lobby.Turn(0).CurrentMode(), kLHM_None);
        for (int32_t peer = 0; peer < 3; ++peer)
            EXPECT_EQ(lobby.CommanderHolder(peer), first) << peer;
        EXPECT_EQ(lobby.Turn(second).Dialog()->Top(), nullptr);
        lobby.ConfirmCommander(second);
        EXPECT_EQ(DialogBody(lobby.Turn(second)), "BOAT068TEXT");
        EXPECT_EQ(lobby.Pending(), 0u);
        lobby.Frame();
        EXPECT_EQ(lobby.Turn(second).CurrentMode(), kLHM_None);
    }
}

// The host's offer reaches the joiner's game record; leaving the commander
// releases the station on both peers.
TEST_F(LobbyHudPeers, TheHostsOfferReachesTheJoinerAndLeavingTheCommanderFreesIt) {
    PeerLobbies lobby(2);
    uint32_t map = 0;
    uint32_t mission = 0;
    lobby.Turn(0);
    ASSERT_TRUE(OxilSession::Of(GetCurrentGameSession())->PickDefaultMission(map, mission));
    ASSERT_GT(lobby.Pending(), 0u);
    lobby.DeliverAll();
    for (int32_t peer = 0; peer < 2; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(lobby.Game(peer).selectedMap, map);
        EXPECT_EQ(uint32_t(lobby.Game(peer).missionID), mission);
        EXPECT_EQ(lobby.Game(peer).displayMap, map);
        EXPECT_EQ(lobby.Game(peer).displayMission, mission);
    }
    // The offer asks for no refresh: the joiner's commander does not start
    // describing it (he does when the joiner opens his screen).
    EXPECT_LT(lobby.Turn(1).MapDisplayDelay(), 1);

    lobby.ConfirmCommander(1);
    lobby.DeliverAll();
    lobby.Frame();
    ASSERT_EQ(lobby.Turn(1).CurrentMode(), kLHM_Mission);
    EXPECT_EQ(lobby.CommanderHolder(0), 1);
    EXPECT_EQ(lobby.CommanderHolder(1), 1);
    lobby.Turn(1).RequestMode(kLHM_None);
    lobby.Frame();
    lobby.DeliverAll();
    EXPECT_EQ(lobby.Turn(1).CurrentMode(), kLHM_None);
    EXPECT_EQ(lobby.CommanderHolder(0), -1);
    EXPECT_EQ(lobby.CommanderHolder(1), -1);
    // Free again: the host may take it.
    lobby.ConfirmCommander(0);
    lobby.DeliverAll();
    lobby.Frame();
    EXPECT_EQ(lobby.Turn(0).CurrentMode(), kLHM_Mission);
}

// The pause key over the lobby: the lobby's main menu opens when the lobby
// shows no screen, and the key closes it again; a menu closed from itself
// ends the request; over a station's screen the request is dropped (the
// screen answers its own back key).
TEST_F(LobbyHudPeers, ThePauseKeyOpensAndClosesTheLobbysMainMenu) {
    PeerLobbies lobby(1);
    test::TestOxilApp app;
    OxilLobbyHud& hud = lobby.Turn(0);
    ASSERT_EQ(hud.CurrentMode(), kLHM_None);
    const MainMenu& menu = MainMenu::Get();
    for (const bool fromTheMenu : {false, true}) {
        SCOPED_TRACE(fromTheMenu);
        EXPECT_TRUE(app.TogglePause());
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Requested);
        app.UpdatePauseMenu();
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Open);
        lobby.Frame();
        EXPECT_EQ(hud.CurrentMode(), kLHM_MainMenu);
        EXPECT_EQ(menu.RequestedScreen(), MainMenu::kPauseMenuScreen);
        if (fromTheMenu)
            hud.ShowMainMenu(false);
        else
            EXPECT_TRUE(app.TogglePause());
        lobby.Frame();
        app.UpdatePauseMenu();
        EXPECT_EQ(hud.CurrentMode(), kLHM_None);
        EXPECT_EQ(menu.RequestedScreen(), MainMenu::kNoScreen);
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);
    }
    hud.RequestMode(kLHM_Inspect);
    lobby.Frame();
    ASSERT_EQ(hud.CurrentMode(), kLHM_Inspect);
    test::TraceCapture capture;
    app.TogglePause();
    app.UpdatePauseMenu();
    lobby.Frame();
    EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);
    EXPECT_EQ(hud.CurrentMode(), kLHM_Inspect);
    EXPECT_TRUE(capture.Contains("Pause menu refused: the lobby shows kLHM_Inspect"));
}

}  // namespace
}  // namespace Yx

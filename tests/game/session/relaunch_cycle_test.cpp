// The game's session managers of three peers on one hub carry their session
// from the lobby into a mission and back: the lobby (map 4) runs without a
// gateway, the host relaunches into the chosen mission, every peer starts
// it under a gateway from the same set-up, the match is left for the lobby
// and a second mission follows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "game/mechs/data/loadout.h"
#include "game/session/lobby_messages.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/net_msg_exit_match.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_stat_row.h"
#include "net/rules_level_list.h"
#include "session/session_world.h"

namespace Yx {
namespace {

// Map 1 (missions 1 and 2) runs in lock-step; map 4, the lobby, does not.
class RelaunchLevels final : public RulesLevelList {
public:
    RelaunchLevels() { m_previous = SetRulesLevelList(this); }
    ~RelaunchLevels() override { SetRulesLevelList(m_previous); }
    RelaunchLevels(const RelaunchLevels&) = delete;
    RelaunchLevels& operator=(const RelaunchLevels&) = delete;

    bool FindLevel(uint32_t id, RulesLevelInfo& out) const override {
        if (id != 1 && id != kMap_Lobby)
            return false;
        out = RulesLevelInfo();
        out.levelId = id;
        if (id == 1) {
            out.missionIds.PushBack(1);
            out.missionIds.PushBack(2);
        } else {
            out.determinism = RulesLevelInfo::kNondeterministic;
        }
        return true;
    }
    bool FindMission(uint32_t id, uint32_t mission, RulesMissionInfo& out) const override {
        if (id != 1 || (mission != 1 && mission != 2))
            return false;
        out = RulesMissionInfo();
        out.missionId = mission;
        return true;
    }
    uint32_t LevelCount() const override { return 2; }
    uint32_t LevelIdAt(uint32_t index) const override { return index == 0 ? 1 : index == 1 ? kMap_Lobby : 0; }
    bool Contains(uint32_t id) const override { return id == 0 || id == 1 || id == kMap_Lobby; }

private:
    const RulesLevelList* m_previous = nullptr;
};

class RelaunchRules final : public SessionRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
};

// A gateway that starts the game in its first frame and ends it in the
// frame after a quit was asked for.
class GatewayDouble final : public SessionGateway {
public:
    explicit GatewayDouble(GameSession& session) : m_session(session) {}
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {
        if (m_quit) {
            m_ended = true;
            m_session.OnGameQuit();
            return;
        }
        if (!m_started) {
            m_started = true;
            m_session.OnGameStarted();
            m_session.OnInPlay();
        }
    }
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return m_started && !m_ended; }
    bool IsPaused() const override { return false; }
    void RequestQuit(bool) override { m_quit = true; }
    bool HasEnded() const override { return m_ended; }

private:
    GameSession& m_session;
    bool m_started = false;
    bool m_quit = false;
    bool m_ended = false;
};

// One level started on one peer: its map and mission, whether a gateway
// runs it, and the bytes of its set-up without the players' statistics rows
// (each peer's own view of lifetime figures until the players' statistics
// messages arrive; no level reads them).
struct Started {
    uint32_t map = 0;
    int32_t mission = 0;
    bool gateway = false;
    std::vector<uint8_t> setup;
};

std::vector<uint8_t> SetupWithoutStats(SetupData& setup) {
    std::vector<std::unique_ptr<NetStatRowList>> held;
    for (uint32_t p = 0; p < setup.PlayerCount(); ++p)
        held.push_back(std::move(setup.GetPlayer(int32_t(p))->stats));
    ArrayWriter bytes(kMEMTAG_Network);
    EXPECT_TRUE(setup.Write(bytes));
    for (uint32_t p = 0; p < setup.PlayerCount(); ++p)
        setup.GetPlayer(int32_t(p))->stats = std::move(held[p]);
    return std::vector<uint8_t>(bytes.Bytes().Data(), bytes.Bytes().Data() + bytes.Bytes().Count());
}

// What the application does when a level starts and ends.
class App final : public test::AppCallbacksDouble {
public:
    void OnGameStarted(GameSession& session) override {
        AppCallbacksDouble::OnGameStarted(session);
        levels.push_back({session.Setup().Game().mapID, session.Setup().Game().missionID,
                          session.Gateway() != nullptr, SetupWithoutStats(session.Setup())});
        EXPECT_TRUE(session.CreateLevelRules());
    }
    void OnGameEnded(GameSession& session) override {
        AppCallbacksDouble::OnGameEnded(session);
        session.LeaveGame();
        // A game of several players is quit (one without a gateway is marked
        // so); a game of one resets the manager.
        if (session.ConnectedPlayerCount() > 1) {
            session.Quit();
            if (session.Gateway() == nullptr)
                session.MarkQuitRequest();
        } else if (manager != nullptr) {
            manager->Reset();
        }
    }
    std::vector<Started> levels;
    SessionManager* manager = nullptr;
};

class RelaunchCycle : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousRules = SetRulesFactory([](int32_t) -> SessionRules* { return new RelaunchRules; });
        m_previousGateway =
            SetGatewayFactory([](GameSession& session) -> SessionGateway* { return new GatewayDouble(session); });
        world.make = [] { return std::make_unique<OxilSessionManager>(); };
        world.makeApp = [] { return std::make_unique<App>(); };
        for (int peer = 0; peer < 3; ++peer)
            world.AddPeer();
    }
    void TearDown() override {
        world.managers.clear();
        SetGatewayFactory(m_previousGateway);
        SetRulesFactory(m_previousRules);
    }

    // The host's front end hosts and launches the lobby; the others join
    // its session and start the lobby once in.
    void HostLobbyAndJoin() {
        ASSERT_EQ(Manager(0).CreateSession(kHT_Private, false, false), 0);
        ASSERT_TRUE(RunUntil([&] { return world.InLobby(1); }));
        ASSERT_TRUE(Manager(0).LaunchGame(int32_t(kMap_Lobby)));
        for (int peer = 1; peer < 3; ++peer) {
            const NetSession* net = Manager(0).Stack().NetSessionOf(Manager(0).GetTopSession());
            ASSERT_TRUE(net != nullptr && net->Description() != nullptr);
            NetSessionInfo advertised = *net->Description();
            advertised.playerCount = uint32_t(Manager(0).CountConnectedPlayers());
            ASSERT_EQ(Manager(peer).JoinSession(&advertised), 0);
            ASSERT_TRUE(RunUntil([&] { return world.InLobby(peer + 1); })) << "peer " << peer;
        }
    }
    // One frame of every peer; each peer's process would see its own
    // session as the one its game runs in.
    void Step() {
        world.sockets.hub.Advance(uint64_t(test::kSocketStep * 1000.0 + 0.5));
        for (int peer = 0; peer < 3; ++peer) {
            SessionManager& manager = world.Manager(peer);
            SetCurrentGameSession(manager.TickingSession() != nullptr ? manager.TickingSession()
                                                                      : manager.GetCurrentSession());
            manager.Update(float(test::kSocketStep));
        }
        SetCurrentGameSession(nullptr);
    }
    bool RunUntil(const std::function<bool()>& done, int frames = 900) {
        for (int i = 0; i < frames && !done(); ++i)
            Step();
        return done();
    }

    OxilSessionManager& Manager(int peer) { return static_cast<OxilSessionManager&>(world.Manager(peer)); }
    GameSession& Session(int peer) { return *Manager(peer).GetCurrentSession(); }
    OxilSession& Oxil(int peer) { return *OxilSession::Of(&Session(peer)); }
    App& AppOf(int peer) { return static_cast<App&>(*world.callbacks[size_t(peer)]); }
    const Started& Last(int peer) { return AppOf(peer).levels.back(); }
    // Every peer started its level number n (0 first) on map.
    bool AllStarted(size_t n, uint32_t map) {
        for (int peer = 0; peer < 3; ++peer)
            if (AppOf(peer).levels.size() <= n || AppOf(peer).levels[n].map != map)
                return false;
        return true;
    }
    // Each peer fits its own mech locally, with nothing sent: only the
    // host's sync at the launch makes the choices agree.
    void FitLocally(int32_t chassis) {
        for (int peer = 0; peer < 3; ++peer) {
            SetupData& setup = Session(peer).Setup();
            for (int32_t slot = 0; slot < 3; ++slot)
                if (PlayerSetupData* player = setup.GetPlayer(slot); player->extended == nullptr)
                    player->extended.reset(player->CreateExtendedProfileData());
            Loadout loadout;
            loadout.chassisID = chassis + peer;
            OxilSetupData::PlayerOf(setup, peer)->SetLoadout(loadout);
        }
    }

    RelaunchLevels levelList;
    test::ManagerWorld world;

private:
    RulesFactory m_previousRules = nullptr;
    GatewayFactory m_previousGateway = nullptr;
};

TEST_F(RelaunchCycle, LobbyMissionLobbyAndASecondMission) {
    HostLobbyAndJoin();
    ASSERT_TRUE(RunUntil([&] { return AllStarted(0, kMap_Lobby); }));
    for (int peer = 0; peer < 3; ++peer) {
        EXPECT_FALSE(Last(peer).gateway) << peer;
        EXPECT_NE(Session(peer).Rules(), nullptr) << peer;
    }

    for (uint32_t mission : {1u, 2u}) {
        SCOPED_TRACE(mission);
        const size_t missionLevel = mission == 1 ? 1 : 3;
        FitLocally(int32_t(10 * mission));
        // The host chooses the mission; everybody is ready to deploy, so the
        // host relaunches and every peer leaves the lobby for it.
        Manager(0).SelectMission(1, mission);
        for (int peer = 0; peer < 3; ++peer)
            Session(peer).SendMessage(new NetMsgReadyToDeploy(true));
        ASSERT_TRUE(RunUntil([&] { return AllStarted(missionLevel, 1); }))
            << "levels started: " << AppOf(0).levels.size() << " " << AppOf(1).levels.size() << " "
            << AppOf(2).levels.size();
        for (int peer = 0; peer < 3; ++peer) {
            SCOPED_TRACE(peer);
            EXPECT_TRUE(Last(peer).gateway);
            EXPECT_EQ(Last(peer).mission, int32_t(mission));
            EXPECT_EQ(Last(peer).setup, Last(0).setup);
            EXPECT_FALSE(Oxil(peer).relaunchPending);
            EXPECT_FALSE(Session(peer).QuitRequested());
            EXPECT_FALSE(Session(peer).IsQuitting());
            Loadout host;
            ASSERT_TRUE(OxilSetupData::GetPlayerLoadout(0, &host, Session(peer).Setup()));
            EXPECT_EQ(host.chassisID, int32_t(10 * mission));
        }

        // The match is left: back to the lobby, waiting for everybody's
        // ready, the choices of the last visit forgotten.
        Session(0).SendMessage(new NetMsgExitMatch);
        ASSERT_TRUE(RunUntil([&] {
            for (int peer = 0; peer < 3; ++peer)
                if (!Oxil(peer).relaunchPending || Session(peer).Gateway() != nullptr)
                    return false;
            return true;
        }));
        for (int peer = 0; peer < 3; ++peer) {
            SCOPED_TRACE(peer);
            EXPECT_EQ(Session(peer).Setup().Game().mapID, kMap_Lobby);
            for (int32_t slot = 0; slot < 3; ++slot)
                EXPECT_FALSE(Oxil(peer).IsPlayerReadyToDeploy(slot)) << slot;
        }
        ASSERT_TRUE(RunUntil([&] { return AllStarted(missionLevel + 1, kMap_Lobby); }));
        for (int peer = 0; peer < 3; ++peer) {
            SCOPED_TRACE(peer);
            EXPECT_FALSE(Last(peer).gateway);
            EXPECT_FALSE(Oxil(peer).relaunchPending);
            EXPECT_NE(Session(peer).Rules(), nullptr);
        }
    }
}

// Local play: the one player's relaunch leaves the lobby, whose end the
// manager hears, and the manager starts the mission itself (no launch
// messages travel in local play).
TEST(RelaunchCycleLocal, TheLobbyIsLeftForTheMissionInLocalPlay) {
    RelaunchLevels levels;
    const RulesFactory previousRules = SetRulesFactory([](int32_t) -> SessionRules* { return new RelaunchRules; });
    const GatewayFactory previousGateway =
        SetGatewayFactory([](GameSession& session) -> SessionGateway* { return new GatewayDouble(session); });
    {
        OxilSessionManager manager;
        App app;
        app.manager = &manager;
        OxilGameParams params;
        params.gameType = String("Oxil");
        params.maxPlayers = 4;
        params.maxTeams = 2;
        manager.Init(params, PlayerSetupParams(), TeamSetupParams(), &app);
        ASSERT_EQ(manager.Host(kSessionKind_Local, true, false), 0);
        ASSERT_TRUE(manager.LaunchGame(int32_t(kMap_Lobby)));
        manager.Update(float(test::kSocketStep));
        manager.SelectMission(1, 1);
        manager.CurrentOxil()->RequestRelaunch();
        for (int i = 0; i < 10 && app.levels.size() < 2; ++i)
            manager.Update(float(test::kSocketStep));
        ASSERT_EQ(app.levels.size(), 2u);
        EXPECT_EQ(app.levels[0].map, kMap_Lobby);
        EXPECT_EQ(app.levels[1].map, 1u);
        EXPECT_EQ(app.levels[1].mission, 1);
        EXPECT_TRUE(app.levels[1].gateway);
        EXPECT_FALSE(manager.CurrentOxil()->relaunchPending);
        EXPECT_FALSE(manager.GetCurrentSession()->QuitRequested());
        manager.CloseAllSessions();
    }
    SetGatewayFactory(previousGateway);
    SetRulesFactory(previousRules);
}

}  // namespace
}  // namespace Yx

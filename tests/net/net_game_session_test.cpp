// Game sessions over network sessions: three peers, each a socket and a
// game session over a HubClient of one hub, stepped round-robin under
// virtual time.
#include "net/net_game_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "net/current_session.h"
#include "net/game_session_callbacks.h"
#include "net/lobby_session_double.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_settings.h"
#include "net/session_messages.h"
#include "net/socket_world.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A session that judges joiners the way the game does: each takes the first
// free slot, reserved for it.
class SlotJudgingSession : public NetGameSession {
public:
    using NetGameSession::NetGameSession;
    bool AssignJoinSlot(uint64_t, int32_t, int32_t& slot) override {
        slot = Setup().FindFreeSlot();
        if (slot < 0)
            return false;
        Setup().SetPlayerKind(slot, kST_Reserved);
        return true;
    }
};

// Callbacks that pass the slot question to the session, as the session
// manager does for every session but a party match.
class SlotForwardingCallbacks : public test::ManagedCallbacks {
public:
    using test::ManagedCallbacks::ManagedCallbacks;
    bool AssignJoinSlot(GameSession& session, uint64_t partyId, int32_t slotHint, int32_t& slot) override {
        return session.AssignJoinSlot(partyId, slotHint, slot);
    }
};

class GameSessionWorld {
public:
    GameSessionWorld() { m_previous = SetNetSettings(NetSettings()); }
    ~GameSessionWorld() {
        sessions.clear();
        SetNetSettings(m_previous);
    }

    int AddPeer() {
        const int peer = sockets.AddPeer(true, false, false);
        if (judgeSlots)
            sessions.push_back(
                std::make_unique<SlotJudgingSession>(sockets.Socket(peer), sockets.Client(peer), sockets.Id(peer)));
        else
            sessions.push_back(
                std::make_unique<NetGameSession>(sockets.Socket(peer), sockets.Client(peer), sockets.Id(peer)));
        // Each peer's manager: its one session, current, started by a launch.
        managers.push_back(std::make_unique<test::ManagerDouble>());
        if (judgeSlots)
            callbacks.push_back(std::make_unique<SlotForwardingCallbacks>(*managers.back()));
        else
            callbacks.push_back(std::make_unique<test::ManagedCallbacks>(*managers.back()));
        managers.back()->stack.push_back(sessions.back().get());
        managers.back()->current = sessions.back().get();
        managers.back()->startGateway = sessions.back().get();
        sessions.back()->SetSessionCallbacks(callbacks.back().get());
        return peer;
    }
    NetGameSession& Game(int peer) { return *sessions[size_t(peer)]; }
    void Step() {
        sockets.Step(test::kSocketStep);
        // A silent peer (stopped) neither runs its socket nor its session.
        for (size_t i = 0; i < sessions.size(); ++i)
            if (!sockets.peers[i].silent)
                sessions[i]->Tick(test::kSocketStep);
    }
    bool RunUntil(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames && !done(); ++i)
            Step();
        return done();
    }
    bool InLobby(int count) {
        for (int i = 0; i < count; ++i) {
            NetSession* net = Game(i).GetNetSession();
            if (net == nullptr || net->GetState() != kNSS_Lobby || net->Players().PresentCount() != uint32_t(count) ||
                !net->AllRegistered())
                return false;
        }
        return true;
    }
    // Three peers in one lobby hosted by peer 0.
    void Form(int count, uint32_t hostFlags = 0) {
        NetSessionInfo description;
        description.hostType = kHT_LAN;
        description.maxPlayers = 4;
        description.maxTeams = 2;
        description.numReq = 3;
        description.joinType = NetSessionInfo::kDefaultJoinType;
        for (int i = 0; i < count; ++i) {
            AddPeer();
            Game(i).CreateNetSession(i == 0 ? &description : nullptr, i == 0 ? hostFlags : 0, nullptr);
        }
        ASSERT_EQ(Game(0).GetNetSession()->Host(description), 0);
        ASSERT_TRUE(RunUntil([&] { return InLobby(1); }));
        for (int i = 1; i < count; ++i) {
            NetSessionInfo advertised = *Game(0).GetNetSession()->Description();
            advertised.playerCount = Game(0).GetNetSession()->Players().PresentCount();
            ASSERT_EQ(Game(i).GetNetSession()->Join(advertised), 0);
            ASSERT_TRUE(RunUntil([&] { return InLobby(i + 1); })) << "peer " << i;
        }
    }

    // Every peer of count holds count current humans.
    bool InformationExchanged(int count) {
        for (int i = 0; i < count; ++i)
            if (Game(i).Setup().CountHumanPlayers() != count)
                return false;
        return true;
    }
    std::vector<uint8_t> SetupBytes(int peer) {
        ArrayWriter writer;
        Game(peer).Setup().Write(writer);
        return std::vector<uint8_t>(writer.Bytes().begin(), writer.Bytes().end());
    }

    // Peers judge joiners' slots as the game does (SlotJudgingSession).
    bool judgeSlots = false;
    test::SocketWorld sockets;
    std::vector<std::unique_ptr<test::ManagerDouble>> managers;
    std::vector<std::unique_ptr<test::ManagedCallbacks>> callbacks;
    std::vector<std::unique_ptr<NetGameSession>> sessions;

private:
    NetSettings m_previous;
};

TEST(NetGameSession, ThreePeersInALobbyAnswerFromTheirNetworkSession) {
    GameSessionWorld world;
    world.Form(3);
    for (int peer = 0; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        NetGameSession& game = world.Game(peer);
        EXPECT_EQ(game.IsHost(), peer == 0);
        EXPECT_EQ(game.CountConnectedPlayers(), 3);
        EXPECT_TRUE(game.IsMultiplayer());
        EXPECT_EQ(game.NetworkSessionState(), int32_t(kNSS_Lobby));
        EXPECT_EQ(game.GetHostType(), int32_t(kHT_LAN));
        EXPECT_NE(game.GetLocalPlayerID(), 0u);
        // Registered players are pending until their information arrives.
        EXPECT_EQ(game.Setup().CountPendingPlayers() + game.Setup().CountHumanPlayers(), 3);
        // The input delay from the session's own links stays in its range.
        const int32_t delay = game.HostInputDelay();
        EXPECT_GE(delay, 2);
        EXPECT_LE(delay, 30);
    }
    EXPECT_EQ(world.Game(0).Setup().Game().maxPlayers, 4u);
    EXPECT_EQ(world.Game(0).Setup().Game().expectedHumans, 3u);

    // The match: in game, latched; closed, then back in the lobby.
    NetGameSession& host = world.Game(0);
    host.EnterMatch();
    EXPECT_EQ(host.NetworkSessionState(), int32_t(kNSS_InGame));
    EXPECT_EQ(host.CheckJoinable(), 15);
    host.CloseGame(0);
    EXPECT_EQ(host.NetworkSessionState(), int32_t(kNSS_Ended));
    host.ReturnToLobby();
    EXPECT_EQ(host.NetworkSessionState(), int32_t(kNSS_Lobby));
}

TEST(NetGameSession, APlayerWhoLeavesTheLobbyFreesItsSlot) {
    GameSessionWorld world;
    world.Form(3);
    world.Game(2).GetNetSession()->Leave();
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(0).CountConnectedPlayers() == 2; }));
    EXPECT_EQ(world.Game(0).Setup().GetPlayerKind(2), int32_t(kST_None));
    EXPECT_EQ(world.Game(0).Setup().CountPendingPlayers() + world.Game(0).Setup().CountHumanPlayers(), 2);
}

// Moving a player slot moves the whole player: its connection, identity,
// set-up record, and the host and local indices with it.
TEST(NetGameSession, MovingAPlayerSlotMovesTheWholePlayer) {
    GameSessionWorld world;
    world.Form(3);
    NetGameSession& host = world.Game(0);
    NetSession& net = *host.GetNetSession();
    const int32_t own = host.LocalPlayerIndex();
    const int32_t other = own == 2 ? 1 : 2;
    ASSERT_EQ(net.HostIndex(), own);
    const uint64_t ownGuid = host.GetPlayerGUID(own);
    const uint64_t otherGuid = host.GetPlayerGUID(other);
    const int32_t connection = net.Players().Peer(other)->connection;
    host.Setup().GetPlayer(own)->ready = false;
    host.Setup().GetPlayer(other)->ready = true;
    host.MovePlayerSlot(own, other);
    EXPECT_EQ(host.GetPlayerGUID(other), ownGuid);
    EXPECT_EQ(host.GetPlayerGUID(own), otherGuid);
    EXPECT_EQ(net.Players().Peer(own)->index, own);
    EXPECT_EQ(net.Players().IndexOfConnection(connection), own);
    EXPECT_EQ(host.LocalPlayerIndex(), other);
    EXPECT_EQ(net.HostIndex(), other);
    EXPECT_TRUE(host.IsHost());
    EXPECT_TRUE(host.Setup().GetPlayer(own)->ready);
    EXPECT_FALSE(host.Setup().GetPlayer(other)->ready);
    // To a free slot and back.
    host.MovePlayerSlot(other, 3);
    EXPECT_EQ(host.LocalPlayerIndex(), 3);
    EXPECT_EQ(net.Players().Peer(other), nullptr);
    EXPECT_EQ(net.Players().FirstFree(), other);
    host.MovePlayerSlot(3, own);
    EXPECT_EQ(host.LocalPlayerIndex(), own);
    EXPECT_EQ(host.GetPlayerGUID(own), ownGuid);
}

struct LaunchedGateway {
    GameSession* session;
    uint32_t delay;
};
std::vector<LaunchedGateway> g_launchedGateways;

class LaunchGatewayDouble : public SessionGateway {
public:
    explicit LaunchGatewayDouble(GameSession& session) : m_session(session) {}
    void Init(const SetupData*, uint32_t delay, bool) override { g_launchedGateways.push_back({&m_session, delay}); }
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }

private:
    GameSession& m_session;
};

SessionGateway* MakeLaunchGateway(GameSession& session) { return new LaunchGatewayDouble(session); }

TEST(NetGameSession, ThreePeersJoinExchangeChooseTeamsReadyAndLaunchAlike) {
    g_launchedGateways.clear();
    const GatewayFactory previous = SetGatewayFactory(MakeLaunchGateway);
    GameSessionWorld world;
    world.Form(3, kLaunch_HostInputDelay);
    ASSERT_TRUE(world.RunUntil([&] { return world.InformationExchanged(3); }));
    for (int peer = 0; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        const SetupData& setup = world.Game(peer).Setup();
        for (int32_t slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(setup.GetPlayerGUID(slot), world.sockets.Id(slot));
            EXPECT_EQ(setup.GetPlayerName(slot), world.Game(0).Setup().GetPlayerName(slot));
        }
    }
    // The host gave the newcomers teams, balancing the two.
    EXPECT_NE(world.Game(0).Setup().GetTeam(1), world.Game(0).Setup().GetTeam(2));
    // A member asks for the other team: the host swaps or assigns it.
    const int32_t wanted = 1 - world.Game(2).Setup().GetTeam(2);
    world.Game(2).RequestTeam(wanted, 2);
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(1).Setup().GetTeam(2) == wanted; }));

    for (int peer = 0; peer < 3; ++peer)
        world.Game(peer).SendReady();
    ASSERT_TRUE(world.RunUntil([&] {
        for (int peer = 0; peer < 3; ++peer)
            if (!world.Game(peer).Setup().AreAllReady())
                return false;
        return true;
    }));
    ASSERT_TRUE(world.Game(0).RequestLaunch());
    ASSERT_TRUE(world.RunUntil([&] { return g_launchedGateways.size() == 3; }));
    const uint32_t seed = world.Game(0).Setup().Game().userValue;
    for (int peer = 0; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(world.SetupBytes(peer), world.SetupBytes(0));
        EXPECT_EQ(world.Game(peer).Setup().Game().userValue, seed);
        EXPECT_EQ(g_launchedGateways[size_t(peer)].delay, g_launchedGateways[0].delay);
    }
    SetGatewayFactory(previous);
}

// Each joiner takes one slot: a session of four holds four.
TEST(NetGameSession, EveryJoinerReservesOneSlotSoAFourPlayerSessionTakesFour) {
    GameSessionWorld world;
    world.judgeSlots = true;
    world.Form(4);
    for (int peer = 0; peer < 4; ++peer)
        EXPECT_EQ(world.Game(peer).LocalPlayerIndex(), peer);
}

TEST(NetGameSession, NewcomersGetTheSmallerTeamAndTheSetUpEitherWay) {
    GameSessionWorld world;
    world.Form(2);
    ASSERT_TRUE(world.RunUntil([&] { return world.InformationExchanged(2); }));
    // Host on team 0, the first newcomer on team 1.
    EXPECT_EQ(world.Game(0).Setup().GetTeam(0), 0);
    EXPECT_EQ(world.Game(0).Setup().GetTeam(1), 1);
    EXPECT_EQ(world.Game(1).Setup().GetTeam(1), 1);
    // A joiner whose slot already has a team is sent only the set-up.
    world.Game(0).Setup().GetPlayer(2)->team = 1;
    world.AddPeer();
    world.Game(2).CreateNetSession(nullptr, 0, nullptr);
    NetSessionInfo advertised = *world.Game(0).GetNetSession()->Description();
    advertised.playerCount = 2;
    ASSERT_EQ(world.Game(2).GetNetSession()->Join(advertised), 0);
    ASSERT_TRUE(world.RunUntil([&] { return world.InformationExchanged(3); }));
    EXPECT_EQ(world.Game(2).Setup().GetTeam(2), 1);
    EXPECT_EQ(world.Game(0).Setup().GetTeam(2), 1);
}

TEST(NetGameSession, TheHostLeavingBeforeTheReadyEchoFailsTheSessionAndAfterItMigrates) {
    {
        // The last joiner's ready cannot have come back before its
        // information went round.
        GameSessionWorld world;
        world.Form(3);
        ASSERT_FALSE(world.Game(2).LocalReadyEchoed());
        world.Game(0).GetNetSession()->Leave();
        ASSERT_TRUE(world.RunUntil([&] { return world.Game(2).NetworkSessionState() == kNSS_Dropped; }));
        EXPECT_EQ(world.Game(2).GetNetSession()->GetReason(), int32_t(kNSR_Closed));
    }
    // Once every ready came back, the session migrates to a new host.
    GameSessionWorld world;
    world.Form(3);
    ASSERT_TRUE(world.RunUntil([&] {
        return world.InformationExchanged(3) && world.Game(1).LocalReadyEchoed() && world.Game(2).LocalReadyEchoed();
    }));
    world.Game(0).GetNetSession()->Leave();
    ASSERT_TRUE(world.RunUntil([&] {
        return world.Game(1).CountConnectedPlayers() == 2 && world.Game(2).CountConnectedPlayers() == 2 &&
               (world.Game(1).IsHost() || world.Game(2).IsHost());
    }));
    EXPECT_EQ(world.Game(1).NetworkSessionState(), int32_t(kNSS_Lobby));
    EXPECT_EQ(world.Game(2).NetworkSessionState(), int32_t(kNSS_Lobby));
    EXPECT_EQ(world.Game(1).Setup().GetPlayerKind(0), int32_t(kST_None));
}

TEST(NetGameSession, ALobbyDepartureMovesARequesterOntoTheFreedTeam) {
    GameSessionWorld world;
    world.Form(3);
    ASSERT_TRUE(world.RunUntil([&] { return world.InformationExchanged(3); }));
    // Teams of two: the host and player 2 on team 0, player 1 on team 1.
    const int32_t freed = world.Game(0).Setup().GetTeam(2);
    ASSERT_NE(world.Game(0).Setup().GetTeam(1), freed);
    world.Game(1).RequestTeam(freed, 1);
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(0).Setup().GetPlayer(1)->requestedTeam == freed; }));
    EXPECT_NE(world.Game(0).Setup().GetTeam(1), freed);  // full: only noted
    world.Game(2).GetNetSession()->Leave();
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(1).Setup().GetTeam(1) == freed; }));
    EXPECT_EQ(world.Game(0).Setup().GetPlayerKind(2), int32_t(kST_None));
}

struct Departure {
    int32_t player;
    std::string name;
    bool quit;
};
std::vector<Departure> g_departures;

void RecordDeparture(int32_t player, const WString& name, bool quit) {
    g_departures.push_back({player, name.ToUtf8().CStr(), quit});
}

// Every survivor says who left, when and why, once, in its log and through
// the HUD's notice; the player who closed its side says nothing of the
// others it leaves behind.
TEST(NetGameSession, EveryDepartureIsSaidOnceByEverySurvivor) {
    g_departures.clear();
    const DepartureNotice previous = SetDepartureNotice(&RecordDeparture);
    GameSessionWorld world;
    world.Form(3);
    ASSERT_TRUE(world.RunUntil([&] { return world.InformationExchanged(3); }));
    const WString name = world.Game(0).Setup().GetPlayerName(2);
    const std::string line = DepartureLine(2, name, 0, kNSR_Closed).CStr();
    test::TraceCapture capture;
    world.Game(2).GetNetSession()->Leave();
    ASSERT_TRUE(world.RunUntil(
        [&] { return world.Game(0).CountConnectedPlayers() == 2 && world.Game(1).CountConnectedPlayers() == 2; }));
    int said = 0;
    for (const test::TraceLine& traced : capture.Lines())
        said += traced.text == line ? 1 : 0;
    EXPECT_EQ(said, 2) << line;
    ASSERT_EQ(g_departures.size(), 2u);
    for (const Departure& departure : g_departures) {
        EXPECT_EQ(departure.player, 2);
        EXPECT_EQ(departure.name, name.ToUtf8().CStr());
        EXPECT_TRUE(departure.quit);
    }
    EXPECT_EQ(line.find("player 2 ("), 0u);
    EXPECT_NE(line.find(") left at tick 0: it closed the game"), std::string::npos);
    SetDepartureNotice(previous);
}

// The survivors of a host that went silent take the player that announced
// itself host as theirs, each when the old host's departure reaches it: a
// host's message the new host sent before then waits and is applied, never
// refused (a drop it began would be half done).
TEST(NetGameSession, AHostsMessageFromTheAnnouncedHostWaitsForItsAnnouncement) {
    GameSessionWorld world;
    world.Form(3);
    ASSERT_TRUE(world.RunUntil([&] {
        return world.InformationExchanged(3) && world.Game(1).LocalReadyEchoed() && world.Game(2).LocalReadyEchoed();
    }));
    // Peer 2 notices the silence two seconds after peer 1 does.
    world.sockets.Socket(1).SetTimeout(1000);
    world.sockets.Socket(2).SetTimeout(3000);
    for (int i = 0; i < 16; ++i)
        world.Step();
    world.sockets.SetSilent(0, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(1).IsHost(); }, 3 * 64));
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(2).GetNetSession()->PendingHost() == 1; }, 64));
    const int32_t team = world.Game(2).Setup().GetTeam(2) == 0 ? 1 : 0;
    world.Game(1).SendMessage(new NetMsgAssignTeam(2, uint32_t(team)));
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(2).HeldForPendingHost() == 1; }, 64));
    EXPECT_NE(world.Game(2).Setup().GetTeam(2), team);
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(2).IsHostPlayer(1); }, 4 * 64));
    world.RunUntil([&] { return world.Game(2).HeldForPendingHost() == 0; }, 4);
    EXPECT_EQ(world.Game(2).HeldForPendingHost(), 0u);
    EXPECT_EQ(world.Game(2).Setup().GetTeam(2), team);
}

std::vector<int32_t> g_removedByRules;

class RemovalRules : public SessionRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
    void RemovePlayer(int32_t player) override { g_removedByRules.push_back(player); }
};

SessionRules* MakeRemovalRules(int32_t) { return new RemovalRules(); }

TEST(NetGameSession, ADepartureFromALevelWithoutLockstepGoesToTheRules) {
    g_removedByRules.clear();
    GameSessionWorld world;
    world.Form(3);
    ASSERT_TRUE(world.RunUntil([&] { return world.InformationExchanged(3); }));
    const RulesFactory previousRules = SetRulesFactory(MakeRemovalRules);
    ASSERT_TRUE(world.Game(0).CreateLevelRules(1));
    GameSession* previousCurrent = SetCurrentGameSession(&world.Game(0));
    world.Game(2).GetNetSession()->Leave();
    ASSERT_TRUE(world.RunUntil([&] { return world.Game(0).CountConnectedPlayers() == 2; }));
    EXPECT_EQ(g_removedByRules, std::vector<int32_t>{2});
    SetCurrentGameSession(previousCurrent);
    world.Game(0).LeaveGame();
    SetRulesFactory(previousRules);
}

class JoinRules : public ::testing::Test {
protected:
    JoinRules() : impl(manager) {}
    test::ManagerDouble manager;
    GameSessionCallbackImpl impl;
    test::LobbySessionDouble hosted;
    test::LobbySessionDouble stacked;
};

TEST_F(JoinRules, CheckJoinableRefusesFullSameAndUnfindingSessions) {
    manager.stack = {&hosted, &stacked};
    hosted.sessionId = stacked.sessionId = 7;
    stacked.connected = 4;
    EXPECT_EQ(impl.CheckJoinable(stacked), 10);
    manager.maxJoinPlayers = 4;
    EXPECT_EQ(impl.CheckJoinable(stacked), 16);
    manager.maxJoinPlayers = 0;
    stacked.sessionId = 8;
    EXPECT_EQ(impl.CheckJoinable(stacked), 0);
    // A party match admits only while the manager is finding.
    stacked.hostType = kHT_PartyMatch;
    EXPECT_EQ(impl.CheckJoinable(stacked), 15);
    manager.state = kSMS_Finding;
    EXPECT_EQ(impl.CheckJoinable(stacked), 0);
}

TEST_F(JoinRules, CheckReadyJudgesOnlyOverAHostedSessionOfAnotherId) {
    bool complete = true;
    manager.stack = {&stacked};
    EXPECT_FALSE(impl.CheckReady(stacked, complete));
    manager.stack = {&hosted, &stacked};
    hosted.sessionId = 1;
    stacked.sessionId = 2;
    for (int32_t slot = 0; slot < 2; ++slot) {
        hosted.Setup().SetPlayerKind(slot, kST_Human);
        hosted.guids[slot] = uint64_t(100 + slot);
    }
    stacked.Setup().SetPlayerKind(0, kST_Human);
    stacked.guids[0] = 100;
    EXPECT_TRUE(impl.CheckReady(stacked, complete));
    EXPECT_FALSE(complete);  // player 101 of the hosted session is missing
    stacked.Setup().SetPlayerKind(1, kST_Human);
    stacked.guids[1] = 101;
    EXPECT_TRUE(impl.CheckReady(stacked, complete));
    EXPECT_TRUE(complete);
}

}  // namespace
}  // namespace Yx

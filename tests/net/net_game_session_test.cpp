// Game sessions over network sessions: three peers, each a socket and a
// game session over a HubClient of one hub, stepped round-robin under
// virtual time.
#include "net/net_game_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_settings.h"
#include "net/socket_world.h"

namespace Yx {
namespace {

class GameSessionWorld {
public:
    GameSessionWorld() { m_previous = SetNetSettings(NetSettings()); }
    ~GameSessionWorld() {
        sessions.clear();
        SetNetSettings(m_previous);
    }

    int AddPeer() {
        const int peer = sockets.AddPeer(true, false, false);
        sessions.push_back(
            std::make_unique<NetGameSession>(sockets.Socket(peer), sockets.Client(peer), sockets.Id(peer)));
        return peer;
    }
    NetGameSession& Game(int peer) { return *sessions[size_t(peer)]; }
    void Step() {
        sockets.Step(test::kSocketStep);
        for (auto& session : sessions)
            session->Tick(test::kSocketStep);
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
    void Form(int count) {
        NetSessionInfo description;
        description.hostType = kHT_LAN;
        description.maxPlayers = 4;
        description.maxTeams = 2;
        description.numReq = 3;
        description.joinType = NetSessionInfo::kDefaultJoinType;
        for (int i = 0; i < count; ++i) {
            AddPeer();
            Game(i).CreateNetSession(i == 0 ? &description : nullptr, 0, nullptr);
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

    test::SocketWorld sockets;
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
        // Registered players wait for their information.
        EXPECT_EQ(game.Setup().CountPendingPlayers(), 3);
        EXPECT_FALSE(game.Setup().AreAllReady());
        // The input delay from the session's own links stays in its range.
        const int32_t delay = game.HostInputDelay();
        EXPECT_GE(delay, 2);
        EXPECT_LE(delay, 30);
    }
    EXPECT_EQ(world.Game(0).Setup().Game().maxPlayers, 4u);
    EXPECT_EQ(world.Game(0).Setup().Game().expectedHumans, 3u);
    EXPECT_FALSE(world.Game(0).RequestLaunch());  // nobody is ready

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
    EXPECT_EQ(world.Game(0).Setup().CountPendingPlayers(), 2);
}

}  // namespace
}  // namespace Yx

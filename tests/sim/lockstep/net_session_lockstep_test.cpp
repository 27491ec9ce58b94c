// Lock-step over the network session: peers whose game sessions send and
// receive through a NetSession on one hub, with loss and jitter on the
// Unreliable channel (the lock-step traffic is on the reliable ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fake_lockstep_peers.h"
#include "net/game_session.h"
#include "net/net_session.h"
#include "net/session_world.h"
#include "sim/lockstep/lockstep_net_messages.h"

namespace Yx {
namespace {

// The game session's view of a network session, as the game session will
// give it: its messages go out through the network session, received ones
// are handled with this session filled in, and the host asks the gateways
// to drop a player who left.
class NetGameSession : public GameSession {
public:
    NetGameSession(NetSession& net, test::SessionOwner& owner) : m_net(net) {
        owner.onDeliver = [this](NetMessage& message) {
            message.SetReceived(this, message.Sender(), message.Recipient());
            message.Handle();
        };
        owner.onLeft = [this](int32_t index) {
            if (IsLocalHost() && Gateway() != nullptr)
                SendMessage(new NetMsgSyncRequest(uint32_t(index)));
        };
    }
    ~NetGameSession() override { DeleteGateway(); }

    bool IsActive() const override {
        return m_net.GetState() >= kNSS_Lobby && m_net.GetState() != kNSS_Dropped;
    }
    int32_t LocalPlayerIndex() const override { return m_net.LocalIndex(); }
    int32_t ConnectedPlayerCount() const override { return int32_t(m_net.Players().PresentCount()); }
    bool IsHostPlayer(int32_t player) const override {
        return player >= 0 && (player == m_net.HostIndex() || player == m_net.CandidateIndex());
    }
    void SendMessage(NetMessage* message) override {
        if (message == nullptr)
            return;
        m_net.SendMessage(*message);
        delete message;
    }
    void DisconnectPlayer(int32_t player) override {
        if (player != m_net.LocalIndex())
            m_net.DropPlayer(player, kNSR_Unreachable);
    }
    int32_t HostIndex() const override { return m_net.HostIndex() >= 0 ? m_net.HostIndex() : 0; }

private:
    NetSession& m_net;
};

class NetPeers : public test::LockstepPeers {
public:
    explicit NetPeers(int32_t peers) : LockstepPeers(peers) {
        world.Form(peers);
        for (int32_t i = 0; i < peers; ++i) {
            games.push_back(std::make_unique<NetGameSession>(world.Session(i), world.Owner(i)));
            games.back()->Setup() = MakeSetup(peers);
        }
    }
    ~NetPeers() override {
        // The games go before the sessions they send through.
        games.clear();
    }

    DeterministicGateway& Gateway(int32_t peer) override {
        return *static_cast<DeterministicGateway*>(games[size_t(peer)]->Gateway());
    }

    test::SessionWorld world;
    std::vector<std::unique_ptr<NetGameSession>> games;
};

// Steps the world and every peer still in until each has ticked ticks
// times.
void RunTicks(NetPeers& peers, const std::vector<int32_t>& in, uint32_t ticks) {
    for (int frame = 0; frame < 4000; ++frame) {
        peers.world.Step();
        bool done = true;
        for (int32_t i : in) {
            peers.Frame(i, uint8_t(peers.sims[size_t(i)].ticks * 7 + uint32_t(i)));
            done = done && peers.sims[size_t(i)].ticks >= ticks;
        }
        if (done)
            return;
    }
    FAIL() << "the peers stopped ticking";
}

TEST(NetSessionLockstep, ThreePeersAgreeAndTwoGoOnWhenOneLeaves) {
    NetPeers peers(3);
    OnlineFaults faults;
    faults.loss = 0.05;
    faults.latencyMs = 10;
    faults.jitterMs = 30;
    peers.world.sockets.hub.SetFaults(faults);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(peers.games[size_t(i)]->CreateGateway(3, false));
    RunTicks(peers, {0, 1, 2}, 150);

    // Peer 2 leaves; the host has the others drop it in step.
    peers.world.Session(2).Leave();
    peers.world.SetSilent(2, true);
    RunTicks(peers, {0, 1}, 300);

    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(peers.Gateway(i).Sync().IsDesyncHandled());
        EXPECT_EQ(peers.Gateway(i).QuitState(), 0);
        EXPECT_TRUE(peers.Gateway(i).HumanInputs()->IsExcluded(2));
        EXPECT_FALSE(peers.world.Session(i).Players().IsPresent(2));
    }
    const size_t common = std::min(peers.logs[0].size(), peers.logs[1].size());
    ASSERT_GT(common, 300u);
    EXPECT_TRUE(std::equal(peers.logs[0].begin(), peers.logs[0].begin() + long(common), peers.logs[1].begin()));
    EXPECT_NE(std::find(peers.logs[0].begin(), peers.logs[0].end(), "remove p2"), peers.logs[0].end());
    // Every tick the third peer ran, the others ran alike.
    const std::vector<std::string>& third = peers.logs[2];
    EXPECT_GE(peers.sims[2].ticks, 150u);
    EXPECT_TRUE(std::equal(third.begin(), third.end(), peers.logs[0].begin()));
}

}  // namespace
}  // namespace Yx

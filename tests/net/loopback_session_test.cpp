#include "net/loopback_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_msg_input_delay.h"
#include "support/test_support.h"

namespace Yx {
namespace {

std::vector<std::string> g_seen;

// Records the delay notices its session receives.
class RecordingGateway : public SessionGateway {
public:
    explicit RecordingGateway(GameSession& session) : m_session(session) {}
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    void OnPeerInputDelay(int32_t sender, uint32_t delay) override {
        g_seen.push_back(std::to_string(sender) + "->" + std::to_string(m_session.LocalPlayerIndex()) + ":" +
                         std::to_string(delay));
    }
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }

private:
    GameSession& m_session;
};

struct Network {
    Network() {
        previous =
            SetGatewayFactory([](GameSession& session) -> SessionGateway* { return new RecordingGateway(session); });
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(net.Peer(i).CreateGateway(0, false));
        g_seen.clear();
    }
    ~Network() { SetGatewayFactory(previous); }
    LoopbackNetwork net{3, SetupData()};
    GatewayFactory previous;
};

TEST(LoopbackNetwork, EveryPeerIncludingTheSenderInSendOrderPerLink) {
    Network n;
    n.net.Peer(0).SendMessage(new NetMsgInputDelay(1));
    n.net.Peer(0).SendMessage(new NetMsgInputDelay(2));
    n.net.Peer(2).SendMessage(new NetMsgInputDelay(3));
    EXPECT_EQ(n.net.Pending(0, 0), 2u);
    EXPECT_EQ(n.net.PendingTotal(), 9u);
    // A link's second packet never overtakes its first.
    EXPECT_TRUE(n.net.DeliverNext(2, 1, kNetChannel_Immediate));
    EXPECT_TRUE(n.net.DeliverNext(0, 1, kNetChannel_Immediate));
    EXPECT_FALSE(n.net.DeliverNext(0, 1, kNetChannel_Synchronized));
    EXPECT_EQ(n.net.DeliverAll(), 7u);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"2->1:3", "0->1:1", "0->0:1", "0->0:2", "0->1:2", "0->2:1", "0->2:2",
                                                "2->0:3", "2->2:3"}));
    EXPECT_TRUE(n.net.Peer(0).IsHostPlayer(0));
    EXPECT_FALSE(n.net.Peer(1).IsHostPlayer(1));
}

TEST(LoopbackNetwork, ADisconnectedPeerNeitherSendsNorReceives) {
    Network n;
    n.net.Peer(1).SendMessage(new NetMsgInputDelay(4));
    n.net.Peer(0).DisconnectPlayer(1);
    EXPECT_EQ(n.net.ConnectedCount(), 2);
    EXPECT_FALSE(n.net.Peer(1).IsActive());
    EXPECT_EQ(n.net.Peer(0).ConnectedPlayerCount(), 2);
    n.net.Peer(1).SendMessage(new NetMsgInputDelay(5));
    n.net.Peer(0).SendMessage(new NetMsgInputDelay(6));
    n.net.DeliverAll();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"0->0:6", "0->2:6"}));
}

}  // namespace
}  // namespace Yx

/*
 * Exercises an in-process network whose sends wait in a queue for each sender and receiver pair
 * until the test delivers them. Each peer gets a gateway that writes every delay notice into one
 * shared list, so the tests can compare the exact order of delivery. Further tests cover joining
 * with matching or differing compatibility values, dropping silent peers as time is advanced by
 * hand, and what a session does on entering play. Several settings used here are global, so the
 * tests restore them when they finish.
 */
#include "net/loopback_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_msg_input_delay.h"
#include "net/net_socket.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Global because all the gateways write to it, whichever peer they belong to.
std::vector<std::string> g_seen;

// Records the delay notices its session receives.
class RecordingGateway : public SessionGateway {
public:
    explicit RecordingGateway(GameSession& session) : m_session(session) {}
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    // The receiver is the gateway's own session: "2->1:3" is delay 3 sent by peer 2 and received
    // by peer 1.
    void OnPeerInputDelay(int32_t sender, uint32_t delay) override {
        g_seen.push_back(std::to_string(sender) + "->" + std::to_string(m_session.LocalPlayerIndex()) + ":" +
                         std::to_string(delay));
    }
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
    // Only counted, and IsPaused stays false, so a repeated request would show up as a second
    // count.
    void RequestPause() override { ++pauses; }
    int32_t pauses = 0;

private:
    GameSession& m_session;
};

// Three connected peers with recording gateways. The factory has to be replaced before
// CreateGateway is called, and stays replaced while this object lives, so a peer that joins later
// can get a recording gateway too.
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
    // The sender is a receiver as well, so both of peer 0's messages wait on its link to itself.
    EXPECT_EQ(n.net.Pending(0, 0), 2u);
    // Three sends to three peers each.
    EXPECT_EQ(n.net.PendingTotal(), 9u);
    // A link's second packet never overtakes its first.
    EXPECT_TRUE(n.net.DeliverNext(2, 1, kNetChannel_Immediate));
    EXPECT_TRUE(n.net.DeliverNext(0, 1, kNetChannel_Immediate));
    // Delay 2 still waits on this link, but on the immediate channel. Asking for another channel
    // delivers nothing and leaves the packet queued.
    EXPECT_FALSE(n.net.DeliverNext(0, 1, kNetChannel_Synchronized));
    // Nine queued less the two delivered by hand.
    EXPECT_EQ(n.net.DeliverAll(), 7u);
    // After the two hand-picked packets, links are emptied by sender and then by receiver, not by
    // time of sending. Within 0->0, delay 1 still comes before delay 2.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"2->1:3", "0->1:1", "0->0:1", "0->0:2", "0->1:2", "0->2:1", "0->2:2",
                                                "2->0:3", "2->2:3"}));
    EXPECT_TRUE(n.net.Peer(0).IsHostPlayer(0));
    EXPECT_FALSE(n.net.Peer(1).IsHostPlayer(1));
}

TEST(LoopbackNetwork, ADisconnectedPeerNeitherSendsNorReceives) {
    Network n;
    // Queued while peer 1 is still connected; the disconnection must discard these packets, since
    // no 4 is seen later.
    n.net.Peer(1).SendMessage(new NetMsgInputDelay(4));
    n.net.Peer(0).DisconnectPlayer(1);
    EXPECT_EQ(n.net.ConnectedCount(), 2);
    EXPECT_FALSE(n.net.Peer(1).IsActive());
    EXPECT_EQ(n.net.Peer(0).ConnectedPlayerCount(), 2);
    n.net.Peer(1).SendMessage(new NetMsgInputDelay(5));
    n.net.Peer(0).SendMessage(new NetMsgInputDelay(6));
    n.net.DeliverAll();
    // Neither the 4 sent before the disconnection nor the 5 sent after it arrives, and peer 1 gets
    // no copy of the 6.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"0->0:6", "0->2:6"}));
}

CompatValues Values(std::initializer_list<CompatValue> values) {
    CompatValues array;
    for (const CompatValue& value : values)
        array.PushBack(value);
    return array;
}

// Shares its name with the next value but differs in text and number, so a comparison finds the
// same entry with other contents. The number appears in messages as eight hexadecimal digits, 7 as
// 00000007.
const CompatValue kPhysicsA{String("physics build"), String("library: 3.24\nprecision: single"), 0x1234ABCDu};
const CompatValue kPhysicsB{String("physics build"), String("library: 3.25\nprecision: single"), 0x0BADF00Du};
const CompatValue kScripts{String("scripts"), String("v2"), 7u};

// A joiner whose values differ from the host's set-up in any way is refused
// with a message naming both sides; an equal list (in any order) joins.
TEST(LoopbackNetwork, AJoiningPeerMustMatchTheHostsCompatibilityValues) {
    struct Case {
        const char* what;
        CompatValues joiner;
        const char* logged;  // null: joins
    };
    const Case cases[] = {
        {"equal, other order", Values({kScripts, kPhysicsA}), nullptr},
        {"other physics build", Values({kPhysicsB, kScripts}),
         "physics build differs: the host has 1234ABCD:\nlibrary: 3.24\nprecision: single\n"
         "the joining peer has 0BADF00D:\nlibrary: 3.25\nprecision: single"},
        {"one lacking", Values({kPhysicsA}), "scripts: the joining peer has none; the host has 00000007:\nv2"},
        {"one more", Values({kPhysicsA, kScripts, CompatValue{String("extra"), String("x"), 1u}}),
         "extra: the host has none; the joining peer has 00000001:\nx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupData setup;
        // A marker that the joiner can only have received from the host's set-up.
        setup.Game().userValue = 99;
        setup.compatValues = Values({kPhysicsA, kScripts});
        LoopbackNetwork net(2, setup);
        // Starts after the network is built, so the error count belongs to Join alone.
        test::TraceCapture capture;
        const int32_t joined = net.Join(c.joiner);
        if (c.logged != nullptr) {
            // A refused join returns -1 and adds no peer, leaving the count at 2.
            EXPECT_EQ(joined, -1);
            EXPECT_EQ(net.PeerCount(), 2);
            EXPECT_EQ(capture.ErrorCount(), 1);
            EXPECT_TRUE(capture.Contains(c.logged));
            continue;
        }
        // An assertion that stops the test, because the lines below read peer 2.
        ASSERT_EQ(joined, 2);
        EXPECT_EQ(capture.ErrorCount(), 0);
        EXPECT_EQ(net.ConnectedCount(), 3);
        EXPECT_EQ(net.Peer(2).Setup().Game().userValue, 99u);
        EXPECT_EQ(net.Peer(2).Setup().compatValues.Count(), 2u);
    }
}

// Queued packets keep their links when a peer joins, and the new peer is
// reached by later sends.
TEST(LoopbackNetwork, AJoinedPeerSendsAndReceivesBesideThePendingPackets) {
    Network n;
    n.net.Peer(1).SendMessage(new NetMsgInputDelay(4));
    const int32_t joined = n.net.Join(CompatValues());
    ASSERT_EQ(joined, 3);
    EXPECT_EQ(n.net.Pending(1, 2), 1u);
    // The packet was sent before peer 3 existed, so no copy is made for it.
    EXPECT_EQ(n.net.Pending(1, 3), 0u);
    // The fixture gave gateways only to its first three peers.
    EXPECT_TRUE(n.net.Peer(joined).CreateGateway(0, false));
    n.net.Peer(joined).SendMessage(new NetMsgInputDelay(5));
    n.net.Peer(0).SendMessage(new NetMsgInputDelay(6));
    n.net.DeliverAll();
    // Eleven lines: four from peer 0, three from the packet queued before the join, and four from
    // peer 3, which also hears itself.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"0->0:6", "0->1:6", "0->2:6", "0->3:6", "1->0:4", "1->1:4", "1->2:4",
                                                "3->0:5", "3->1:5", "3->2:5", "3->3:5"}));
}

// A set-up without values takes this process's, which a joiner offers by
// default.
TEST(LoopbackNetwork, TheLocalCompatibilityValuesAreTheDefault) {
    // Returns the list it replaces. The list is process-wide, so leaving it changed would affect
    // networks built by later tests.
    const CompatValues previous = SetLocalCompatValues(Values({kPhysicsA}));
    {
        LoopbackNetwork net(1, SetupData());
        EXPECT_EQ(net.Peer(0).Setup().compatValues.Count(), 1u);
        // With one peer present, the accepted joiner becomes index 1.
        EXPECT_EQ(net.Join(), 1);
        test::TraceCapture capture;
        EXPECT_EQ(net.Join(Values({kPhysicsB})), -1);
        EXPECT_TRUE(capture.Contains("physics build differs"));
    }
    // Puts the old list back and shows that the joins left the one local value in place.
    EXPECT_EQ(SetLocalCompatValues(previous).Count(), 1u);
}

// Only a monitoring peer counts silence, a delivered packet ends it, and a
// peer silent beyond the time-out is dropped for everyone.
TEST(LoopbackNetwork, AMonitoringPeerDropsAPeerSilentBeyondTheTimeout) {
    Network n;
    // The time-out belongs to the shared socket object, so the old value is restored at the end of
    // the test.
    const uint32_t previous = NetSocket::Get().SetTimeout(100);
    n.net.Peer(0).SetConnectionMonitoring(true);
    // Returns how many peers were dropped; 60 ms is still within the limit of 100.
    EXPECT_EQ(n.net.Advance(60), 0u);
    n.net.Peer(1).SendMessage(new NetMsgInputDelay(1));
    n.net.DeliverAll();
    // The arguments are the silent peer and then the listener: peer 0 has just heard from peer 1.
    EXPECT_EQ(n.net.SilentMs(1, 0), 0u);
    EXPECT_EQ(n.net.SilentMs(0, 1), 0u);  // peer 1 does not monitor
    // Peer 2 has now been silent for 60 + 50 = 110 ms and is dropped. Peer 1's count restarted at
    // its packet and stands at 50.
    EXPECT_EQ(n.net.Advance(50), 1u);
    EXPECT_FALSE(n.net.IsConnected(2));
    EXPECT_TRUE(n.net.IsConnected(1));
    EXPECT_EQ(n.net.SilentMs(1, 0), 50u);

    // Monitoring off (a level loading) forgets the silence.
    n.net.Peer(0).SetConnectionMonitoring(false);
    // Far beyond the limit, yet nobody is dropped, because no peer is monitoring.
    EXPECT_EQ(n.net.Advance(1000), 0u);
    EXPECT_EQ(n.net.SilentMs(1, 0), 0u);
    // No time-out: silence is counted but never drops anyone.
    n.net.Peer(0).SetConnectionMonitoring(true);
    NetSocket::Get().SetTimeout(NetSocket::kNoTimeout);
    // Brings the counter to the largest 32-bit value. If the next 5 ms wrapped it round, a long
    // silence would look like a short one.
    EXPECT_EQ(n.net.Advance(~0u), 0u);
    EXPECT_EQ(n.net.Advance(5), 0u);  // saturates
    EXPECT_EQ(n.net.SilentMs(1, 0), ~0u);
    NetSocket::Get().SetTimeout(previous);
}

TEST(NetSocket, TimeoutSecondsBecomeMillisecondsWithinRange) {
    EXPECT_EQ(TimeoutMsFromSeconds(30), 30000u);
    // Zero and negative seconds both switch the time-out off instead of giving an immediate or a
    // huge one.
    EXPECT_EQ(TimeoutMsFromSeconds(0), NetSocket::kNoTimeout);
    EXPECT_EQ(TimeoutMsFromSeconds(-5), NetSocket::kNoTimeout);
    // 2147483647 * 1000 does not fit in 32 bits, so the result is held at the maximum.
    EXPECT_EQ(TimeoutMsFromSeconds(0x7fffffff), ~0u);
}

TEST(GameSession, InPlayMonitorsAndAppliesThePauseAskedForAtTheStartOnce) {
    Network n;
    GameSession& session = n.net.Peer(0);
    // The cast holds because the fixture's factory makes no other kind of gateway.
    auto* gateway = static_cast<RecordingGateway*>(session.Gateway());
    session.SetPauseAtStart(true);
    session.OnInPlay();
    // The first call used up the request, so the second must not pause again.
    session.OnInPlay();
    EXPECT_EQ(gateway->pauses, 1);
    EXPECT_TRUE(session.ConnectionMonitoring());
    // Peer 1 was never asked to pause, so entering play requests none: the flag belongs to one
    // session.
    n.net.Peer(1).OnInPlay();
    EXPECT_EQ(static_cast<RecordingGateway*>(n.net.Peer(1).Gateway())->pauses, 0);
}

}  // namespace
}  // namespace Yx

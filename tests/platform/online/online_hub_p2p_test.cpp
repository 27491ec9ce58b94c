#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "platform/online/online_hub.h"
#include "platform/online/online_types.h"
#include "platform/online/online_hub_fixture.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

TEST_F(OnlineHubTest, StrangersPacketsAreHeldWithOneRequestUntilAccepted) {
    AddPeers(2);
    for (const char* text : {"a", "b", "c"})
        ASSERT_TRUE(SendText(Client(0), Id(1), text));
    // Reports wait for the pump; the packets wait for the accept.
    EXPECT_TRUE(peers[1].listener->lines.empty());
    EXPECT_EQ(ReadAll(Client(1)), Lines{});
    EXPECT_EQ(hub.HeldPacketCount(Id(1)), 3u);
    EXPECT_EQ(Pump(1), Lines{"request 1"});

    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    EXPECT_EQ(ReadAll(Client(1)), (Lines{"1:a", "1:b", "1:c"}));
    ASSERT_TRUE(SendText(Client(0), Id(1), "d"));
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:d"});
    EXPECT_EQ(Pump(1), Lines{});
}

TEST_F(OnlineHubTest, ClosingDropsHeldPacketsAndAnswerBySendingAccepts) {
    AddPeers(3);
    // Closed: the held packets are gone, and a later packet asks again.
    ASSERT_TRUE(SendText(Client(0), Id(1), "x"));
    EXPECT_EQ(Pump(1), Lines{"request 1"});
    ASSERT_TRUE(Client(1).CloseP2PSession(Id(0)));
    EXPECT_EQ(hub.HeldPacketCount(Id(1)), 0u);
    ASSERT_TRUE(SendText(Client(0), Id(1), "y"));
    EXPECT_EQ(Pump(1), Lines{"request 1"});

    // Sending back accepts: the held packet is released, the answer goes
    // straight through, and neither side fails later.
    ASSERT_TRUE(SendText(Client(1), Id(0), "back"));
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:y"});
    EXPECT_EQ(ReadAll(Client(0)), Lines{"2:back"});
    hub.Advance(20000);
    EXPECT_EQ(Pump(0), Lines{});
    EXPECT_EQ(Pump(1), Lines{});

    // The third peer never hears of either.
    EXPECT_EQ(Pump(2), Lines{});
}

TEST_F(OnlineHubTest, ReliablePacketsKeepTheirOrderPerChannelUnderLatency) {
    AddPeers(2);
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    hub.SetFaults(OnlineFaults{0.3, 40, 25});
    Lines expected[2];
    for (int i = 0; i < 40; ++i) {
        const int32_t channel = i % 2;
        const std::string text = std::to_string(i);
        ASSERT_TRUE(SendText(Client(0), Id(1), text, P2PSend::kReliable, channel));
        ASSERT_TRUE(SendText(Client(0), Id(1), "u" + text, P2PSend::kUnreliable, 5));
        expected[channel].push_back("1:" + text);
    }
    hub.Advance(39);
    EXPECT_EQ(ReadAll(Client(1), 0), Lines{});
    hub.Advance(1);
    EXPECT_EQ(ReadAll(Client(1), 0), expected[0]);
    EXPECT_EQ(ReadAll(Client(1), 1), expected[1]);

    // Unreliable ones: some lost, the rest late and out of order.
    hub.Advance(25);
    const Lines unreliable = ReadAll(Client(1), 5);
    EXPECT_LT(unreliable.size(), 40u);
    EXPECT_GT(unreliable.size(), 15u);
    bool reordered = false;
    for (size_t i = 1; i < unreliable.size(); ++i)
        reordered = reordered || std::stoi(unreliable[i].substr(3)) < std::stoi(unreliable[i - 1].substr(3));
    EXPECT_TRUE(reordered);
    EXPECT_EQ(hub.InFlightPacketCount(), 0u);
}

TEST_F(OnlineHubTest, UnreliableLossFollowsTheConfiguredRate) {
    AddPeers(2);
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    hub.SetFaults(OnlineFaults{0.2, 0, 0});
    constexpr int kPackets = 10000;
    const uint8_t byte = 7;
    for (int i = 0; i < kPackets; ++i)
        ASSERT_TRUE(Client(0).SendP2PPacket(Id(1), &byte, 1, P2PSend::kUnreliable, 3));
    int received = 0;
    uint8_t buffer = 0;
    while (Client(1).ReadP2PPacket(&buffer, 1, nullptr, nullptr, 3))
        ++received;
    const double loss = 1.0 - double(received) / kPackets;
    EXPECT_NEAR(loss, 0.2, 0.02);
}

// One user on a lossy line: its unreliable packets are lost both ways at
// the line's rate, the others' lines and every reliable packet are not.
TEST_F(OnlineHubTest, ALossyUsersLineLosesItsUnreliablePacketsBothWays) {
    AddPeers(3);
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    ASSERT_TRUE(Client(2).AcceptP2PSession(Id(0)));
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(2)));
    OnlineFaults faults;
    faults.lossyUser = Id(2);
    faults.lossyUserLoss = 0.3;
    hub.SetFaults(faults);
    constexpr int kPackets = 4000;
    const uint8_t byte = 7;
    const auto received = [&](int from, int to, P2PSend kind) {
        for (int i = 0; i < kPackets; ++i)
            EXPECT_TRUE(Client(from).SendP2PPacket(Id(to), &byte, 1, kind, 3));
        int count = 0;
        uint8_t buffer = 0;
        while (Client(to).ReadP2PPacket(&buffer, 1, nullptr, nullptr, 3))
            ++count;
        return double(count) / kPackets;
    };
    EXPECT_EQ(received(0, 1, P2PSend::kUnreliable), 1.0);
    EXPECT_NEAR(received(0, 2, P2PSend::kUnreliable), 0.7, 0.03);
    EXPECT_NEAR(received(2, 1, P2PSend::kUnreliable), 0.7, 0.03);
    EXPECT_EQ(received(0, 2, P2PSend::kReliable), 1.0);
}

TEST_F(OnlineHubTest, AnUnansweredSessionFailsAfterTheDelay) {
    AddPeers(2);
    ASSERT_TRUE(SendText(Client(0), Id(1), "hello"));
    hub.Advance(9999);
    EXPECT_EQ(Pump(0), Lines{});
    EXPECT_EQ(Pump(1), Lines{"request 1"});
    hub.Advance(1);
    EXPECT_EQ(Pump(0), Lines{"fail 2"});
    EXPECT_EQ(hub.HeldPacketCount(Id(1)), 0u);
    // Accepting now finds nothing of it.
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    EXPECT_EQ(ReadAll(Client(1)), Lines{});

    // A packet to a user that does not exist fails the same way.
    ASSERT_TRUE(SendText(Client(0), OnlineHub::UserIdFor(99), "nobody"));
    hub.Advance(10000);
    EXPECT_EQ(Pump(0), Lines{"fail 99"});
}

TEST_F(OnlineHubTest, APartitionHoldsReliablePacketsAndFailsBothSidesAfterTheDelay) {
    AddPeers(2);
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    ASSERT_TRUE(SendText(Client(0), Id(1), "before"));
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:before"});

    // Healed in time: the waiting packets arrive, in order; unreliable ones
    // sent meanwhile are lost.
    hub.Partition(Id(0), Id(1));
    ASSERT_TRUE(SendText(Client(0), Id(1), "r1"));
    ASSERT_TRUE(SendText(Client(0), Id(1), "lost", P2PSend::kUnreliable));
    ASSERT_TRUE(SendText(Client(0), Id(1), "r2"));
    hub.Advance(9000);
    EXPECT_EQ(ReadAll(Client(1)), Lines{});
    hub.Heal(Id(0), Id(1));
    EXPECT_EQ(ReadAll(Client(1)), (Lines{"1:r1", "1:r2"}));

    // Not healed: both sides fail.
    hub.Partition(Id(1), Id(0));
    ASSERT_TRUE(SendText(Client(0), Id(1), "r3"));
    hub.Advance(9999);
    EXPECT_EQ(Pump(0), Lines{});
    hub.Advance(1);
    EXPECT_EQ(Pump(0), Lines{"fail 2"});
    EXPECT_EQ(Pump(1), Lines{"fail 1"});
    hub.Heal(Id(0), Id(1));
    EXPECT_EQ(ReadAll(Client(1)), Lines{});
    EXPECT_EQ(hub.InFlightPacketCount(), 0u);
}

TEST_F(OnlineHubTest, NextDueTimeNamesTheEarliestDeliveryExpiryOrFailure) {
    OnlineHubSettings settings;
    AddPeers(2);
    EXPECT_EQ(hub.NextDueTime(), OnlineHub::kNothingDue);
    hub.Advance(100);
    // An unanswered session fails its sender, a stranger's packet expires.
    ASSERT_TRUE(SendText(Client(0), Id(1), "hello"));
    EXPECT_EQ(hub.NextDueTime(), 100 + settings.connectFailureMs);
    hub.SetFaults(OnlineFaults{0.0, 30, 0});
    ASSERT_TRUE(SendText(Client(0), Id(1), "late"));
    EXPECT_EQ(hub.NextDueTime(), 130u);
    hub.Advance(hub.NextDueTime() - hub.Now());
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    EXPECT_EQ(ReadAll(Client(1)), (Lines{"1:hello", "1:late"}));
    EXPECT_EQ(hub.NextDueTime(), OnlineHub::kNothingDue);

    // A blocked reliable packet fails the pair after the delay.
    hub.Partition(Id(0), Id(1));
    ASSERT_TRUE(SendText(Client(0), Id(1), "held"));
    hub.Advance(30);
    EXPECT_EQ(hub.NextDueTime(), 160 + settings.connectFailureMs);
}

// The faults a hub starts with (the daemon's options): reliable sends take
// their own latency, unreliable ones the latency plus at most the jitter; a
// controller's faults without a reliable latency give both the same.
class OnlineHubFaultsTest : public OnlineHubTest {
protected:
    OnlineHubFaultsTest() : OnlineHubTest(Faulty()) {}
    static OnlineHubSettings Faulty() {
        OnlineHubSettings settings;
        settings.faults = OnlineFaults{0.0, 30, 10, 20};
        return settings;
    }
};

TEST_F(OnlineHubFaultsTest, ReliableSendsTakeTheirOwnLatency) {
    AddPeers(2);
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    EXPECT_EQ(hub.Faults().reliableLatencyMs, 20);
    ASSERT_TRUE(SendText(Client(0), Id(1), "late", P2PSend::kUnreliable));
    ASSERT_TRUE(SendText(Client(0), Id(1), "sure"));
    hub.Advance(19);
    EXPECT_EQ(ReadAll(Client(1)), Lines{});
    hub.Advance(1);
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:sure"});
    hub.Advance(9);
    EXPECT_EQ(ReadAll(Client(1)), Lines{});
    hub.Advance(11);
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:late"});

    hub.SetFaults(OnlineFaults{0.0, 30, 0});
    EXPECT_EQ(hub.Faults().ReliableLatency(), 30u);
    ASSERT_TRUE(SendText(Client(0), Id(1), "both"));
    hub.Advance(29);
    EXPECT_EQ(ReadAll(Client(1)), Lines{});
    hub.Advance(1);
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:both"});
}

TEST_F(OnlineHubTest, ARemovedUsersSessionsFailAtTheirOtherEnds) {
    AddPeers(4);
    // 1 talks with 2 (both ways) and has sent to 3 (unanswered); 4 is a
    // stranger to 1.
    ASSERT_TRUE(SendText(Client(0), Id(1), "to 2"));
    ASSERT_TRUE(SendText(Client(1), Id(0), "to 1"));
    ASSERT_TRUE(SendText(Client(0), Id(2), "to 3"));
    EXPECT_EQ(Pump(1), Lines{"request 1"});
    EXPECT_EQ(Pump(2), Lines{"request 1"});
    ASSERT_TRUE(hub.RemoveUser(Id(0)));
    EXPECT_EQ(Pump(1), Lines{"fail 1"});
    EXPECT_EQ(Pump(2), Lines{"fail 1"});
    EXPECT_EQ(Pump(3), Lines{});
    EXPECT_EQ(hub.HeldPacketCount(Id(2)), 0u);
    // The removed user's client can do nothing any more.
    EXPECT_FALSE(Client(0).IsAvailable());
    EXPECT_FALSE(SendText(Client(0), Id(1), "late"));
}

// Every send the hub took counts for its sender, lost ones too; refused
// sends do not; a removed user's counts stay.
TEST_F(OnlineHubTest, SentBytesAreCountedPerSenderAndOutliveTheUser) {
    AddPeers(3);
    hub.SetFaults(OnlineFaults{1.0, 0, 0});
    ASSERT_TRUE(SendText(Client(1), Id(0), "lost", P2PSend::kUnreliable));
    ASSERT_TRUE(SendText(Client(0), Id(1), "12345", P2PSend::kReliable));
    ASSERT_TRUE(SendText(Client(0), Id(2), "123", P2PSend::kReliable));
    EXPECT_FALSE(SendText(Client(0), Id(0), "to itself"));
    ASSERT_TRUE(hub.RemoveUser(Id(0)));
    Array<OnlineSentCount> counts(kMEMTAG_Network);
    hub.SentCounts(counts);
    ASSERT_EQ(counts.Count(), 2u);
    EXPECT_EQ(counts[0].user, Id(1));
    EXPECT_EQ(counts[0].bytes, 4u);
    EXPECT_EQ(counts[0].packets, 1u);
    EXPECT_EQ(counts[1].user, Id(0));
    EXPECT_EQ(counts[1].bytes, 8u);
    EXPECT_EQ(counts[1].packets, 2u);
}

TEST_F(OnlineHubTest, HeldPacketsAreCappedInNumberAndTime) {
    AddPeers(2);
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(SendText(Client(0), Id(1), std::to_string(i)));
    EXPECT_EQ(hub.HeldPacketCount(Id(1)), 64u);
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    const Lines released = ReadAll(Client(1));
    ASSERT_EQ(released.size(), 64u);
    EXPECT_EQ(released.front(), "1:6");
    EXPECT_EQ(released.back(), "1:69");
    EXPECT_EQ(Pump(1), Lines{"request 1"});

    // Held for more than 10 s: dropped. Sent while the receiver's side was
    // open, so the sender waits for no answer and never fails.
    hub.SetFaults(OnlineFaults{0.0, 5000, 0});
    ASSERT_TRUE(SendText(Client(0), Id(1), "late"));
    ASSERT_TRUE(Client(1).CloseP2PSession(Id(0)));
    hub.Advance(5000);
    EXPECT_EQ(hub.HeldPacketCount(Id(1)), 1u);
    hub.Advance(10000);
    EXPECT_EQ(hub.HeldPacketCount(Id(1)), 1u);
    hub.Advance(1);
    EXPECT_EQ(hub.HeldPacketCount(Id(1)), 0u);
    EXPECT_EQ(Pump(0), Lines{});
    EXPECT_EQ(Pump(1), Lines{"request 1"});
}

TEST_F(OnlineHubTest, ReadsNeverWritePastTheBufferAndBadSendsAreRefused) {
    AddPeers(2);
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    ASSERT_TRUE(SendText(Client(0), Id(1), "0123456789"));
    char buffer[8] = "#######";
    uint32_t size = 0;
    uint64_t sender = 0;
    ASSERT_TRUE(Client(1).ReadP2PPacket(buffer, 4, &size, &sender, 0));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(sender, Id(0));
    EXPECT_EQ(std::string(buffer, 8), std::string("0123###\0", 8));
    EXPECT_FALSE(Client(1).IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, 0u);

    Array<uint8_t> huge(kMEMTAG_Network);
    huge.Resize(kP2PMaxPacketBytes + 1);
    const uint8_t byte = 1;
    EXPECT_TRUE(Client(0).SendP2PPacket(Id(1), huge.Data(), kP2PMaxPacketBytes, P2PSend::kReliable, 0));
    EXPECT_FALSE(Client(0).SendP2PPacket(Id(1), huge.Data(), kP2PMaxPacketBytes + 1, P2PSend::kReliable, 0));
    EXPECT_FALSE(Client(0).SendP2PPacket(Id(1), &byte, 0, P2PSend::kReliable, 0));
    EXPECT_FALSE(Client(0).SendP2PPacket(Id(1), nullptr, 1, P2PSend::kReliable, 0));
    EXPECT_FALSE(Client(0).SendP2PPacket(Id(1), &byte, 1, P2PSend::kReliable, 13));
    EXPECT_FALSE(Client(0).SendP2PPacket(Id(1), &byte, 1, P2PSend::kReliable, -1));
    EXPECT_FALSE(Client(0).SendP2PPacket(Id(0), &byte, 1, P2PSend::kReliable, 0));
    EXPECT_FALSE(Client(0).SendP2PPacket(0, &byte, 1, P2PSend::kReliable, 0));
    ASSERT_TRUE(hub.SetLoggedOn(Id(0), false));
    EXPECT_FALSE(Client(0).IsLoggedOn());
    EXPECT_FALSE(Client(0).SendP2PPacket(Id(1), &byte, 1, P2PSend::kReliable, 0));
    ASSERT_TRUE(Client(1).IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, kP2PMaxPacketBytes);
}

OnlineHubSettings SmallQueues() {
    OnlineHubSettings settings;
    settings.maxQueuedBytesPerReceiver = 1000;
    return settings;
}

class OnlineHubQueueTest : public OnlineHubTest {
protected:
    OnlineHubQueueTest() : OnlineHubTest(SmallQueues()) {}
};

// A receiver that reads nothing holds at most its share of waiting packets,
// wherever they wait (held, in flight, arrived): an unreliable send beyond it
// is lost, with one warning until it drains; a reliable one is refused and
// fails that pair's session on both sides (below).
TEST_F(OnlineHubQueueTest, WaitingBytesPerReceiverAreCapped) {
    AddPeers(3);
    TraceCapture capture;
    const std::string hundred(100, 'h');
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(SendText(Client(0), Id(1), hundred)) << i;
    EXPECT_EQ(hub.QueuedPacketBytes(Id(1)), 1000u);
    EXPECT_TRUE(SendText(Client(0), Id(1), "u", P2PSend::kUnreliable));
    EXPECT_EQ(hub.QueuedPacketBytes(Id(1)), 1000u);
    // Others are served meanwhile.
    ASSERT_TRUE(Client(2).AcceptP2PSession(Id(0)));
    ASSERT_TRUE(SendText(Client(0), Id(2), hundred));
    EXPECT_EQ(ReadAll(Client(2)), Lines{"1:" + hundred});
    // Held packets count; so do those in flight and those arrived.
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    EXPECT_EQ(hub.QueuedPacketBytes(Id(1)), 1000u);
    EXPECT_EQ(ReadAll(Client(1)).size(), 10u);
    EXPECT_EQ(hub.QueuedPacketBytes(Id(1)), 0u);
    hub.SetFaults(OnlineFaults{0.0, 50, 0});
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(SendText(Client(0), Id(1), hundred, P2PSend::kUnreliable));
    EXPECT_TRUE(SendText(Client(0), Id(1), "lost", P2PSend::kUnreliable));
    hub.Advance(50);
    EXPECT_EQ(ReadAll(Client(1)).size(), 10u);
    hub.SetFaults(OnlineFaults{});
    ASSERT_TRUE(SendText(Client(0), Id(1), "again"));
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:again"});
    // Closing a session and removing the sender drop what waited.
    ASSERT_TRUE(SendText(Client(0), Id(1), hundred));
    ASSERT_TRUE(Client(1).CloseP2PSession(Id(0)));
    EXPECT_EQ(hub.QueuedPacketBytes(Id(1)), 0u);
    ASSERT_TRUE(SendText(Client(0), Id(1), hundred));
    EXPECT_EQ(hub.QueuedPacketBytes(Id(1)), 100u);
    ASSERT_TRUE(hub.RemoveUser(Id(0)));
    EXPECT_EQ(hub.QueuedPacketBytes(), 0u);
    int warnings = 0;
    for (const TraceLine& line : capture.Lines())
        warnings += line.text.find("reads no packets") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 2);
}

// A reliable packet the receiver has no room for would leave a hole in the
// stream, and a sender that sends from a queue has been told it went: the
// pair's session fails on both sides instead. What arrived before the hole is
// read in order; nothing sent after it reaches the reader, even when the
// reader sends back first, until the two accept each other again. Third
// parties keep their sessions.
TEST_F(OnlineHubQueueTest, ARefusedReliablePacketFailsTheSessionOnBothSides) {
    AddPeers(3);
    TraceCapture quiet;
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(2)));
    ASSERT_TRUE(SendText(Client(2), Id(1), "third"));
    const std::string part(300, 'p');
    for (const char* n : {"0", "1", "2"})
        ASSERT_TRUE(SendText(Client(0), Id(1), n + part));
    EXPECT_FALSE(SendText(Client(0), Id(1), "3" + part));
    EXPECT_FALSE(SendText(Client(0), Id(1), "4" + part));
    EXPECT_EQ(Pump(0), Lines{"fail 2"});
    EXPECT_EQ(Pump(1), Lines{"fail 1"});
    EXPECT_EQ(Pump(2), Lines{});
    Lines before;
    for (const std::string& packet : ReadAll(Client(1)))
        before.push_back(packet.substr(0, 3));
    EXPECT_EQ(before, (Lines{"3:t", "1:0", "1:1", "1:2"}));
    // After the hole: held, and not let through by the reader's own send.
    ASSERT_TRUE(SendText(Client(0), Id(1), "late"));
    ASSERT_TRUE(SendText(Client(1), Id(0), "ping"));
    EXPECT_EQ(ReadAll(Client(1)), Lines{});
    EXPECT_EQ(ReadAll(Client(0)), Lines{});
    EXPECT_EQ(Pump(1), Lines{"request 1"});
    EXPECT_EQ(Pump(0), Lines{"request 2"});
    // A third party's session stays.
    ASSERT_TRUE(SendText(Client(2), Id(1), "still"));
    EXPECT_EQ(ReadAll(Client(1)), Lines{"3:still"});
    // Accepted again: a new session.
    ASSERT_TRUE(Client(1).AcceptP2PSession(Id(0)));
    ASSERT_TRUE(Client(0).AcceptP2PSession(Id(1)));
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:late"});
    EXPECT_EQ(ReadAll(Client(0)), Lines{"2:ping"});
    ASSERT_TRUE(SendText(Client(0), Id(1), "next"));
    EXPECT_EQ(ReadAll(Client(1)), Lines{"1:next"});
}

}  // namespace
}  // namespace Yx::test

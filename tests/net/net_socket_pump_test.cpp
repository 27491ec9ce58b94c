// NetSocket: packets on their socket channels, broadcasts, voice, pings,
// time-outs, connect deadlines, admitted strangers and hostile control
// packets, over sockets of one in-process hub under virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "net/net_socket.h"
#include "net/socket_world.h"

namespace Yx {
namespace {

using test::Concat;
using test::KeyBytes;
using test::kKeyA;
using test::kKeyB;
using test::kKeyC;
using test::SocketBytes;
using test::SocketLines;
using test::SocketWorld;
using test::TextBytes;

TEST(NetSocket, OwnChannelsCarryBarePayloadsAndSharedChannelsTheOwnersKey) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Link(a, b, kKeyA);
    world.Register(a, kKeyB, 1);
    world.Register(b, kKeyB, 1);
    world.Register(a, kKeyC, 2);
    world.Register(b, kKeyC, 2);  // entry 2: shares channels 8 to 11
    const NetAddress address = world.Address(b);
    ASSERT_TRUE(world.Socket(a).Connect(kKeyB, &address, 0));
    world.Step();
    world.Take(b, 0);
    world.Take(b, 1);
    world.Take(b, 2);

    const uint8_t text[] = {'m', 's', 'g'};
    struct Case {
        uint64_t key;
        int owner;
        uint8_t channel;
        int32_t socketChannel;
        bool keyed;
    };
    const Case cases[] = {
        {kKeyA, 0, 1, 1, false},
        {kKeyB, 1, 1, 5, false},
        {kKeyB, 1, 3, 7, false},
        {kKeyC, 2, 1, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socketChannel);
        ASSERT_TRUE(world.Socket(a).SendTo(text, sizeof(text), c.key, c.channel, 0));
        const std::vector<SocketBytes> sent = world.Drain(b, c.socketChannel);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.keyed ? Concat(KeyBytes(c.key), TextBytes("msg")) : TextBytes("msg"));
        // The same bytes reach the owner as a payload of its channel.
        world.SendRaw(a, b, sent[0], c.socketChannel);
        world.Step();
        EXPECT_EQ(world.Take(b, c.owner), SocketLines({"packet 0 ch" + std::to_string(c.channel) + " msg"}));
    }

    // Two marker bytes alone are a message, not a control packet.
    world.SendRaw(a, b, {0xC6, 0xC6}, 1);
    // Too short for a key on the shared channels: nobody's.
    world.SendRaw(a, b, {1, 2, 3, 4, 5, 6, 7}, 9);
    world.Step();
    EXPECT_EQ(world.Take(b, 0), SocketLines({"packet 0 ch1 198,198"}));
    EXPECT_TRUE(world.Take(b, 2).empty());
    // Nothing is sent for an owner that is not linked there.
    EXPECT_FALSE(world.Socket(a).SendTo(text, sizeof(text), kKeyC + 1, 1, 0));
    EXPECT_FALSE(world.Socket(a).SendTo(text, sizeof(text), kKeyA, 1, 9));
}

TEST(NetSocket, ABroadcastGoesOnceToEachLinkedPeerAndBackToItsSender) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    const int c = world.AddPeer();
    world.Link(a, b);
    world.Link(a, c);
    ASSERT_TRUE(world.Socket(a).AttachLocal(kKeyA));
    for (int peer : {a, b, c})
        world.Take(peer);
    const uint8_t text[] = {'a', 'l', 'l'};
    ASSERT_TRUE(world.Socket(a).Broadcast(kKeyA, text, sizeof(text), 0));
    EXPECT_TRUE(world.Take(a).empty());  // the copy comes at the next update
    world.Step();
    EXPECT_EQ(world.Take(a), SocketLines({"packet 2 ch0 all"}));
    EXPECT_EQ(world.Take(b), SocketLines({"packet 0 ch0 all"}));
    EXPECT_EQ(world.Take(c), SocketLines({"packet 0 ch0 all"}));
}

TEST(NetSocket, VoiceGoesAsOnePacketPerUpdateAndAnUnreadPacketIsReplaced) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Link(a, b);
    world.Take(b);
    NetSocket& sender = world.Socket(a);
    const std::string first = "abc";
    sender.QueueVoice(0, first.data(), 3);
    sender.QueueVoice(0, "de", 2);
    sender.QueueVoice(0, "x", 0);
    world.Step();
    char out[8] = {};
    uint32_t length = sizeof(out);
    world.Socket(b).ReadVoice(0, out, &length);
    EXPECT_EQ(std::string(out, length), "abcde");
    length = sizeof(out);
    world.Socket(b).ReadVoice(0, out, &length);
    EXPECT_EQ(length, 0u);  // read once

    // Two packets before the receiver reads: the later one stays.
    world.SetSilent(b, true);
    sender.QueueVoice(0, "one", 3);
    world.Step();
    sender.QueueVoice(0, "two!", 4);
    world.Step();
    world.SetSilent(b, false);
    world.Step();
    length = 3;
    world.Socket(b).ReadVoice(0, out, &length);
    EXPECT_EQ(std::string(out, length), "two");
    EXPECT_TRUE(world.Take(b).empty());  // voice never reaches an owner
}

// At one update per 16 ms a ping cycle is due on every 7th update; a pong
// gives the round trip, smoothed so that a sample weighs 10 % after 20 more.
TEST(NetSocket, PingsGoEverySeventhUpdateAndTheirRoundTripsAreSmoothed) {
    constexpr double kFrame = 0.016;
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Link(a, b);  // two frames of 1/64 s
    NetSocket& socket = world.Socket(a);
    socket.ResetPing(0, 0.0);
    std::vector<int> pingUpdates;
    NetLinkStats stats;
    for (int update = 1; update <= 21; ++update) {
        world.Step(kFrame);
        ASSERT_TRUE(socket.GetLinkStats(0, stats));
        if (stats.sent > pingUpdates.size())
            pingUpdates.push_back(update);
    }
    EXPECT_EQ(pingUpdates, (std::vector<int>{5, 12, 19}));
    // b answers within the frame: a reads the pong one frame later.
    EXPECT_NEAR(stats.lastMs, 16.0, 1e-6);
    EXPECT_NEAR(stats.meanMs, 16.0, 1e-6);
    EXPECT_NEAR(socket.GetPingDeviation(0), 0.0, 1e-3);

    // A round trip of 48 ms: b misses two frames (the ping goes out at the
    // 26th update).
    world.Run(4, kFrame);
    const NetLinkStats before = stats;
    world.SetSilent(b, true);
    world.Run(2, kFrame);
    world.SetSilent(b, false);
    world.Run(2, kFrame);
    ASSERT_TRUE(socket.GetLinkStats(0, stats));
    ASSERT_EQ(stats.sent, before.sent + 1);
    const double f = std::pow(0.1, 1.0 / 20.0);
    EXPECT_NEAR(f, 0.8912509, 1e-7);
    EXPECT_NEAR(stats.lastMs, 48.0, 1e-6);
    EXPECT_NEAR(stats.meanMs, (1 - f) * stats.lastMs + f * before.meanMs, 1e-9);
    const double squares = (1 - f) * stats.lastMs * stats.lastMs + f * before.meanSquares;
    EXPECT_NEAR(stats.meanSquares, squares, 1e-9);
    EXPECT_NEAR(socket.GetPingDeviation(0), std::sqrt(squares - stats.meanMs * stats.meanMs), 1e-6);
    EXPECT_GT(socket.GetPingDeviation(0), 9.0);

    // Unanswered pings: at most 21 pending, the older counted lost.
    world.SetSilent(b, true);
    const uint32_t sentBefore = stats.sent;
    world.Run(7 * 30, kFrame);
    ASSERT_TRUE(socket.GetLinkStats(0, stats));
    EXPECT_EQ(stats.sent - sentBefore, 30u);
    EXPECT_EQ(stats.pending, 21u);
    EXPECT_EQ(stats.lost, 30u - 21u);
    EXPECT_EQ(world.Socket(a).OwnerState(0, kKeyA), kNetLink_Connected);  // no time-out set

    socket.ResetPing(0, 50.0);
    ASSERT_TRUE(socket.GetLinkStats(0, stats));
    EXPECT_EQ(stats.meanMs, 50.0);
    EXPECT_EQ(stats.meanSquares, 2500.0);
    EXPECT_EQ(stats.sent + stats.lost + stats.pending, 0u);
    EXPECT_EQ(socket.GetPingDeviation(0), 0.0);
    EXPECT_EQ(socket.GetPingDeviation(socket.LocalConnection()), 0.0);
}

// The service thread's pass sends keep-alives only when nothing counted an
// update since the last pass; on the main thread KeepAlive only counts.
TEST(NetSocket, KeepAlivesGoOnlyAfterAPassWithoutUpdates) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Link(a, b);
    NetSocket& socket = world.Socket(a);
    socket.ServiceStep();  // the updates of the link counted
    EXPECT_TRUE(world.Drain(b, 3).empty());
    socket.ServiceStep();
    EXPECT_EQ(world.Drain(b, 3), std::vector<SocketBytes>({{0xC6, 0xC6, 7}}));
    socket.KeepAlive(true);
    EXPECT_TRUE(world.Drain(b, 3).empty());
    socket.ServiceStep();
    EXPECT_TRUE(world.Drain(b, 3).empty());
    // A blocking message holds the thread back.
    SetBlockingMessageActive(true);
    socket.ServiceStep();
    EXPECT_TRUE(world.Drain(b, 3).empty());
    SetBlockingMessageActive(false);
    socket.ServiceStep();
    EXPECT_EQ(world.Drain(b, 3).size(), 1u);
    // The receiver's socket takes one without a report.
    world.Take(b);
    socket.ServiceStep();
    world.Step();
    EXPECT_TRUE(world.Take(b).empty());
    EXPECT_EQ(world.Socket(b).OwnerState(0, kKeyA), kNetLink_Connected);
}

TEST(NetSocket, ASilentPeerIsLostAfterTheTimeOutCountedFromItsLastPacket) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Link(a, b);
    world.Take(a);
    NetSocket& socket = world.Socket(a);

    EXPECT_EQ(socket.SetTimeout(500), NetSocket::kNoTimeout);
    EXPECT_EQ(socket.TimeoutSeconds(), 1.0);
    EXPECT_EQ(socket.Timeout(), 500u);
    EXPECT_EQ(socket.SetTimeout(0), 500u);
    EXPECT_EQ(socket.TimeoutSeconds(), 0.0);

    // Nothing received since the time-out was set: never timed out.
    world.SetSilent(b, true);
    socket.SetTimeout(5000);
    socket.Update(100.0);
    EXPECT_EQ(socket.OwnerState(0, kKeyA), kNetLink_Connected);

    // One packet, then 5 s of silence keep the link; 5.05 s lose it.
    world.SetSilent(b, false);
    world.Step();
    world.SetSilent(b, true);
    world.Run(2);
    socket.Update(5.0 - test::kSocketStep);
    EXPECT_TRUE(world.Take(a).empty());
    socket.Update(0.05);
    EXPECT_EQ(world.Take(a), SocketLines({"left 0 0 there"}));
    EXPECT_EQ(socket.ConnectionCount(), 0u);
}

// The remote links only when it reads the welcome, and a remote busy from
// its accept on (loading a level) sends nothing meanwhile: this side's link
// waits for it until the request's deadline, then the silence time-out
// counts again from the remote's next packet.
TEST(NetSocket, ALinkTheRemoteHasNotCompletedWaitsForItUntilTheRequestsDeadline) {
    for (const bool returns : {true, false}) {
        SCOPED_TRACE(returns);
        SocketWorld world;
        const int a = world.AddPeer();
        const int b = world.AddPeer();
        world.Register(a, kKeyA);
        world.Register(b, kKeyA);
        world.Socket(a).SetTimeout(1000);
        const NetAddress address = world.Address(b);
        ASSERT_TRUE(world.Socket(a).Connect(kKeyA, &address, 7));
        world.Step();  // b answers, then is busy
        ASSERT_EQ(world.Socket(b).OwnerState(0, kKeyA), kNetLink_Connecting);
        world.SetSilent(b, true);
        world.Step();
        EXPECT_EQ(world.Take(a), SocketLines({"join 0 -"}));
        if (!returns) {
            // Lost at the first update past the deadline, 10 s after the
            // request.
            world.Run(638);
            EXPECT_TRUE(world.Take(a).empty());
            world.Step();
            EXPECT_EQ(world.Take(a), SocketLines({"left 0 0 there"}));
            continue;
        }
        world.Run(192);  // 3 s, three time-outs
        EXPECT_TRUE(world.Take(a).empty());
        world.SetSilent(b, false);
        world.Run(2);  // b links and answers a's pings
        EXPECT_EQ(world.Take(b), SocketLines({"request 0", "join 0 hi"}));
        world.SetSilent(b, true);
        world.Step();  // a hears the last answers
        world.Run(64);
        EXPECT_TRUE(world.Take(a).empty());
        world.Step();
        EXPECT_EQ(world.Take(a), SocketLines({"left 0 0 there"}));
    }
}

TEST(NetSocket, AnUnansweredConnectFailsAtItsDeadlineOrAtThePlatformsFailure) {
    struct Case {
        uint64_t platformFailureMs;
        int framesToFail;  // of 1/64 s
    };
    // The socket's 10 s deadline; a platform failure after 2 s.
    for (const Case& c : {Case{60000, 641}, Case{2000, 125}}) {
        SCOPED_TRACE(c.platformFailureMs);
        OnlineHubSettings settings;
        settings.connectFailureMs = c.platformFailureMs;
        SocketWorld world(settings);
        const int a = world.AddPeer();
        const int silent = world.AddPeer(false);
        world.SetSilent(silent, true);
        world.Register(a, kKeyA);
        const NetAddress address = world.Address(silent);
        ASSERT_TRUE(world.Socket(a).Connect(kKeyA, &address, 7));
        world.Run(c.framesToFail - 1);
        EXPECT_TRUE(world.Take(a).empty());
        EXPECT_EQ(world.Socket(a).ConnectionCount(), 1u);
        world.Step();
        EXPECT_EQ(world.Take(a), SocketLines({"failed 7"}));
        EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);
        world.Run(64);
        EXPECT_TRUE(world.Take(a).empty());
    }
}

TEST(NetSocket, APlatformFailureOfALinkedPeerReportsItsDeparture) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Link(a, b);
    world.Take(a);
    world.hub.RemoveUser(world.Id(b));
    world.SetSilent(b, true);
    world.Step();
    EXPECT_EQ(world.Take(a), SocketLines({"left 0 0 there"}));
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);
}

// Strangers that a lobby key admits get a connection; one that no owner
// links closes after 10 s, however it was made.
TEST(NetSocket, AnAdmittedStrangersConnectionClosesUnlessAnOwnerLinksIt) {
    SocketWorld world;
    const int a = world.AddPeer();
    world.Socket(a).RemoveLobby(0);
    world.Register(a, kKeyA);
    const int stranger = world.AddPeer(false);
    const int member = world.AddPeer(false);
    ASSERT_NE(world.hub.CreateLobby(world.Id(member), LobbyType::kPrivate, 4), kOnlineCallFailed);
    Array<uint64_t> lobbies;
    world.hub.ListLobbies(lobbies);
    ASSERT_EQ(lobbies.Count(), 1u);

    // Not in an accepted lobby: ignored.
    const SocketBytes forNobody = Concat(KeyBytes(kKeyB), TextBytes("x"));
    world.SendRaw(stranger, a, forNobody, 9);
    world.Step();
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);

    // A member of an accepted lobby: admitted by the platform's session
    // request, its packet for an unknown owner dropped.
    world.Socket(a).AddLobby(lobbies[0]);
    world.SendRaw(member, a, forNobody, 9);
    world.Step();
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 1u);
    world.Run(639);
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 1u);
    world.Step();
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);

    // Its session stays open: the next packet makes a connection in the
    // pump, which closes as well.
    world.SendRaw(member, a, forNobody, 9);
    world.Step();
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 1u);
    world.Run(641);
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);

    // A packet for a registered owner that nobody linked closes it at once;
    // a request starts the link.
    world.SendRaw(member, a, TextBytes("data"), 0);
    world.Step();
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);
    world.SendRaw(member, a, Concat({0xC6, 0xC6, 1}, KeyBytes(kKeyA)), 2);
    world.Step();
    EXPECT_EQ(world.Take(a), SocketLines({"request 0"}));
    // Never welcomed: closed silently at the deadline.
    world.Run(641);
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);
    EXPECT_TRUE(world.Take(a).empty());
}

// Control packets that act for an owner they have no link with, link
// without a request, end a link that does not exist or lack their fields
// are dropped unheard.
TEST(NetSocket, HostileControlPacketsAreDroppedWithoutACallback) {
    const SocketBytes request = Concat({0xC6, 0xC6, 1}, KeyBytes(kKeyA));
    const SocketBytes welcome = Concat({0xC6, 0xC6, 3, 0}, KeyBytes(kKeyA));
    struct Case {
        const char* what;
        bool linked;  // the sender linked first (request and welcome)
        SocketBytes packet;
        int32_t linkState;  // a's state afterwards
    };
    const Case cases[] = {
        {"leave for another owner", true, Concat({0xC6, 0xC6, 4, 9}, KeyBytes(kKeyB)), kNetLink_Connected},
        {"welcome without a request", false, welcome, kNetLink_None},
        {"second welcome", true, Concat(welcome, TextBytes("again")), kNetLink_Connected},
        {"leave without a link", false, Concat({0xC6, 0xC6, 4, 9}, KeyBytes(kKeyA)), kNetLink_None},
        {"short request", false, {0xC6, 0xC6, 1, 1, 2, 3, 4}, kNetLink_None},
        {"accept without its byte", true, Concat({0xC6, 0xC6, 2}, KeyBytes(kKeyA)), kNetLink_Connected},
        {"short welcome", false, {0xC6, 0xC6, 3, 0, 1, 2}, kNetLink_None},
        {"short leave", true, {0xC6, 0xC6, 4, 9}, kNetLink_Connected},
        {"ping without sequence", true, {0xC6, 0xC6, 5}, kNetLink_Connected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketWorld world;
        const int a = world.AddPeer();
        const int hostile = world.AddPeer(false);
        world.Register(a, kKeyA);
        world.Register(a, kKeyB, 1);
        if (c.linked) {
            world.SendRaw(hostile, a, request, 2);
            world.Step();
            world.SendRaw(hostile, a, welcome, 2);
            world.Step();
            ASSERT_EQ(world.Take(a), SocketLines({"request 0", "join 0 -"}));
            world.Drain(hostile, 2);
        }
        world.SendRaw(hostile, a, c.packet, 2);
        world.Step();
        EXPECT_TRUE(world.Take(a, 0).empty());
        EXPECT_TRUE(world.Take(a, 1).empty());
        EXPECT_EQ(world.Socket(a).OwnerState(world.Socket(a).FindConnection(world.Id(hostile)), kKeyA), c.linkState);
        EXPECT_TRUE(world.Drain(hostile, 2).empty());  // nothing answered
        for (const SocketBytes& packet : world.Drain(hostile, 3))
            EXPECT_NE(packet.size() > 2 ? packet[2] : 0, 6);  // no pong
    }
}

// A request on entry 0's channel that names the owner of entry 1 (the
// sender files that session under 0) is that owner's, as a keyed request
// would be; entry 0's owner hears nothing, and the answer goes keyed.
TEST(NetSocket, ARequestNamingAnotherOwnerIsThatOwnersAndAnsweredKeyed) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int other = world.AddPeer(false);
    world.Register(a, kKeyA);
    world.Register(a, kKeyB, 1);
    world.SendRaw(other, a, Concat({0xC6, 0xC6, 1}, KeyBytes(kKeyB)), 2);
    world.Step();
    EXPECT_TRUE(world.Take(a, 0).empty());
    EXPECT_EQ(world.Take(a, 1), SocketLines({"request 0"}));
    const int32_t connection = world.Socket(a).FindConnection(world.Id(other));
    EXPECT_EQ(world.Socket(a).OwnerState(connection, kKeyA), kNetLink_None);
    EXPECT_EQ(world.Socket(a).OwnerState(connection, kKeyB), kNetLink_Connecting);
    EXPECT_TRUE(world.Drain(other, 2).empty());
    EXPECT_EQ(world.Drain(other, NetSocket::kKeyedChannelBase + 2).size(), 1u);  // the accept, keyed
}

}  // namespace
}  // namespace Yx

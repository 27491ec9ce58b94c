/*
 * Sends real datagrams between sockets on the loopback network and checks the text, sender,
 * truncation flag and error codes that come back. Most tests open their sockets through OpenBound,
 * which takes an ephemeral port by default, and then read with ReceiveText, which waits before it
 * receives because the sockets do not block. The last test uses fixed ports and skips itself if
 * one is taken.
 */
#include "platform/os/os_udp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Yx::test {
namespace {

// A wait that only a fault reaches: datagrams on loopback arrive at once.
constexpr uint32_t kArrivalDeadlineMs = 5000;

const uint32_t kLoopback = OsIpv4(127, 0, 0, 1);
const uint32_t kLoopbackBroadcast = OsIpv4(127, 255, 255, 255);

// An open, bound, non-blocking socket (port 0: an ephemeral one).
void OpenBound(OsUdpSocket& socket, uint16_t port = 0) {
    // The ASSERT macros need a function returning void, so the socket comes in by reference. A
    // failure leaves only this helper, not the test that called it.
    ASSERT_EQ(socket.Open(), OsNetError::kNone);
    ASSERT_EQ(socket.Bind(port), OsNetError::kNone);
    ASSERT_EQ(socket.SetNonBlocking(), OsNetError::kNone);
    ASSERT_NE(socket.LocalPort(), 0);
}

// The next datagram's text, after waiting for it.
std::string ReceiveText(OsUdpSocket& socket, OsUdpDatagram& datagram, uint32_t capacity = 64) {
    // The capacity passed in must not exceed these 64 bytes. It can be smaller, to force a
    // datagram to be cut.
    char buffer[64] = {};
    EXPECT_EQ(socket.WaitReadable(kArrivalDeadlineMs), OsNetError::kNone);
    EXPECT_EQ(socket.Receive(buffer, capacity, datagram), OsNetError::kNone);
    // The length comes from datagram.size, the number of bytes stored and not the number sent: 6
    // for a ten-byte datagram read with capacity 6.
    return std::string(buffer, datagram.size);
}

TEST(OsUdpSocket, TwoSocketsExchangeDatagramsOnEphemeralPorts) {
    OsUdpSocket a;
    OsUdpSocket b;
    OpenBound(a);
    OpenBound(b);
    ASSERT_NE(a.LocalPort(), b.LocalPort());

    OsUdpDatagram datagram;
    char buffer[16];
    // Nothing has been sent yet, so a non-blocking receive must answer at once.
    EXPECT_EQ(b.Receive(buffer, sizeof buffer, datagram), OsNetError::kWouldBlock);

    ASSERT_EQ(a.SendTo(kLoopback, b.LocalPort(), "ping", 4), OsNetError::kNone);
    EXPECT_EQ(ReceiveText(b, datagram), "ping");
    EXPECT_FALSE(datagram.truncated);
    EXPECT_EQ(datagram.fromAddress, kLoopback);
    EXPECT_EQ(datagram.fromPort, a.LocalPort());

    // The reply goes to the address and port exactly as received, which shows that Receive reports
    // them in the form SendTo takes.
    ASSERT_EQ(b.SendTo(datagram.fromAddress, datagram.fromPort, "pong", 4), OsNetError::kNone);
    EXPECT_EQ(ReceiveText(a, datagram), "pong");
    EXPECT_EQ(datagram.fromPort, b.LocalPort());

    uint8_t bytes[4];
    OsIpv4Bytes(kLoopbackBroadcast, bytes);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 255);
}

TEST(OsUdpSocket, ABroadcastReachesASocketOnAnyAddressOnlyWhenAllowed) {
    OsUdpSocket listener;
    OsUdpSocket sender;
    OpenBound(listener);
    OpenBound(sender);
    // Sending to a broadcast address is refused at the sender until AllowBroadcast has been called
    // on that socket.
    EXPECT_EQ(sender.SendTo(kLoopbackBroadcast, listener.LocalPort(), "who", 3), OsNetError::kAccessRefused);

    ASSERT_EQ(sender.AllowBroadcast(), OsNetError::kNone);
    ASSERT_EQ(sender.SendTo(kLoopbackBroadcast, listener.LocalPort(), "who", 3), OsNetError::kNone);
    OsUdpDatagram datagram;
    EXPECT_EQ(ReceiveText(listener, datagram), "who");
    EXPECT_EQ(datagram.fromAddress, kLoopback);
    EXPECT_EQ(datagram.fromPort, sender.LocalPort());
}

TEST(OsUdpSocket, ALongerDatagramIsCutToTheBufferAndFlagged) {
    OsUdpSocket a;
    OsUdpSocket b;
    OpenBound(a);
    OpenBound(b);
    ASSERT_EQ(a.SendTo(kLoopback, b.LocalPort(), "0123456789", 10), OsNetError::kNone);
    // Both datagrams are queued before the first read, so the second shows whether the four bytes
    // cut from the first leak into it.
    ASSERT_EQ(a.SendTo(kLoopback, b.LocalPort(), "next", 4), OsNetError::kNone);
    OsUdpDatagram datagram;
    EXPECT_EQ(ReceiveText(b, datagram, 6), "012345");
    EXPECT_TRUE(datagram.truncated);
    // The rest of the cut datagram is gone; the next one is whole.
    EXPECT_EQ(ReceiveText(b, datagram, 6), "next");
    // The same datagram object is used for both reads, so Receive must clear the flag left by the
    // first.
    EXPECT_FALSE(datagram.truncated);
}

TEST(OsUdpSocket, AUsedPortFailsToBindAndAClosedSocketRefuses) {
    OsUdpSocket a;
    OpenBound(a);
    OsUdpSocket b;
    ASSERT_EQ(b.Open(), OsNetError::kNone);
    // Socket a still holds the port, so it must stay open until this bind has failed.
    EXPECT_EQ(b.Bind(a.LocalPort()), OsNetError::kPortInUse);
    EXPECT_STREQ(OsNetErrorText(OsNetError::kPortInUse), "port in use");

    b.Close();
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(b.LocalPort(), 0);
    OsUdpDatagram datagram;
    EXPECT_EQ(b.SendTo(kLoopback, a.LocalPort(), "x", 1), OsNetError::kNotOpen);
    // The closed state is reported even with no buffer to write to.
    EXPECT_EQ(b.Receive(nullptr, 0, datagram), OsNetError::kNotOpen);
    EXPECT_EQ(b.Bind(0), OsNetError::kNotOpen);
}

// The local-network lobby's ports: each binds once, a second socket on one
// of them fails, and a broadcast reaches each.
TEST(OsUdpSocket, TheLanPortsBindOnceEachAndHearBroadcasts) {
    constexpr uint16_t kFirstPort = 2100;
    constexpr int kPortCount = 5;
    OsUdpSocket lobby[kPortCount];
    for (int i = 0; i < kPortCount; ++i) {
        ASSERT_EQ(lobby[i].Open(), OsNetError::kNone);
        const OsNetError bound = lobby[i].Bind(uint16_t(kFirstPort + i));
        // The ports differ within the loop, so a conflict here comes from outside this test and
        // says nothing about the socket code.
        if (bound == OsNetError::kPortInUse)
            GTEST_SKIP() << "port " << kFirstPort + i << " is held by another program";
        ASSERT_EQ(bound, OsNetError::kNone);
        ASSERT_EQ(lobby[i].SetNonBlocking(), OsNetError::kNone);
        ASSERT_EQ(lobby[i].AllowBroadcast(), OsNetError::kNone);
    }
    OsUdpSocket late;
    ASSERT_EQ(late.Open(), OsNetError::kNone);
    // Port 2102 is already held by lobby[2].
    EXPECT_EQ(late.Bind(kFirstPort + 2), OsNetError::kPortInUse);

    // One socket sends every query, so each datagram must name port 2100 as its source. The first
    // query goes to the sender's own port, and lobby[0] must hear it too.
    for (int i = 0; i < kPortCount; ++i)
        ASSERT_EQ(lobby[0].SendTo(kLoopbackBroadcast, uint16_t(kFirstPort + i), "query", 5), OsNetError::kNone);
    for (int i = 0; i < kPortCount; ++i) {
        OsUdpDatagram datagram;
        EXPECT_EQ(ReceiveText(lobby[i], datagram), "query") << "port " << kFirstPort + i;
        EXPECT_EQ(datagram.fromPort, kFirstPort);
    }
}

}  // namespace
}  // namespace Yx::test

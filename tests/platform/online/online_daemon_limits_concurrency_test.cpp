// The online daemon as a shared resource: what any local client may take of
// it is bounded (connections, their rate, connections without hello, frames
// before hello, packets waiting for a receiver, a flush's packets), and the
// others are served meanwhile. The daemon runs on a thread of the test (the
// suite is named Concurrency: it runs under ThreadSanitizer too); every wait
// is on a socket, bounded by a deadline only a fault reaches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "platform/online/daemon_client.h"
#include "platform/online/daemon_fixture.h"
#include "platform/online/daemon_protocol.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

std::vector<uint8_t> FrameBytes(DaemonFrame& frame) {
    Array<uint8_t> bytes(kMEMTAG_Network);
    EXPECT_TRUE(AppendDaemonFrame(bytes, frame));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Hello(uint32_t account, const char* persona) {
    DaemonFrame hello(kDF_Hello);
    hello.number = int32_t(kDaemonProtocolVersion);
    hello.a = account;
    hello.key = String(persona);
    return FrameBytes(hello);
}

// A raw connection: what it sends, and whether the daemon closed it.
struct RawConnection {
    explicit RawConnection(const DaemonAddress& address) : socket(DaemonConnect(address, DaemonLink::kTimeoutMs)) {}
    ~RawConnection() { DaemonCloseSocket(socket); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Send(const std::vector<uint8_t>& bytes) const {
        return DaemonSendAll(socket, bytes.data(), bytes.size(), DaemonLink::kTimeoutMs);
    }
    // Reads until the daemon closes the connection; false at the deadline.
    bool ClosedByDaemon(uint64_t deadline) const {
        uint8_t chunk[16 * 1024];
        for (;;) {
            const uint64_t now = DaemonClockMs();
            if (now >= deadline || !DaemonWaitReadable(socket, uint32_t(deadline - now)))
                return false;
            size_t received = 0;
            if (DaemonReceiveSome(socket, chunk, sizeof chunk, received) == DaemonIo::kClosed)
                return true;
        }
    }
    // Whether the first answer is a hello reply that accepts.
    bool Accepted(uint64_t deadline) const {
        uint8_t answer[256];
        size_t received = 0;
        const uint64_t now = DaemonClockMs();
        return now < deadline && DaemonWaitReadable(socket, uint32_t(deadline - now)) &&
               DaemonReceiveSome(socket, answer, sizeof answer, received) == DaemonIo::kDone && received >= 6 &&
               answer[4] == kDF_HelloReply && answer[5] == uint8_t(DaemonHelloStatus::kAccepted);
    }

    int socket;
};

// A frame header claiming the longest hello, and most of its bytes: what a
// connection may park before its hello.
std::vector<uint8_t> PartialHello(uint32_t claimed) {
    std::vector<uint8_t> bytes = {uint8_t(claimed), uint8_t(claimed >> 8), uint8_t(claimed >> 16),
                                  uint8_t(claimed >> 24), kDF_Hello};
    bytes.resize(claimed - 100, 'x');
    return bytes;
}

// Three hundred connections that never say hello, each parking a partial
// frame, and a receiver that never reads while a sender fills its queue:
// the daemon holds what its settings allow, closes every silent connection
// by its deadline, and serves the others meanwhile.
TEST(OnlineDaemonLimitsConcurrency, SilentConnectionsAndANonReadingReceiverStayWithinTheSettings) {
    TraceCapture quiet;
    OnlineDaemonSettings settings;
    settings.connectionsPerSecond = 0;  // the rate has its own test
    settings.maxConnections = 400;
    settings.maxPendingConnections = 16;
    settings.helloDeadlineMs = 1000;
    settings.hub.maxQueuedBytesPerReceiver = 1u << 20;
    ThreadedDaemon daemon(settings);
    const uint64_t deadline = DaemonClockMs() + 4 * kDaemonDeadlineMs;

    std::vector<std::unique_ptr<RawConnection>> silent;
    const std::vector<uint8_t> partial = PartialHello(settings.maxHelloFrameBytes);
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<RawConnection>(daemon.Address()));
        ASSERT_GE(silent.back()->socket, 0) << i;
        // The daemon may have closed it already: the send's answer is moot.
        silent.back()->Send(partial);
    }

    // A receiver that accepts the sender's session, then never reads.
    DaemonPeer ann(daemon.Client(1, "Ann"));
    ASSERT_TRUE(ann.client->IsAvailable());
    RawConnection bob(daemon.Address());
    ASSERT_TRUE(bob.Send(Hello(2, "Bob")));
    ASSERT_TRUE(bob.Accepted(deadline));
    DaemonFrame accept(kDF_AcceptSession);
    accept.a = ann.Id();
    ASSERT_TRUE(bob.Send(FrameBytes(accept)));
    const uint64_t bobId = OnlineHub::UserIdFor(2);
    const std::string packet(64 * 1024, 'p');
    for (int i = 0; i < 200; ++i)
        ann.client->SendP2PPacket(bobId, packet.data(), uint32_t(packet.size()), P2PSend::kReliable, i % 4);
    // A reply comes after every packet before it was handled.
    EXPECT_EQ(ann.client->LobbyOwner(0), 0u);
    EXPECT_LE(daemon.Daemon().Hub().QueuedPacketBytes(bobId), settings.hub.maxQueuedBytesPerReceiver);

    // Others are served: a newcomer exchanges packets with the sender.
    DaemonPeer cy(daemon.Client(3, "Cy"));
    ASSERT_TRUE(cy.client->IsAvailable());
    ASSERT_TRUE(cy.client->AcceptP2PSession(ann.Id()));
    ASSERT_TRUE(SendText(*ann.client, cy.Id(), "still served", P2PSend::kReliable, 5));
    uint32_t size = 0;
    const uint64_t waitUntil = DaemonClockMs() + kDaemonDeadlineMs;
    while (!cy.client->IsP2PPacketAvailable(&size, 5) && DaemonClockMs() < waitUntil)
        cy.client->WaitForInput(kDaemonDeadlineMs);
    EXPECT_EQ(ReadAll(*cy.client, 5), Lines{"1:still served"});

    // Every silent connection ends: the oldest as newer ones came, the rest
    // at their deadline.
    for (size_t i = 0; i < silent.size(); ++i)
        EXPECT_TRUE(silent[i]->ClosedByDaemon(deadline)) << i;
    // What the daemon held at its fullest: the waiting connections' hellos,
    // the receiver's queue, and what flows to the users (its unsent frames
    // up to the low-water mark and one packet), with room for the growth of
    // buffers. Unbounded, the test would have parked 20 MB of partial
    // frames and 13 MB of packets.
    const uint64_t bound = 2 * (uint64_t(settings.maxPendingConnections) * (settings.maxHelloFrameBytes + 4) +
                                settings.hub.maxQueuedBytesPerReceiver + 3 * settings.packetLowWaterBytes +
                                3 * packet.size());
    EXPECT_LE(daemon.Daemon().PeakHeldBytes(), bound);
}

// Past the rate, past the count, and past the longest frame before hello, a
// connection is closed; those within are served.
TEST(OnlineDaemonLimitsConcurrency, TheRateTheCountAndTheFirstFrameAreBounded) {
    TraceCapture capture;
    const uint64_t deadline = DaemonClockMs() + kDaemonDeadlineMs;
    {
        OnlineDaemonSettings settings;
        settings.connectionsPerSecond = 2;
        ThreadedDaemon daemon(settings);
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int i = 0; i < 5; ++i)
            connections.push_back(std::make_unique<RawConnection>(daemon.Address()));
        // Within a second, two are taken and the rest closed at once.
        for (int i = 2; i < 5; ++i)
            EXPECT_TRUE(connections[i]->ClosedByDaemon(deadline)) << i;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(connections[i]->Send(Hello(10 + i, "Rate")));
            EXPECT_TRUE(connections[i]->Accepted(deadline)) << i;
        }
    }
    {
        OnlineDaemonSettings settings;
        settings.connectionsPerSecond = 0;
        settings.maxConnections = 3;
        ThreadedDaemon daemon(settings);
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int i = 0; i < 3; ++i) {
            connections.push_back(std::make_unique<RawConnection>(daemon.Address()));
            ASSERT_TRUE(connections[i]->Send(Hello(20 + i, "Count")));
            EXPECT_TRUE(connections[i]->Accepted(deadline)) << i;
        }
        RawConnection fourth(daemon.Address());
        EXPECT_TRUE(fourth.ClosedByDaemon(deadline));
        // One leaves: once the daemon saw it go, a newcomer is taken.
        connections.pop_back();
        bool taken = false;
        while (!taken && DaemonClockMs() < deadline) {
            RawConnection newcomer(daemon.Address());
            taken = newcomer.Send(Hello(30, "Count")) && newcomer.Accepted(deadline);
        }
        EXPECT_TRUE(taken);
    }
    {
        OnlineDaemonSettings settings;
        settings.maxHelloFrameBytes = 1024;
        ThreadedDaemon daemon(settings);
        RawConnection large(daemon.Address());
        large.Send(PartialHello(1025));
        EXPECT_TRUE(large.ClosedByDaemon(deadline));
        RawConnection fits(daemon.Address());
        ASSERT_TRUE(fits.Send(Hello(40, "Fits")));
        EXPECT_TRUE(fits.Accepted(deadline));
    }
    EXPECT_TRUE(capture.Contains("refused: more connections a second than the daemon takes"));
    EXPECT_TRUE(capture.Contains("refused: as many connections as the daemon takes are open"));
    EXPECT_TRUE(capture.Contains("a frame length of 1025 bytes is outside 1 to 1024"));
}

// A client answers a send when it queues it, so a reliable packet the
// daemon then refuses (its receiver holds too much) must not vanish: the
// session fails on both sides, as a lost reliable link does, and the receiver
// reads an unbroken run of what came before and nothing sent after, even once
// it sends back, until the two accept each other again.
TEST(OnlineDaemonLimitsConcurrency, AReliablePacketTheDaemonRefusesFailsTheSessionNeverLeavesAHole) {
    TraceCapture quiet;
    OnlineDaemonSettings settings;
    settings.hub.maxQueuedBytesPerReceiver = 256u << 10;
    ThreadedDaemon daemon(settings);
    DaemonPeer ann(daemon.Client(1, "Ann"));
    DaemonPeer bob(daemon.Client(2, "Bob"));
    ASSERT_TRUE(bob.client->AcceptP2PSession(ann.Id()));
    std::string packet(64u << 10, 'p');
    for (int i = 0; i < 40; ++i) {
        packet.replace(0, 2, std::string(i < 10 ? "0" : "") + std::to_string(i));
        EXPECT_TRUE(ann.client->SendP2PPacket(bob.Id(), packet.data(), uint32_t(packet.size()), P2PSend::kReliable, 0));
    }
    // A reply comes after every packet before it was handled.
    EXPECT_EQ(ann.client->LobbyOwner(0), 0u);
    EXPECT_EQ(ann.Hear(1), Lines{"fail 2"});

    // Bob reads until nothing waits for him at the hub but what it holds
    // after the hole; a call's reply then follows every packet sent to him.
    const OnlineHub& hub = daemon.Daemon().Hub();
    auto waitingToBeSent = [&] {
        return hub.QueuedPacketBytes(bob.Id()) - uint64_t(hub.HeldPacketCount(bob.Id())) * packet.size();
    };
    Lines run;
    auto read = [&] {
        for (const std::string& line : ReadAll(*bob.client))
            run.push_back(line.substr(0, 4));
    };
    const uint64_t deadline = DaemonClockMs() + kDaemonDeadlineMs;
    for (read(); waitingToBeSent() != 0 && DaemonClockMs() < deadline; read())
        bob.client->WaitForInput(10);
    EXPECT_EQ(bob.client->LobbyOwner(0), 0u);
    read();
    ASSERT_FALSE(run.empty());
    ASSERT_LT(run.size(), 40u);
    for (size_t i = 0; i < run.size(); ++i)
        EXPECT_EQ(run[i], std::string(i < 10 ? "1:0" : "1:") + std::to_string(i));
    const Lines heard = bob.Hear(1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "fail 1");
    // Sending back does not let what came after the hole through.
    ASSERT_TRUE(SendText(*bob.client, ann.Id(), "ping"));
    EXPECT_EQ(bob.client->LobbyOwner(0), 0u);
    EXPECT_EQ(ReadAll(*bob.client), Lines{});
}

// A receiver that keeps up gets every packet, however many channels fill
// in one round: the flush stops at the low-water mark before each packet,
// not after a pass over every channel.
TEST(OnlineDaemonLimitsConcurrency, AFullPacketOnEveryChannelReachesAReceiverThatKeepsUp) {
#if defined(__SANITIZE_THREAD__)
    // 13 MiB through the daemon outlasts any deadline under ThreadSanitizer;
    // the sanitised build runs it, and this build has no race to look for in
    // a single reader's loop.
    GTEST_SKIP() << "a throughput check, run in the AddressSanitizer build";
#endif
    OnlineDaemonSettings settings;
    settings.hub.maxQueuedBytesPerReceiver = 16ull << 20;
    ThreadedDaemon daemon(settings);
    DaemonPeer ann(daemon.Client(1, "Ann"));
    DaemonPeer bob(daemon.Client(2, "Bob"));
    ASSERT_TRUE(bob.client->AcceptP2PSession(ann.Id()));
    const std::string packet(kP2PMaxPacketBytes, 'f');
    for (int32_t channel = 0; channel < kP2PChannelCount; ++channel)
        ASSERT_TRUE(ann.client->SendP2PPacket(bob.Id(), packet.data(), uint32_t(packet.size()), P2PSend::kReliable,
                                              channel));
    int received = 0;
    const uint64_t deadline = DaemonClockMs() + 2 * kDaemonDeadlineMs;
    while (received < kP2PChannelCount && bob.client->IsAvailable() && DaemonClockMs() < deadline) {
        bob.client->RunCallbacks();
        for (int32_t channel = 0; channel < kP2PChannelCount; ++channel)
            received += int(ReadAll(*bob.client, channel).size());
        if (received < kP2PChannelCount)
            bob.client->WaitForInput(kDaemonDeadlineMs);
    }
    EXPECT_EQ(received, kP2PChannelCount);
    EXPECT_TRUE(bob.client->IsAvailable());
}

}  // namespace
}  // namespace Yx::test

/*
 * Checks that a socket client whose start fails behaves as if there were no platform: calls answer
 * false, zero, empty or kOnlineCallFailed, and listeners hear nothing. Each test fills in
 * settings, runs Init under a TraceCapture, matches the logged reason and hands the client to
 * ExpectOffline. No daemon runs here, so nothing waits.
 */
#include "platform/online/daemon_client.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/online/daemon_socket.h"
#include "platform/online/online_hub_fixture.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Every service answers as without a platform.
void ExpectOffline(DaemonClient& client) {
    EXPECT_FALSE(client.IsAvailable());
    EXPECT_FALSE(client.IsLoggedOn());
    EXPECT_EQ(client.UserId(), 0u);
    EXPECT_FALSE(client.SendP2PPacket(5, "x", 1, P2PSend::kReliable, 0));
    // Starts at 7 so that the zero checked below must have been written by the call.
    uint32_t size = 7;
    EXPECT_FALSE(client.IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, 0u);
    RecordingListener listener;
    // Registered and also passed to CreateLobby, so a stray report by either route would leave a
    // line.
    client.AddListener(&listener);
    EXPECT_EQ(client.CreateLobby(LobbyType::kPublic, 4, &listener), kOnlineCallFailed);
    EXPECT_EQ(client.LobbyOwner(1), 0u);
    EXPECT_TRUE(client.LobbyData(1, "name").IsEmpty());
    client.RunCallbacks();
    EXPECT_TRUE(listener.lines.empty());
    // The listener dies with this function while the caller's client lives on, so it has to be
    // taken off.
    client.RemoveListener(&listener);
}

TEST(DaemonClient, RefusesAnAddressOutsideLoopbackAndRunsOffline) {
    struct Case {
        const char* address;
        const char* line;
    };
    // The first two parse as IPv4 and are refused for lying outside loopback; "localhost" already
    // fails the parse, since names are not resolved.
    const Case cases[] = {
        {"10.0.0.1", "Online: 10.0.0.1:4000 is not a loopback address"},
        {"0.0.0.0", "Online: 0.0.0.0:4000 is not a loopback address"},
        {"localhost", "Online: the service address 'localhost' is not an IPv4 address; running offline"},
    };
    for (const Case& c : cases) {
        DaemonClientSettings settings;
        settings.address = String(c.address);
        settings.port = 4000;
        settings.account = 1;
        DaemonClient client(settings);
        TraceCapture trace;
        EXPECT_FALSE(client.Init()) << c.address;
        EXPECT_TRUE(trace.Contains(c.line)) << c.address;
        ExpectOffline(client);
    }
}

TEST(DaemonClient, WithoutADaemonInitAnswersUnavailable) {
    // A port nothing listens on: taken, then given back.
    DaemonAddress address;
    ASSERT_TRUE(ParseDaemonHost("127.0.0.1", address.ipv4));
    // The port that was bound comes back in address.port, which the settings below reuse.
    const int listener = DaemonListen(address, address.port);
    ASSERT_GE(listener, 0);
    DaemonCloseSocket(listener);

    DaemonClientSettings settings;
    settings.address = String("127.0.0.1");
    settings.port = address.port;
    settings.account = 1;
    DaemonClient client(settings);
    TraceCapture trace;
    EXPECT_FALSE(client.Init());
    EXPECT_TRUE(trace.Contains("Online: cannot connect to 127.0.0.1:" + std::to_string(address.port)));
    ExpectOffline(client);
    client.Shutdown();
}

}  // namespace
}  // namespace Yx::test

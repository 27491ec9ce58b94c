// NetSocket's service thread: while the main thread neither updates the
// socket nor ticks the game, connected peers still hear from this peer.
#include <gtest/gtest.h>

#include "net/net_socket.h"
#include "net/socket_world.h"
#include "platform/os/os_thread.h"

namespace Yx {
namespace {

using test::SocketBytes;
using test::SocketWorld;

// Every packet waiting for peer on any channel.
std::vector<SocketBytes> DrainAllChannels(SocketWorld& world, int peer) {
    std::vector<SocketBytes> packets;
    for (int32_t channel = 0; channel < kP2PChannelCount; ++channel)
        for (SocketBytes& packet : world.Drain(peer, channel))
            packets.push_back(packet);
    return packets;
}

TEST(NetSocketConcurrency, TheServiceThreadSendsOnlyKeepAlivesWhileTheMainThreadHoldsBack) {
    // The main thread's stall that the thread bridges, at its 250 ms period.
    constexpr uint32_t kHoldMs = 1000;
    SocketWorld world;
    const int a = world.AddPeer(true, true);
    const int b = world.AddPeer();
    const int c = world.AddPeer();
    world.Link(a, b);
    world.Link(a, c);
    DrainAllChannels(world, b);
    DrainAllChannels(world, c);

    // The thread's first pass finds the link's updates counted and only
    // clears the count; each later pass sends one keep-alive per peer. From
    // the first keep-alive on, one more second holds three or four passes.
    constexpr uint32_t kFirstPassLimitMs = 2000;
    uint32_t size = 0;
    uint32_t waitedMs = 0;
    while (!world.Client(b).IsP2PPacketAvailable(&size, 3) && waitedMs < kFirstPassLimitMs) {
        OsSleep(1);
        ++waitedMs;
    }
    ASSERT_LT(waitedMs, kFirstPassLimitMs);
    OsSleep(kHoldMs);
    const SocketBytes keepAlive = {0xC6, 0xC6, 7};
    for (int peer : {b, c}) {
        SCOPED_TRACE(peer);
        const std::vector<SocketBytes> packets = DrainAllChannels(world, peer);
        EXPECT_GE(packets.size(), 3u);
        EXPECT_LE(packets.size(), 5u);
        for (const SocketBytes& packet : packets)
            EXPECT_EQ(packet, keepAlive);
    }
}

}  // namespace
}  // namespace Yx

// NetSocket: owners and their slots, aliases, the three-packet link and
// its ends, over sockets of one in-process hub.
#include <gtest/gtest.h>

#include <string>

#include "net/net_socket.h"
#include "net/socket_world.h"

namespace Yx {
namespace {

using test::kKeyA;
using test::kKeyB;
using test::kKeyC;
using test::SocketLines;
using test::SocketWorld;

TEST(NetSocket, ThreePacketsLinkAnOwnerAndASecondOwnerSkipsTheRequest) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Register(a, kKeyA);
    world.Register(b, kKeyA);
    world.Owner(a).handshake = "from a";
    const NetAddress address = world.Address(b);
    ASSERT_TRUE(world.Socket(a).Connect(kKeyA, &address, 7));
    EXPECT_EQ(world.Socket(a).OwnerState(0, kKeyA), kNetLink_Connecting);

    // Frame 1: b hears the platform's session request (the link connects)
    // and reads the request; its accept goes back.
    world.Step();
    EXPECT_TRUE(world.Take(a).empty());
    EXPECT_EQ(world.Take(b), SocketLines({"request 0"}));
    EXPECT_EQ(world.Socket(b).OwnerState(0, kKeyA), kNetLink_Connecting);
    // Frame 2: a takes the accept and sends its welcome; b takes it.
    world.Step();
    EXPECT_EQ(world.Take(a), SocketLines({"join 0 -"}));
    EXPECT_EQ(world.Take(b), SocketLines({"join 0 from a"}));
    EXPECT_EQ(world.Socket(b).IncomingCount(), 0u);
    EXPECT_TRUE(world.Socket(a).Connect(kKeyA, &address, 7));  // linked already

    // A second owner over the completed connection: its welcome goes out at
    // once and the link completes at b's next update, without a request.
    world.Register(a, kKeyB, 1);
    world.Register(b, kKeyB, 1);
    ASSERT_TRUE(world.Socket(a).Connect(kKeyB, &address, 8));
    EXPECT_EQ(world.Take(a, 1), SocketLines({"join 0 -"}));
    world.Step();
    EXPECT_EQ(world.Take(b, 1), SocketLines({"join 0 hi"}));
    world.Run(4);
    EXPECT_TRUE(world.Take(a, 1).empty());
    EXPECT_TRUE(world.Take(b, 1).empty());
    EXPECT_EQ(world.Socket(b).OwnerState(0, kKeyB), kNetLink_Connected);
}

// A peer holding a second session files it under slot entry 1 where the
// remote files it under 0 (a party's host joining a stranger's game): the
// link still completes, and traffic both ways (sent and broadcast) reaches
// that owner on both sides, never the owner of entry 0.
TEST(NetSocket, AnOwnerFiledUnderAnotherEntryThereLinksAndTalksKeyed) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    const int c = world.AddPeer();
    world.Link(a, c, kKeyA);  // a's first session (entry 0), with someone else
    world.Take(a);
    world.Register(a, kKeyB, 1);  // a's second: entry 1
    world.Register(b, kKeyB, 1);  // b's only one: entry 0
    ASSERT_EQ(world.Socket(a).SlotOf(kKeyB), 1);
    ASSERT_EQ(world.Socket(b).SlotOf(kKeyB), 0);
    const NetAddress address = world.Address(b);
    ASSERT_TRUE(world.Socket(a).Connect(kKeyB, &address, 7));
    world.Run(3);
    const int32_t toB = world.Socket(a).FindConnection(world.Id(b));
    const int32_t toA = world.Socket(b).FindConnection(world.Id(a));
    ASSERT_EQ(world.Socket(a).OwnerState(toB, kKeyB), kNetLink_Connected);
    ASSERT_EQ(world.Socket(b).OwnerState(toA, kKeyB), kNetLink_Connected);
    world.Take(a, 1);
    world.Take(b, 1);

    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(world.Socket(a).SendTo(hello, sizeof(hello), kKeyB, 1, toB));
    ASSERT_TRUE(world.Socket(b).SendTo(hello, sizeof(hello), kKeyB, 1, toA));
    world.Step();
    EXPECT_EQ(world.Take(b, 1), SocketLines({"packet 0 ch1 hello"}));
    EXPECT_EQ(world.Take(a, 1), SocketLines({"packet " + std::to_string(toB) + " ch1 hello"}));
    EXPECT_TRUE(world.Take(a).empty());  // nothing reached entry 0's owner
    // A broadcast to two remotes, one filing the owner under entry 0 too.
    const int d = world.AddPeer();
    world.Register(d, kKeyB, 1);
    world.Link(d, b, kKeyB);
    world.Take(b, 1);
    world.Take(d, 1);
    ASSERT_TRUE(world.Socket(b).Broadcast(kKeyB, hello, sizeof(hello), 1));
    world.Step();
    EXPECT_EQ(world.Take(a, 1).size(), 1u);
    EXPECT_EQ(world.Take(d, 1).size(), 1u);
    EXPECT_TRUE(world.Take(a).empty());
}

TEST(NetSocket, ARequestWhileConnectingIsAnsweredOnceAndALateAcceptIsIgnored) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int r = world.AddPeer(false);  // a bare client speaking the protocol
    world.Register(a, kKeyA);
    const test::SocketBytes request = test::Concat({0xC6, 0xC6, 1}, test::KeyBytes(kKeyA));
    world.SendRaw(r, a, request, 2);
    world.SendRaw(r, a, request, 2);
    world.Step();
    EXPECT_EQ(world.Take(a), SocketLines({"request 0"}));
    // Both requests are answered with an accept.
    EXPECT_EQ(world.Drain(r, 2).size(), 2u);

    world.SendRaw(r, a, test::Concat({0xC6, 0xC6, 3, 0}, test::KeyBytes(kKeyA)), 2);
    world.Step();
    EXPECT_EQ(world.Take(a), SocketLines({"join 0 -"}));  // a welcome without payload
    world.SendRaw(r, a, test::Concat(test::Concat({0xC6, 0xC6, 2}, test::KeyBytes(kKeyA)), {1}), 2);
    world.Step();
    EXPECT_TRUE(world.Take(a).empty());
    EXPECT_TRUE(world.Drain(r, 2).empty());  // no second welcome
}

TEST(NetSocket, OwnersTakeTheFirstFreeSlotAndAFourthFindsNone) {
    SocketWorld world;
    NetSocket& socket = world.Socket(world.AddPeer());
    test::SocketRecorder& owner = world.Owner(0);
    NetChannelOwner* first = socket.RegisterOwner(kKeyA, &owner);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(socket.RegisterOwner(kKeyA, &owner), first);  // one slot used
    ASSERT_NE(socket.RegisterOwner(kKeyB, &owner), nullptr);
    ASSERT_NE(socket.RegisterOwner(kKeyC, &owner), nullptr);
    EXPECT_EQ(socket.RegisterOwner(kKeyC + 1, &owner), nullptr);
    EXPECT_EQ(socket.RegisterOwner(0, &owner), nullptr);
    EXPECT_EQ(socket.SlotOf(kKeyA), 0);
    EXPECT_EQ(socket.SlotOf(kKeyB), 1);
    EXPECT_EQ(socket.SlotOf(kKeyC), NetSocket::kMultiplexSlot);

    // The owner in entry 2 shares entry 1's link: with entries 0 and 1 empty
    // it stays unlinked whatever is set.
    socket.UnregisterOwner(kKeyA);
    socket.UnregisterOwner(kKeyB);
    EXPECT_EQ(socket.SlotOf(kKeyA), -1);
    ASSERT_TRUE(socket.AttachLocal(kKeyC));
    EXPECT_EQ(socket.OwnerState(socket.LocalConnection(), kKeyC), kNetLink_None);

    // Compacting moves it down to entry 0 and its own channels.
    socket.CompactSlots();
    EXPECT_EQ(socket.SlotEntry(0), kKeyC);
    EXPECT_EQ(socket.SlotEntry(2), 0u);
    EXPECT_EQ(socket.SlotOf(kKeyC), 0);
    socket.SetMultiplex(kKeyC, true);
    EXPECT_EQ(socket.SlotOf(kKeyC), NetSocket::kMultiplexSlot);
    socket.SetMultiplex(kKeyC, false);
    EXPECT_EQ(socket.SlotOf(kKeyC), 0);
    ASSERT_TRUE(socket.AttachLocal(kKeyC));
    EXPECT_EQ(socket.OwnerState(socket.LocalConnection(), kKeyC), kNetLink_Connected);
    EXPECT_FALSE(socket.IsUnlinked(socket.LocalConnection(), kKeyA));
    EXPECT_TRUE(socket.IsUnlinked(5, kKeyC));
    EXPECT_TRUE(socket.IsUnlinked(-1, kKeyC));
    socket.UnregisterOwner(kKeyC);
}

TEST(NetSocket, AliasesResolveAlongTheirChainAndAreRemovedWithWhatPointsToThem) {
    SocketWorld world;
    NetSocket& socket = world.Socket(world.AddPeer());
    socket.AddAlias(2, 3);
    socket.AddAlias(1, 2);
    EXPECT_EQ(socket.Resolve(1), 3u);
    socket.AddAlias(4, 4);  // itself: nothing
    socket.AddAlias(2, 9);  // 1 resolves to 2: refused
    socket.AddAlias(3, 9);  // 2 resolves to 3: refused
    EXPECT_EQ(socket.Resolve(2), 3u);
    socket.AddAlias(5, 1);
    EXPECT_EQ(socket.Resolve(5), 3u);

    // Removing 2 takes 1 (which pointed to it) and 5 (which pointed to 1).
    socket.RemoveAliases(2);
    EXPECT_EQ(socket.Resolve(1), 1u);
    EXPECT_EQ(socket.Resolve(5), 5u);
    // Registering a key drops its own alias.
    socket.AddAlias(kKeyA, 3);
    world.Register(0, kKeyA);
    EXPECT_EQ(socket.Resolve(kKeyA), kKeyA);
    // A key nobody sent under is unknown and loses its aliases.
    socket.AddAlias(6, 7);
    EXPECT_FALSE(socket.IsKnownId(6));
    EXPECT_EQ(socket.Resolve(6), 6u);
}

// A session's key changes (the host's lobby replaces the local key): the
// host renames its owner, the joiner aliases the new key to the one it
// registered, and traffic goes on both ways, also on the shared channels.
TEST(NetSocket, TrafficGoesOnUnderARenamedKey) {
    SocketWorld world;
    const int host = world.AddPeer();
    const int joiner = world.AddPeer();
    world.Register(host, kKeyA);
    world.Register(joiner, kKeyA);
    world.Socket(host).SetMultiplex(kKeyA, true);
    world.Socket(joiner).SetMultiplex(kKeyA, true);
    world.Link(joiner, host);
    world.Take(host);
    world.Take(joiner);

    world.Socket(host).RenameOwner(kKeyA, kKeyB);
    EXPECT_EQ(world.Socket(host).FindOwner(kKeyA), nullptr);
    ASSERT_NE(world.Socket(host).FindOwner(kKeyB), nullptr);
    EXPECT_EQ(world.Socket(host).OwnerState(0, kKeyB), kNetLink_Connected);
    EXPECT_EQ(world.Socket(host).SlotOf(kKeyB), NetSocket::kMultiplexSlot);
    EXPECT_EQ(world.Socket(host).SlotEntry(0), kKeyB);
    // The old key counts as a former key of the new one.
    EXPECT_TRUE(world.Socket(host).IsKnownId(kKeyA));

    // The joiner still sends under the old key: the alias delivers it.
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(world.Socket(joiner).SendTo(hello, sizeof(hello), kKeyA, 1, 0));
    world.Step();
    EXPECT_EQ(world.Take(host), SocketLines({"packet 0 ch1 hello"}));
    // The host sends under the new key: dropped until the joiner aliases it.
    ASSERT_TRUE(world.Socket(host).SendTo(hello, sizeof(hello), kKeyB, 1, 0));
    world.Step();
    EXPECT_TRUE(world.Take(joiner).empty());
    world.Socket(joiner).AddAlias(kKeyB, kKeyA);
    ASSERT_TRUE(world.Socket(host).SendTo(hello, sizeof(hello), kKeyB, 1, 0));
    world.Step();
    EXPECT_EQ(world.Take(joiner), SocketLines({"packet 0 ch1 hello"}));
    EXPECT_TRUE(world.Socket(joiner).IsKnownId(kKeyB));
}

TEST(NetSocket, DisconnectLeavesTheLinkAndClosesTheConnectionWithItsLastOwner) {
    SocketWorld world;
    const int a = world.AddPeer();
    const int b = world.AddPeer();
    world.Link(a, b, kKeyA);
    world.Register(a, kKeyB, 1);
    world.Register(b, kKeyB, 1);
    const NetAddress address = world.Address(b);
    ASSERT_TRUE(world.Socket(a).Connect(kKeyB, &address, 0));
    world.Step();
    world.Take(a);
    world.Take(b);
    world.Take(a, 1);
    world.Take(b, 1);

    // Another owner still holds the connection: the leaver is removed.
    world.Socket(a).Disconnect(kKeyB, 9, 0);
    EXPECT_EQ(world.Take(a, 1), SocketLines({"left 0 9 here", "removed 0 9"}));
    world.Step();
    EXPECT_EQ(world.Take(b, 1), SocketLines({"left 0 9 there"}));
    EXPECT_EQ(world.Socket(b).ConnectionCount(), 1u);
    // Not linked: only removed.
    world.Socket(a).Disconnect(kKeyB, 9, 0);
    EXPECT_EQ(world.Take(a, 1), SocketLines({"removed 0 9"}));

    // The last owner leaves: both sides close the connection.
    world.Socket(a).UnregisterOwner(kKeyA);
    EXPECT_EQ(world.Take(a), SocketLines({"left 0 23 here"}));
    EXPECT_EQ(world.Socket(a).ConnectionCount(), 0u);
    world.Step();
    EXPECT_EQ(world.Take(b), SocketLines({"left 0 23 there"}));
    EXPECT_EQ(world.Socket(b).ConnectionCount(), 0u);
    world.Run(3);
    EXPECT_TRUE(world.Take(b).empty());
}

TEST(NetSocket, TheLocalConnectionDeliversAtTheNextUpdateAndSixteenConnectionsAreTheLimit) {
    SocketWorld world;
    const int a = world.AddPeer();
    world.Register(a, kKeyA);
    NetSocket& socket = world.Socket(a);
    ASSERT_TRUE(socket.AttachLocal(kKeyA));
    const int32_t local = socket.LocalConnection();
    const uint8_t payload[] = {'m', 'e'};
    ASSERT_TRUE(socket.SendTo(payload, sizeof(payload), kKeyA, 0, local));
    EXPECT_TRUE(world.Take(a).empty());
    // A broadcast by an owner linked only here sends nothing over the network.
    ASSERT_TRUE(socket.Broadcast(kKeyA, payload, sizeof(payload), 3));
    EXPECT_TRUE(socket.BroadcastFlag());
    world.Step();
    EXPECT_EQ(world.Take(a), SocketLines({"packet 0 ch0 me", "packet 0 ch3 me"}));
    EXPECT_FALSE(socket.BroadcastFlag());
    EXPECT_EQ(socket.GetBestNat(kKeyA, local), 1);
    NetAddress here;
    socket.GetLocalAddress(here);
    EXPECT_EQ(here.user, world.Id(a));
    EXPECT_EQ(socket.GetBestNat(kKeyA, 5), socket.LocalNat());

    // Fifteen silent users fill the list beside the local connection.
    for (int i = 0; i < NetSocket::kMaxConnections - 1; ++i)
        ASSERT_TRUE(socket.ConnectNew(kKeyA, world.hub.AddUser("silent"), i));
    EXPECT_FALSE(socket.ConnectNew(kKeyA, world.hub.AddUser("one more"), 99));
    socket.Disconnect(kKeyA, 0, local);
    EXPECT_EQ(world.Take(a), SocketLines({"removed 0 0"}));
    EXPECT_EQ(socket.LocalConnection(), -1);
    EXPECT_EQ(socket.ConnectionCount(), uint32_t(NetSocket::kMaxConnections - 1));
}

}  // namespace
}  // namespace Yx

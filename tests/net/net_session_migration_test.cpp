#include <gtest/gtest.h>

#include "net/net_session.h"
#include "net/net_socket.h"
#include "net/session_world.h"

namespace Yx {
namespace {

using test::SessionWorld;

// Frames of 1/64 s in the migration wait.
int MigrationFrames() { return int(GetNetSettings().migrationWaitInterval * 64.0f); }

// The survivors agree on peer 1 as their host, and its authority holds:
// its join type reaches peer 2.
void ExpectPeerOneHosts(SessionWorld& world) {
    for (int peer = 1; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(world.Session(peer).HostIndex(), 1);
        EXPECT_FALSE(world.Session(peer).Players().IsPresent(0));
        EXPECT_EQ(world.Session(peer).GetState(), kNSS_Lobby);
    }
    EXPECT_TRUE(world.Session(1).IsHost());
    EXPECT_FALSE(world.Session(2).IsHost());
    const NetSessionInfo* description = world.Session(2).Description();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->hostGUID.id, world.Id(1));
    EXPECT_EQ(description->address.user, world.Id(1));
    world.Owner(2).Take();
    world.Session(1).SetJoinType(4);
    world.Run(3);
    EXPECT_TRUE(world.Owner(2).Has("join type 4"));
}

TEST(NetSessionMigration, TheSurvivorsAgreeOnANewHostWhenTheHostsConnectionDies) {
    SessionWorld world;
    world.Form(3);
    world.SetSilent(0, true);
    world.sockets.hub.RemoveUser(world.Id(0));
    const bool agreed = world.RunUntil(
        [&] { return world.Session(1).HostIndex() == 1 && world.Session(2).HostIndex() == 1; }, MigrationFrames());
    EXPECT_TRUE(agreed);
    world.Run(2);
    EXPECT_TRUE(world.Owner(1).Has("host 1"));
    EXPECT_TRUE(world.Owner(2).Has("host 1"));
    ExpectPeerOneHosts(world);
}

TEST(NetSessionMigration, AnAnnouncementBeforeTheDepartureTakesEffectWithIt) {
    SessionWorld world;
    world.Form(3);
    // Peer 2 notices the silence a second after peer 1 does.
    world.Socket(1).SetTimeout(1000);
    world.Socket(2).SetTimeout(2000);
    world.Run(16);
    world.SetSilent(0, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Session(1).HostIndex() == 1; }, 2 * 64));
    world.Run(8);
    // The announcement has come; the old host is still in peer 2's table.
    EXPECT_TRUE(world.Session(2).Players().IsPresent(0));
    EXPECT_EQ(world.Session(2).HostIndex(), 0);
    ASSERT_TRUE(world.RunUntil([&] { return !world.Session(2).Players().IsPresent(0); }, MigrationFrames()));
    EXPECT_EQ(world.Session(2).HostIndex(), 1);
    world.Run(MigrationFrames());
    ExpectPeerOneHosts(world);
}

}  // namespace
}  // namespace Yx

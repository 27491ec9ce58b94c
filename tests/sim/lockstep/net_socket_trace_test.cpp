// The socket's packet trace under the sync trace: its lines depend on this
// peer's packet timing, so they go to the line ring and never into the
// tick block that the tick checksum hashes.
#include <gtest/gtest.h>

#include <string>

#include "core/hash.h"
#include "core/stream.h"
#include "net/net_msg_input_delay.h"
#include "net/net_session.h"
#include "net/net_socket.h"
#include "net/session_world.h"
#include "net/socket_world.h"
#include "sim/lockstep/sync_trace_manager.h"

namespace Yx {
namespace {

struct TracedRun {
    uint32_t blockHash = 0;
    std::string ring;
};

// Two peers link and exchange messages while a tick block is open; the
// receiver starts late by lateFrames.
TracedRun TraceTransport(int lateFrames) {
    SyncTraceManager manager;
    manager.SetRequestedBlocks(2);
    manager.Reserve();
    manager.InstallHooks();
    manager.BeginTick(0);
    const std::string tickLine = "tick 0\n";
    manager.Append(tickLine.c_str(), uint32_t(tickLine.size()));
    {
        test::SocketWorld world;
        const int a = world.AddPeer();
        const int b = world.AddPeer();
        world.Link(a, b);
        world.Socket(a).AttachLocal(test::kKeyA);
        world.SetSilent(b, true);
        const uint8_t text[] = {'h', 'i'};
        world.Socket(a).SendTo(text, sizeof(text), test::kKeyA, 0, 0);
        world.Run(lateFrames);
        world.Socket(a).Broadcast(test::kKeyA, text, sizeof(text), 1);
        world.SetSilent(b, false);
        world.Run(2);
    }
    TracedRun run;
    run.blockHash = manager.HashCurrentBlock(0);
    ArrayWriter out;
    manager.Dump(out, true);
    run.ring.assign(reinterpret_cast<const char*>(out.Bytes().Data()), out.Bytes().Count());
    manager.Disable();
    return run;
}

TEST(NetSocket, PacketTraceLinesGoToTheLineRingOnly) {
    const TracedRun early = TraceTransport(0);
    const TracedRun late = TraceTransport(5);
    EXPECT_EQ(early.blockHash, late.blockHash);
    EXPECT_EQ(early.blockHash, HashStringN("tick 0\n", 7, 0));
    for (const char* line :
         {"RPPP from 0, 2 == 2, channel=0 gametime=", "PS to id=", "PB to id=", ", channel=1 2 gt=", "buff=104,105,\n"})
        EXPECT_NE(early.ring.find(line), std::string::npos) << line;
    EXPECT_NE(early.ring, late.ring);  // the timing shows there
}

TEST(NetSession, SendsToAConnectionAreTracedInTheLineRing) {
    SyncTraceManager manager;
    manager.SetRequestedBlocks(2);
    manager.Reserve();
    manager.InstallHooks();
    manager.BeginTick(0);
    {
        test::SessionWorld world;
        world.Form(2);
        NetMsgInputDelay delay(2);
        world.Session(0).SendToPlayer(delay, 1);
    }
    EXPECT_EQ(manager.HashCurrentBlock(0), HashStringN("", 0, 0));
    ArrayWriter out;
    manager.Dump(out, true);
    const std::string ring(reinterpret_cast<const char*>(out.Bytes().Data()), out.Bytes().Count());
    // The connection, the message, not relayed, not on the System channel.
    EXPECT_NE(ring.find("NetSession:SendToConn 1, 47, 0, 0\n"), std::string::npos);
    // The handshake's welcome and introductions went the same way.
    EXPECT_NE(ring.find(", 3, 0, 1\n"), std::string::npos);
    manager.Disable();
}

}  // namespace
}  // namespace Yx

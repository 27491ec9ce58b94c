// DaemonClient against a daemon served by another thread of the test (the
// suites are named Concurrency: they run under ThreadSanitizer too).
#include "platform/online/daemon_client.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/stream.h"
#include "platform/online/daemon_control.h"
#include "platform/online/daemon_fixture.h"
#include "platform/online/daemon_protocol.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// The packets of channel as "sender:text", running the callbacks and waiting
// until count arrived.
Lines ReadPackets(DaemonClient& client, int32_t channel, size_t count) {
    Lines packets;
    // One time limit covers the whole loop, so a packet that never comes gives a short list and a
    // failed comparison instead of a hang.
    const uint64_t deadline = DaemonClockMs() + kDaemonDeadlineMs;
    while (packets.size() < count && DaemonClockMs() < deadline) {
        // Callbacks run before each read because a session request reaches the listener through
        // them.
        client.RunCallbacks();
        // This takes everything that waits, so the result can hold more than count packets, and a
        // caller comparing whole lists notices any surplus.
        for (std::string& packet : ReadAll(client, channel))
            packets.push_back(std::move(packet));
        if (packets.size() < count && !client.WaitForInput(uint32_t(kDaemonDeadlineMs)))
            break;
    }
    return packets;
}

TEST(DaemonClientConcurrency, LobbiesAndTheirEventsReachEveryMember) {
    ThreadedDaemon daemon;
    DaemonPeer ann(daemon.Client(3, "Ann \xC3\xA9"));
    DaemonPeer bob(daemon.Client(4, "Bob"));
    ASSERT_TRUE(ann.client->IsAvailable());
    EXPECT_TRUE(ann.client->IsLoggedOn());
    EXPECT_EQ(ann.Id(), OnlineHub::UserIdFor(3));
    EXPECT_EQ(ann.client->PersonaName(), u"Ann \u00e9");
    EXPECT_EQ(bob.client->FriendPersonaName(ann.Id()), u"Ann \u00e9");
    // User 9 never connected, so there is no name to give.
    EXPECT_TRUE(bob.client->FriendPersonaName(OnlineHub::UserIdFor(9)).IsEmpty());
    EXPECT_NE(ann.client->AppId(), 0u);

    // A second live connection of one user is refused.
    {
        // The capture must exist before Init, since it is there to record the refusal.
        TraceCapture trace;
        DaemonClient again(daemon.Client(3, "Ann again"));
        EXPECT_FALSE(again.Init());
        EXPECT_FALSE(again.IsAvailable());
        EXPECT_TRUE(trace.Contains("refused user 3: the user is connected already"));
    }

    // The call returns only a handle; the lobby itself is reported to the listener later. That is
    // why a call without a listener is refused on the spot.
    ASSERT_NE(ann.client->CreateLobby(LobbyType::kPublic, 4, &ann.listener), kOnlineCallFailed);
    EXPECT_EQ(ann.client->CreateLobby(LobbyType::kPublic, 4, nullptr), kOnlineCallFailed);
    EXPECT_EQ(ann.Hear(1), Lines{"created 1 ok"});
    // The listener's callback fills this in, so it can be read only after Hear.
    const uint64_t lobby = ann.listener.created;
    EXPECT_TRUE(ann.client->SetLobbyData(lobby, "name", "hexmarch"));
    EXPECT_FALSE(bob.client->SetLobbyData(lobby, "name", "not the owner"));
    EXPECT_FALSE(ann.client->SetLobbyData(lobby, "", "no key"));
    // Of the three writes only the owner's, with a real key, went through, so there is a single
    // data line.
    EXPECT_EQ(ann.Hear(1), Lines{"data 1 ok"});

    ASSERT_TRUE(bob.client->AddLobbyListStringFilter("name", "hexmarch", LobbyComparison::kEqual));
    ASSERT_NE(bob.client->RequestLobbyList(&bob.listener), kOnlineCallFailed);
    EXPECT_EQ(bob.Hear(1), Lines{"list 1 ok"});
    // One lobby matched, so index 0 holds it and an index past the end gives 0.
    EXPECT_EQ(bob.client->LobbyByIndex(0), lobby);
    EXPECT_EQ(bob.client->LobbyByIndex(1), 0u);

    ASSERT_NE(bob.client->JoinLobby(lobby, &bob.listener), kOnlineCallFailed);
    EXPECT_EQ(bob.Hear(1), Lines{"entered 1 1"});
    // The joining client gets the result of its call, while the member already inside gets a
    // member event. Members are listed in the order they came, which puts Bob at index 1.
    EXPECT_EQ(ann.Hear(1), Lines{"member 1 4 entered"});
    EXPECT_EQ(bob.client->LobbyOwner(lobby), ann.Id());
    EXPECT_EQ(bob.client->LobbyMemberCount(lobby), 2);
    EXPECT_EQ(bob.client->LobbyMemberLimit(lobby), 4);
    EXPECT_EQ(bob.client->LobbyMemberByIndex(lobby, 1), bob.Id());
    EXPECT_STREQ(bob.client->LobbyData(lobby, "name").CStr(), "hexmarch");
    EXPECT_TRUE(bob.client->LobbyData(lobby, "none").IsEmpty());

    EXPECT_TRUE(ann.client->SetLobbyData(lobby, "mode", "coop"));
    EXPECT_EQ(bob.Hear(1), Lines{"data 1 ok"});
    // The order matters: once the lobby is Bob's, the next three settings are his to change, and
    // Ann's attempt after them is refused.
    EXPECT_TRUE(ann.client->SetLobbyOwner(lobby, bob.Id()));
    EXPECT_TRUE(bob.client->SetLobbyMemberLimit(lobby, 2));
    EXPECT_TRUE(bob.client->SetLobbyJoinable(lobby, false));
    EXPECT_TRUE(bob.client->SetLobbyType(lobby, LobbyType::kPrivate));
    EXPECT_FALSE(ann.client->SetLobbyJoinable(lobby, true));
    // The controller has its own connection and asks the daemon directly, so this checks what the
    // daemon holds and not what a client remembers. It lists the lobby even though it is now
    // private and closed to joining.
    DaemonControl control;
    ASSERT_TRUE(control.Connect(daemon.Address(), daemon.Credential()));
    DaemonLobbyListing listing;
    ASSERT_TRUE(control.ListLobbies(listing));
    ASSERT_EQ(listing.lobbies.Count(), 1u);
    const DaemonLobbyInfo& listed = listing.lobbies[0];
    EXPECT_EQ(listed.owner, bob.Id());
    EXPECT_EQ(listed.type, LobbyType::kPrivate);
    EXPECT_EQ(listed.limit, 2);
    EXPECT_FALSE(listed.joinable);
    ASSERT_EQ(listed.members.Count(), 2u);
    ASSERT_EQ(listed.keys.Count(), 2u);
    // Keys keep the order in which they were first set: "name", then "mode".
    EXPECT_STREQ(listed.keys[1].CStr(), "mode");
    EXPECT_STREQ(listed.values[1].CStr(), "coop");

    // Invitations and departures; a user logged off by the controller can do
    // nothing and is told so.
    EXPECT_TRUE(bob.client->InviteUserToLobby(lobby, ann.Id()));
    ann.client->LeaveLobby(lobby);
    // The data line comes from Ann's own write of "mode", which she hadn't listened for until now.
    // Leaving the lobby doesn't take back the invitation that was sent before.
    EXPECT_EQ(ann.Hear(2), (Lines{"data 1 ok", "join-request 1 from 4"}));
    EXPECT_EQ(bob.Hear(1), Lines{"member 1 3 left"});
    ASSERT_TRUE(control.SetLoggedOn(ann.Id(), false));
    EXPECT_EQ(ann.client->LobbyOwner(lobby), bob.Id());  // a query's wait reads the news too
    EXPECT_FALSE(ann.client->IsLoggedOn());
    EXPECT_FALSE(ann.client->SendP2PPacket(bob.Id(), "x", 1, P2PSend::kReliable, 0));
    EXPECT_EQ(ann.client->CreateLobby(LobbyType::kPublic, 4, &ann.listener), kOnlineCallFailed);
    ASSERT_TRUE(control.SetLoggedOn(ann.Id(), true));
    // The controller can act only on users the daemon knows, and 99 never connected. Cutting a
    // user off from itself is refused too.
    EXPECT_FALSE(control.SetLoggedOn(OnlineHub::UserIdFor(99), false));
    const uint64_t friends[1] = {bob.Id()};
    EXPECT_TRUE(control.SetFriends(ann.Id(), friends, 1));
    EXPECT_FALSE(control.SetFriends(OnlineHub::UserIdFor(99), friends, 1));
    EXPECT_FALSE(control.Partition(ann.Id(), ann.Id()));
}

TEST(DaemonClientConcurrency, LeaderboardsStatisticsAndCancelledCalls) {
    ThreadedDaemon daemon;
    DaemonControl control;
    ASSERT_TRUE(control.Connect(daemon.Address(), daemon.Credential()));
    ASSERT_TRUE(control.AddLeaderboard("Wins"));
    // A leaderboard's name can be added only once.
    EXPECT_FALSE(control.AddLeaderboard("Wins"));
    DaemonPeer ann(daemon.Client(1, "Ann"));
    DaemonPeer bob(daemon.Client(2, "Bob"));

    ASSERT_NE(ann.client->FindLeaderboard("Wins", &ann.listener), kOnlineCallFailed);
    ASSERT_EQ(ann.Hear(1).size(), 1u);
    // The id arrives with the result, so it is read after Hear, and later calls name the board by
    // it.
    const uint64_t board = ann.listener.board;
    ASSERT_NE(board, 0u);
    const int32_t details[2] = {7, 8};
    ASSERT_NE(ann.client->UploadLeaderboardScore(board, LeaderboardUpload::kKeepBest, 50, details, 2, &ann.listener),
              kOnlineCallFailed);
    // The count of 65 is far more than details holds, so it has to be refused before the array is
    // read.
    EXPECT_EQ(ann.client->UploadLeaderboardScore(board, LeaderboardUpload::kKeepBest, 50, details, 65, &ann.listener),
              kOnlineCallFailed);
    ASSERT_NE(bob.client->UploadLeaderboardScore(board, LeaderboardUpload::kKeepBest, 70, nullptr, 0, &bob.listener),
              kOnlineCallFailed);
    // Both report rank 1, because each rank is the one at the time of the upload: Ann's 50 was
    // alone on the board, then Bob's 70 went above it. Ann's result isn't revised.
    EXPECT_EQ(ann.Hear(1), Lines{"uploaded changed rank 1 ok"});
    EXPECT_EQ(bob.Hear(1), Lines{"uploaded changed rank 1 ok"});
    ASSERT_NE(ann.client->DownloadLeaderboardEntries(board, LeaderboardRequest::kGlobal, 1, 10, &ann.listener),
              kOnlineCallFailed);
    // Places 1 to 10 were asked for, but only the two that exist come back, highest score first.
    // Ann's second entry still carries the details she uploaded.
    EXPECT_EQ(ann.Hear(1), Lines{"downloaded 2 ok"});
    ASSERT_EQ(ann.listener.entries.size(), 2u);
    EXPECT_EQ(ann.listener.entries[0].user, bob.Id());
    EXPECT_EQ(ann.listener.entries[1].details[1], 8);
    const uint64_t users[1] = {ann.Id()};
    ASSERT_NE(bob.client->DownloadLeaderboardEntriesForUsers(board, users, 1, &bob.listener), kOnlineCallFailed);
    EXPECT_EQ(bob.Hear(1), Lines{"downloaded 1 ok"});

    EXPECT_TRUE(ann.client->RequestCurrentStats());
    EXPECT_TRUE(ann.client->SetAchievement("FirstWin"));
    EXPECT_TRUE(ann.client->StoreStats());
    // Setting the achievement reports nothing by itself, so three calls give two lines.
    EXPECT_EQ(ann.Hear(2), (Lines{"stats-received 1 1 ok", "stats-stored 1 1 ok"}));

    // A result that arrived before its call was cancelled, or its listener
    // removed, reports nothing, and the lobby it entered is left.
    ASSERT_NE(ann.client->CreateLobby(LobbyType::kPublic, 4, &ann.listener), kOnlineCallFailed);
    EXPECT_EQ(ann.Hear(1), Lines{"created 1 ok"});
    const uint64_t lobby = ann.listener.created;
    // The handle is kept because CancelCall needs it to name this join.
    const OnlineCall join = bob.client->JoinLobby(lobby, &bob.listener);
    ASSERT_NE(join, kOnlineCallFailed);
    // The count's reply comes after the result: the result waits here.
    EXPECT_EQ(bob.client->LobbyMemberCount(lobby), 2);
    bob.client->CancelCall(join);
    // The daemon had already let Bob in, so dropping the result isn't enough: the cancelled join
    // also makes him leave, and the count falls from 2 to 1.
    EXPECT_EQ(bob.client->LobbyMemberCount(lobby), 1);
    ASSERT_NE(bob.client->JoinLobby(lobby, &bob.listener), kOnlineCallFailed);
    // Removing the listener has the same effect as cancelling, without naming the call.
    bob.client->RemoveListener(&bob.listener);
    EXPECT_EQ(bob.client->LobbyMemberCount(lobby), 1);
    EXPECT_EQ(bob.Hear(0), Lines{});
    // Bob hears nothing, yet Ann sees him come and go twice, since both joins really took place at
    // the daemon.
    EXPECT_EQ(ann.Hear(4), (Lines{"member 1 2 entered", "member 1 2 left", "member 1 2 entered", "member 1 2 left"}));
}

TEST(DaemonClientConcurrency, PacketsKeepTheirOrderWhileAnotherThreadSends) {
    ThreadedDaemon daemon;
    DaemonPeer ann(daemon.Client(1, "Ann"));
    DaemonPeer bob(daemon.Client(2, "Bob"));
    // This is set before the first packet, so the session request is accepted as soon as it is
    // reported.
    bob.listener.acceptSessions = true;
    const uint64_t to = bob.Id();
    ASSERT_TRUE(SendText(*ann.client, to, "hello"));
    // The first exchange opens the session, which leaves the loops below with nothing to test but
    // order.
    EXPECT_EQ(ReadPackets(*bob.client, 0, 1), Lines{"1:hello"});
    EXPECT_EQ(bob.listener.Take(), Lines{"request 1"});
    EXPECT_FALSE(SendText(*ann.client, ann.Id(), "self"));
    // Channels count from 0, so kP2PChannelCount is one past the last.
    EXPECT_FALSE(SendText(*ann.client, to, "bad channel", P2PSend::kReliable, kP2PChannelCount));

    // The keep-alive thread's sends and the main thread's, on two channels.
    constexpr int kEach = 200;
    // Two threads share one client here. Each has a channel of its own, because order is checked
    // within a channel and the mix between the two may differ from run to run.
    std::thread keepAlive([&] {
        for (int i = 0; i < kEach; ++i)
            EXPECT_TRUE(SendText(*ann.client, to, "k" + std::to_string(i)));
    });
    Lines expected[2];
    for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(SendText(*ann.client, to, "d" + std::to_string(i), P2PSend::kReliable, 1));
        expected[0].push_back("1:k" + std::to_string(i));
        expected[1].push_back("1:d" + std::to_string(i));
    }
    keepAlive.join();
    // Reading channel 0 to its end must leave the packets of channel 1 waiting for their own
    // reader.
    EXPECT_EQ(ReadPackets(*bob.client, 0, kEach), expected[0]);
    EXPECT_EQ(ReadPackets(*bob.client, 1, kEach), expected[1]);

    // Closing drops what waits from that user.
    ASSERT_TRUE(SendText(*ann.client, to, "gone", P2PSend::kReliable, 2));
    // Lobby 0 has no owner; the question is asked only so that the packet has surely arrived
    // before the session is closed. Otherwise the last check could pass just because the packet
    // was still on its way.
    EXPECT_EQ(bob.client->LobbyOwner(0), 0u);  // its reply follows the packet
    ASSERT_TRUE(bob.client->CloseP2PSession(ann.Id()));
    uint32_t size = 0;
    EXPECT_FALSE(bob.client->IsP2PPacketAvailable(&size, 2));
}

// A daemon that speaks from a script: it accepts one client, greets it as
// user 1, answers its lobby creation with call 9 and never reports it, and
// answers the next query with a malformed frame.
class ScriptedDaemon {
public:
    ScriptedDaemon() {
        DaemonAddress address;
        ParseDaemonHost("127.0.0.1", address.ipv4);
        // m_port starts at 0, and listening puts the port in use there for Client() to hand out.
        // The socket listens before the constructor ends, so a client can connect straight away.
        m_listener = DaemonListen(address, m_port);
        // The thread starts last because Serve reads m_listener.
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedDaemon() {
        // Serve uses the listening socket, so the thread has to finish before the socket is
        // closed. Its waits are limited, so this ends even if no client ever connects.
        m_thread.join();
        DaemonCloseSocket(m_listener);
    }
    DaemonClientSettings Client() const {
        DaemonClientSettings settings;
        settings.address = String("127.0.0.1");
        settings.port = m_port;
        settings.account = 1;
        return settings;
    }

private:
    // The next frame's kind, after waiting for it; 0 when none came.
    uint8_t NextKind(int socket, DaemonFrameReader& reader) {
        const uint64_t deadline = DaemonClockMs() + kDaemonDeadlineMs;
        for (;;) {
            const uint8_t* body = nullptr;
            uint32_t size = 0;
            uint32_t length = 0;
            // The reader is asked before the socket, as one receive can bring several frames, and
            // a later one may already be waiting here.
            if (reader.Next(body, size, length) == DaemonFrameReader::kFrame)
                return body[0];
            const uint64_t now = DaemonClockMs();
            // The time is tested first because the subtraction is unsigned: past the deadline it
            // would wrap round to a huge wait.
            if (now >= deadline || !DaemonWaitReadable(socket, uint32_t(deadline - now)))
                return 0;
            uint8_t chunk[4096];
            size_t received = 0;
            if (DaemonReceiveSome(socket, chunk, sizeof chunk, received) == DaemonIo::kClosed)
                return 0;
            // A piece of a frame stays in the reader until the rest of it comes.
            reader.Append(chunk, uint32_t(received));
        }
    }
    void Answer(int socket, DaemonFrame& frame) {
        Array<uint8_t> bytes(kMEMTAG_Network);
        // A failed ASSERT leaves only this function, so Serve carries on and stops at its own next
        // check.
        ASSERT_TRUE(AppendDaemonFrame(bytes, frame));
        ASSERT_TRUE(DaemonSendAll(socket, bytes.Data(), bytes.Count(), kDaemonDeadlineMs));
    }
    void Serve() {
        if (!DaemonWaitReadable(m_listener, kDaemonDeadlineMs))
            return;
        const int socket = DaemonAccept(m_listener);
        // One reader serves the whole connection, since it may hold bytes that belong to the next
        // frame.
        DaemonFrameReader reader;
        ASSERT_EQ(NextKind(socket, reader), kDF_Hello);
        DaemonFrame hello(kDF_HelloReply);
        hello.a = OnlineHub::UserIdFor(1);
        // The client gives this number back as its AppId.
        hello.number = 5;
        hello.number2 = 1;
        hello.key = String("Ann");
        Answer(socket, hello);
        ASSERT_EQ(NextKind(socket, reader), kDF_CreateLobby);
        DaemonFrame created(kDF_Reply);
        // The reply names the kind of request it answers, and a carries the call's handle, the 9
        // that CreateLobby returns. No result for that call is ever sent, so it stays open until
        // the connection is lost.
        created.small = kDF_CreateLobby;
        created.a = 9;
        Answer(socket, created);
        uint8_t kind = 0;
        // Packets get no answer, so the script reads past them to the query.
        while ((kind = NextKind(socket, reader)) == kDF_SendPacket) {
        }
        ASSERT_EQ(kind, kDF_LobbyOwner);
        const uint8_t malformed[] = {2, 0, 0, 0, kDF_Event, 99};
        // These bytes go out as they are, not through Answer, and take the place of the owner
        // query's reply.
        ASSERT_TRUE(DaemonSendAll(socket, malformed, sizeof malformed, kDaemonDeadlineMs));
        NextKind(socket, reader);  // until the client hangs up
        DaemonCloseSocket(socket);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

TEST(DaemonClientConcurrency, ALostDaemonLeavesTheClientOfflineWithItsFailuresReported) {
    {
        ThreadedDaemon daemon;
        DaemonPeer ann(daemon.Client(1, "Ann"));
        DaemonPeer bob(daemon.Client(2, "Bob"));
        bob.listener.acceptSessions = true;
        ASSERT_TRUE(SendText(*ann.client, bob.Id(), "hello"));
        EXPECT_EQ(ReadPackets(*bob.client, 0, 1), Lines{"1:hello"});
        // Clears the session request, so the failure is the only line left to hear.
        bob.listener.Take();
        // Kept now, because a client's user id reads 0 once it is offline.
        const uint64_t bobId = bob.Id();
        // The capture starts before the daemon stops, or the message about the loss could be
        // missed.
        TraceCapture trace;
        daemon.Stop();
        // Each side is told that its session with the other failed: Ann hears of user 2, Bob of
        // user 1.
        EXPECT_EQ(ann.Hear(1), Lines{"fail 2"});
        EXPECT_EQ(bob.Hear(1), Lines{"fail 1"});
        EXPECT_TRUE(trace.Contains("was lost (the daemon closed the connection); offline"));
        EXPECT_FALSE(ann.client->IsAvailable());
        EXPECT_FALSE(ann.client->IsLoggedOn());
        EXPECT_EQ(ann.client->UserId(), 0u);
        // Offline, calls fail at once instead of waiting for a reply that can't come.
        EXPECT_FALSE(SendText(*ann.client, bobId, "late"));
        EXPECT_EQ(ann.client->CreateLobby(LobbyType::kPublic, 4, &ann.listener), kOnlineCallFailed);
        EXPECT_EQ(ann.client->LobbyOwner(1), 0u);
    }

    // A malformed frame from the daemon: offline, and the call still waiting
    // reports a failure.
    ScriptedDaemon scripted;
    DaemonPeer ann(scripted.Client());
    ASSERT_TRUE(ann.client->IsAvailable());
    EXPECT_EQ(ann.client->AppId(), 5u);
    ASSERT_EQ(ann.client->CreateLobby(LobbyType::kPublic, 4, &ann.listener), 9u);
    // This opens a session with user 2, so there is a session as well as a call to fail when the
    // connection is lost.
    ASSERT_TRUE(SendText(*ann.client, OnlineHub::UserIdFor(2), "hi"));
    TraceCapture trace;
    // The query meets the malformed frame while it waits for its reply, so it returns 0 and the
    // client is offline by the time it does.
    EXPECT_EQ(ann.client->LobbyOwner(1), 0u);
    EXPECT_FALSE(ann.client->IsAvailable());
    EXPECT_TRUE(trace.Contains("was lost (the daemon sent a malformed frame); offline"));
    // Callbacks still run offline and report what was open: first the session, then call 9, whose
    // failure names no lobby.
    EXPECT_EQ(ann.Hear(2), (Lines{"fail 2", "created 0 failed"}));
}

}  // namespace
}  // namespace Yx::test

/*
 * Exercises the in-process hub through its clients, without sockets or threads. A call returns at
 * once and its report waits until the same client runs its callbacks, so the tests call, pump and
 * then compare the lines a listener wrote. They cover identity, delivery, cancelling, shut-down
 * and the limit on waiting events. The last test moves the hub's clock by hand to show that faults
 * depend on the seed alone.
 */
#include "platform/online/hub_client.h"

#include <string>
#include <vector>

#include "core/trace.h"
#include "platform/online/online_hub.h"
#include "platform/online/online_hub_fixture.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

TEST(HubClient, AnswersForItsUser) {
    OnlineHub hub;
    const uint64_t id = hub.AddUser("Pilot \xC3\xA9");
    HubClient client(hub, id);
    EXPECT_EQ(client.UserId(), 0u);  // not started
    EXPECT_FALSE(client.IsLoggedOn());
    ASSERT_TRUE(client.Init());
    EXPECT_TRUE(client.IsAvailable());
    EXPECT_TRUE(client.IsLoggedOn());
    EXPECT_EQ(client.UserId(), OnlineHub::UserIdFor(1));
    EXPECT_TRUE(IsValidPlatformId(id));
    // Names go in as UTF-8 and come out as UTF-16: the bytes C3 A9 become the single unit 00E9.
    EXPECT_EQ(client.PersonaName(), u"Pilot \u00e9");
    EXPECT_EQ(client.FriendPersonaName(id), u"Pilot \u00e9");
    EXPECT_TRUE(client.FriendPersonaName(OnlineHub::UserIdFor(9)).IsEmpty());
    EXPECT_EQ(client.AppId(), hub.AppId());
    // Takes effect without a pump: the client answers from the hub's present state.
    hub.SetLoggedOn(id, false);
    EXPECT_FALSE(client.IsLoggedOn());

    // A client can be made for a user the hub does not know; only Init fails. The same object
    // starts once that user has been added.
    HubClient stranger(hub, OnlineHub::UserIdFor(7));
    EXPECT_FALSE(stranger.Init());
    EXPECT_FALSE(hub.AddUserWithId(id, "again"));
    EXPECT_FALSE(hub.AddUserWithId(MakePlatformId(1, kPlatformAccount_Group, 0, 5), "lobby id"));
    EXPECT_TRUE(hub.AddUserWithId(OnlineHub::UserIdFor(7), "seven"));
    EXPECT_TRUE(stranger.Init());
    // AddUser keeps its own numbering: account 7, added by explicit id, does not move it, so the
    // second user is still 2.
    EXPECT_EQ(hub.AddUser("next"), OnlineHub::UserIdFor(2));
}

// Starts a data request from inside its lobby-creation result.
struct ChainingListener : RecordingListener {
    // Records the line first, then makes the request. The client pointer must be set before the
    // listener is used.
    void OnLobbyCreated(OnlineCall call, bool success, uint64_t lobby) override {
        RecordingListener::OnLobbyCreated(call, success, lobby);
        client->RequestLobbyData(lobby);
    }
};

TEST_F(OnlineHubTest, ReportsArriveOnlyInsideTheirOwnClientsPump) {
    AddPeers(2);
    ChainingListener chaining;
    chaining.client = &Client(0);
    Client(0).AddListener(&chaining);
    Client(0).AddListener(&chaining);
    ASSERT_NE(Client(0).CreateLobby(LobbyType::kPublic, 4, &chaining), kOnlineCallFailed);
    EXPECT_TRUE(chaining.lines.empty());
    // The result belongs to client 0, so pumping the other peer brings nothing.
    EXPECT_EQ(Pump(1), Lines{});
    Client(0).RunCallbacks();
    // The request made inside the pump reports at the next one, to every
    // listener (the twice-added one once).
    EXPECT_EQ(chaining.Take(), Lines{"created 1 ok"});
    Client(0).RunCallbacks();
    EXPECT_EQ(chaining.Take(), Lines{"data 1 ok"});
    // This listener is registered but was not passed to CreateLobby, so it hears the data event
    // and not the creation result.
    EXPECT_EQ(peers[0].listener->Take(), Lines{"data 1 ok"});
    // The client belongs to the fixture and outlives this local listener.
    Client(0).RemoveListener(&chaining);
}

TEST_F(OnlineHubTest, CancelledCallsAndRemovedListenersHearNothing) {
    AddPeers(2);
    RecordingListener other;
    Client(0).AddListener(&other);
    hub.AddLeaderboard("Wins");
    // Three searches for one board: one to be cancelled, one to be kept, and one whose listener is
    // removed. Only the kept one may report.
    const OnlineCall cancelled = Client(0).FindLeaderboard("Wins", peers[0].listener.get());
    const OnlineCall kept = Client(0).FindLeaderboard("Wins", peers[0].listener.get());
    ASSERT_NE(Client(0).FindLeaderboard("Wins", &other), kOnlineCallFailed);
    ASSERT_NE(cancelled, kept);
    Client(0).CancelCall(cancelled);
    // Cancelling a second time must not disturb the call that is kept.
    Client(0).CancelCall(cancelled);
    Client(0).RemoveListener(&other);
    // There is no lobby 5. The request is still accepted, and the failure arrives as an event,
    // which the removed listener must not hear either.
    ASSERT_TRUE(Client(0).RequestLobbyData(5));
    EXPECT_EQ(Pump(0), (Lines{"board 1 ok", "data 5 failed"}));
    EXPECT_EQ(other.Take(), Lines{});

    // After a shut-down nothing is delivered and every call fails; a new
    // start works again.
    Client(0).FindLeaderboard("Wins", peers[0].listener.get());
    // The search made just before is still waiting. It is dropped for good: the pump after the new
    // start brings only the stats report.
    Client(0).Shutdown();
    EXPECT_FALSE(Client(0).IsAvailable());
    EXPECT_EQ(Client(0).FindLeaderboard("Wins", peers[0].listener.get()), kOnlineCallFailed);
    EXPECT_EQ(Pump(0), Lines{});
    ASSERT_TRUE(Client(0).Init());
    Client(0).AddListener(peers[0].listener.get());
    ASSERT_TRUE(Client(0).RequestCurrentStats());
    EXPECT_EQ(Pump(0), Lines{"stats-received 1 1 ok"});
}

TEST_F(OnlineHubTest, EventsBeyondTheCapDropTheOldestButNeverAResult) {
    AddPeers(2);
    const uint64_t lobby = Create(0);
    // Peer 1 does not pump until the end, so the join result waits at the front while the updates
    // pile up behind it.
    ASSERT_NE(Client(1).JoinLobby(lobby, peers[1].listener.get()), kOnlineCallFailed);
    TraceCapture trace;
    constexpr int kUpdates = 5000;
    for (int i = 0; i < kUpdates; ++i)
        ASSERT_TRUE(Client(0).SetLobbyData(lobby, "n", std::to_string(i).c_str()));
    // The second warning is for the owner, whose own queue also fills with the updates it makes.
    // Each user is warned once, not for each event dropped.
    int warnings = 0;
    for (const TraceLine& line : trace.Lines())
        warnings += line.tag == TT_Net && line.level == TL_Warning ? 1 : 0;
    EXPECT_EQ(warnings, 2);  // one per user that overflowed
    const Lines lines = Pump(1);
    // 4096 data events and the join result. Of the 5000 updates the oldest 904 are gone, while the
    // result, older than all of them, is still first.
    ASSERT_EQ(lines.size(), 4097u);
    EXPECT_EQ(lines.front(), "entered 1 1");
    EXPECT_EQ(lines.back(), "data 1 ok");
}

// Three peers exchanging packets under loss and jitter; the transcript of
// what each read and heard.
std::string RunLossyExchange(uint32_t seed) {
    OnlineHubSettings settings;
    settings.seed = seed;
    OnlineHub hub(settings);
    hub.SetFaults(OnlineFaults{0.25, 10, 30});
    std::vector<uint64_t> ids;
    std::vector<std::unique_ptr<HubClient>> clients;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(hub.AddUser("peer"));
        clients.push_back(std::make_unique<HubClient>(hub, ids.back()));
        listeners.push_back(std::make_unique<RecordingListener>());
        clients.back()->Init();
        clients.back()->AddListener(listeners.back().get());
    }
    std::string transcript;
    for (int step = 0; step < 60; ++step) {
        for (int i = 0; i < 3; ++i) {
            // Names step and sender: step 12 from peer 2 gives "122". The largest is "592", well
            // within the 16-byte buffer below.
            const std::string text = std::to_string(step * 10 + i);
            // The offset is 1 on even steps and 2 on odd ones, so a peer never sends to itself:
            // peer 2 writes to peer 0, then to peer 1.
            const uint64_t to = ids[size_t((i + 1 + step % 2) % 3)];
            clients[size_t(i)]->SendP2PPacket(to, text.data(), uint32_t(text.size()),
                                              step % 3 == 0 ? P2PSend::kReliable : P2PSend::kUnreliable, step % 4);
            clients[size_t(i)]->RunCallbacks();
            for (const std::string& line : listeners[size_t(i)]->Take()) {
                transcript += std::to_string(i) + " " + line + "\n";
                // "request " is eight characters long, so the rest is the account number: "request
                // 2" accepts the user with account 2.
                if (line.rfind("request ", 0) == 0)
                    clients[size_t(i)]->AcceptP2PSession(OnlineHub::UserIdFor(uint32_t(std::stoul(line.substr(8)))));
            }
            for (int32_t channel = 0; channel < 4; ++channel) {
                char buffer[16];
                uint32_t size = 0;
                uint64_t sender = 0;
                while (clients[size_t(i)]->ReadP2PPacket(buffer, sizeof buffer, &size, &sender, channel))
                    transcript += std::to_string(i) + " < " + Account(sender) + " " + std::string(buffer, size) + "\n";
            }
        }
        // Time moves only here, after all three peers have had their turn, so no real clock can
        // make two runs differ.
        hub.Advance(16);
    }
    return transcript;
}

// The same seed must give the same text, and another seed a different one, or the seed would have
// no effect. The search for "request" makes sure that the peers really made contact.
TEST(HubClient, OneSeedGivesOneSequence) {
    const std::string first = RunLossyExchange(42);
    EXPECT_EQ(first, RunLossyExchange(42));
    EXPECT_NE(first, RunLossyExchange(43));
    EXPECT_NE(first.find("request"), std::string::npos);
}

}  // namespace
}  // namespace Yx::test

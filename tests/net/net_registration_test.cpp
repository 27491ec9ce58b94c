/*
 * Runs whole sessions in a simulated world of peers, sockets and one platform hub, and follows how
 * a session is registered: locally for a LAN host, through a lobby for a platform host. A test
 * forms or joins a session, steps the world until answers and messages have travelled, then
 * compares the session's key and state with the hub's lobbies. The last tests cover leaderboard
 * uploads: their order, and the packing of an entry into a 32-bit score and a fixed block of
 * detail bytes.
 */
#include "net/net_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "net/net_msg_input_delay.h"
#include "net/net_session.h"
#include "net/net_session_messages.h"
#include "net/session_world.h"
#include "platform/online/platform_client.h"

namespace Yx {
namespace {

using test::SessionWorld;

// Returns 0 when there is no lobby. ASSERT macros cannot be used in a function that returns a
// value, so a wrong count is recorded but does not stop the caller.
uint64_t OnlyLobby(SessionWorld& world) {
    Array<uint64_t> lobbies;
    world.sockets.hub.ListLobbies(lobbies);
    EXPECT_EQ(lobbies.Count(), 1u);
    return lobbies.IsEmpty() ? 0 : lobbies[0];
}

TEST(NetRegistration, ALocalHostReportsAtItsNextUpdateWithoutThePlatform) {
    SessionWorld world;
    world.AddPeer();
    // Host only accepts the request: the result is held back until the next update, and one step
    // each then takes the session to Connecting and to Lobby. Callers cannot expect the report
    // inside Host.
    ASSERT_EQ(world.Session(0).Host(SessionWorld::HostedDescription(kHT_LAN, 4)), 0);
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Hosting);
    EXPECT_FALSE(world.Owner(0).Has("registration done 1"));
    world.Step();
    EXPECT_TRUE(world.Owner(0).Has("registration done 1"));
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Connecting);
    world.Step();
    EXPECT_EQ(world.Session(0).GetState(), kNSS_Lobby);
    Array<uint64_t> lobbies;
    world.sockets.hub.ListLobbies(lobbies);
    EXPECT_TRUE(lobbies.IsEmpty());
    // Joiners key their entry by the advertised registration: the host's own
    // key.
    EXPECT_EQ(world.Session(0).Description()->regInfo.id, world.Id(0));
    EXPECT_EQ(world.Session(0).OwnerKey(), world.Id(0));
}

TEST(NetRegistration, AJoinerReportsAQuarterSecondAfterEntering) {
    SessionWorld world;
    world.AddPeer();
    world.AddPeer();
    world.Host(0);
    ASSERT_EQ(world.Session(1).Join(world.Advertised(0)), 0);
    EXPECT_EQ(world.Session(1).GetState(), kNSS_Joining);
    // The first update starts the delay; 16 frames of 1/64 s use it up.
    world.Run(16);
    EXPECT_FALSE(world.Owner(1).Has("registration done 1"));
    // The first of the 16 updates only armed the wait, so 15 frames have been counted and the
    // report is due on the seventeenth update.
    world.Step();
    EXPECT_TRUE(world.Owner(1).Has("registration done 1"));
    ASSERT_TRUE(world.RunUntil([&] { return world.Settled(2); }));
    EXPECT_EQ(world.Session(1).OwnerKey(), world.Session(0).OwnerKey());
}

TEST(NetRegistration, APlatformHostTakesItsLobbyAsTheSessionsKey) {
    SessionWorld world;
    world.AddPeer();
    std::vector<std::string> pumps;
    world.Owner(0).onDeliver = [&pumps](NetMessage& message) {
        if (message.Id() == kNetMsg_PumpSynchronized)
            pumps.push_back("ch" + std::to_string(message.Channel()));
    };
    world.Host(0, kHT_Private, 4);
    const uint64_t lobby = OnlyLobby(world);
    EXPECT_EQ(world.sockets.hub.LobbyOwner(lobby), world.Id(0));
    EXPECT_EQ(world.sockets.hub.GetLobbyType(lobby), LobbyType::kPrivate);
    EXPECT_EQ(world.sockets.hub.LobbyMemberLimit(lobby), 4);
    // Once the lobby exists, its id replaces the host's user id as key in the session, in the
    // description and in the socket, where the old key no longer finds an owner.
    EXPECT_EQ(world.Session(0).OwnerKey(), lobby);
    EXPECT_EQ(world.Session(0).Description()->regInfo.id, lobby);
    EXPECT_EQ(world.Socket(0).FindOwner(world.Id(0)), nullptr);
    EXPECT_NE(world.Socket(0).FindOwner(lobby), nullptr);
    // Unreliable, synchronised, immediate; the System pump is the session's.
    EXPECT_EQ(pumps, (std::vector<std::string>{"ch3", "ch0", "ch1"}));
}

TEST(NetRegistration, PlayersFollowTheHostToANewLobby) {
    SessionWorld world;
    world.Form(3, kHT_Private);
    const uint64_t first = OnlyLobby(world);
    ASSERT_TRUE(world.Session(0).ChangeHostType(kHT_Public));
    // The change is asynchronous: the host's key changes some steps after the call, and the
    // further steps below give the members time to learn the new one.
    ASSERT_TRUE(world.RunUntil([&] { return world.Session(0).OwnerKey() != first; }));
    const uint64_t second = world.Session(0).OwnerKey();
    world.Run(3);
    EXPECT_EQ(world.sockets.hub.GetLobbyType(second), LobbyType::kPublic);
    EXPECT_EQ(world.sockets.hub.LobbyOwner(second), world.Id(0));
    // The old lobby goes on without its host.
    EXPECT_NE(world.sockets.hub.LobbyOwner(first), world.Id(0));
    for (int peer = 1; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        // Members keep the first lobby's key for their own entry. Their sockets resolve the new
        // key to the first one, so traffic under either key reaches the same session.
        EXPECT_EQ(world.Session(peer).OwnerKey(), first);
        EXPECT_EQ(world.Socket(peer).Resolve(second), first);
    }
    // Traffic goes on both ways.
    world.Session(0).SetJoinType(6);
    NetMsgInputDelay delay(2);
    world.Session(2).SendToPlayer(delay, 0);
    world.Run(3);
    EXPECT_TRUE(world.Owner(1).Has("join type 6"));
    EXPECT_TRUE(world.Owner(2).Has("join type 6"));
    EXPECT_TRUE(world.Owner(0).Has("deliver 47 from 2 ch1"));
    for (int peer = 0; peer < 3; ++peer)
        EXPECT_EQ(world.Session(peer).GetState(), kNSS_Lobby) << peer;
}

TEST(NetRegistration, TheLobbyPassesToTheNewHost) {
    SessionWorld world;
    world.Form(3, kHT_Private);
    const uint64_t lobby = OnlyLobby(world);
    // Index 2 is the better host, while the platform hands the lobby to the
    // oldest member, index 1.
    for (int peer = 1; peer < 3; ++peer) {
        // A lower score is better: 1 beats 10. Both remaining peers get the same numbers, so that
        // they settle on the same host.
        world.Session(peer).Players().Peer(1)->score = 10.0f;
        world.Session(peer).Players().Peer(2)->score = 1.0f;
    }
    world.Session(0).Leave();
    // Both conditions are needed: the session's host and the lobby's owner change separately, and
    // the lobby goes to index 1 first, so it still has to be passed on to index 2.
    ASSERT_TRUE(world.RunUntil([&] {
        return world.Session(1).HostIndex() == 2 && world.sockets.hub.LobbyOwner(lobby) == world.Id(2);
    }));
    EXPECT_EQ(world.Session(2).HostIndex(), 2);
    EXPECT_TRUE(world.Session(2).IsHost());
}

TEST(NetRegistration, OnlyAVisibleHostReopensItsLobbyAfterAGame) {
    const struct {
        const char* what;
        int peer;
        bool hidden;
        bool reopened;
    } cases[] = {
        {"the host", 0, false, true},
        {"a hidden host", 0, true, false},
        {"a member", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionWorld world;
        world.Form(2, kHT_Private);
        const uint64_t lobby = OnlyLobby(world);
        // Closed by hand first, so that a lobby found open at the end was reopened by
        // EndGameOnLobby. The in-game flag is cleared in all three cases, but a hidden host or a
        // plain member leaves the lobby closed.
        world.Client(0).SetLobbyJoinable(lobby, false);
        NetRegistrationInternal& registration = world.Session(c.peer).Registration();
        registration.SetInGame(true);
        registration.SetHidden(c.hidden);
        registration.EndGameOnLobby();
        EXPECT_FALSE(registration.IsInGame());
        EXPECT_EQ(world.sockets.hub.IsLobbyJoinable(lobby), c.reopened);
    }
}

TEST(NetRegistration, InvitationsGoToAUserOrThroughTheDialog) {
    SessionWorld world;
    world.sockets.hub.SetHoldInvitations(true);
    world.Form(2, kHT_Private);
    const uint64_t lobby = OnlyLobby(world);
    const uint64_t invitee = world.sockets.hub.AddUser("invitee");
    EXPECT_TRUE(world.Session(0).Registration().Invite(&invitee));
    Array<OnlineInvitation> invitations;
    world.sockets.hub.HeldInvitations(invitations);
    ASSERT_EQ(invitations.Count(), 1u);
    EXPECT_EQ(invitations[0].to, invitee);
    // This id belongs to no user, so the invitation goes through the dialog instead and still
    // counts as a success. After inviting, the private lobby has become friends-only.
    const uint64_t notAUser = 5;
    EXPECT_TRUE(world.Session(0).Registration().Invite(&notAUser));
    EXPECT_EQ(world.sockets.hub.InviteDialogCount(world.Id(0)), 1u);
    EXPECT_EQ(world.sockets.hub.GetLobbyType(lobby), LobbyType::kFriendsOnly);
    world.Session(0).Leave();
    EXPECT_FALSE(world.Session(0).Registration().Invite(nullptr));
}

TEST(NetRegistration, RegistrationsThatCannotStartOrFailAreReported) {
    {
        SCOPED_TRACE("no platform");
        SessionWorld world;
        world.AddPeer();
        // Without a platform the failure is immediate: Host returns the reason and the session is
        // Failed before any update. With the missing lobby below, Join succeeds and the failure
        // shows after a few steps.
        NullOnline none;
        NetSession session(world.Socket(0), none, nullptr, world.Id(0), 0);
        EXPECT_EQ(session.Host(SessionWorld::HostedDescription(kHT_Private, 4)), kNSR_Registration);
        EXPECT_EQ(session.GetState(), kNSS_Failed);
        session.Leave();
    }
    {
        SCOPED_TRACE("a creation still pending");
        SessionWorld world;
        world.AddPeer();
        NetRegistrationInternal registration(world.Socket(0), world.Client(0), nullptr);
        const NetSessionInfo description = SessionWorld::HostedDescription(kHT_Private, 4);
        EXPECT_EQ(registration.Register(description, true), 0);
        EXPECT_EQ(registration.Register(description, true), NetRegistrationInternal::kNotStarted);
        // Closed before the platform answered: the answer is ignored and
        // the lobby it made is gone.
        registration.Close();
        world.Run(2);
        EXPECT_EQ(registration.GetState(), NetRegistrationInternal::kClosed);
        Array<uint64_t> lobbies;
        world.sockets.hub.ListLobbies(lobbies);
        EXPECT_TRUE(lobbies.IsEmpty());
    }
    {
        SCOPED_TRACE("a lobby that does not exist");
        SessionWorld world;
        world.AddPeer();
        NetSessionInfo description = SessionWorld::HostedDescription(kHT_Private, 4);
        description.playerCount = 1;
        description.regInfo.id = test::kKeyA;
        ASSERT_EQ(world.Session(0).Join(description), 0);
        world.Run(3);
        EXPECT_EQ(world.Session(0).GetState(), kNSS_Failed);
        EXPECT_EQ(world.Session(0).GetReason(), kNSR_RegistrationFailed);
    }
}

// Reads a user's entry of a leaderboard from the hub.
class EntryReader : public OnlineListener {
public:
    EntryReader(PlatformClient& client, uint64_t user) : m_client(client), m_user(user) {}
    // The answer to the search starts the download with the same object as listener, so a reader
    // has to live until both answers have come.
    void OnLeaderboardFound(OnlineCall, bool, uint64_t leaderboard) override {
        m_client.DownloadLeaderboardEntriesForUsers(leaderboard, &m_user, 1, this);
    }
    void OnEntriesDownloaded(OnlineCall, bool success, uint64_t download, int32_t count) override {
        found = success && count == 1 && m_client.DownloadedEntry(download, 0, &entry);
    }
    bool found = false;
    LeaderboardEntry entry;

private:
    PlatformClient& m_client;
    uint64_t m_user;
};

TEST(NetRegistration, LeaderboardEntriesAreUploadedOneAtATime) {
    SessionWorld world;
    world.sockets.hub.AddLeaderboard("Kills");
    world.sockets.hub.AddLeaderboard("Waves");
    world.Form(2);
    NetLeaderboardEntry kills;
    kills.name = "Kills";
    kills.SetInt32(1, 50, true);
    kills.SetInt32(2, 7);
    NetLeaderboardEntry waves;
    waves.name = "Waves";
    waves.SetInt32(38, 12, true);
    NetSession& session = world.Session(0);
    NetRegistrationInternal& registration = session.Registration();
    EXPECT_TRUE(session.QueueLeaderboardUpload(1, kills));  // another user's: not queued
    EXPECT_EQ(registration.QueuedEntries(), 0u);
    session.QueueLeaderboardUpload(0, kills);
    session.QueueLeaderboardUpload(0, waves);
    EXPECT_EQ(registration.QueuedEntries(), 2u);
    // The second entry waits until the first one's upload has answered:
    // updates without the platform's answers take nothing more.
    auto update = [&session](int times) {
        for (int i = 0; i < times; ++i)
            session.Update(test::kSocketStep);
    };
    update(1);
    EXPECT_EQ(registration.GetState(), NetRegistrationInternal::kUploading);
    EXPECT_EQ(registration.QueuedEntries(), 1u);
    update(4);  // the search is pending
    EXPECT_EQ(registration.QueuedEntries(), 1u);
    // This round of callbacks answers the search and lets the upload go out; the next one answers
    // the upload. Only the update after that takes the second entry, so the queue goes 2, 1, 0
    // with one upload in flight at a time.
    world.Client(0).RunCallbacks();
    update(4);  // the upload is pending
    EXPECT_EQ(registration.QueuedEntries(), 1u);
    EXPECT_EQ(registration.GetState(), NetRegistrationInternal::kUploading);
    world.Client(0).RunCallbacks();
    update(1);
    EXPECT_EQ(registration.QueuedEntries(), 0u);
    world.Run(4);
    EXPECT_EQ(registration.GetState(), NetRegistrationInternal::kIdle);
    // The last field is the first detail word, low byte first: a count of 1, key 2 and the value
    // 7, or 1 + 512 + 458752 = 459265. The score's own key is left out of the details, so Waves,
    // which has nothing but a score, gives 0.
    const struct {
        const char* name;
        int32_t score;
        int32_t firstDetail;
    } expected[] = {{"Kills", 50, 1 | 2 << 8 | 7 << 16}, {"Waves", 12, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EntryReader reader(world.Client(1), world.Id(0));
        world.Client(1).FindLeaderboard(e.name, &reader);
        world.Run(2);
        ASSERT_TRUE(reader.found);
        EXPECT_EQ(reader.entry.score, e.score);
        EXPECT_EQ(reader.entry.details[0], e.firstDetail);
    }
}

NetTypedParam Typed(uint32_t type, std::initializer_list<uint8_t> bytes) {
    NetTypedParam param;
    const std::vector<uint8_t> data(bytes);
    param.Set(type, data.data(), uint32_t(data.size()));
    if (data.empty())
        param.type = type;
    return param;
}

// Adds the value and its key together, for types that SetInt32 does not make. Putting one key
// twice would list it twice.
void Put(NetLeaderboardEntry& entry, uint32_t key, const NetTypedParam& value) {
    entry.values.Set(key, value);
    entry.keys.PushBack(key);
}

// Splits the detail words by shifting, low byte first, so the result does not depend on the
// machine's byte order. The optional second argument receives the number of values packed.
std::vector<uint8_t> DetailBytes(const NetLeaderboardEntry& entry, uint32_t* written = nullptr) {
    int32_t details[kLeaderboardDetailCount];
    const uint32_t count = NetLeaderboardDetails(entry, details);
    if (written != nullptr)
        *written = count;
    std::vector<uint8_t> bytes;
    for (int32_t word : details)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(uint32_t(word) >> shift));
    return bytes;
}

TEST(NetLeaderboardDetails, TheCountNamesTheValuesWrittenAndFiftyOneFit) {
    NetLeaderboardEntry entry;
    Put(entry, 9, Typed(kNTP_Int32, {1, 2, 3, 4}));
    entry.scoreKey = 9;
    Put(entry, 3, Typed(kNTP_WString, {}));  // no bytes: not written
    Put(entry, 4, Typed(kNTP_Int8, {0xAB}));
    Put(entry, 5, Typed(kNTP_Int32, {1, 2, 3, 4}));
    Put(entry, 0x106, Typed(kNTP_Int64, {1, 2, 3, 4, 5, 6, 7, 8}));
    uint32_t written = 0;
    // Three pairs: key 4 with 0xAB padded by zeros, not sign-extended; key 5 whole; and 0x106 cut
    // to key 6 with the low four bytes of its 64-bit value. Key 9 is the score and key 3 is empty,
    // so neither is written or counted.
    std::vector<uint8_t> expected = {3, 4, 0xAB, 0, 0, 0, 5, 1, 2, 3, 4, 6, 1, 2, 3, 4};
    expected.resize(kNetLeaderboardDetailBytes, 0);
    EXPECT_EQ(DetailBytes(entry, &written), expected);
    EXPECT_EQ(written, 3u);

    NetLeaderboardEntry many;
    // 60 keys are offered and 51 fit, so 50 is the last key written, with 50 + 100 = 150 as its
    // value. Its pair starts at 1 + 5 * 50 = 251 and ends at 256, the block's size.
    for (uint32_t key = 0; key < 60; ++key)
        Put(many, key, Typed(kNTP_Int8, {uint8_t(key + 100)}));
    const std::vector<uint8_t> bytes = DetailBytes(many, &written);
    EXPECT_EQ(written, kNetLeaderboardMaxDetails);
    EXPECT_EQ(bytes[0], kNetLeaderboardMaxDetails);
    // The last value written ends the block.
    const size_t last = 1 + 5 * (kNetLeaderboardMaxDetails - 1);
    EXPECT_EQ(bytes[last], 50);
    EXPECT_EQ(bytes[last + 1], 150);
    EXPECT_EQ(last + 5, kNetLeaderboardDetailBytes);
}

TEST(NetLeaderboardScore, TheScoreValueAsAThirtyTwoBitInteger) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto float64 = [](double value) {
        NetTypedParam param;
        param.Set(kNTP_Float64, &value, sizeof value);
        return param;
    };
    // Integers keep their sign: 0xFB is 251 - 256 = -5, and the bytes 0x00, 0x80 make 0x8000, or
    // -32768. Doubles are truncated towards zero and held to the 32-bit limits, with 0 for not a
    // number, because a plain cast of such values is undefined in C++. Text and values with too
    // few bytes score 0.
    const struct {
        const char* what;
        NetTypedParam value;
        int32_t score;
    } cases[] = {
        {"an 8-bit integer", Typed(kNTP_Int8, {0xFB}), -5},
        {"a 16-bit integer", Typed(kNTP_Int16, {0x00, 0x80}), -32768},
        {"a 64-bit integer's low word", Typed(kNTP_Int64, {7, 0, 0, 0, 1, 0, 0, 0}), 7},
        {"a float truncated", float64(-3.9), -3},
        {"a float too large", float64(1e30), std::numeric_limits<int32_t>::max()},
        {"a float too small", float64(-1e30), std::numeric_limits<int32_t>::min()},
        {"not a number", float64(nan), 0},
        {"a text", NetTypedParam::Text(u"12"), 0},
        {"a value shorter than its type", Typed(kNTP_Int32, {1}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetLeaderboardEntry entry;
        Put(entry, 1, c.value);
        entry.scoreKey = 1;
        EXPECT_EQ(NetLeaderboardScore(entry), c.score);
    }
    // An entry without values has no score to look up and gives 0 as well.
    EXPECT_EQ(NetLeaderboardScore(NetLeaderboardEntry()), 0);
}

}  // namespace
}  // namespace Yx

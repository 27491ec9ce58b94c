/*
 * Drives the lobby calls of several clients against one hub and checks both what the calls answer
 * and what each peer hears. A change made through one client shows at once in another's queries,
 * while reports wait until that peer is pumped, so the place of each Pump decides which lines a
 * comparison sees. Each test has a hub of its own, and its lobbies are numbered from 1 in order of
 * creation: "entered 1 4" is lobby 1 with response 4. Create, Join and List pump the acting peer
 * themselves and so use up its waiting lines.
 */
#include <string>
#include <vector>

#include "core/array.h"
#include "platform/online/online_hub.h"
#include "platform/online/online_hub_fixture.h"

namespace Yx::test {
namespace {

TEST_F(OnlineHubTest, MembersJoinLeaveAndOwnershipPassesToTheOldest) {
    AddPeers(4);
    const uint64_t lobby = Create(0, LobbyType::kPublic, 3);
    EXPECT_TRUE(IsValidPlatformId(lobby));
    // Lobby ids have the same layout as user ids and differ by their account type.
    EXPECT_EQ(PlatformIdType(lobby), uint32_t(kPlatformAccount_Group));
    EXPECT_EQ(Client(1).LobbyOwner(lobby), Id(0));
    EXPECT_EQ(Client(1).LobbyMemberCount(lobby), 1);
    EXPECT_EQ(Client(1).LobbyMemberLimit(lobby), 3);

    EXPECT_EQ(Join(1, lobby), "entered 1 1");
    EXPECT_EQ(Join(2, lobby), "entered 1 1");
    EXPECT_EQ(Join(3, lobby), "entered 1 4");  // full
    // Both entries waited here since Create last pumped the owner. The refused fourth peer leaves
    // no line.
    EXPECT_EQ(Pump(0), (Lines{"member 1 2 entered", "member 1 3 entered"}));
    EXPECT_EQ(Pump(1), Lines{"member 1 3 entered"});
    EXPECT_EQ(Client(0).LobbyMemberByIndex(lobby, 2), Id(2));
    // Three members have indexes 0 to 2; the one after the last answers 0.
    EXPECT_EQ(Client(0).LobbyMemberByIndex(lobby, 3), 0u);

    Client(0).LeaveLobby(lobby);
    // Peer 1 joined before peer 2, so it inherits. The new owner shows before anyone pumps.
    EXPECT_EQ(Client(2).LobbyOwner(lobby), Id(1));
    EXPECT_EQ(Pump(1), Lines{"member 1 1 left"});
    EXPECT_EQ(Pump(2), Lines{"member 1 1 left"});
    // The one who leaves gets no report of it.
    EXPECT_EQ(Pump(0), Lines{});

    // A departure from the platform reads as a disconnection.
    ASSERT_TRUE(hub.RemoveUser(Id(2)));
    EXPECT_EQ(Pump(1), Lines{"member 1 3 disconnected"});
    Client(1).LeaveLobby(lobby);
    // The last member's departure ends the lobby, so the join below gets response 2, not an empty
    // lobby.
    EXPECT_FALSE(hub.LobbyExists(lobby));
    EXPECT_EQ(Join(3, lobby), "entered 1 2");  // gone
}

TEST_F(OnlineHubTest, OnlyTheOwnerChangesTheLobby) {
    AddPeers(3);
    const uint64_t lobby = Create(0);
    EXPECT_EQ(Join(1, lobby), "entered 1 1");
    // Takes the report of peer 1's entry, so that the empty check further down shows the refused
    // calls told the owner nothing.
    Pump(0);

    EXPECT_FALSE(Client(1).SetLobbyData(lobby, "k", "v"));
    EXPECT_FALSE(Client(1).SetLobbyOwner(lobby, Id(1)));
    EXPECT_FALSE(Client(1).SetLobbyMemberLimit(lobby, 8));
    EXPECT_FALSE(Client(1).SetLobbyType(lobby, LobbyType::kPrivate));
    EXPECT_FALSE(Client(1).SetLobbyJoinable(lobby, false));
    EXPECT_EQ(Client(1).LobbyData(lobby, "k"), "");
    EXPECT_EQ(Client(1).LobbyMemberLimit(lobby), 4);
    EXPECT_EQ(hub.GetLobbyType(lobby), LobbyType::kPublic);
    EXPECT_TRUE(hub.IsLobbyJoinable(lobby));
    EXPECT_EQ(Pump(0), Lines{});

    // The owner's calls, within their limits.
    EXPECT_FALSE(Client(0).SetLobbyOwner(lobby, Id(2)));  // not a member
    EXPECT_FALSE(Client(0).SetLobbyMemberLimit(lobby, 0));
    EXPECT_FALSE(Client(0).SetLobbyMemberLimit(lobby, kLobbyMaxMembers + 1));
    // Two members are already in, so the lowest useful limit for this test equals the present
    // count and makes the lobby full.
    EXPECT_TRUE(Client(0).SetLobbyMemberLimit(lobby, 2));
    EXPECT_TRUE(Client(0).SetLobbyJoinable(lobby, false));
    // The lobby is full as well by now; response 3 rather than 4 shows that the joinable flag is
    // looked at first.
    EXPECT_EQ(Join(2, lobby), "entered 1 3");  // not joinable
    EXPECT_TRUE(Client(0).SetLobbyJoinable(lobby, true));
    EXPECT_EQ(Join(2, lobby), "entered 1 4");  // full at the new limit
    // The former owner stays a member but loses its rights at once, as the two data calls below
    // show.
    EXPECT_TRUE(Client(0).SetLobbyOwner(lobby, Id(1)));
    EXPECT_EQ(Client(2).LobbyOwner(lobby), Id(1));
    EXPECT_FALSE(Client(0).SetLobbyData(lobby, "k", "v"));
    EXPECT_TRUE(Client(1).SetLobbyData(lobby, "k", "v"));
}

TEST_F(OnlineHubTest, DataChangesReachMembersAndRequesters) {
    AddPeers(4);
    const uint64_t lobby = Create(0);
    EXPECT_EQ(Join(1, lobby), "entered 1 1");
    Pump(0);
    // Peer 3 asks for the data and hears of later changes; peer 4 does not.
    ASSERT_TRUE(Client(2).RequestLobbyData(lobby));
    EXPECT_EQ(Pump(2), Lines{"data 1 ok"});
    // Adding 100 to the id turns account 1 into 101, a lobby that does not exist. The request
    // itself is taken; the failure comes with the report.
    ASSERT_TRUE(Client(2).RequestLobbyData(lobby + 100));
    EXPECT_EQ(Pump(2), Lines{"data 101 failed"});

    ASSERT_TRUE(Client(0).SetLobbyData(lobby, "session_info", "text"));
    ASSERT_TRUE(Client(0).SetLobbyData(lobby, "session_info", "text"));  // unchanged: no update
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Pump(i), Lines{"data 1 ok"}) << i;
    EXPECT_EQ(Pump(3), Lines{});
    // Peer 4 was told of no change, yet it can read the value without being a member.
    EXPECT_EQ(Client(3).LobbyData(lobby, "session_info"), "text");

    // Limits: a key of 1-255 bytes, a value of at most 8 KiB, 128 keys; an
    // empty value removes the key.
    EXPECT_FALSE(Client(0).SetLobbyData(lobby, std::string(256, 'k').c_str(), "v"));
    EXPECT_FALSE(Client(0).SetLobbyData(lobby, "", "v"));
    EXPECT_FALSE(Client(0).SetLobbyData(lobby, "big", std::string(kLobbyMaxValueBytes + 1, 'v').c_str()));
    EXPECT_TRUE(
        Client(0).SetLobbyData(lobby, std::string(255, 'k').c_str(), std::string(kLobbyMaxValueBytes, 'v').c_str()));
    // "session_info" and the 255-byte key are two keys already, so 2 to 127 adds 126 and reaches
    // exactly 128.
    for (int i = 2; i < 128; ++i)
        ASSERT_TRUE(Client(0).SetLobbyData(lobby, std::to_string(i).c_str(), "x"));
    EXPECT_FALSE(Client(0).SetLobbyData(lobby, "one too many", "x"));
    EXPECT_TRUE(Client(0).SetLobbyData(lobby, "session_info", ""));
    EXPECT_TRUE(Client(0).SetLobbyData(lobby, "one too many", "x"));
    Array<String> keys(kMEMTAG_Network);
    hub.LobbyDataKeys(lobby, keys);
    ASSERT_EQ(keys.Count(), 128u);
    // Keys keep the order they were set in: with "session_info" removed the long key moves up to
    // index 0, and the key added last stands at 127.
    EXPECT_EQ(keys[0], std::string(255, 'k').c_str());
    EXPECT_EQ(keys[127], "one too many");
}

TEST_F(OnlineHubTest, TheListShowsJoinablePublicLobbiesThatPassEveryFilter) {
    AddPeers(3);
    const uint64_t a = Create(0);
    const uint64_t b = Create(1);
    // A braced list is evaluated from left to right, so these are lobbies 3, 4 and 5, all owned by
    // peer 2 at the same time.
    const uint64_t hidden[] = {Create(2, LobbyType::kPrivate), Create(2, LobbyType::kInvisible),
                               Create(2, LobbyType::kFriendsOnly)};
    ASSERT_TRUE(Client(0).SetLobbyData(a, "mode", "7"));
    ASSERT_TRUE(Client(0).SetLobbyData(a, "name", "alpha"));
    ASSERT_TRUE(Client(1).SetLobbyData(b, "mode", "10"));
    ASSERT_TRUE(Client(1).SetLobbyData(b, "name", "beta"));
    EXPECT_EQ(List(2), "1 2");

    struct Case {
        const char* key;
        const char* value;
        LobbyComparison comparison;
        const char* listed;
    };
    // The lobby's value stands left of the comparison: "mode" 7 is less than 8, so kLess with "8"
    // lists lobby 1. "7x" is no number, so that row compares text, where both "10" and "7" come
    // before "7x".
    const Case cases[] = {
        {"mode", "7", LobbyComparison::kEqual, "1"},
        {"mode", "7", LobbyComparison::kNotEqual, "2"},
        // Numbers compare as numbers (text would put "10" before "7").
        {"mode", "8", LobbyComparison::kLess, "1"},
        {"mode", "8", LobbyComparison::kGreater, "2"},
        {"mode", "10", LobbyComparison::kEqualOrLess, "1 2"},
        {"mode", "10", LobbyComparison::kEqualOrGreater, "2"},
        {"mode", "-3", LobbyComparison::kGreater, "1 2"},
        // Text compares as bytes.
        {"name", "b", LobbyComparison::kLess, "1"},
        {"name", "alpha", LobbyComparison::kEqualOrGreater, "1 2"},
        {"name", "7", LobbyComparison::kGreater, "1 2"},
        {"mode", "7x", LobbyComparison::kLess, "1 2"},
        // A missing key fails all but "not equal".
        {"missing", "1", LobbyComparison::kEqual, ""},
        {"missing", "1", LobbyComparison::kEqualOrLess, ""},
        {"missing", "1", LobbyComparison::kNotEqual, "1 2"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Client(2).AddLobbyListStringFilter(c.key, c.value, c.comparison));
        EXPECT_EQ(List(2), c.listed) << c.key << " " << c.value << " " << int(c.comparison);
    }
    // Filters combine and are used up by the request.
    ASSERT_TRUE(Client(2).AddLobbyListStringFilter("mode", "5", LobbyComparison::kGreater));
    ASSERT_TRUE(Client(2).AddLobbyListStringFilter("name", "beta", LobbyComparison::kEqual));
    // Both lobbies have a mode above 5; the name leaves lobby 2 alone.
    EXPECT_EQ(List(2), "2");
    EXPECT_EQ(List(2), "1 2");
    EXPECT_FALSE(Client(2).AddLobbyListStringFilter(std::string(256, 'k').c_str(), "1", LobbyComparison::kEqual));
    EXPECT_FALSE(Client(2).AddLobbyListStringFilter("mode", "1", LobbyComparison(9)));

    // Not joinable or full: not listed. Hidden lobbies join by id.
    ASSERT_TRUE(Client(0).SetLobbyJoinable(a, false));
    // The owner is the one member, so a limit of 1 makes the lobby full.
    ASSERT_TRUE(Client(1).SetLobbyMemberLimit(b, 1));
    EXPECT_EQ(List(2), "");
    for (uint64_t lobby : hidden)
        EXPECT_EQ(Join(0, lobby), "entered " + Account(lobby) + " 1");
}

TEST_F(OnlineHubTest, InvitationsRaiseTheJoinRequestOrAreHeld) {
    AddPeers(3);
    const uint64_t lobby = Create(0, LobbyType::kFriendsOnly);
    EXPECT_FALSE(Client(1).InviteUserToLobby(lobby, Id(2)));  // not a member
    // UserIdFor builds an id for account 50, which was never added to the hub.
    EXPECT_FALSE(Client(0).InviteUserToLobby(lobby, OnlineHub::UserIdFor(50)));
    ASSERT_TRUE(Client(0).InviteUserToLobby(lobby, Id(1)));
    EXPECT_EQ(Pump(1), Lines{"join-request 1 from 1"});

    hub.SetHoldInvitations(true);
    ASSERT_TRUE(Client(0).InviteUserToLobby(lobby, Id(2)));
    // While invitations are held the call still succeeds, but the invited user hears nothing.
    EXPECT_EQ(Pump(2), Lines{});
    Array<OnlineInvitation> held(kMEMTAG_Network);
    hub.HeldInvitations(held);
    // The invitation to peer 1 was delivered before the switch, so it is not among the held ones.
    ASSERT_EQ(held.Count(), 1u);
    EXPECT_EQ(held[0].lobby, lobby);
    EXPECT_EQ(held[0].from, Id(0));
    EXPECT_EQ(held[0].to, Id(2));

    Client(0).OpenInviteDialog(lobby);
    EXPECT_EQ(hub.InviteDialogCount(Id(0)), 1u);
    EXPECT_EQ(hub.LastInviteDialogLobby(Id(0)), lobby);
}

TEST_F(OnlineHubTest, ACancelledCreationOrEntryLeavesTheLobby) {
    AddPeers(2);
    RecordingListener& listener = *peers[0].listener;
    // Called directly instead of through Create, because the test needs the call's handle and must
    // cancel before the result is pumped.
    const OnlineCall call = Client(0).CreateLobby(LobbyType::kPublic, 4, &listener);
    ASSERT_NE(call, kOnlineCallFailed);
    Array<uint64_t> lobbies(kMEMTAG_Network);
    hub.ListLobbies(lobbies);
    // The lobby exists as soon as the call is made, ahead of its result; its id is kept here for
    // the check after the cancel.
    ASSERT_EQ(lobbies.Count(), 1u);
    Client(0).CancelCall(call);
    EXPECT_EQ(Pump(0), Lines{});
    EXPECT_FALSE(hub.LobbyExists(lobbies[0]));

    const uint64_t lobby = Create(1);
    const OnlineCall join = Client(0).JoinLobby(lobby, &listener);
    // The entry counts before its result is delivered, so cancelling has a member to take out
    // again.
    EXPECT_EQ(Client(1).LobbyMemberCount(lobby), 2);
    Client(0).CancelCall(join);
    EXPECT_EQ(Client(1).LobbyMemberCount(lobby), 1);
    EXPECT_EQ(Pump(0), Lines{});
    // The other member hears of both steps although the cancelled side hears of neither. The lobby
    // is number 2: the cancelled one's number is not used again.
    EXPECT_EQ(Pump(1), (Lines{"member 2 1 entered", "member 2 1 left"}));
    // A call that cannot start, or that nobody would hear of, answers 0.
    EXPECT_EQ(Client(0).CreateLobby(LobbyType::kPublic, 0, &listener), kOnlineCallFailed);
    EXPECT_EQ(Client(0).CreateLobby(LobbyType::kPublic, 4, nullptr), kOnlineCallFailed);
    lobbies.Clear();
    hub.ListLobbies(lobbies);
    // Peer 1's lobby is the one left, so the two refused creations made none.
    EXPECT_EQ(lobbies.Count(), 1u);
}

}  // namespace
}  // namespace Yx::test

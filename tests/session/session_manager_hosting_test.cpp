// Managers hosting and joining over one hub: the lobby reached with
// identical set-ups, the answers of refused hosts and joins, the party's
// search counter, the active session, a party match's slots and the host
// type changes a member may not make.
#include <gtest/gtest.h>

#include <vector>

#include "core/stream.h"
#include "net/net_game_session.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/setup_data.h"
#include "session/session_manager.h"
#include "session/session_world.h"

namespace Yx {
namespace {

std::vector<uint8_t> SetupBytes(const GameSession& session) {
    ArrayWriter writer;
    session.Setup().Write(writer);
    return std::vector<uint8_t>(writer.Bytes().begin(), writer.Bytes().end());
}

const NetSessionInfo* DescriptionOf(SessionManager& manager) {
    const NetSession* net = manager.Stack().NetSessionOf(manager.GetTopSession());
    return net != nullptr ? net->Description() : nullptr;
}

// A private session hosted by peer 0, joined by the others.
void Form(test::ManagerWorld& world, int count, int32_t hostType = kHT_Private) { world.Form(count, hostType); }

TEST(SessionManagerHosting, ThreeManagersReachTheLobbyWithIdenticalSetUps) {
    test::ManagerWorld world;
    Form(world, 3);
    const std::vector<uint8_t> host = SetupBytes(*world.Manager(0).GetCurrentSession());
    for (int peer = 0; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        SessionManager& manager = world.Manager(peer);
        EXPECT_EQ(manager.Stack().CountSessions(), 1);
        EXPECT_EQ(manager.IsHostOfCurrent(), peer == 0);
        EXPECT_EQ(manager.CountConnectedPlayers(), 3);
        EXPECT_EQ(manager.GetLocalPlayerIndex(), manager.GetCurrentSession()->LocalPlayerIndex());
        EXPECT_NE(manager.GetSessionIDByHostType(kHT_Private), 0u);
        EXPECT_EQ(manager.GetSessionIDByHostType(kHT_Public), 0u);
        EXPECT_EQ(SetupBytes(*manager.GetCurrentSession()), host);
    }
    // A member may not change the session's type.
    world.Manager(1).MutateType(kHT_Public, true);
    world.RunUntil([] { return false; }, 10);
    for (int peer = 0; peer < 3; ++peer)
        EXPECT_EQ(world.Manager(peer).GetCurrentSession()->GetHostType(), int32_t(kHT_Private));
}

TEST(SessionManagerHosting, RefusedHostsAndJoinsLeaveTheStackAlone) {
    test::ManagerWorld world;
    world.AddPeer();
    SessionManager& manager = world.Manager(0);
    world.sockets.hub.SetLoggedOn(world.sockets.Id(0), false);
    // A platform lobby needs the user logged on; a local-network one does not.
    EXPECT_EQ(manager.CreateSession(kHT_Public, false, false), kJoinResult_NotLoggedOn);
    EXPECT_EQ(manager.Stack().CountSessions(), 0);
    EXPECT_EQ(manager.JoinSession(nullptr), kJoinResult_NoDescription);
    EXPECT_EQ(manager.Stack().CountSessions(), 0);
    EXPECT_EQ(manager.CreateSession(kHT_LAN, false, false), 0);
    EXPECT_EQ(manager.Stack().CountSessions(), 1);
    EXPECT_EQ(manager.State(), kSMS_Hosting);
}

// The front end's local-network kind hosts a session of that host type.
TEST(SessionManagerHosting, TheLocalNetworkKindHostsALocalNetworkSession) {
    test::ManagerWorld world;
    world.AddPeer();
    SessionManager& manager = world.Manager(0);
    ASSERT_EQ(manager.Host(kSessionKind_LocalNetwork, true, true), kSessionResult_Ok);
    ASSERT_NE(manager.GetTopSession(), nullptr);
    EXPECT_EQ(manager.GetTopSession()->GetHostType(), int32_t(kHT_LAN));
    EXPECT_EQ(manager.Host(kSessionKind_LocalNetwork, true, true), kSessionResult_Busy);
}

TEST(SessionManagerHosting, FindNextWaitsForEverybodyThenSearchesAgainOnEveryPeer) {
    test::ManagerWorld world;
    Form(world, 2);
    SessionManager& host = world.Manager(0);
    for (int peer = 0; peer < 2; ++peer)
        world.Manager(peer).SetState(kSMS_Lobby);
    // Not all ready: the counter goes down, never below 0, and nobody searches.
    host.SetAttempt(1);
    host.FindNext();
    EXPECT_EQ(host.FindAttempt(), 0);
    host.FindNext();
    EXPECT_EQ(host.FindAttempt(), 0);
    EXPECT_EQ(host.State(), kSMS_Lobby);

    // All ready, no result, no time-out: the next attempt starts everywhere.
    host.SetAttempt(2);
    for (int peer = 0; peer < 2; ++peer) {
        GameSession* session = world.Manager(peer).GetCurrentSession();
        for (int32_t p = 0; p < 2; ++p)
            session->Setup().GetPlayer(p)->ready = true;
    }
    host.FindNext();
    ASSERT_TRUE(world.RunUntil([&] { return world.Manager(1).State() == kSMS_Finding; }, 60));
    for (int peer = 0; peer < 2; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(world.Manager(peer).State(), kSMS_Finding);
        EXPECT_EQ(world.Manager(peer).FindAttempt(), 3);
    }
    EXPECT_TRUE(host.IsSearching());
    // A member cannot stop the party's search; the host can.
    world.Manager(1).StopSearch();
    EXPECT_TRUE(host.IsSearching());
    host.StopSearch();
    EXPECT_FALSE(host.IsSearching());
}

TEST(SessionManagerHosting, AnUnknownActiveSessionEmptiesTheStack) {
    test::ManagerWorld world;
    Form(world, 1);
    SessionManager& manager = world.Manager(0);
    const uint64_t id = manager.GetSessionIDByHostType(kHT_Private);
    manager.SetActiveSessionByID(id);
    EXPECT_EQ(manager.Stack().CountSessions(), 1);
    manager.SetPendingState(kSMS_Finding);
    manager.SetActiveSessionByID(id + 1);
    EXPECT_EQ(manager.Stack().CountSessions(), 0);
    EXPECT_EQ(manager.State(), kSMS_Idle);
    EXPECT_EQ(manager.PendingState(), kSMS_Idle);
    EXPECT_EQ(manager.GetCurrentSession(), nullptr);
}

// A party match on its host: the party's own members get the slot they ask
// for when it is free or reserved for them; a stranger may not name the
// host's party; another party is refused while one is present; a hint at
// someone else's slot is not honoured.
TEST(SessionManagerHosting, PartyMatchSlotsFollowThePartyIds) {
    test::ManagerWorld world;
    world.AddPeer();
    SessionManager& manager = world.Manager(0);
    ASSERT_EQ(manager.CreateSession(kHT_Party, false, false), 0);
    ASSERT_TRUE(world.RunUntil([&] { return manager.GetSessionIDByHostType(kHT_Party) != 0; }));
    const uint64_t party = manager.GetSessionIDByHostType(kHT_Party);
    ASSERT_EQ(manager.CreateSession(kHT_PartyMatch, false, false), 0);
    ASSERT_TRUE(world.RunUntil([&] { return DescriptionOf(manager) != nullptr; }));
    GameSession& match = *manager.GetTopSession();
    const int32_t own = match.GetLocalPlayerIndex();

    // The joiner is judged while its network session accepts it.
    NetSession& matchNet = *manager.Stack().NetSessionOf(&match);
    int32_t slot = -7;
    // A stranger naming the host's party is refused.
    matchNet.SetAcceptingGuid(world.sockets.Id(0) + 1);
    EXPECT_FALSE(manager.AssignJoinSlotForParty(match, party, 3, slot));
    matchNet.SetAcceptingGuid(world.sockets.Id(0));  // a member of the party
    EXPECT_TRUE(manager.AssignJoinSlotForParty(match, party, 3, slot));
    EXPECT_EQ(slot, 3);
    // The host's own slot is not free: the first free one instead.
    EXPECT_TRUE(manager.AssignJoinSlotForParty(match, party, own, slot));
    EXPECT_NE(slot, own);
    EXPECT_GE(slot, 0);

    const uint64_t foreign = party + 100;
    EXPECT_TRUE(manager.AssignJoinSlotForParty(match, foreign, 0, slot));
    ASSERT_GE(slot, 0);
    EXPECT_EQ(match.Setup().GetPlayer(slot)->partyID, foreign);
    EXPECT_EQ(match.Setup().GetPlayerKind(slot), int32_t(kST_Reserved));
    // The first of its party sets the match's expiry to now.
    EXPECT_EQ(match.ExpiryTime(), match.SessionClock());
    int32_t second = -1;
    EXPECT_TRUE(manager.AssignJoinSlotForParty(match, foreign, 0, second));
    EXPECT_NE(second, slot);
    EXPECT_FALSE(manager.AssignJoinSlotForParty(match, foreign + 1, 0, slot));
}

// A reset while the party's match still launches keeps the match (the
// party session under it goes); one after the launch leaves the match for
// the party.
TEST(SessionManagerHosting, AResetKeepsAPartyMatchThatStillLaunches) {
    for (bool launching : {true, false}) {
        SCOPED_TRACE(launching);
        test::ManagerWorld world;
        world.AddPeer();
        SessionManager& manager = world.Manager(0);
        ASSERT_EQ(manager.CreateSession(kHT_Party, false, false), 0);
        ASSERT_TRUE(world.RunUntil([&] { return manager.GetTopSession()->NetworkSessionState() == kNSS_Lobby; }));
        ASSERT_EQ(manager.CreateSession(kHT_PartyMatch, false, false), 0);
        GameSession* match = manager.GetTopSession();
        ASSERT_TRUE(world.RunUntil([&] { return match->NetworkSessionState() == kNSS_Lobby; }));
        manager.SetState(kSMS_Starting);
        if (!launching)
            manager.EnterMatch();
        manager.Reset();
        if (launching) {
            EXPECT_EQ(manager.Stack().CountSessions(), 1);
            EXPECT_EQ(manager.GetTopSession(), match);
            EXPECT_EQ(manager.ResetMode(), kResetMode_Joined);
        } else {
            EXPECT_EQ(manager.Stack().FindByHostType(kHT_PartyMatch), nullptr);
            EXPECT_EQ(manager.State(), kSMS_Idle);
        }
    }
}

// A joiner's description takes the join type the host's set-up message
// carries, whatever the advertisement it joined from said.
TEST(SessionManagerHosting, AJoinerTakesTheHostsJoinType) {
    test::ManagerWorld world;
    world.Form(1);
    NetSession& hostNet = *world.Manager(0).Stack().NetSessionOf(world.Manager(0).GetTopSession());
    hostNet.Registration().Description()->joinType = 2;
    NetSessionInfo advertised = *hostNet.Description();
    advertised.joinType = 0;
    advertised.playerCount = 1;
    world.AddPeer();
    ASSERT_EQ(world.Manager(1).JoinSession(&advertised), 0);
    ASSERT_TRUE(world.RunUntil([&] { return world.InLobby(2); }));
    ASSERT_NE(DescriptionOf(world.Manager(1)), nullptr);
    EXPECT_EQ(DescriptionOf(world.Manager(1))->joinType, 2u);
}

// The launch flags make every player's network session, a joiner's as well
// as the host's: a player polices only itself, so a joiner that did not
// would never leave however bad its line.
TEST(SessionManagerHosting, JoinersTakeTheLaunchFlagsAsTheHostDoes) {
    test::ManagerWorld world;
    world.flags = int32_t(kNSF_Police | kNSF_ForceRelay);
    world.Form(2);
    for (int peer = 0; peer < 2; ++peer) {
        const NetSession* net = world.Manager(peer).Stack().NetSessionOf(world.Manager(peer).GetTopSession());
        ASSERT_NE(net, nullptr) << peer;
        EXPECT_EQ(net->Flags(), kNSF_Police | kNSF_ForceRelay) << peer;
    }
}

// The host leaves: the two others keep the session and one of them hosts.
TEST(SessionManagerHosting, TheSessionMigratesWhenItsHostLeaves) {
    test::ManagerWorld world;
    world.Form(3);
    const uint64_t id = world.Manager(1).GetCurrentSession()->GetSessionID();
    world.Manager(0).Leave(kLeaveReason_QuitRequested);
    ASSERT_TRUE(world.RunUntil([&] {
        return world.Manager(1).CountConnectedPlayers() == 2 && world.Manager(2).CountConnectedPlayers() == 2 &&
               world.Manager(1).IsHostOfCurrent() != world.Manager(2).IsHostOfCurrent();
    }));
    for (int peer = 1; peer < 3; ++peer) {
        SCOPED_TRACE(peer);
        const GameSession* session = world.Manager(peer).GetCurrentSession();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->GetSessionID(), id);
        EXPECT_EQ(session->NetworkSessionState(), int32_t(kNSS_Lobby));
    }
    EXPECT_EQ(world.Manager(0).GetCurrentSession(), nullptr);
}

}  // namespace
}  // namespace Yx

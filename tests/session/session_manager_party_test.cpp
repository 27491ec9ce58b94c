// A party's matchmaking over one hub: the party host searches, joins a
// public match and its member follows with the new-session message; a match
// the party hosts itself expires and the party searches again.
#include <gtest/gtest.h>

#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/session_messages.h"
#include "net/setup_data.h"
#include "session/session_manager.h"
#include "session/session_world.h"

namespace Yx {
namespace {

// The party's manager with a search time-out: a search that finds nothing
// hosts the party's own match.
class TimedSearchManager : public SessionManager {
public:
    float GetSearchTimeout() const override { return timeout; }
    float timeout = 0.0f;
};

void ReadyEverybody(test::ManagerWorld& world, int peers) {
    for (int peer = 0; peer < peers; ++peer) {
        SetupData& setup = world.Manager(peer).GetCurrentSession()->Setup();
        for (uint32_t p = 0; p < setup.PlayerCount(); ++p)
            if (setup.GetPlayer(int32_t(p))->kind == kST_Human)
                setup.GetPlayer(int32_t(p))->ready = true;
    }
}

// Peers 0 and 1 form a party (0 hosts it).
void FormParty(test::ManagerWorld& world) {
    world.Form(2, kHT_Party);
    for (int peer = 0; peer < 2; ++peer)
        world.Manager(peer).SetState(kSMS_Lobby);
    ReadyEverybody(world, 2);
}

bool InSessionOf(test::ManagerWorld& world, int peer, uint64_t id) {
    const GameSession* top = world.Manager(peer).GetTopSession();
    return top != nullptr && top->GetSessionID() == id && top->NetworkSessionState() == kNSS_Lobby;
}

// The party host finds peer 2's public game and joins it; the member
// follows its host there, and the party stays under the match on both.
TEST(SessionManagerParty, ThePartyFollowsItsHostIntoAPublicMatch) {
    test::ManagerWorld world;
    FormParty(world);
    world.AddPeer();
    SessionManager& stranger = world.Manager(2);
    ASSERT_EQ(stranger.CreateSession(kHT_Public, false, false), 0);
    ASSERT_TRUE(world.RunUntil([&] {
        const GameSession* s = stranger.GetCurrentSession();
        return s != nullptr && s->NetworkSessionState() == kNSS_Lobby;
    }));
    const uint64_t match = stranger.GetSessionIDByHostType(kHT_Public);
    ASSERT_NE(match, 0u);

    GameSession& party = *world.Manager(0).GetCurrentSession();
    party.SendMessage(new NetMsgFindSessions(kHT_Public, 1));
    ASSERT_TRUE(world.RunUntil([&] { return InSessionOf(world, 0, match); }))
        << "the host's join stands at network state " << world.Manager(0).GetTopSession()->NetworkSessionState();
    ASSERT_TRUE(world.RunUntil([&] { return InSessionOf(world, 1, match); }))
        << "the member's join stands at network state " << world.Manager(1).GetTopSession()->NetworkSessionState();
    EXPECT_TRUE(world.RunUntil([&] { return stranger.CountConnectedPlayers() == 3; }));
    for (int peer = 0; peer < 2; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(world.Manager(peer).Stack().CountSessions(), 2);
        EXPECT_NE(world.Manager(peer).Stack().FindByHostType(kHT_Party), nullptr);
    }
}

// Nobody to join: the party host hosts a party match with an expiry; when
// it passes while the party still finds, the match fails as expired and
// the party searches again with the next attempt.
TEST(SessionManagerParty, AnExpiredMatchSendsThePartySearchingAgain) {
    test::ManagerWorld world;
    world.make = [] {
        auto manager = std::make_unique<TimedSearchManager>();
        manager->timeout = 2.0f;
        return manager;
    };
    world.AddPeer();
    SessionManager& host = world.Manager(0);
    ASSERT_EQ(host.CreateSession(kHT_Party, false, false), 0);
    ASSERT_TRUE(world.RunUntil([&] { return world.InLobby(1); }));
    host.SetState(kSMS_Lobby);
    ReadyEverybody(world, 1);
    ASSERT_TRUE(host.StartFind(nullptr, kHT_Public, 1));
    // The search finds nothing: the party hosts its own match.
    ASSERT_TRUE(world.RunUntil([&] { return host.Stack().FindByHostType(kHT_PartyMatch) != nullptr; }));
    GameSession* own = host.Stack().FindByHostType(kHT_PartyMatch);
    EXPECT_GT(own->ExpiryTime(), 0.0);
    EXPECT_EQ(host.State(), kSMS_Finding);
    // Expired: the match goes and the next attempt's search starts.
    ASSERT_TRUE(world.RunUntil([&] { return host.Stack().FindByHostType(kHT_PartyMatch) == nullptr; }, 600));
    EXPECT_EQ(host.Stack().CountSessions(), 1);
    EXPECT_EQ(host.GetCurrentSession()->GetHostType(), int32_t(kHT_Party));
    ASSERT_TRUE(world.RunUntil([&] { return host.FindAttempt() == 2; }, 60));
    EXPECT_EQ(host.State(), kSMS_Finding);
    // And, finding nothing again, it hosts a new match.
    EXPECT_TRUE(world.RunUntil([&] { return host.Stack().FindByHostType(kHT_PartyMatch) != nullptr; }));
}

}  // namespace
}  // namespace Yx

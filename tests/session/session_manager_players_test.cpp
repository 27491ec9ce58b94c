// Players leaving and not connected: the statistics of a departure from a
// running game that was not begun as a network game, and the player not
// connected yet, shown once per change.
#include <gtest/gtest.h>

#include <vector>

#include "game/rules/stat_list.h"
#include "net/game_session.h"
#include "net/net_peer_table.h"
#include "net/net_session.h"
#include "session/session_manager.h"
#include "session/session_world.h"

namespace Yx {
namespace {

class RunningGateway : public SessionGateway {
public:
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
};
SessionGateway* MakeRunningGateway(GameSession&) { return new RunningGateway; }

int32_t Outcome(int32_t player) {
    const StatTable* table = PlayerStats(player);
    int32_t outcome = -1;
    return table != nullptr && table->Get(Name::Intern("Outcome"), outcome) ? outcome : -1;
}

// Reason 23 (the game quit under the player) is outcome 4, any other 5;
// without a running gateway nothing is stored.
TEST(SessionManagerPlayers, ADepartureFromALocalGameStoresItsOutcomeAndMatchTime) {
    const GatewayFactory previous = SetGatewayFactory(&MakeRunningGateway);
    StatStore::ClearAll();
    OxilSessionManager manager;
    ASSERT_EQ(manager.Host(kSessionKind_Local, false, false), kSessionResult_Ok);
    GameSession& session = *manager.GetCurrentSession();
    manager.OnPlayerLeft(session, 0, 23, false);
    EXPECT_EQ(Outcome(0), -1);
    ASSERT_TRUE(session.CreateGateway(0, false));
    const struct {
        int32_t reason;
        int32_t outcome;
    } cases[] = {{23, 4}, {7, 5}, {0, 5}};
    for (const auto& c : cases) {
        manager.OnPlayerLeft(session, 0, c.reason, false);
        EXPECT_EQ(Outcome(0), c.outcome) << c.reason;
    }
    float matchTime = -1.0f;
    ASSERT_TRUE(PlayerStats(0)->Get(Name::Intern("MatchTime"), matchTime));
    EXPECT_EQ(matchTime, float(session.MatchTime()));
    session.DeleteGateway();
    StatStore::ClearAll();
    SetGatewayFactory(previous);
}

std::vector<int32_t> g_shown;
void RecordUnconnected(int32_t player) { g_shown.push_back(player); }

// While a level is loaded, the first player without a link is shown once;
// again only after the answer changed.
TEST(SessionManagerPlayers, TheUnconnectedPlayerIsShownOncePerChange) {
    g_shown.clear();
    const SessionManager::UnconnectedNotice previous = SessionManager::SetUnconnectedNotice(&RecordUnconnected);
    test::ManagerWorld world;
    world.Form(3);
    SessionManager& host = world.Manager(0);
    NetSession& net = *host.Stack().NetSessionOf(host.GetCurrentSession());
    const int32_t player = world.Manager(2).GetLocalPlayerIndex();
    NetPeer& peer = *net.Players().Peer(player);
    const int32_t connection = peer.connection;
    world.RunUntil([] { return false; }, 70);
    EXPECT_TRUE(g_shown.empty());  // no level loaded

    host.SetLevelReady(true);
    world.RunUntil([] { return false; }, 70);
    EXPECT_TRUE(g_shown.empty());  // everybody linked
    peer.connection = -1;
    world.RunUntil([] { return false; }, 200);
    EXPECT_EQ(g_shown, std::vector<int32_t>{player});
    peer.connection = connection;
    world.RunUntil([] { return false; }, 70);
    peer.connection = -1;
    world.RunUntil([] { return false; }, 70);
    EXPECT_EQ(g_shown, (std::vector<int32_t>{player, player}));
    peer.connection = connection;
    SessionManager::SetUnconnectedNotice(previous);
}

}  // namespace
}  // namespace Yx

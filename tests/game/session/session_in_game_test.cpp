// The game layer's session inside a lock-step game (the headless Game-world
// runner, its peers the game's sessions): what it computes inside a Game
// tick reads the Game world, never the transport, so a peer whose transport
// has already seen a departure computes what a peer that has not yet does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_world_runner.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "net/loopback_session.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/world_type.h"

namespace Yx::test {
namespace {

class SessionInGame : public GameWorldRunner {};

// What one peer computes at the tick: its transport's player count, the
// reward share and what each player's controller gained by it (its scrap),
// and each player's outcome and match time.
struct PeerValues {
    int32_t transportPlayers = 0;
    float share = 0.0f;
    std::vector<float> gained;
    std::vector<int32_t> outcomes;
    std::vector<float> matchTimes;
};

TEST_F(SessionInGame, ARewardShareAndAMatchResultIgnoreADepartureOnlyTheTransportSaw) {
    RunnerSetup setup;
    setup.players = 3;
    setup.peerFactory = &MakeOxilLocalPeer;
    constexpr uint32_t kTicks = 45;
    std::vector<PeerValues> peers;
    for (bool departed : {false, true}) {
        ASSERT_TRUE(StartGame(setup));
        ASSERT_EQ(Tick(kTicks), kTicks);
        LoopbackSession* session = LocalSession();
        OxilSession* oxil = OxilSession::Of(session);
        ASSERT_NE(oxil, nullptr);
        // Player 2 has gone for this peer's transport; the Game world has
        // not had the drop yet.
        if (departed)
            session->Network().Disconnect(2);
        PeerValues values;
        values.transportPlayers = session->ConnectedPlayerCount();
        // Each player's mech, with its simulated controller.
        std::vector<CoControllerSlavePlayer*> controllers;
        for (int32_t p = 0; p < setup.players; ++p) {
            Entity* mech = Entity::Create(Name::Intern(("Mech" + std::to_string(p)).c_str()),
                                          EntityWorld::Get(WORLD_Game), KnownDomainTable::Get(kKD_Player));
            controllers.push_back(new CoControllerSlavePlayer());
            ASSERT_TRUE(mech->AddComponent(controllers.back()));
            GameRules::Current()->SetPlayerEntity(p, mech);
            values.gained.push_back(-controllers.back()->scrap);
        }
        values.share = oxil->ShareReward(90);
        // A kill's reward takes the damage code's road to the same share.
        GetMissionRulesServices().ShareReward(90);
        for (int32_t p = 0; p < setup.players; ++p)
            values.gained[size_t(p)] += controllers[size_t(p)]->scrap;
        session->RecordMatchResult(1);
        for (int32_t p = 0; p < setup.players; ++p) {
            const StatTable* stats = PlayerStats(p);
            ASSERT_NE(stats, nullptr) << p;
            int32_t outcome = 0;
            float time = -1.0f;
            EXPECT_TRUE(stats->Get(Name::Intern("Outcome"), outcome)) << p;
            EXPECT_TRUE(stats->Get(Name::Intern("MatchTime"), time)) << p;
            values.outcomes.push_back(outcome);
            values.matchTimes.push_back(time);
        }
        peers.push_back(values);
        EndGame();
    }
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].transportPlayers, 3);
    EXPECT_EQ(peers[1].transportPlayers, 2);
    // Divided among the three players the Game world holds.
    EXPECT_EQ(peers[0].share, 30.0f);
    EXPECT_EQ(peers[1].share, peers[0].share);
    EXPECT_EQ(peers[0].gained, (std::vector<float>{60.0f, 60.0f, 60.0f}));
    EXPECT_EQ(peers[1].gained, peers[0].gained);
    EXPECT_EQ(peers[0].outcomes, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(peers[1].outcomes, peers[0].outcomes);
    // The gateway's ticks times the tick length, on both peers.
    for (float time : peers[0].matchTimes)
        EXPECT_NEAR(time, kTicks / 30.0, 1e-4);
    EXPECT_EQ(peers[1].matchTimes, peers[0].matchTimes);
}

}  // namespace
}  // namespace Yx::test

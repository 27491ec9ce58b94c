// The game-world runner of the rules' tests starts its games in the order
// of the application's game-start callback: the rules, when they are made,
// see the same generator, the same multiplayer answer and the same level
// determinism either way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/oxil_app.h"
#include "core/random_generator.h"
#include "game/rules/test_game_start.h"
#include "net/game_session.h"
#include "net/loopback_session.h"

namespace Yx {
namespace {

std::vector<std::string> g_seen;
int32_t g_determinism = -1;

// Notes what the game looks like when its rules start.
class StartProbe : public SessionRules {
public:
    bool StartGame(GameSession& session) override {
        char line[96];
        std::snprintf(line, sizeof line, "rules start: generator %08X, multiplayer %d, determinism %d",
                      SimRandom().Peek(), session.IsMultiplayer(), g_determinism);
        g_seen.emplace_back(line);
        return true;
    }
    void EndGame() override {}
};

SessionRules* MakeProbe(int32_t determinism) {
    g_determinism = determinism;
    return new StartProbe;
}

// One start by start: a two-player session whose multiplayer answer was
// latched before its second player left, and a generator seeded before.
std::vector<std::string> SeenAtStart(void (*start)(GameSession& session)) {
    g_seen.clear();
    SetupData setup;
    setup.Game().userValue = 777;
    setup.Game().mapID = 12345;
    LoopbackNetwork network(2, setup);
    LoopbackSession& session = network.Peer(0);
    session.LatchMultiplayer();
    network.Disconnect(1);
    SimRandom().Seed(1);
    start(session);
    char after[48];
    std::snprintf(after, sizeof after, "after: generator %08X", SimRandom().Peek());
    g_seen.emplace_back(after);
    session.LeaveGame();
    return g_seen;
}

TEST(GameStartOrder, TheRunnerStartsAGameAsTheApplicationsCallbackDoes) {
    const RulesFactory previous = SetRulesFactory(&MakeProbe);
    const std::vector<std::string> application = SeenAtStart([](GameSession& session) {
        OxilApp app;
        app.OnGameStarted(&session);
        app.OnGameEnded(&session);
    });
    const std::vector<std::string> runner = SeenAtStart([](GameSession& session) { test::StartSessionGame(session); });
    SetRulesFactory(previous);
    char seeded[96];
    std::snprintf(seeded, sizeof seeded, "rules start: generator %08X, multiplayer 0, determinism 0",
                  RandomGenerator(777).Peek());
    ASSERT_EQ(application.size(), 2u);
    EXPECT_EQ(application[0], seeded);
    EXPECT_EQ(runner, application);
}

}  // namespace
}  // namespace Yx

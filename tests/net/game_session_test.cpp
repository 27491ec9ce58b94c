/*
 * Drives a game session double through making, ending and replacing its rules, then through the
 * player queries that rules depend on. Rules, factories and the pending-saves hook write into one
 * shared log, so a single list comparison fixes the order of steps across all of them. The fixture
 * empties that log and puts the global hooks back around its tests.
 */
#include "net/game_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session_double.h"

namespace Yx {
namespace {

// Global because the factories and the captureless wait lambda have no object through which to
// reach a log.
std::vector<std::string> g_calls;

class LoggedRules : public SessionRules {
public:
    explicit LoggedRules(bool loads) : m_loads(loads) {}
    // Logged apart from "end", so a test can tell that the game ended before the object went away.
    ~LoggedRules() override { g_calls.push_back("deleted"); }
    bool StartGame(GameSession& session) override {
        // With map 4 this writes "start 4 running". The suffix proves that the session already
        // counts as running a game while its rules are still starting.
        g_calls.push_back("start " + std::to_string(session.Setup().Game().mapID) +
                          (session.RunsGame() ? " running" : ""));
        return m_loads;
    }
    void EndGame() override { g_calls.push_back("end"); }

private:
    bool m_loads;
};

SessionRules* MakeLoading(int32_t determinism) {
    g_calls.push_back("make " + std::to_string(determinism));
    return new LoggedRules(true);
}
// Writes no "make" line, so a log from these rules begins at "start".
SessionRules* MakeFailing(int32_t) { return new LoggedRules(false); }
SessionRules* MakeNone(int32_t) { return nullptr; }

class GameSessionRules : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        m_previous = GetRulesFactory();
        // The setter returns the hook it replaces, which TearDown needs. The rules factory is only
        // read here because each test installs its own.
        m_previousWait = SetPendingSavesWait([] { g_calls.push_back("saves"); });
    }
    void TearDown() override {
        // The test body's session is already destroyed here, so its last "saves" still reached the
        // test's hook.
        SetRulesFactory(m_previous);
        SetPendingSavesWait(m_previousWait);
    }

private:
    RulesFactory m_previous = nullptr;
    PendingSavesWait m_previousWait = nullptr;
};

// The profile's pending writes are waited for before the rules end.
TEST_F(GameSessionRules, RulesStartOnceAndEndBeforeTheyAreDeleted) {
    SetRulesFactory(&MakeLoading);
    {
        test::SessionDouble session(1);
        // Set before the rules are made, since StartGame reads the map from the set-up.
        session.Setup().Game().mapID = 4;
        EXPECT_TRUE(session.CreateLevelRules(2));
        EXPECT_TRUE(session.RunsGame());
        // A second level start ends the first rules' game.
        EXPECT_TRUE(session.CreateLevelRules(1));
        // The old rules must be waited for, ended and deleted before the factory is asked for new
        // ones; otherwise two games would overlap.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"make 2", "start 4 running", "saves", "end", "deleted",
                                                     "make 1", "start 4 running"}));
        g_calls.clear();
    }
    // Nobody called LeaveGame, so these lines come from the session's destructor alone.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"saves", "end", "deleted"}));
}

TEST_F(GameSessionRules, LeavingWithoutRulesOrFactoryDoesNothing) {
    test::SessionDouble session(1);
    session.LeaveGame();
    SetRulesFactory(nullptr);
    EXPECT_FALSE(session.CreateLevelRules(0));
    SetRulesFactory(&MakeNone);
    EXPECT_FALSE(session.CreateLevelRules(0));
    EXPECT_FALSE(session.RunsGame());
    EXPECT_EQ(session.Rules(), nullptr);
    // Rules that load no level stay until the session leaves.
    SetRulesFactory(&MakeFailing);
    EXPECT_FALSE(session.CreateLevelRules(0));
    EXPECT_NE(session.Rules(), nullptr);
    session.LeaveGame();
    EXPECT_EQ(session.Rules(), nullptr);
    EXPECT_FALSE(session.RunsGame());
    // Covers the whole test, so it also proves that the first LeaveGame and both refused creations
    // wrote nothing, not even "saves".
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start 0 running", "saves", "end", "deleted"}));
}

// What the rules read of the players: the set-up's slots, the host, who
// quit (once each, in order), and names and teams outside the slots.
TEST(GameSession, ThePlayersAsTheSetUpAndTheSessionKeepThem) {
    test::SessionDouble session(3);
    EXPECT_EQ(session.HighestOccupiedSlot(), -1);
    // Fills slots 0, 1 and 2. The last is appended but of kind none, so the highest occupied slot
    // is 1.
    for (int32_t kind : {kST_Human, kST_ActiveAI, kST_None}) {
        PlayerSetupData player;
        player.kind = kind;
        player.name.AppendUtf8("P");
        player.team = 4;
        player.guid = uint64_t(1) << 40;
        session.Setup().AppendPlayer(player);
    }
    EXPECT_EQ(session.HighestOccupiedSlot(), 1);
    EXPECT_FALSE(session.IsSlotOccupied(2));
    EXPECT_EQ(session.HostIndex(), 0);
    EXPECT_EQ(session.RelayIndex(), -1);
    EXPECT_EQ(session.PlayerName(1).ToUtf8(), String("P"));
    EXPECT_TRUE(session.PlayerName(3).IsEmpty());
    EXPECT_EQ(session.Setup().GetTeam(0), 4);
    EXPECT_EQ(session.Setup().GetTeam(-1), -1);
    EXPECT_EQ(session.Setup().Players()[0].guid >> 32, 1u << 8);  // ids keep 64 bits
    // The repeated 2 and the negative index are dropped, leaving 2 then 1.
    for (int32_t player : {2, 1, 2, -1})
        session.MarkPlayerQuit(player);
    EXPECT_EQ(session.QuitPlayers().Count(), 2u);
    EXPECT_TRUE(session.HasPlayerQuit(1));
    EXPECT_EQ(session.QuitPlayers()[0], 2);
    EXPECT_EQ(session.MapChoice(), -1);
    EXPECT_EQ(session.MatchResult(), -1);
    session.RecordMatchResult(3);
    // The end code is kept apart from the result, so 5 does not replace the recorded 3.
    session.EndMatch(5);
    EXPECT_EQ(session.MatchResult(), 3);
    EXPECT_EQ(session.EndMatchCode(), 5);
    EXPECT_FALSE(session.IsPlayerTalking(0));
    EXPECT_EQ(session.Setup().Game().lobbyClimate, kSetupLobbyClimateNone);
}

}  // namespace
}  // namespace Yx

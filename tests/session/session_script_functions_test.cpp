/*
 * Runs the script functions under "session." and "setup." through the script fixture and compares
 * their results, as text, with the expected ones. One fixture makes a single manager current and
 * hosts a local session when a test asks for it. The other forms a lobby of two peers on a hub and
 * switches the current manager between them, so that a script acts as the host or as the joined
 * player. The script calls are answered by the manager last given to SessionManager::Set, so both
 * fixtures remember the earlier manager and put it back in TearDown. The last test calls two query
 * helpers directly from C++.
 */
#include "session/session_script_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "net/game_session.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "object/script/script_test_support.h"
#include "session/session_manager.h"
#include "session/session_queries.h"
#include "session/session_world.h"
#include "support/script_names.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Every function of the two namespaces with the argument counts it takes.
struct ScriptFunction {
    // Written as a script writes it, since it is pasted into the generated call unchanged.
    const char* name;
    // Both bounds are inclusive: setup.setMap with 1 and 2 takes one or two arguments.
    int least;
    int most;
};
// AWrongArgumentCountReturnsNothing calls each row with the counts outside its range. A range
// entered too narrow would therefore make a real call with real effects, and a function without a
// row is not covered there.
const ScriptFunction kFunctions[] = {
    {"session.showSystemCard", 1, 1},
    {"session.kick", 1, 1},
    {"session.applyStall", 1, 1},
    {"session.Pause", 1, 1},
    {"session.IsPaused", 0, 0},
    {"session.Quit", 0, 0},
    {"session.ShouldPauseFlash", 0, 0},
    {"session.Surrender", 0, 0},
    {"session.CanKick", 0, 0},
    {"session.IsGameActive", 0, 0},
    {"session.IsConnected", 1, 1},
    {"session.GetPrevNeighbor", 1, 1},
    {"session.GetNextNeighbor", 1, 1},
    {"session.GetNetworkLinkActive", 0, 0},
    {"session.IsVoiceAllowed", 0, 0},
    {"session.GetPing", 1, 1},
    {"session.CloseConnectionToPlayer", 2, 2},
    {"setup.reset", 0, 0},
    {"setup.setActiveSession", 1, 1},
    {"setup.stopMatch", 0, 0},
    {"setup.createGame", 1, 1},
    {"setup.hostGame", 2, 2},
    {"setup.findGames", 1, 1},
    {"setup.mutateType", 1, 1},
    {"setup.setJoinType", 1, 1},
    {"setup.setPermissions", 1, 1},
    {"setup.setMode", 1, 1},
    {"setup.getMode", 0, 0},
    {"setup.getPermissions", 0, 0},
    {"setup.isFinding", 0, 0},
    {"setup.getNumGames", 0, 0},
    {"setup.getGameID", 1, 1},
    {"setup.getGameName", 1, 1},
    {"setup.setMapFile", 1, 1},
    {"setup.setMap", 1, 2},
    {"setup.CycleLevel", 0, 1},
    {"setup.getCurrentMap", 0, 0},
    {"setup.getCurrentMission", 0, 0},
    {"setup.GetMission", 0, 0},
    {"setup.getNumberOfMaps", 0, 0},
    {"setup.getMapIDAtIndex", 1, 1},
    {"setup.getMapName", 1, 1},
    {"setup.getMapDescription", 1, 1},
    {"setup.joinGame", 1, 1},
    {"setup.isHost", 0, 0},
    {"setup.invitePlayer", 0, 0},
    {"setup.getHostType", 0, 0},
    {"setup.getJoinStatus", 0, 0},
    {"setup.hasLaunched", 0, 0},
    {"setup.amIReady", 0, 0},
    {"setup.getHandshakeError", 0, 0},
    {"setup.getCreationError", 0, 0},
    {"setup.getMatchState", 0, 0},
    {"setup.getMatchError", 0, 0},
    {"setup.getNetworkErrorString", 1, 1},
    {"setup.startGame", 0, 0},
    {"setup.endGame", 1, 1},
    {"setup.requestTeam", 2, 2},
    {"setup.setTeam", 2, 2},
    {"setup.setMute", 2, 2},
    {"setup.getMyPlayerID", 0, 0},
    {"setup.getNumPlayers", 0, 0},
    {"setup.getNumHumansOnTeam", 1, 1},
    {"setup.getMaxPlayers", 0, 0},
    {"setup.getPlayerName", 1, 1},
    {"setup.getPlayerTeam", 1, 1},
    {"setup.getTeam", 1, 1},
    {"setup.getMuted", 1, 1},
    {"setup.getTalking", 1, 1},
    {"setup.addAI", 2, 2},
    {"setup.GetAIDifficulty", 0, 0},
    {"setup.SetAIDifficulty", 1, 1},
    {"setup.getHuman", 1, 1},
    {"setup.getRequestedTeam", 1, 1},
    {"setup.getSkill", 1, 1},
    {"setup.IsStrictNAT", 0, 0},
    {"setup.GetSyncTracing", 0, 0},
    {"setup.ToggleSyncTracing", 0, 0},
};

// No session exists until a test calls Host, so a test can first check the answers given without
// one.
class SessionScript : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        // Set returns the manager it replaces. TearDown needs it, because the member installed
        // here dies with the fixture.
        m_previous = SessionManager::Set(&manager);
    }
    void TearDown() override {
        SessionManager::Set(m_previous);
        test::ScriptFixture::TearDown();
    }
    // A local session of four slots, humans at the given slots.
    GameSession& Host(std::initializer_list<int32_t> humans) {
        // ASSERT_EQ would not compile here, as it needs a function that returns void.
        EXPECT_EQ(manager.Host(kSessionKind_Local, true, false), kSessionResult_Ok);
        GameSession& session = *manager.GetCurrentSession();
        // The counts come before the allocation and the kinds after it, since a kind is written
        // into a slot that must exist by then.
        session.Setup().SetCounts(4, 2);
        session.Setup().EnsureAllocated();
        // Opening all four slots first settles the ones the caller does not list: Host({1}) leaves
        // 0, 2 and 3 open and makes 1 human.
        for (int32_t slot = 0; slot < 4; ++slot)
            session.Setup().SetPlayerKind(slot, kST_Open);
        for (int32_t slot : humans)
            session.Setup().SetPlayerKind(slot, kST_Human);
        return session;
    }

    // googletest builds a new fixture for each test, so no session carries over from one test to
    // the next.
    OxilSessionManager manager;

private:
    SessionManager* m_previous = nullptr;
};

TEST_F(SessionScript, EveryNameIsRegistered) { test::ExpectScriptNamesOfOwner("session"); }

// Tries zero to four arguments on each function and skips the counts its row allows. Four lies
// beyond the largest maximum in the table, 2, so each function is also called with too many.
TEST_F(SessionScript, AWrongArgumentCountReturnsNothing) {
    Host({0});
    // Mixed argument types: numbers, a text, a flag, a light userdata.
    const char* const kArgs[] = {"1", "'x'", "true", "nil", "2.5"};
    for (const ScriptFunction& f : kFunctions) {
        for (int given = 0; given <= 4; ++given) {
            // For setup.CycleLevel, with 0 to 1, this skips 0 and 1 and leaves 2, 3 and 4 to be
            // called.
            if (given >= f.least && given <= f.most)
                continue;
            std::string args;
            for (int i = 0; i < given; ++i)
                args += std::string(i == 0 ? "" : ", ") + kArgs[i];
            // With three arguments this builds "return select('#', session.kick(1, 'x', true))".
            // In Lua, select('#', ...) counts the results, so "0" means that nothing came back,
            // whereas a returned nil would count as 1.
            const std::string call = std::string("return select('#', ") + f.name + "(" + args + "))";
            EXPECT_EQ(Run(call), "0") << call;
        }
    }
}

TEST_F(SessionScript, NeighboursStayInsideTheTable) {
    // Without a session the argument comes back.
    EXPECT_EQ(Run("return session.GetNextNeighbor(2), session.GetPrevNeighbor(2)"), "2, 2");
    Host({1});
    // With slot 1 the lone human, going up from 2 passes 3 and 0 before it reaches 1, and going
    // down from 0 passes 3 and 2. Numbers outside the table come back unchanged.
    ExpectResults({
        {"return session.GetNextNeighbor(1), session.GetPrevNeighbor(1)", "1, 1"},  // the lone human
        {"return session.GetNextNeighbor(-1), session.GetNextNeighbor(16), session.GetPrevNeighbor(1000)",
         "-1, 16, 1000"},
        {"return session.GetNextNeighbor(2), session.GetPrevNeighbor(0)", "1, 1"},
    });
    // With slots 1 and 3 human, up from 3 wraps to 1, and down from 1 passes the open slot 0 and
    // wraps to 3. The argument 1.9 gives 3, which is the answer for slot 1 as well as for slot 2.
    manager.GetCurrentSession()->Setup().SetPlayerKind(3, kST_Human);
    ExpectResults({
        {"return session.GetNextNeighbor(3), session.GetPrevNeighbor(1)", "1, 3"},
        {"return session.GetNextNeighbor(1.9), session.GetPrevNeighbor(3)", "3, 1"},
    });
}

TEST_F(SessionScript, PingKickAndAnswersOfALocalHost) {
    // Without a session the ping is -1 and both flags are false, rather than nil or an error.
    EXPECT_EQ(Run("return session.GetPing(0), session.CanKick(), session.IsGameActive()"), "-1, false, false");
    GameSession& session = Host({0, 1});
    // Slot 0 is the local player, so the ping asked for below is the host's own, and that is -1
    // too.
    EXPECT_EQ(session.GetLocalPlayerIndex(), 0);
    ExpectResults({
        {"return session.GetPing(0)", "-1"},
        {"return session.CanKick()", "true"},  // hosting, no game loaded
        {"return session.IsPaused(), session.IsConnected(7)", "false, false"},
    });
    EXPECT_EQ(SessionNeighbour(session.Setup(), 0, 1), 1);
}

// Ping and connection state can differ between machines, so asking for them in a lock step state
// draws a warning. It is counted per function name: two pings for different players give one line.
TEST_F(SessionScript, MachineLocalAnswersInALockStepStateWarnOncePerName) {
    m_state.SetLockStep(true);
    test::TraceCapture capture;
    Run("session.GetPing(0); session.GetPing(1); session.IsConnected(0)");
    int pingWarnings = 0;
    int connectedWarnings = 0;
    for (const test::TraceLine& line : capture.Lines()) {
        // The comparison adds 1 for each line that holds the name, so this counts lines and not
        // occurrences.
        pingWarnings += line.text.find("session.GetPing") != std::string::npos;
        connectedWarnings += line.text.find("session.IsConnected") != std::string::npos;
    }
    EXPECT_EQ(pingWarnings, 1);
    EXPECT_EQ(connectedWarnings, 1);
    // Shared answers warn nothing.
    test::TraceCapture quiet;
    // The second capture must hold no line of any kind, which is stricter than counting the two
    // names above.
    Run("session.CanKick(); session.GetNextNeighbor(0)");
    EXPECT_TRUE(quiet.Lines().empty());
}

// With a game running, the set-up calls answer with refusals: 2 from the three that create, join
// or host, -1 from addAI, and false from startGame and setTeam. CanKick turns false as well,
// although it is true for the same two humans while no game is loaded.
TEST_F(SessionScript, ALoadedGameRefusesSetUpChanges) {
    GameSession& session = Host({0, 1});
    session.SetRunsGame(true);
    // The current game session lives outside the fixture, so the earlier one is kept for the end
    // of the test.
    GameSession* previous = SetCurrentGameSession(&session);
    ExpectResults({
        {"return setup.createGame(3), setup.joinGame(0), setup.hostGame(3, true)", "2, 2, 2"},
        {"return setup.addAI(0, true), setup.startGame(), setup.setTeam(1, 1)", "-1, false, false"},
        {"return session.IsGameActive(), session.CanKick()", "true, false"},
    });
    // The session belongs to the fixture's manager. Left current, the pointer would outlast it and
    // reach later tests.
    session.SetRunsGame(false);
    SetCurrentGameSession(previous);
}

TEST_F(SessionScript, SetUpQueriesOfALocalGame) {
    // The answers without a session. The length operator requires a text for the name, because Lua
    // raises an error for the length of nil.
    EXPECT_EQ(Run("return setup.getMyPlayerID(), setup.getMaxPlayers(), #setup.getPlayerName(0), setup.getMode()"),
              "-1, 0, 0, 0");
    GameSession& session = Host({0});
    session.Setup().SetPlayerKind(0, kST_Open);  // slot 0 free: still never filled by a computer
    // The rows depend on each other and run in order. addAI returns the slot it filled, first 1
    // and then 2, and its second argument picks an active (true) or passive (false) computer, as
    // the kinds checked at the end show. Player 9 lies beyond the four slots and gives -1.
    ExpectResults({
        {"return setup.addAI(1, true), setup.addAI(0, false)", "1, 2"},
        {"return setup.getHuman(1), setup.getPlayerTeam(9), setup.getRequestedTeam(9)", "false, -1, -1"},
        {"return setup.getMaxPlayers(), setup.getNumHumansOnTeam(0), setup.getCurrentMap()", "4, 0, 0"},
        {"return setup.setMode(3), setup.setMode(-1)", "false, false"},
        {"return setup.GetSyncTracing()", "false"},
        {"setup.ToggleSyncTracing() return setup.GetSyncTracing()", "true"},
        {"return setup.getNumGames(), setup.getGameID(0), #setup.getGameName(0)", "0, -1, 0"},
        {"return setup.isHost(), setup.getHostType(), setup.hasLaunched()", "true, 0, 0"},
    });
    EXPECT_EQ(session.Setup().GetPlayerKind(1), kST_ActiveAI);
    EXPECT_EQ(session.Setup().GetPlayerKind(2), kST_PassiveAI);
}

// Two managers of one hub: peer 0 hosts a private game, peer 1 joins it.
class SessionScriptOnAHub : public test::ScriptFixture {
protected:
    // Brings the host into its lobby alone, joins peer 1 with a copy of the host's description and
    // waits until both sides count two humans. When an ASSERT fails here, googletest skips the
    // test body but still runs TearDown.
    void SetUp() override {
        test::ScriptFixture::SetUp();
        // This comes before the first ASSERT that can leave SetUp, so TearDown has the earlier
        // manager to restore in any case.
        m_previous = SessionManager::Set(nullptr);
        world.AddPeer();
        world.AddPeer();
        ASSERT_EQ(world.Manager(0).CreateSession(kHT_Private, false, false), 0);
        ASSERT_TRUE(world.RunUntil([&] { return InLobby(0, 1); }));
        const NetSession* net = world.Manager(0).Stack().NetSessionOf(world.Manager(0).GetTopSession());
        ASSERT_TRUE(net != nullptr && net->Description() != nullptr);
        // A copy, so that the count written next does not alter the host's own description.
        NetSessionInfo advertised = *net->Description();
        advertised.playerCount = 1;
        ASSERT_EQ(world.Manager(1).JoinSession(&advertised), 0);
        // Both peers are asked, since each keeps its own view of the session and the two may
        // change in different steps.
        ASSERT_TRUE(world.RunUntil([&] { return InLobby(0, 2) && InLobby(1, 2); }));
    }
    void TearDown() override {
        // RunAs leaves one of the world's managers current, and the world is destroyed with the
        // fixture.
        SessionManager::Set(m_previous);
        test::ScriptFixture::TearDown();
    }
    // Asks about a single peer. A peer without a session answers false, so the waits above simply
    // keep stepping.
    bool InLobby(int peer, int humans) {
        const GameSession* session = world.Manager(peer).GetCurrentSession();
        return session != nullptr && session->NetworkSessionState() == kNSS_Lobby &&
               session->Setup().CountHumanPlayers() == humans;
    }
    // Runs code as peer's scripts.
    std::string RunAs(int peer, const char* code) {
        // The chosen peer stays current after the call, until the next RunAs or TearDown.
        SessionManager::Set(&world.Manager(peer));
        return Run(code);
    }

    test::ManagerWorld world;

private:
    SessionManager* m_previous = nullptr;
};

TEST_F(SessionScriptOnAHub, OnlyTheHostKicks) {
    EXPECT_EQ(RunAs(1, "return session.CanKick(), setup.isHost(), setup.getMyPlayerID()"), "false, false, 1");
    RunAs(1, "session.kick(0)");
    // The condition is never true, so this steps exactly 30 frames. A kick that wrongly took
    // effect would have that time to show in the counts below.
    world.RunUntil([] { return false; }, 30);
    EXPECT_EQ(world.Manager(0).CountConnectedPlayers(), 2);
    EXPECT_EQ(world.Manager(1).CountConnectedPlayers(), 2);
    EXPECT_EQ(RunAs(0, "return session.CanKick(), session.GetPing(0), session.IsConnected(1)"), "true, -1, true");
    RunAs(0, "session.CloseConnectionToPlayer(1, 26)");  // no such reason
    world.RunUntil([] { return false; }, 30);
    EXPECT_EQ(world.Manager(0).CountConnectedPlayers(), 2);
    RunAs(0, "session.kick(1)");
    // The removal may need several steps, so the test waits for the count to fall from 2 to 1, up
    // to RunUntil's default of 900 frames.
    EXPECT_TRUE(world.RunUntil([&] { return world.Manager(0).CountConnectedPlayers() == 1; }));
}

TEST_F(SessionScriptOnAHub, ModeTwoMakesAPartyGame) {
    EXPECT_EQ(RunAs(0, "return setup.getMode(), setup.getHostType()"), "1, 3");
    EXPECT_EQ(RunAs(0, "return setup.setMode(2)"), "true");
    // A true from setMode does not yet mean that the host type has changed, so the test steps
    // until it has.
    ASSERT_TRUE(world.RunUntil([&] { return world.Manager(0).GetCurrentSession()->GetHostType() == kHT_Party; }));
    EXPECT_EQ(RunAs(0, "return setup.getMode()"), "2");
}

// The array holds pointers, and a null entry is passed over but keeps its place: 9 is found at
// index 2, behind the null. A GUID that occurs twice gives its first index, 0 for 7, and an empty
// array or an unknown GUID gives -1.
TEST(SessionQueries, GuidIndexAndMultiplayer) {
    const uint64_t a = 7, b = 9;
    Array<const uint64_t*> ids;
    EXPECT_EQ(FindGUIDIndex(ids, 7), -1);
    ids.PushBack(&a);
    ids.PushBack(nullptr);
    ids.PushBack(&b);
    ids.PushBack(&a);
    EXPECT_EQ(FindGUIDIndex(ids, 7), 0);
    EXPECT_EQ(FindGUIDIndex(ids, 9), 2);
    EXPECT_EQ(FindGUIDIndex(ids, 8), -1);
    EXPECT_FALSE(IsNetSessionMultiplayer());  // no game loaded
}

}  // namespace
}  // namespace Yx

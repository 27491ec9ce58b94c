// The game session's lobby and match operations over a transport double:
// the set-up changes, the map choice, computer players, readiness and the
// launch, the input delay, pause, end, quit and the way back to the lobby.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/game_session.h"
#include "net/net_message.h"
#include "net/rules_level_list.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Global because RecordRequest is a free function with no object to keep the requests in. SetUp
// empties it for each test of the fixture.
std::vector<SessionRequest> g_sent;

// Keeps a copy of the request and builds no message. The tests thus see what the session asks for,
// while the setup stays as it was, since no message comes back to change it.
NetMessage* RecordRequest(const SessionRequest& request) {
    g_sent.push_back(request);
    return nullptr;
}

// A session whose network session is a few fields the test sets.
class LobbySession : public GameSession {
public:
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return local; }
    int32_t ConnectedPlayerCount() const override {
        int32_t count = 0;
        for (bool on : connected)
            count += on ? 1 : 0;
        return count;
    }
    bool IsPlayerConnected(int32_t player) const override {
        // The range check comes first because player is used as an index; -1 or 8 counts as not
        // connected.
        return player >= 0 && player < 8 && connected[size_t(player)];
    }
    bool IsHostPlayer(int32_t player) const override { return player == 0; }
    // The message is owned here and freed at once. Deleting the null that RecordRequest returns
    // does nothing.
    void SendMessage(NetMessage* message) override { delete message; }
    void DisconnectPlayer(int32_t) override {}
    int32_t NetworkSessionState() const override { return state; }
    void SetNetworkSessionState(int32_t next) override { state = next; }
    int32_t GetHostType() const override { return hostType; }
    bool AllRegistered() const override { return registered; }
    void WorstLink(double& rtt, double& deviation, double& loss) const override {
        rtt = linkRtt;
        deviation = linkDeviation;
        loss = 0.0;
    }
    uint32_t SendRateDivisor() const override { return rate; }
    // Logs the call and passes it on to the base class, unlike EndMatch and RemovePlayer, which
    // only log. The tests can so check which calls Quit makes, and in which order, without a match
    // being ended.
    void RecordMatchResult(int32_t code) override {
        calls.push_back("result " + std::to_string(code));
        GameSession::RecordMatchResult(code);
    }
    void EndMatch(int32_t code) override { calls.push_back("end " + std::to_string(code)); }
    void RemovePlayer(int32_t player, int32_t outcome) override {
        calls.push_back("remove " + std::to_string(player) + " " + std::to_string(outcome));
    }

    int32_t local = 0;
    bool connected[8] = {true, true, true, false, false, false, false, false};
    // The tests use -1 before the lobby, 5 in the lobby, 8 in a running match and 9 after the
    // match was closed.
    int32_t state = -1;
    int32_t hostType = 0;
    bool registered = true;
    double linkRtt = 0.0;
    double linkDeviation = 0.0;
    uint32_t rate = 1;
    std::vector<std::string> calls;
};

class LevelListDouble : public RulesLevelList {
public:
    uint32_t LevelCount() const override { return uint32_t(ids.size()); }
    uint32_t LevelIdAt(uint32_t index) const override { return ids[index]; }
    // Id 0 counts as contained although it is not in ids. That is why SetMap(0) succeeds and why
    // the random choice below is also compared with 0.
    bool Contains(uint32_t levelId) const override { return levelId == 0 || IndexOf(levelId) >= 0; }
    uint32_t FindByName(const char* name) const override { return std::strcmp(name, "Second") == 0 ? 20 : 0; }
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        // The id is filled in for unknown levels too, so only the return value tells whether the
        // level exists.
        level.levelId = levelId;
        return IndexOf(levelId) >= 0;
    }
    std::vector<uint32_t> ids{10, 20, 30};
};

// Refuses the maps listed.
class PickySession : public LobbySession {
public:
    bool IsMapAvailable(uint32_t mapId) const override {
        for (uint32_t refused : refusedMaps)
            if (refused == mapId)
                return false;
        return true;
    }
    std::vector<uint32_t> refusedMaps;
};

// Kept outside the gateway because the session lets go of its gateway when the match ends, and the
// counts must still be readable then.
struct GatewayLog {
    uint32_t delay = 0;
    bool delayBySync = false;
    int pauses = 0;
    int quits = 0;
    bool ended = false;
};
GatewayLog g_gateway;

class GatewayDouble : public SessionGateway {
public:
    void Init(const SetupData*, uint32_t delay, bool delayBySync) override {
        g_gateway.delay = delay;
        g_gateway.delayBySync = delayBySync;
    }
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
    void RequestPause() override { ++g_gateway.pauses; }
    void RequestQuit(bool) override { ++g_gateway.quits; }
    // Lets a test end the match by setting a flag; the session notices it in its next Tick.
    bool HasEnded() const override { return g_gateway.ended; }
};

SessionGateway* MakeGateway(GameSession&) { return new GatewayDouble(); }

class Ends : public GameSessionCallbacks {
public:
    void OnGameEnd(GameSession&) override { ++ends; }
    int ends = 0;
};

class GameSessionLobby : public ::testing::Test {
protected:
    // Puts the doubles into three global hooks and keeps the previous values. Four player slots
    // are set before the setup is allocated, and the tests rely on that number.
    void SetUp() override {
        g_sent.clear();
        g_gateway = GatewayLog();
        m_previousFactory = SetSessionMessageFactory(RecordRequest);
        m_previousList = SetRulesLevelList(&m_levels);
        m_previousGateway = SetGatewayFactory(MakeGateway);
        session.Setup().SetCounts(4, 2);
        session.Setup().EnsureAllocated();
    }
    // Runs before the fixture's members are destroyed, so the global level list does not keep
    // pointing at m_levels.
    void TearDown() override {
        SetSessionMessageFactory(m_previousFactory);
        SetRulesLevelList(m_previousList);
        SetGatewayFactory(m_previousGateway);
    }

    PickySession session;
    LevelListDouble m_levels;

private:
    SessionMessageFactory m_previousFactory = nullptr;
    const RulesLevelList* m_previousList = nullptr;
    GatewayFactory m_previousGateway = nullptr;
};

TEST_F(GameSessionLobby, SetUpChangesAreDirectBeforeTheLobbyAndMessagesInIt) {
    // The state is still -1, so accepted changes go straight into the setup. 99 is refused as
    // unknown, while 0 is accepted.
    EXPECT_FALSE(session.SetMap(99, false));
    EXPECT_TRUE(session.SetMap(0, false));
    EXPECT_TRUE(session.SetMap(20, false));
    EXPECT_EQ(session.Setup().Game().mapID, 20u);
    session.RequestTeam(1, 2);
    EXPECT_EQ(session.Setup().GetTeam(2), 1);
    session.SetAIDifficulty(3);
    EXPECT_EQ(session.Setup().Game().aiDifficulty, 3u);
    EXPECT_TRUE(g_sent.empty());

    // From here on the session is in the lobby: an accepted change only produces a request.
    session.state = 5;
    EXPECT_FALSE(session.SetMap(99, false));
    EXPECT_TRUE(g_sent.empty());  // an unknown map sends nothing
    EXPECT_TRUE(session.SetMap(30, false));
    session.RequestTeam(0, 2);
    session.SetMapFile("Second");
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[0].kind, SessionRequest::kSetMap);
    EXPECT_EQ(g_sent[0].a, 30);
    EXPECT_EQ(g_sent[1].kind, SessionRequest::kRequestTeam);
    // The name was turned into its id, 20, before the request was made.
    EXPECT_EQ(g_sent[2].a, 20);
    EXPECT_EQ(session.Setup().Game().mapID, 20u);  // the messages change it

    // A single-team game or a running one refuses team requests.
    g_sent.clear();
    session.Setup().Game().singleTeam = true;
    session.RequestTeam(1, 1);
    session.Setup().Game().singleTeam = false;
    // State 8 is a running match, in which both RequestTeam and AssignTeam send nothing.
    session.state = 8;
    session.RequestTeam(1, 1);
    session.AssignTeam(1, 1);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(GameSessionLobby, ComputerPlayersNeverTakeSlotZero) {
    // The first argument is the team, the second chooses active or passive, and the answer is the
    // slot taken. The search begins at slot 1.
    EXPECT_EQ(session.AddAI(1, true), 1);
    EXPECT_EQ(session.Setup().GetPlayerKind(1), int32_t(kST_ActiveAI));
    EXPECT_EQ(session.Setup().GetTeam(1), 1);
    EXPECT_EQ(session.AddAI(0, false), 2);
    EXPECT_EQ(session.Setup().GetPlayerKind(2), int32_t(kST_PassiveAI));
    session.Setup().SetPlayerKind(3, kST_Closed);
    // Slots 1 and 2 are taken and 3 is closed. Slot 0 is still empty, yet the answer is -1.
    EXPECT_EQ(session.AddAI(0, true), -1);
    EXPECT_EQ(session.Setup().GetPlayerKind(0), int32_t(kST_None));
}

TEST_F(GameSessionLobby, TheMapChoiceStepsAndWraps) {
    session.refusedMaps = {20};
    struct Case {
        int32_t start;
        bool backwards;
        bool stopAtEnd;
        uint32_t expected;
    };
    // With ids 10, 20, 30 and 20 refused, the start index is itself a candidate: 0 gives 10, and 1
    // moves on to 30, or back to 10 when going backwards. A start outside the list wraps before
    // the search: -1 becomes the last entry and 5 the first, even with stopAtEnd set.
    const Case cases[] = {
        {0, false, false, 10}, {1, false, false, 30}, {1, true, false, 10}, {2, false, true, 30},
        {-1, false, true, 30}, {5, false, true, 10},  {1, true, true, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session.FindAvailableMap(c.start, c.backwards, c.stopAtEnd), c.expected) << c.start;
    session.refusedMaps = {30};
    EXPECT_EQ(session.FindAvailableMap(2, false, true), 0u);  // forwards past the end stops
    session.refusedMaps = {10, 20, 30};
    // With each map refused the wrapping search must still finish; it answers 0.
    EXPECT_EQ(session.FindAvailableMap(0, false, false), 0u);
    session.refusedMaps = {};

    session.Setup().Game().mapID = 30;
    // Forwards from the last map wraps to the first, and backwards from the first wraps to the
    // last.
    session.CycleMap(false);
    EXPECT_EQ(session.Setup().Game().mapID, 10u);
    session.CycleMap(true);
    EXPECT_EQ(session.Setup().Game().mapID, 30u);
    // 77 is not in the list, so there is no place to step from and CycleMap keeps it.
    // PickRandomMap leaves it alone too, and chooses a map when the id is 0.
    session.Setup().Game().mapID = 77;
    session.CycleMap(false);
    EXPECT_EQ(session.Setup().Game().mapID, 77u);
    session.PickRandomMap();
    EXPECT_EQ(session.Setup().Game().mapID, 77u);
    session.Setup().Game().mapID = 0;
    session.PickRandomMap();
    EXPECT_TRUE(m_levels.Contains(session.Setup().Game().mapID) && session.Setup().Game().mapID != 0);

    // An empty list gives 0 and leaves the current map unchanged.
    m_levels.ids.clear();
    EXPECT_EQ(session.FindAvailableMap(0, false, false), 0u);
    session.Setup().Game().mapID = 10;
    session.CycleMap(false);
    EXPECT_EQ(session.Setup().Game().mapID, 10u);
}

TEST_F(GameSessionLobby, TheInputDelayEstimate) {
    struct Case {
        int players;
        double rtt, deviation;
        uint32_t rate;
        double estimate;
        int32_t delay;
    };
    // A lone player needs no delay. With three players the estimate is not simply rounded: 4.4
    // becomes 4, but 1.4 becomes 2, so a lower bound applies. Raising the send rate divisor from 1
    // to 2 lifts the same link from 4.4 to 5.0.
    const Case cases[] = {
        {1, 132, 33, 1, 0.0, 0},
        {3, 132, 33, 1, 4.4, 4},
        {3, 132, 33, 2, 5.0, 5},
        {3, 0, 0, 1, 1.4, 2},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 8; ++i)
            session.connected[i] = i < c.players;
        session.linkRtt = c.rtt;
        session.linkDeviation = c.deviation;
        session.rate = c.rate;
        EXPECT_EQ(session.HostInputDelay(), c.delay) << c.players << " " << c.rate;
        // The estimate is compared only when there is more than one player.
        if (c.players > 1) {
            EXPECT_NEAR(session.LastEstimate(), c.estimate, 1e-9);
        }
    }
    EXPECT_TRUE(session.StartGateway(45));
    // StartGateway caps the delay: 45 is asked for and 30 arrives.
    EXPECT_EQ(g_gateway.delay, 30u);
}

TEST_F(GameSessionLobby, ReadinessAndTheLaunchRequest) {
    SetupData& setup = session.Setup();
    setup.SetPlayerKind(0, kST_Human);
    setup.SetPlayerKind(1, kST_Human);
    session.state = 5;
    session.SendReady();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, SessionRequest::kReady);
    // Slot 2 has to be emptied again below, as a pending player would keep blocking.
    setup.SetPlayerKind(2, kST_PendingHuman);
    session.SendReady();
    EXPECT_EQ(g_sent.size(), 1u);  // a pending player blocks
    setup.SetPlayerKind(2, kST_None);

    // Readiness counts once it comes back through OnReady; SendReady above only sent the request.
    session.OnReady(0, true);
    EXPECT_TRUE(session.LocalReadyEchoed());
    EXPECT_FALSE(session.RequestLaunch());  // player 1 is not ready
    session.OnReady(1, true);
    // The refusals are tried one at a time, each condition being restored before the next, so a
    // failure points at a single rule.
    session.registered = false;
    EXPECT_FALSE(session.RequestLaunch());
    session.registered = true;
    session.local = 1;
    EXPECT_FALSE(session.RequestLaunch());  // not the host
    session.local = 0;
    session.state = 8;
    EXPECT_FALSE(session.RequestLaunch());  // a running game
    session.hostType = 6;
    g_sent.clear();
    session.SetLaunchFlagsWord(kLaunch_HostInputDelay);
    EXPECT_TRUE(session.RequestLaunch());  // except for a party match
    ASSERT_EQ(g_sent.size(), 2u);
    // The seed goes out before the launch. The launch request carries the flags word in b, and
    // TakeLaunchFlags reads it back on the receiving side.
    EXPECT_EQ(g_sent[0].kind, SessionRequest::kSeed);
    EXPECT_EQ(g_sent[1].kind, SessionRequest::kLaunch);
    EXPECT_EQ(g_sent[1].b, int32_t(kLaunch_HostInputDelay));
    session.TakeLaunchFlags(uint32_t(g_sent[1].b));
    EXPECT_TRUE(session.HostInputDelayFlag());
    EXPECT_FALSE(session.SyncTracing());
}

TEST_F(GameSessionLobby, QuitEndsTheMatchOnlyForTheLastOfATeam) {
    SetupData& setup = session.Setup();
    // Players 0 and 1 form team 0, and player 2 is alone in team 1.
    for (int32_t i = 0; i < 3; ++i) {
        setup.SetPlayerKind(i, kST_Human);
        setup.SetTeam(i, i == 2 ? 1 : 0);
    }
    struct Case {
        int32_t local;
        int32_t state;
        std::vector<std::string> calls;
    };
    // Player 2 leaves no team-mate behind, so the result is recorded and then the match is ended.
    // Player 0 still has player 1, so only player 0 is removed, with outcome 2. In the lobby,
    // state 5, quitting calls none of the three.
    const Case cases[] = {
        {2, 8, {"result 2", "end 2"}},
        {0, 8, {"remove 0 2"}},
        {2, 5, {}},
    };
    for (const Case& c : cases) {
        session.calls.clear();
        session.local = c.local;
        session.state = c.state;
        session.Quit();
        EXPECT_EQ(session.calls, c.calls) << c.local << " " << c.state;
    }
}

TEST_F(GameSessionLobby, PauseBeforeTheStartAndEndWithoutAGateway) {
    Ends ends;
    session.SetSessionCallbacks(&ends);
    ASSERT_TRUE(session.StartGateway(2));
    // The simulation has not started, so the pause is only remembered. StartSimulation then hands
    // it to the gateway once.
    session.RequestPause();
    EXPECT_EQ(g_gateway.pauses, 0);
    EXPECT_TRUE(session.PausePending());
    session.StartSimulation();
    EXPECT_EQ(g_gateway.pauses, 1);
    EXPECT_DOUBLE_EQ(session.PolicingDelay(), 10.0);
    // While a gateway exists, EndGame asks it to quit instead of reporting the end itself.
    session.EndGame(false, false);
    EXPECT_EQ(g_gateway.quits, 1);
    g_gateway.ended = true;
    // Tick sees that the gateway has ended and lets go of it, and still adds its 0.5 to the match
    // clock.
    session.Tick(0.5);
    EXPECT_EQ(session.Gateway(), nullptr);
    EXPECT_DOUBLE_EQ(session.MatchClock(), 0.5);

    // Without a gateway, the end is held until the next Tick when the second argument is false and
    // reported at once when it is true. The last Tick shows that an end already reported is not
    // reported again.
    session.EndGame(false, false);
    EXPECT_EQ(ends.ends, 0);
    session.Tick(0.1);
    EXPECT_EQ(ends.ends, 1);
    session.EndGame(false, true);
    EXPECT_EQ(ends.ends, 2);
    session.Tick(0.1);
    EXPECT_EQ(ends.ends, 2);
    // The session is a fixture member and outlives the local callbacks object, so the pointer has
    // to be cleared here.
    session.SetSessionCallbacks(nullptr);
}

TEST_F(GameSessionLobby, TheWayBackToTheLobbyKeepsConnectedHumansOnly) {
    SetupData& setup = session.Setup();
    // One slot for each outcome: 0 and 3 are connected humans and stay, 1 is a human who has left,
    // and 2 is a computer player. The last two are emptied.
    const int32_t kinds[] = {kST_Human, kST_Human, kST_ActiveAI, kST_Human};
    for (int32_t i = 0; i < 4; ++i)
        setup.SetPlayerKind(i, kinds[i]);
    session.connected[1] = false;
    session.connected[3] = true;
    session.state = 5;
    session.EnterMatch();
    session.state = 9;
    session.ReturnToLobby();
    EXPECT_EQ(session.state, 5);
    const int32_t kept[] = {kST_Human, kST_None, kST_None, kST_Human};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(setup.GetPlayerKind(i), kept[i]) << i;
}

TEST_F(GameSessionLobby, MultiplayerIsLatchedWhenTheMatchIsEntered) {
    session.state = 5;
    EXPECT_TRUE(session.IsMultiplayer());
    session.EnterMatch();
    EXPECT_EQ(session.state, 8);
    // Only player 0 is left, so a fresh count would no longer say multiplayer. The answer was
    // fixed by EnterMatch.
    session.connected[1] = session.connected[2] = false;
    EXPECT_TRUE(session.IsMultiplayer());
    session.CloseGame(0);
    EXPECT_EQ(session.state, 9);
    EXPECT_FALSE(session.SimulationStarted());
}

TEST_F(GameSessionLobby, AMapTheLevelListLacksStartsNoLevel) {
    // Written straight into the setup, because SetMap would refuse an id the list lacks.
    session.Setup().Game().mapID = 99;
    // Must exist before the call, so that the one error it traces is counted.
    test::TraceCapture capture;
    EXPECT_FALSE(session.CreateLevelRules());
    EXPECT_EQ(capture.ErrorCount(), 1);
    EXPECT_EQ(session.Rules(), nullptr);
}

TEST(GameSessionErrors, EveryReasonHasItsText) {
    SessionTextSource texts;
    // The text is static so that the returned pointer outlives the lambda. The next call
    // overwrites it, so a result has to be compared before another text is fetched.
    texts.byId = [](int32_t id) -> const char* {
        static std::string text;
        text = "id" + std::to_string(id);
        return text.c_str();
    };
    // Gives the name back as the text, so an expected value that is not of the form "id" plus a
    // number shows that the text was looked up by name.
    texts.byName = [](const char* name) -> const char* { return name; };
    SetSessionTextSource(texts);
    struct Case {
        int32_t reason;
        int32_t nat;
        const char* text;
    };
    // The second number matters for reasons 11, 13 and 20. For 11, values 3 and 2 give ids 54 and
    // 55, and 1 gives a named text; for 13, id 55 belongs to 1 instead. Several reasons share a
    // text: 0, 1, 18 and 27 give id 67, and 22, 24 and 25 give id 64.
    const Case cases[] = {
        {0, 0, "id67"},  {1, 0, "id67"},         {2, 0, "id39"},  {3, 0, "id40"},         {4, 0, "id29"},
        {5, 0, "id43"},  {6, 0, "id45"},         {7, 0, "id45"},  {8, 0, "KTPC090TEXT"},  {9, 0, "id49"},
        {10, 0, "id50"}, {11, 3, "id54"},        {11, 2, "id55"}, {11, 1, "KTPC091TEXT"}, {12, 0, "id51"},
        {13, 3, "id54"}, {13, 1, "id55"},        {14, 0, "id56"}, {15, 0, "id57"},        {16, 0, "id58"},
        {17, 0, "id59"}, {18, 0, "id67"},        {19, 0, "id62"}, {20, 3, "id52"},        {20, 2, "id53"},
        {20, 0, "id64"}, {21, 0, "id63"},        {22, 0, "id64"}, {23, 0, "id65"},        {24, 0, "id64"},
        {25, 0, "id64"}, {26, 0, "KTPC006TEXT"}, {27, 0, "id67"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetSessionErrorText(c.reason, c.nat), c.text) << c.reason << " nat " << c.nat;
    // The source is global, so the empty one is put back to keep these test texts out of later
    // tests.
    SetSessionTextSource(SessionTextSource());
}

}  // namespace
}  // namespace Yx

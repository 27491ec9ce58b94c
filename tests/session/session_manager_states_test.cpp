// The manager's current session, which rules tick, reset and its teardown,
// failures shown to the player, the frame's sleep and the telemetry log.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/game_session.h"
#include "net/loopback_session.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"
#include "net/setup_data.h"
#include "session/session_manager.h"
#include "session/session_world.h"
#include "sim/lockstep/input_recording.h"
#include "support/temp_folder.h"
#include "ui/modal_dialog.h"

namespace Yx {
namespace {

// Builds an in-process network of the given size around a set-up holding one human player.
// Ownership goes to the caller, and the tests here hand it straight to PushLocal. The default of
// one peer means a game with nobody else in it.
std::unique_ptr<LoopbackNetwork> LocalNetwork(int32_t peers = 1) {
    SetupData setup;
    PlayerSetupData human;
    human.kind = kST_Human;
    setup.AppendPlayer(human);
    return std::make_unique<LoopbackNetwork>(peers, setup);
}

// Two local sessions stacked: the current session by state.
TEST(SessionManagerStates, CurrentSessionFollowsTheStateAndTheStack) {
    SessionManager manager;
    // With an empty stack each query still has to answer: a null session, index -1, zero players,
    // not the host.
    EXPECT_EQ(manager.GetCurrentSession(), nullptr);
    EXPECT_EQ(manager.GetLocalPlayerIndex(), -1);
    EXPECT_EQ(manager.CountConnectedPlayers(), 0);
    EXPECT_FALSE(manager.IsHostOfCurrent());
    manager.Stack().PushLocal(LocalNetwork(), 0);
    // At(0) is the session pushed first and At(1) the one pushed on top of it. Both are kept as
    // raw pointers, so the checks below compare identity.
    GameSession* bottom = manager.Stack().At(0);
    // State 1 with one session: the topmost live one.
    manager.SetState(kSMS_Hosting);
    EXPECT_EQ(manager.GetCurrentSession(), bottom);
    manager.Stack().PushLocal(LocalNetwork(), 0);
    GameSession* top = manager.Stack().At(1);
    // With two sessions stacked, Hosting and Finding choose the bottom one, while Idle, Lobby and
    // Starting choose the top one. Hosting gave the same session above, but only because it was
    // alone then.
    const struct {
        int32_t state;
        GameSession* current;
    } cases[] = {
        {kSMS_Idle, top}, {kSMS_Hosting, bottom}, {kSMS_Lobby, top}, {kSMS_Finding, bottom}, {kSMS_Starting, top}};
    for (const auto& c : cases) {
        manager.SetState(c.state);
        EXPECT_EQ(manager.GetCurrentSession(), c.current) << c.state;
        // These two answers depend on the stack alone, so they must stay the same in each row
        // while the current session moves.
        EXPECT_EQ(manager.GetTopSession(), top);
        EXPECT_EQ(manager._HostedSession(), bottom);
    }
}

// A search that changes the current session in the middle of a game does
// not change which rules tick.
TEST(SessionManagerStates, TheRulesThatTickAreThoseOfTheSessionThatStartedTheGame) {
    SessionManager manager;
    test::AppCallbacksDouble app;
    manager.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), &app);
    manager.Stack().PushLocal(LocalNetwork(), 0);
    manager.Stack().PushLocal(LocalNetwork(), 0);
    GameSession* match = manager.Stack().At(1);
    // Starting makes the upper session current, so StartGame below begins the game on match and
    // not on the session under it.
    manager.SetState(kSMS_Starting);
    ASSERT_EQ(manager.GetCurrentSession(), match);
    test::CountingRules* rules = nullptr;
    // The factory is needed only while StartGame runs, because the start callback creates the
    // rules inside that call. The previous factory goes back right afterwards.
    RulesFactory previous = SetRulesFactory([](int32_t) -> SessionRules* { return new test::CountingRules; });
    app.onStart = [&](GameSession& session) {
        ASSERT_TRUE(session.CreateLevelRules(0));
        // The cast holds because the factory installed above makes nothing but CountingRules.
        rules = static_cast<test::CountingRules*>(session.Rules());
    };
    manager.StartGame(false);
    SetRulesFactory(previous);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(app.started, 1);
    EXPECT_TRUE(manager.InGame());
    // A level already running without a gateway is not started twice.
    manager.StartGame(false);
    EXPECT_EQ(app.started, 1);

    // The first step runs while match is current, the second after Finding has made the bottom
    // session current. A count of 2 shows that both steps reached the rules of match.
    manager.OnSimulationStep(1.0f / 30.0f);
    manager.SetState(kSMS_Finding);  // the current session is now the bottom one
    ASSERT_NE(manager.GetCurrentSession(), match);
    manager.OnSimulationStep(1.0f / 30.0f);
    EXPECT_EQ(rules->ticks, 2);
    EXPECT_EQ(manager.TickingSession(), match);
    // The game left: nothing ticks.
    match->LeaveGame();
    manager.OnSimulationStep(1.0f / 30.0f);
    // Leaving the game does not clear the remembered session: it is still reported although its
    // game no longer runs.
    EXPECT_EQ(manager.TickingSession(), match);
}

// Map 1 runs in lock-step, map 4 (the lobby) does not.
class LockstepAndLobbyLevels final : public RulesLevelList {
public:
    // Fills in the level only when it is known. Any other id, such as the 7 in the launch test,
    // returns false and leaves the output untouched.
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        if (levelId != 1 && levelId != 4)
            return false;
        level.levelId = levelId;
        level.determinism = levelId == 4 ? RulesLevelInfo::kNondeterministic : 0;
        return true;
    }
};

// A gateway that never reports running, so a session can be seen that owns a gateway while its
// game has not started.
class IdleGateway final : public SessionGateway {
public:
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return false; }
    bool IsPaused() const override { return false; }
};

// The front end's launch: the lobby starts at once without a gateway, its
// world set up while its rules run, and a second launch starts nothing; a
// lock-step level, and any level played back from a recording, waits for
// its gateway's start.
TEST(SessionManagerStates, ALevelWithoutLockstepStartsAtOnceWithoutAGateway) {
    LockstepAndLobbyLevels levels;
    // The list is installed by pointer to a local object, so it has to be taken out again before
    // this test returns.
    const RulesLevelList* previousLevels = SetRulesLevelList(&levels);
    const GatewayFactory previousGateway = SetGatewayFactory([](GameSession&) -> SessionGateway* {
        return new IdleGateway;
    });
    const RulesFactory previousRules = SetRulesFactory([](int32_t) -> SessionRules* { return new test::CountingRules; });
    // Level 4 goes without a gateway when recording is off or recording, but gets one for
    // playback. Level 7 is not in the list and is handled like the lock-step level 1.
    const struct {
        int32_t level;
        int32_t recording;
        bool gateway;
    } cases[] = {{4, kRecordingOff, false},
                 {4, kRecordingRecord, false},
                 {4, kRecordingPlayback, true},
                 {1, kRecordingOff, true},
                 {7, kRecordingOff, true}};
    for (const auto& c : cases) {
        RecordingSettings recording;
        recording.mode = c.recording;
        // The settings are global and differ by row, so they are set before the launch and
        // restored at the end of each pass.
        const RecordingSettings previousRecording = SetRecordingSettings(recording);
        SessionManager manager;
        test::AppCallbacksDouble app;
        app.onStart = [](GameSession& session) { ASSERT_TRUE(session.CreateLevelRules()); };
        manager.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), &app);
        manager.Stack().PushLocal(LocalNetwork(), 0);
        GameSession& session = *manager.GetCurrentSession();
        EXPECT_FALSE(manager.IsGameSetUp());
        ASSERT_TRUE(manager.LaunchGame(c.level)) << c.level;
        EXPECT_EQ(session.Gateway() != nullptr, c.gateway) << c.level << " " << c.recording;
        // For level 1 the launch succeeds and a gateway exists, yet the start callback has run 0
        // times and the session runs no game. The game still counts as set up, and its session is
        // already the ticking one.
        EXPECT_EQ(app.started, c.gateway ? 0 : 1) << c.level << " " << c.recording;
        EXPECT_EQ(session.RunsGame(), !c.gateway);
        EXPECT_TRUE(manager.IsGameSetUp());
        EXPECT_EQ(manager.TickingSession(), &session);
        if (!c.gateway) {
            manager.OnSimulationStep(1.0f / 30.0f);
            EXPECT_EQ(static_cast<test::CountingRules*>(session.Rules())->ticks, 1);
            // A repeated launch reports success, but the start count stays at 1.
            EXPECT_TRUE(manager.LaunchGame(c.level));
            EXPECT_EQ(app.started, 1);
            // A level left is no longer set up: its world stops.
            session.LeaveGame();
            EXPECT_FALSE(manager.IsGameSetUp());
        }
        // The app double is declared after the manager and so destroyed before it. Closing the
        // sessions here does that work while the callbacks still exist.
        manager.CloseAllSessions();
        SetRecordingSettings(previousRecording);
    }
    SetRulesFactory(previousRules);
    SetGatewayFactory(previousGateway);
    SetRulesLevelList(previousLevels);
}

// The pause source says yes in both passes. With 1 peer the simulation pauses; with 2 it must go
// on, since another player shares the game.
TEST(SessionManagerStates, OnlyAGameWithoutOtherPlayersPausesItsRulesStep) {
    for (int32_t peers : {1, 2}) {
        SessionManager manager;
        manager.Stack().PushLocal(LocalNetwork(peers), 0);
        manager.SetPauseSource([] { return true; });
        EXPECT_EQ(manager.ShouldPauseSimulation(), peers == 1) << peers;
    }
}

// Two teardowns of one manager. In Joined mode the session it hosts survives, with state and
// socket count unchanged; in None mode the stack empties, the socket is reset once and the state
// returns to idle.
TEST(SessionManagerStates, ResetTeardownClosesTheSocketOnlyWhenEverythingIsLeft) {
    test::ManagerWorld world;
    world.AddPeer();
    SessionManager& manager = world.Manager(0);
    ASSERT_EQ(manager.CreateSession(kHT_Private, false, false), 0);
    manager.SetResetMode(kResetMode_Joined);
    manager.ResetTeardown();
    EXPECT_EQ(manager.Stack().CountSessions(), 1);
    EXPECT_EQ(manager.SocketResets(), 0u);
    EXPECT_EQ(manager.State(), kSMS_Hosting);

    manager.SetResetMode(kResetMode_None);
    // A pending state is planted so that the teardown is seen to clear it along with the current
    // one.
    manager.SetPendingState(kSMS_Finding);
    manager.ResetTeardown();
    EXPECT_EQ(manager.Stack().CountSessions(), 0);
    EXPECT_EQ(manager.SocketResets(), 1u);
    EXPECT_EQ(manager.State(), kSMS_Idle);
    EXPECT_EQ(manager.PendingState(), kSMS_Idle);
    EXPECT_EQ(world.sockets.Socket(0).SlotOf(1), -1);

    // A restart asked for ends the next reset in mode 1.
    manager.SetRestartRequested(true);
    manager.Reset();
    EXPECT_EQ(manager.ResetMode(), kResetMode_Restart);
}

// The player's game is quit once with the error shown; the manager is not
// reset under it, and the other sessions stay.
TEST(SessionManagerStates, AFailureUnderARunningGameQuitsItOnceWithoutAReset) {
    test::ManagerWorld world;
    world.AddPeer();
    world.AddPeer();
    ASSERT_EQ(world.Manager(0).CreateSession(kHT_Private, false, false), 0);
    // Creating the session only begins the work. The world has to run until the lobby is reached
    // before the description is taken for joining.
    ASSERT_TRUE(world.RunUntil([&] {
        const GameSession* s = world.Manager(0).GetCurrentSession();
        return s != nullptr && s->NetworkSessionState() == kNSS_Lobby;
    }));
    const NetSession* hostNet = world.Manager(0).Stack().NetSessionOf(world.Manager(0).GetTopSession());
    // The member joins without a search, from the host's own description. It is a copy because the
    // original is const and the player count has to be set to 1.
    NetSessionInfo advertised = *hostNet->Description();
    advertised.playerCount = 1;
    SessionManager& member = world.Manager(1);
    ASSERT_EQ(member.JoinSession(&advertised), 0);
    ASSERT_TRUE(world.RunUntil([&] { return member.CountConnectedPlayers() == 2; }));

    ModalDialog dialog;
    // The dialog must be in place before the failure, as the error is shown through it. It is a
    // local object, so the previous one is put back before the test ends.
    ModalDialog* previousDialog = ModalDialog::SetGameDialog(&dialog);
    RulesFactory previous = SetRulesFactory([](int32_t) -> SessionRules* { return new test::CountingRules; });
    GameSession* session = member.GetCurrentSession();
    // Level rules alone put the member into a running game here; neither StartGame nor a gateway
    // is involved.
    ASSERT_TRUE(session->CreateLevelRules(0));
    SetRulesFactory(previous);
    // The host goes away without a word: the member's session drops.
    world.sockets.SetSilent(0, true);
    world.managers[0].reset();
    ASSERT_TRUE(world.RunUntil([&] { return member.ErrorsShown() != 0; }, 3000));
    // Two more steps after the first error give the failure a chance to be reported again; the
    // count must stay at 1.
    world.Step();
    world.Step();
    EXPECT_EQ(member.ErrorsShown(), 1u);
    EXPECT_TRUE(dialog.IsActive());
    EXPECT_TRUE(session->IsQuitting());
    EXPECT_EQ(member.Stack().CountSessions(), 1);
    ModalDialog::SetGameDialog(previousDialog);
    // The failure only marked the session as quitting and left it on the stack, so the test leaves
    // the game itself.
    session->LeaveGame();
}

TEST(SessionManagerStates, UpdateSleepsOnlyWhenAskedTo) {
    SessionManager manager;
    for (int i = 0; i < 3; ++i)
        manager.Update(0.016f);
    EXPECT_EQ(manager.Sleeps(), 0u);
}

TEST(SessionManagerStates, TelemetryLogsAreNamedByTheLocalTime) {
    SessionLocalTime time;
    time.year = 2026;
    time.month = 3;
    time.day = 7;
    time.hour = 9;
    time.minute = 5;
    time.second = 1;
    // The stamp is month, day and year, an underscore, then hour, minute and second, padded to two
    // digits: 7 March 2026 at 9:05:01 gives 03072026_090501. The two literals join into one
    // string.
    EXPECT_STREQ(SessionManager::TelemetryStamp(time).CStr(),
                 "0307"
                 "2026_090501");

    test::TempFolder folder;
    class Logged : public SessionManager {
    public:
        // Writes one known line, so the whole content of the log can be compared below.
        void WriteTelemetry(std::FILE* file) override { std::fputs("frame\n", file); }
    } manager;
    SessionManager::SetTelemetryRoot(String(folder.Path().c_str()));
    manager.WriteTelemetryLog();
    EXPECT_EQ(manager.TelemetryLogs(), 1u);
    // The log is read back as soon as the call returns, so it must be completely written by then.
    // Its name is built from the stamp the manager kept.
    std::ifstream log(folder.Path() + "/Telemetry/Telemetry_" + manager.TelemetryName().CStr() + ".log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "frame\n");
    // A folder that cannot be made: skipped.
    SessionManager::SetTelemetryRoot(String("/proc/no-such-root"));
    manager.WriteTelemetryLog();
    // The count covers only logs really written, so the failed attempt leaves it at 1.
    EXPECT_EQ(manager.TelemetryLogs(), 1u);
    // The root is static and shared by all managers, so it must not keep the unusable path for
    // later tests.
    SessionManager::SetTelemetryRoot(String());
}

}  // namespace
}  // namespace Yx

/*
 * Drives the front end one Update at a time and compares its state with the calls it made to a
 * fake session manager. A start goes from idle through hosting or joining to in game, and back to
 * idle when the session is gone or hosting fails. Sign-in, the storage device check, the upload
 * question and the title movie hang on the same Update. FakeSessions answers from plain fields, so
 * a test sets the answer first and then runs the Update that reads it. The fixture supplies the
 * movies, the game's dialog and a loading monitor without a thread.
 */
#include "app/frontend.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/loading_monitor.h"
#include "app/stub_game_session.h"
#include "audio/music_player.h"
#include "core/name.h"
#include "input/input_manager.h"
#include "net/game_session.h"
#include "platform/online/platform_client.h"
#include "profile/data/game_options.h"
#include "render/scene/scene_graph.h"
#include "sim/sim_level.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_fixture.h"
#include "ui/modal_dialog.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {
namespace {

// A session manager that records what the front end asks of it.
struct FakeSessions : FrontEndSessions {
    int32_t Request() const override { return request; }
    void SetRequest(int32_t value) override { request = value; }
    void Reset() override { ++resets; }
    int32_t Host(int32_t kind, bool first, bool second) override {
        hosted.push_back(kind);
        // Packs both flags into one number, the first as tens and the second as units: 10 is true
        // and false, 11 is true and true.
        hostFlags.push_back(int(first) * 10 + int(second));
        // Only the online kind reads onlineResult. Hosting on the local network is answered by
        // localResult, like a plain local session.
        return kind == kSessionKindOnline ? onlineResult : localResult;
    }
    int32_t LastHostOrJoinResult() const override { return lastResult; }
    int32_t TopSessionState() const override { return topState; }
    bool LaunchTopSession(uint32_t levelId, bool paused) override {
        launches.push_back(levelId);
        launchPaused = paused;
        return true;
    }
    bool JoinedSessionCompatible() const override { return compatible; }
    GameSession* CurrentSession() const override { return current; }
    // Shares the launch list with LaunchTopSession but leaves launchPaused alone, since this call
    // carries no pause.
    bool LaunchCurrentSession(uint32_t levelId) override {
        launches.push_back(levelId);
        return true;
    }
    void SetActiveUserSlot(int32_t slot) override { userSlot = slot; }
    bool HasProfile() const override { return profile; }
    // Gives null without a profile, so the options can only be reached after a test sets profile
    // to true.
    GameOptions* ProfileOptions() override { return profile ? &options : nullptr; }
    void SaveProfileOptions() override { ++saves; }
    uint64_t ProfileUserId() const override { return user; }
    bool ProfileHasSaveStorage() const override { return storage; }
    void LoadProfileData() override { ++loads; }
    bool PlayedTutorial() const override { return playedTutorial; }

    int32_t request = 0;
    int32_t resets = 0;
    std::vector<int32_t> hosted;
    std::vector<int32_t> hostFlags;
    // Zero means the host call succeeded; the tests use -1 and 1 as failures.
    int32_t onlineResult = 0;
    int32_t localResult = 0;
    int32_t lastResult = 0;
    // -1 stands for no session at all, which differs from 0, a session that is still connecting.
    int32_t topState = -1;
    std::vector<uint32_t> launches;
    bool launchPaused = false;
    bool compatible = true;
    // Borrowed from the test, which owns the session and sets this back to null to make it vanish.
    GameSession* current = nullptr;
    int32_t userSlot = -1;
    bool profile = false;
    GameOptions options;
    int32_t saves = 0;
    uint64_t user = 0;
    bool storage = false;
    int32_t loads = 0;
    bool playedTutorial = false;
};

struct LoggedOnClient final : NullOnline {
    bool Init() override { return true; }
    bool IsAvailable() const override { return true; }
    // Being logged on is what lets the start machine try an online host; without such a client it
    // goes straight on to the local one.
    bool IsLoggedOn() const override { return true; }
    uint64_t UserId() const override { return 7; }
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}
    void Shutdown() override {}
};

// The title and dialog movies come from the Flash manager of the fixture.
class FrontEndTest : public test::FlashFixture {
protected:
    // The title's description holds just what the tests read back from it: the label the movie
    // must stand on once opened and the reset variable, which begins at 0.
    std::vector<test::TestMovie> Movies() const override {
        return {
            {kFrontEndMovieName,
             test::Description("Labels = [ { Name = \"Splash\"; Frame = 1; } ]; "
                               "Variables = [ { Path = \"g_iReset\"; Kind = \"number\"; Value = \"0\"; } ];")},
            {VantorModalDialog::kMovieName, test::Description()},
        };
    }
    void SetUp() override {
        test::FlashFixture::SetUp();
        m_previousGameDialog = ModalDialog::SetGameDialog(&m_gameDialog);
        LoadingMonitor::Hooks hooks;
        // With no thread the monitor's held flag and requested state change only through calls
        // made on the test's own thread, so they can be read right after an Update.
        hooks.startThread = false;
        LoadingMonitor::Create(hooks)->Activate();
    }
    void TearDown() override {
        // The front end goes first, while the monitor, the game dialog and the Flash manager it
        // works with still exist. The base fixture, which owns the Flash side, is taken down last.
        FrontEnd::Destroy();
        LoadingMonitor::Destroy();
        ModalDialog::SetGameDialog(m_previousGameDialog);
        PlatformClient::Set(nullptr);
        test::FlashFixture::TearDown();
    }
    // Passes no script state, so no namespace is registered. The reference stays valid until
    // TearDown destroys the front end.
    FrontEnd& Make(FrontEndSettings settings = FrontEndSettings()) {
        return *FrontEnd::Create(nullptr, &m_sessions, FrontEndHooks(), settings);
    }

    FakeSessions m_sessions;
    ModalDialog m_gameDialog;
    ModalDialog* m_previousGameDialog = nullptr;
};

TEST_F(FrontEndTest, CreateStartsIdleWithTheSaveFileOk) {
    FrontEnd& frontEnd = Make();
    EXPECT_EQ(FrontEnd::Get(), &frontEnd);
    // The null arguments are ignored when a front end already exists: the call returns the first
    // one, still tied to the fake sessions.
    EXPECT_EQ(FrontEnd::Create(nullptr, nullptr), &frontEnd);  // one per process
    EXPECT_EQ(frontEnd.StartState(), kStartIdle);
    EXPECT_EQ(frontEnd.PadToLock(), -1);
    EXPECT_TRUE(frontEnd.SaveFileOk());
    EXPECT_FALSE(frontEnd.ProfileChosen() || frontEnd.DeviceChosen() || frontEnd.StartRequested());
}

TEST_F(FrontEndTest, WithoutALoggedOnUserTheStartHostsLocallyAndLaunchesTheLobby) {
    FrontEnd& frontEnd = Make();
    m_sessions.profile = true;
    // Marks the upload question as already asked. Otherwise CreateBoat would show it and stay idle
    // until it is answered.
    m_sessions.options.promptedForUploadPermissions = true;
    frontEnd.CreateBoat();
    EXPECT_TRUE(frontEnd.StartRequested());
    EXPECT_EQ(frontEnd.StartState(), kStartHostOnline);

    frontEnd.Update();  // 1 -> 2: nobody is logged on, so no online host
    EXPECT_EQ(frontEnd.StartState(), kStartHostLocal);
    frontEnd.Update();
    EXPECT_EQ(m_sessions.hosted, std::vector<int32_t>{kSessionKindLocal});
    EXPECT_EQ(m_sessions.hostFlags, std::vector<int32_t>{10});
    EXPECT_EQ(frontEnd.StartState(), kStartWaitLocal);
    // The lobby's loading screen is held until the front end lets it go.
    EXPECT_TRUE(LoadingMonitor::Get()->IsHeld());

    m_sessions.topState = 0;  // still connecting
    frontEnd.Update();
    EXPECT_EQ(frontEnd.StartState(), kStartWaitLocal);
    // The launch waits for this state. With 0 above the machine stayed in kStartWaitLocal, and the
    // Update after this line both launches the lobby and enters kStartInGame.
    m_sessions.topState = kSessionStateInLobby;
    frontEnd.Update();
    EXPECT_EQ(m_sessions.launches, std::vector<uint32_t>{kLobbyLevelId});
    EXPECT_EQ(frontEnd.StartState(), kStartInGame);
    EXPECT_FALSE(frontEnd.StartRequested());
    EXPECT_FALSE(m_sessions.launchPaused);
    EXPECT_EQ(frontEnd.Movie(), nullptr);  // no title movie while a start is served
}

TEST_F(FrontEndTest, AFailedOnlineHostFallsBackToALocalOne) {
    LoggedOnClient online;
    PlatformClient::Set(&online);
    FrontEnd& frontEnd = Make();
    m_sessions.profile = true;

    struct Case {
        int32_t onlineResult;
        int32_t onlineState;  // the online session's state once hosted
    };
    // Refused at once, or hosted and then failed.
    for (const Case& c : {Case{-1, -1}, Case{0, kSessionStateFailed}}) {
        SCOPED_TRACE(c.onlineResult);
        // Cleared for each case so the list shows one online attempt followed by one local
        // attempt. The flags are not cleared, which the check after the loop allows for.
        m_sessions.hosted.clear();
        m_sessions.onlineResult = c.onlineResult;
        m_sessions.topState = c.onlineState;
        frontEnd.SetStartState(kStartHostOnline);
        frontEnd.Update();
        // A refusal moves to the local host within the first Update. A session that was hosted
        // passes through kStartWaitOnline, and its failed state is only read by a second Update.
        if (c.onlineResult == 0) {
            EXPECT_EQ(frontEnd.StartState(), kStartWaitOnline);
            frontEnd.Update();
        }
        EXPECT_EQ(frontEnd.StartState(), kStartHostLocal);
        frontEnd.Update();
        EXPECT_EQ(m_sessions.hosted, (std::vector<int32_t>{kSessionKindOnline, kSessionKindLocal}));
        EXPECT_EQ(frontEnd.StartState(), kStartWaitLocal);
    }
    // Entry 0 is the first case's online host, with both flags set; the local host that follows it
    // is recorded as 10.
    EXPECT_EQ(m_sessions.hostFlags[0], 11);
}

// A run set to host on the local network hosts that kind first.
TEST_F(FrontEndTest, TheStartHostsTheKindItIsSetTo) {
    LoggedOnClient online;
    PlatformClient::Set(&online);
    FrontEndSettings settings;
    settings.hostKind = kSessionKindLocalNetwork;
    FrontEnd& frontEnd = Make(settings);
    m_sessions.profile = true;
    frontEnd.SetStartState(kStartHostOnline);
    frontEnd.Update();
    EXPECT_EQ(m_sessions.hosted, std::vector<int32_t>{kSessionKindLocalNetwork});
    // The state is the one for waiting on the first attempt, whichever kind was hosted.
    // localResult is 0 here, so the attempt counts as hosted and there is no fallback.
    EXPECT_EQ(frontEnd.StartState(), kStartWaitOnline);
}

TEST_F(FrontEndTest, AFailedLocalHostEndsInTheFailedStateAndDropsTheHeldScreen) {
    FrontEnd& frontEnd = Make();
    // Any local failure is final, as there is no further kind to fall back to. The machine goes 0,
    // 1, 2, 8 and then back to 0, one state per Update.
    m_sessions.localResult = 1;
    m_sessions.request = kFrontEndRequestHost;
    frontEnd.Update();  // 0 -> 1, the lobby screen held
    ASSERT_TRUE(LoadingMonitor::Get()->IsHeld());
    frontEnd.Update();  // 1 -> 2
    frontEnd.Update();  // 2 -> 8
    EXPECT_EQ(frontEnd.StartState(), kStartFailed);
    frontEnd.Update();
    EXPECT_EQ(frontEnd.StartState(), kStartIdle);
    // The request has to be cleared along with the return to idle, or the next idle Update would
    // start hosting again.
    EXPECT_EQ(m_sessions.request, kFrontEndRequestNone);
    EXPECT_FALSE(LoadingMonitor::Get()->IsHeld());
    EXPECT_EQ(LoadingMonitor::Get()->RequestedState(), kLoadingScreen);  // a short screen that ends itself
}

TEST_F(FrontEndTest, AWaitedSessionThatVanishesReturnsToIdle) {
    FrontEnd& frontEnd = Make();
    test::StubGameSession session;
    m_sessions.current = &session;
    m_sessions.request = kFrontEndRequestHost;
    m_sessions.topState = kSessionStateInLobby;
    // Enters the machine at the wait, so the test needs no hosting steps; the fake already reports
    // a session in the lobby.
    frontEnd.SetStartState(kStartWaitLocal);
    frontEnd.Update();
    ASSERT_EQ(frontEnd.StartState(), kStartInGame);
    frontEnd.Update();  // in game: the request is answered
    EXPECT_EQ(m_sessions.request, kFrontEndRequestNone);
    EXPECT_EQ(frontEnd.StartState(), kStartInGame);
    // Losing the session is noticed in game and takes two Updates to reach idle. As the request
    // was answered earlier, the idle Update after that opens the title instead of starting another
    // game.
    m_sessions.current = nullptr;
    frontEnd.Update();
    EXPECT_EQ(frontEnd.StartState(), kStartReturn);
    frontEnd.Update();
    EXPECT_EQ(frontEnd.StartState(), kStartIdle);
    frontEnd.Update();  // idle: the title movie opens again
    EXPECT_NE(frontEnd.Movie(), nullptr);
}

TEST_F(FrontEndTest, AJoinWaitsForTheLobbyAndReportsAnIncompatibleSession) {
    FrontEnd& frontEnd = Make();
    m_sessions.request = kFrontEndRequestJoin;
    frontEnd.Update();
    EXPECT_EQ(frontEnd.StartState(), kStartWaitJoin);
    frontEnd.Update();  // no session yet, no failure: waits
    EXPECT_EQ(frontEnd.StartState(), kStartWaitJoin);

    m_sessions.topState = kSessionStateInLobby;
    m_sessions.compatible = false;
    frontEnd.Update();
    // An incompatible session is still entered. The notice goes to the game's dialog, not to the
    // front end's own, because the title is no longer what the player sees.
    EXPECT_EQ(frontEnd.StartState(), kStartInGame);
    ASSERT_NE(m_gameDialog.Top(), nullptr);
    EXPECT_EQ(m_gameDialog.Top()->mode, 1);

    // A failed join, or one that left no session behind, hosts instead.
    for (auto [state, result] : {std::pair{kSessionStateFailed, 0}, std::pair{-1, 3}}) {
        // Either sign of failure is enough: a session in the failed state with result 0, or no
        // session with a non-zero result. No session with result 0 is the waiting case checked
        // above.
        frontEnd.SetStartState(kStartWaitJoin);
        m_sessions.topState = state;
        m_sessions.lastResult = result;
        frontEnd.Update();
        EXPECT_EQ(frontEnd.StartState(), kStartHostOnline);
    }
}

TEST_F(FrontEndTest, TheLobbyIsTheTutorialWhileItIsOnAndUnplayed) {
    FrontEndSettings settings;
    settings.showTutorial = true;
    settings.showMainMenu = true;
    FrontEnd& frontEnd = Make(settings);
    m_sessions.profile = true;
    EXPECT_EQ(frontEnd.LobbyLevelId(), kTutorialLevelId);
    // The level is worked out on each call, so a tutorial finished in the meantime changes the
    // answer without a new front end.
    m_sessions.playedTutorial = true;
    EXPECT_EQ(frontEnd.LobbyLevelId(), kLobbyLevelId);

    // With the main menu on, a requested start launches paused behind it.
    m_sessions.options.promptedForUploadPermissions = true;
    frontEnd.CreateBoat();
    // Skips the hosting steps. The requested flag set by CreateBoat remains, and together with the
    // main menu setting it makes the launch a paused one.
    frontEnd.SetStartState(kStartWaitLocal);
    m_sessions.topState = kSessionStateInLobby;
    frontEnd.Update();
    EXPECT_TRUE(m_sessions.launchPaused);
    EXPECT_TRUE(m_gameDialog.heldPause);
}

TEST_F(FrontEndTest, CreateBoatAsksForUploadPermissionOnceAndStartsOnTheAnswer) {
    FrontEnd& frontEnd = Make();
    m_sessions.profile = true;
    struct Case {
        int32_t answer;
        bool uploads;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.answer);
        // Fresh options make the question unasked again for each answer, and the save count
        // restarts so that one save per answer can be checked.
        m_sessions.options = GameOptions();
        m_sessions.saves = 0;
        frontEnd.SetStartState(kStartIdle);
        frontEnd.CreateBoat();
        frontEnd.CreateBoat();  // pressed again while the question shows
        // Depth 0 does not mean an empty dialog, as the same dialog is found active below. The
        // second press must not add another question on top of the first.
        EXPECT_EQ(frontEnd.Dialog().Depth(), 0);
        EXPECT_EQ(frontEnd.StartState(), kStartIdle);
        frontEnd.Update();  // the question survives an idle frame
        ASSERT_TRUE(frontEnd.Dialog().IsActive());
        // The answer takes effect at once, with no Update between: the choice is stored, the
        // question marked as asked, the options saved and the start begun. Answers 1 and 0 differ
        // only in uploadReports.
        frontEnd.Dialog().Answer(c.answer);
        EXPECT_EQ(m_sessions.options.uploadReports, c.uploads);
        EXPECT_TRUE(m_sessions.options.promptedForUploadPermissions);
        EXPECT_EQ(m_sessions.saves, 1);
        EXPECT_EQ(frontEnd.StartState(), kStartHostOnline);
    }
    // Asked already, and not idle: a second start does not restart.
    frontEnd.SetStartState(kStartWaitLocal);
    frontEnd.CreateBoat();
    EXPECT_EQ(frontEnd.StartState(), kStartWaitLocal);
    EXPECT_FALSE(frontEnd.Dialog().IsActive());
}

TEST_F(FrontEndTest, AnotherPlatformUserWhileIdleResetsTheTitleMovie) {
    FrontEnd& frontEnd = Make();
    m_sessions.profile = true;
    frontEnd.Update();  // opens the movie
    FlashMovieInstance* movie = frontEnd.Movie();
    ASSERT_NE(movie, nullptr);
    // Tells the movie which reset took place: 1 when the profile is kept, 2 when it is signed out
    // as well.
    frontEnd.Reset(true);
    EXPECT_EQ(Number(movie, "g_iReset"), 1.0);
    frontEnd.Reset(false);
    EXPECT_EQ(Number(movie, "g_iReset"), 2.0);

    // Not idle: the change waits.
    m_sessions.user = 100;
    // A top session that is still connecting keeps the machine waiting, so the new user meets a
    // state other than idle and LastUser stays at 0.
    m_sessions.topState = 0;
    frontEnd.SetStartState(kStartWaitLocal);
    frontEnd.Update();
    EXPECT_EQ(frontEnd.LastUser(), 0u);

    // Idle without a request: signed out, the dialog emptied.
    frontEnd.SetStartState(kStartIdle);
    // Reset(false) left 2 in the variable. Setting it to 0 makes the 2 expected below proof that
    // the Update itself did the reset.
    movie->SetPathNumber("g_iReset", 0.0f);
    frontEnd.Dialog().Display("old", "entry", 1);
    frontEnd.Update();
    EXPECT_EQ(frontEnd.LastUser(), 100u);
    EXPECT_EQ(Number(movie, "g_iReset"), 2.0);
    EXPECT_FALSE(frontEnd.Dialog().IsActive());

    // With a start pending the profile stays and only the device is asked
    // for again (the movie then closes for the start).
    m_sessions.user = 101;
    m_sessions.request = kFrontEndRequestHost;
    // One Update does it all: it takes over user 101, runs the device check, which finds no
    // storage and asks, and then serves the host request.
    frontEnd.Update();
    EXPECT_EQ(frontEnd.LastUser(), 101u);
    ASSERT_NE(frontEnd.Dialog().Top(), nullptr);
    EXPECT_EQ(frontEnd.Dialog().Top()->mode, 3);  // the no-device question
    EXPECT_EQ(frontEnd.StartState(), kStartHostOnline);
}

TEST_F(FrontEndTest, LockingAControllerSignsInAndChecksTheDevice) {
    FrontEnd& frontEnd = Make();
    InputManager::Get().ClearActivePad();
    frontEnd.LockController();  // nobody holds Start or A
    // With no active pad and nobody pressing, pad 0 is chosen. It only waits here; the next Update
    // passes it on as the user slot and sets it back to -1.
    EXPECT_EQ(frontEnd.PadToLock(), 0);
    m_sessions.user = 42;
    m_sessions.storage = true;
    frontEnd.Update();
    EXPECT_EQ(m_sessions.userSlot, 0);
    EXPECT_EQ(frontEnd.PadToLock(), -1);
    EXPECT_EQ(frontEnd.LastUser(), 42u);
    EXPECT_TRUE(frontEnd.DeviceChosen());
    EXPECT_EQ(m_sessions.loads, 1);
    EXPECT_FALSE(frontEnd.DeviceCheckPending());

    // Without a device the player is asked: 1 goes on without one, any
    // other answer signs the profile out.
    m_sessions.storage = false;
    for (int32_t answer : {1, 0}) {
        // Keeps the profile but asks for the device check again, so both answers start from the
        // same point.
        frontEnd.Reset(true);
        frontEnd.Update();
        ASSERT_TRUE(frontEnd.Dialog().IsActive());
        frontEnd.Dialog().Answer(answer);
        EXPECT_EQ(frontEnd.DeviceChosen(), answer == 1);
    }
    // Holds because the loop ends with answer 0, which signs out. The load count below stays at 1:
    // going on without a device loads no data.
    EXPECT_FALSE(frontEnd.ProfileChosen());
    EXPECT_EQ(m_sessions.loads, 1);
}

TEST_F(FrontEndTest, ThePreloadedMovieIsOpenedOnceAndItsSlotHandedOver) {
    RenderSettings settings;
    SceneGraph scene(settings);
    FrontEnd& frontEnd = Make();
    frontEnd.PreloadMovie();
    FlashMovieInstance* preloaded = frontEnd.PreloadedMovie();
    ASSERT_NE(preloaded, nullptr);
    // A preloaded movie sits in the unloaded group until the title opens, when it moves to the
    // frame group and to the front end's layer.
    EXPECT_EQ(preloaded->updateGroup, kFlashGroupUnloaded);
    frontEnd.PreloadMovie();
    EXPECT_EQ(frontEnd.PreloadedMovie(), preloaded);

    frontEnd.Update();
    ASSERT_EQ(frontEnd.Movie(), preloaded);
    // The instance moves from one slot to the other, never sitting in both, so closing the title
    // cannot free it twice.
    EXPECT_EQ(frontEnd.PreloadedMovie(), nullptr);
    EXPECT_EQ(preloaded->layer, kFrontEndLayer);
    EXPECT_EQ(preloaded->updateGroup, kFlashGroupFrame);
    EXPECT_TRUE(preloaded->takesInput);
    EXPECT_FALSE(preloaded->transparentBackground);
    EXPECT_EQ(preloaded->View()->CurrentLabel(), "Splash");
    EXPECT_FALSE(frontEnd.SplashPending());
    // While the title is open the scene presents no frames; closing the movie must switch this
    // back on.
    EXPECT_FALSE(scene.PresentsFrames());

    // Closing frees it once; the next opening makes a new instance.
    frontEnd.CloseMovie();
    EXPECT_EQ(frontEnd.Movie(), nullptr);
    EXPECT_TRUE(scene.PresentsFrames());
    frontEnd.Update();
    EXPECT_NE(frontEnd.Movie(), nullptr);
}

struct StubLevel : SimLevel {
    // Succeeds without reading anything, which is enough for the simulation to count a level as
    // loaded.
    bool Load(const Name&, bool, const vec3*) override { return true; }
    void Unload() override {}
};

TEST_F(FrontEndTest, ALoadedLevelClosesTheMovieAndIdlesTheMachine) {
    FrontEnd& frontEnd = Make();
    frontEnd.Update();
    ASSERT_NE(frontEnd.Movie(), nullptr);
    SimulationManager simulation;
    const SimLevelFactory previous = SetSimLevelFactory([]() -> SimLevel* { return new StubLevel; });
    ASSERT_TRUE(simulation.LoadLevel(Name::Intern("Lobby"), 0, 0));
    // Sets up work for the machine, a state in game and a waiting request, so that its not running
    // shows: the state is forced to idle while the request is left as it was.
    frontEnd.SetStartState(kStartInGame);
    m_sessions.request = kFrontEndRequestHost;
    frontEnd.Update();
    EXPECT_EQ(frontEnd.Movie(), nullptr);
    EXPECT_EQ(frontEnd.StartState(), kStartIdle);
    EXPECT_EQ(m_sessions.request, kFrontEndRequestHost);  // the machine did not run
    simulation.UnloadLevel();
    // The factory is shared by the process, so it is put back once the level made by the stub is
    // unloaded.
    SetSimLevelFactory(previous);
}

TEST_F(FrontEndTest, StartGameLaunchesTheLobbyOfASessionWithoutRules) {
    FrontEnd& frontEnd = Make();
    EXPECT_FALSE(frontEnd.StartGame());
    test::StubGameSession session;
    m_sessions.current = &session;
    session.SetRunsGame(true);
    EXPECT_FALSE(frontEnd.StartGame());
    session.SetRunsGame(false);
    EXPECT_TRUE(frontEnd.StartGame());
    // A single launch after three calls shows that the two refused ones, without a session and
    // with one that already runs a game, launched nothing.
    EXPECT_EQ(m_sessions.launches, std::vector<uint32_t>{kLobbyLevelId});
}

TEST_F(FrontEndTest, StartMusicMakesTheTitleSetCurrentAndAsksForSplash) {
    FrontEnd& frontEnd = Make();
    MusicPlayer music;
    MusicPlayer* previous = MusicPlayer::Install(&music);
    frontEnd.StartMusic();  // no such set: nothing to play, nothing fails
    EXPECT_FALSE(music.CurrentSet().IsValid());
    ASSERT_NE(AddFile("music.pack", {{kFrontEndMusicSet, &MusicSet::StaticRsDescriptor(),
                                      test::MungedText("MusicSet { MusicStates = { Normal = MusicState { }; "
                                                       "Splash = MusicState { }; }; }")}}),
              nullptr);
    // The same call as before, but the pack added above now provides the set. Splash is expected
    // as the next state, the one asked for, not as the one already playing.
    frontEnd.StartMusic();
    EXPECT_EQ(music.CurrentSet(), MusicSetRef::Resolve(kFrontEndMusicSet));
    EXPECT_STREQ(music.NextState(), "Splash");
    MusicPlayer::Install(previous);
}

// A run without a player starts once, as the title's start button would,
// and the title opens when the game has returned.
TEST_F(FrontEndTest, SkipToLobbyStartsTheFirstIdleUpdateOnly) {
    FrontEndSettings settings;
    settings.skipToLobby = true;
    FrontEnd& frontEnd = Make(settings);
    // A single Update takes the machine from idle through the online step to kStartHostLocal.
    frontEnd.Update();
    EXPECT_TRUE(frontEnd.StartRequested());
    EXPECT_EQ(frontEnd.StartState(), kStartHostLocal);  // nobody is logged on
    frontEnd.Update();
    EXPECT_EQ(m_sessions.hosted, std::vector<int32_t>{kSessionKindLocal});
    EXPECT_EQ(frontEnd.StartState(), kStartWaitLocal);
    EXPECT_EQ(frontEnd.Movie(), nullptr);

    // Stands for the game's return. The skip has been used up by the first start, so this idle
    // Update opens the title instead of hosting again.
    frontEnd.SetStartState(kStartIdle);
    frontEnd.Update();
    EXPECT_EQ(frontEnd.StartState(), kStartIdle);
    EXPECT_NE(frontEnd.Movie(), nullptr);
}

TEST_F(FrontEndTest, TheOpenTitleHoldsTheInputFocusUntilItCloses) {
    FrontEnd& frontEnd = Make();
    frontEnd.Update();
    FlashMovieInstance* movie = frontEnd.Movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(manager->GetInputFocus(), movie);
    frontEnd.CloseMovie();
    EXPECT_EQ(manager->GetInputFocus(), nullptr);
    // Closing has to take the movie off the manager's list as well as give up the focus.
    EXPECT_TRUE(manager->ActiveMovies().IsEmpty());
}

TEST_F(FrontEndTest, TheDialogIsAMovieOnTheFrontEndsLayerShownWhileEntriesWait) {
    FrontEnd& frontEnd = Make();
    VantorModalDialog& dialog = frontEnd.Dialog();
    EXPECT_EQ(dialog.Movie(), nullptr);
    dialog.Display("Warning", "No storage", 3);
    // Display only queues the entry; the movie is made on the next Tick. Closing works the same
    // way: Answer removes the entry, and the Tick after it takes the movie down and releases the
    // focus.
    dialog.Tick();
    FlashMovieInstance* movie = dialog.Movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->layer, kFrontEndLayer);
    EXPECT_TRUE(movie->IsVisible());
    EXPECT_EQ(Text(movie, "g_sBody"), "No storage");
    EXPECT_EQ(Number(movie, "g_iMode"), 3.0);
    EXPECT_EQ(manager->GetInputFocus(), movie);
    dialog.Answer(1);
    dialog.Tick();
    EXPECT_EQ(dialog.Movie(), nullptr);
    EXPECT_EQ(manager->GetInputFocus(), nullptr);
    EXPECT_TRUE(manager->ActiveMovies().IsEmpty());
}

}  // namespace
}  // namespace Yx

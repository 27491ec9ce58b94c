// The game application's start-up pieces: its command line, the script
// libraries it opens and the start-up videos' thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/build_identity.h"
#include "app/oxil_app.h"
#include "core/random_generator.h"
#include "net/compat_values.h"
#include "net/loopback_session.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "platform/os/os_env.h"
#include "platform/physkit/pk_build_fingerprint.h"
#include "platform/video/video_player.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_pack_digest.h"
#include "resources/rs_refusing_manager.h"
#include "sim/lockstep/desync_log.h"
#include "sim/lockstep/input_recording.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// Leading blanks and a plus sign are skipped, and decimal digits count up to the first other
// character, so "123abc" gives 123. Anything without a usable number gives 0. Overflow also gives
// 0 instead of the largest value: 18446744073709551615 still fits, one more does not. The
// hexadecimal prefix works in either letter case, with the same overflow rule at a seventeenth
// digit.
TEST(OxilApp, LobbyIdWords) {
    const struct {
        const char* word;
        uint64_t id;
    } cases[] = {
        {"123", 123},
        {"  +42", 42},
        {"123abc", 123},
        {"name", 0},
        {"", 0},
        {"-5", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
        {"0x0170000000000001", 0x0170000000000001ull},
        {"0XfFfFfFfFfFfFfFfF", UINT64_MAX},
        {"0x10000000000000000", 0},
        {"0xg", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLobbyId(c.word), c.id) << c.word;
}

TEST(OxilApp, CommandLineTakesLobbyAndConfigTexts) {
    const struct {
        std::vector<const char*> words;
        uint64_t lobby;
    } cases[] = {
        {{"oxil", "+connect_lobby", "987"}, 987},
        {{"oxil", "+connect_lobby"}, 0},                                 // last word: ignored
        {{"oxil", "+CONNECT_LOBBY", "5"}, 0},                            // exact spelling only
        {{"oxil", "-cfg", "+connect_lobby", "+connect_lobby", "7"}, 7},  // "-cfg" takes the next word
        {{"oxil", "-CFG", "+connect_lobby", "+connect_lobby", "8"}, 8},  // in any letter case
    };
    for (const auto& c : cases) {
        // A fresh application for each row keeps a lobby found in one command line from showing up
        // in the next.
        OxilApp app;
        Array<String> tokens;
        for (const char* w : c.words)
            tokens.PushBack(String(w));
        app.ParseCommandLine(tokens);
        EXPECT_EQ(app.LobbyToJoin(), c.lobby);
    }
}

// The configuration's record table reaches the gateways, unless the command
// line names a recording to make or play (relative paths from the working
// folder); "-fixedstep" fixes the frame time to one tick.
class LockstepApp : public OxilApp {
public:
    using OxilApp::ApplyLockstepSettings;
};

TEST(OxilApp, RecordingSettingsComeFromTheConfigurationOrTheCommandLine) {
    // The recording settings are global to the process, so they are saved here and restored at the
    // end, or later tests would run with a recording mode switched on.
    const RecordingSettings previous = GetRecordingSettings();
    {
        LockstepApp app;
        app.LiveConfig().recordMode = RM_Record;
        app.LiveConfig().recordDirectory = String("Rec\\");
        app.ApplyLockstepSettings();
        EXPECT_EQ(GetRecordingSettings().mode, kRecordingRecord);
        EXPECT_STREQ(GetRecordingSettings().directory.CStr(), "Rec\\");
        EXPECT_TRUE(GetRecordingSettings().recordFilename.IsEmpty());
        EXPECT_EQ(app.FixedFrameTime(), 0.0f);
    }
    {
        LockstepApp app;
        Array<String> tokens;
        // The command line wins over the configuration, even though the configured playback mode
        // is set after the words are parsed. The relative name is joined to the working folder
        // into a full path, so the directory has to stay empty.
        for (const char* w : {"-record", "games/a.input", "-fixedstep"})
            tokens.PushBack(String(w));
        app.ParseCommandLine(tokens);
        app.LiveConfig().recordMode = RM_Playback;
        app.ApplyLockstepSettings();
        EXPECT_EQ(GetRecordingSettings().mode, kRecordingRecord);
        EXPECT_TRUE(GetRecordingSettings().directory.IsEmpty());
        EXPECT_STREQ(GetRecordingSettings().recordFilename.CStr(), (OsCurrentFolder() + "/games/a.input").c_str());
        EXPECT_EQ(app.FixedFrameTime(), SimWorld::kBaseStep);
    }
    {
        LockstepApp app;
        Array<String> tokens;
        // With both words given, playback is kept although -record comes later. The path is
        // already absolute and is passed on unchanged.
        for (const char* w : {"-playback", "/tmp/b.input", "-record", "c.input"})
            tokens.PushBack(String(w));
        app.ParseCommandLine(tokens);
        app.ApplyLockstepSettings();
        EXPECT_EQ(GetRecordingSettings().mode, kRecordingPlayback);
        EXPECT_STREQ(GetRecordingSettings().playbackFilename.CStr(), "/tmp/b.input");
    }
    SetRecordingSettings(previous);
}

// A held loading screen defers the close: the run ends once the screen
// lets go (or the deferral's bound passes, yx_app_test).
TEST(OxilApp, FrameLimitAsksToCloseUntilTheCloseLockLetsGo) {
    OxilApp app;
    Array<String> tokens;
    for (const char* w : {"oxil", "-frames", "2"})
        tokens.PushBack(String(w));
    app.ParseCommandLine(tokens);
    ASSERT_EQ(app.FrameLimit(), 2u);
    // The lock is static and outlives this application, so it must be released again before the
    // test ends.
    YxApp::SetCloseLock(true);
    app.Update(0.0f);
    app.Update(0.0f);  // the limit: refused while the lock is held
    app.Update(0.0f);
    EXPECT_FALSE(app.QuitRequested());
    YxApp::SetCloseLock(false);
    // The limit of 2 was reached in the second update and refused there and in the third. The
    // request is made again in each later update, so the first one after the release succeeds.
    app.Update(0.0f);
    EXPECT_TRUE(app.QuitRequested());
}

// Opens the script libraries on a bare script state, without the rest of the start-up. The
// destructor deletes the state and clears the pointer, so the base destructor that runs next finds
// no dangling one.
class LibraryApp : public OxilApp {
public:
    ~LibraryApp() override {
        delete m_scriptState;
        m_scriptState = nullptr;
    }
    bool OpenAll() {
        m_scriptState = new ScriptState;
        // The state has to be created before libraries are registered on it; if Create fails,
        // registration is skipped and the test stops at its assertion.
        return m_scriptState->Create() && RegisterScriptLibraries();
    }
};

TEST(OxilApp, OpensTheGameLibrariesAndGlobals) {
    LibraryApp app;
    ASSERT_TRUE(app.OpenAll());
    lua_State* L = app.ScriptL();
    for (const char* table : {"video", "oxil", "lobby"}) {
        lua_getglobal(L, table);
        EXPECT_TRUE(lua_istable(L, -1)) << table;
        lua_pop(L, 1);
    }
    const struct {
        const char* name;
        intptr_t value;
    } globals[] = {{"kDEBUGTEXT_None", 0}, {"kDEBUGTEXT_Climate", 8}, {"kDEBUGTEXT_InputQueue", 20}};
    for (const auto& g : globals) {
        lua_getglobal(L, g.name);
        // The constants are light userdata with the number held in the pointer itself.
        // lua_touserdata also returns null for values of other types, so for kDEBUGTEXT_None,
        // whose value is 0, only this type check proves that the global exists.
        EXPECT_TRUE(lua_islightuserdata(L, -1)) << g.name;
        EXPECT_EQ(reinterpret_cast<intptr_t>(lua_touserdata(L, -1)), g.value) << g.name;
        lua_pop(L, 1);
    }
    lua_getglobal(L, "kINPUT_KeyEscape");  // the input codes come last
    EXPECT_FALSE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

// The videos' thread over a probe device and one existing file for every
// name; no waits.
class VideoApp : public OxilApp {
public:
    // Sets both delays to 0, writes an empty file for the path lookup to find and creates the
    // player, all before a test can start the videos.
    VideoApp() {
        m_videoStartPauseMs = 0;
        m_videoWaitSleepMs = 0;
        // One file per test: CTest runs the tests in parallel processes.
        m_file =
            testing::TempDir() + "oxil_app_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".bik";
        FILE* f = std::fopen(m_file.c_str(), "wb");
        if (f != nullptr)
            std::fclose(f);
        // The path lookup is a lambda without captures and cannot see the object, so the name is
        // also kept in a static.
        s_file = m_file;
        VideoPlayer::Create(false);
    }
    ~VideoApp() override {
        VideoPlayer::Destroy();
        std::remove(m_file.c_str());
    }
    using OxilApp::FinishStartupVideos;
    using OxilApp::m_config;
    using OxilApp::StartStartupVideos;

protected:
    // Keeps the application's own settings and replaces only the swap hooks and the path lookup,
    // so the tests still run the real start-up choices. Yielding in waitPeriod lets the other
    // threads run without a timed wait.
    StartupVideos::Settings StartupVideoSettings() const override {
        StartupVideos::Settings settings = OxilApp::StartupVideoSettings();
        settings.autoSwap = AutoSwap::Hooks();
        settings.autoSwap.waitPeriod = [](void*) { std::this_thread::yield(); };
        settings.resolvePath = [](const char*) { return String(s_file.c_str()); };
        return settings;
    }

private:
    std::string m_file;
    static inline std::string s_file;
};

TEST(OxilAppConcurrency, StartUpPlaysTheVideosOnlyWhenAllThreeSwitchesAreOn) {
    // Each refused row turns off exactly one switch, so every switch is shown to be needed.
    // Playback itself follows the prerender switch alone: in the third row the player is enabled,
    // yet no start-up video is started.
    const struct {
        bool prerenders, logo, dialog, started;
    } cases[] = {
        {true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
    for (const auto& c : cases) {
        VideoApp app;
        app.m_config.enablePrerenders = c.prerenders;
        app.m_config.playOpeningLogo = c.logo;
        app.m_config.bDisplayStartupDialog = c.dialog;
        app.StartStartupVideos();
        ASSERT_NE(VideoPlayer::Get(), nullptr);
        EXPECT_EQ(VideoPlayer::Get()->PlaybackEnabled(), c.prerenders);
        EXPECT_EQ(app.PlayedStartupVideos(), c.started);
        app.FinishStartupVideos();  // returns at once when nothing was started
        // The sound track override must be back at -1 after finishing, whether or not videos were
        // played.
        EXPECT_EQ(VideoPlayer::Get()->SoundTrackOverride(), -1);
    }
}

TEST(OxilApp, GameStartSeedsTheLockStepGeneratorFromTheSetUp) {
    OxilApp app;
    SetupData setup;
    setup.Game().userValue = 777;
    LoopbackNetwork network(2, setup);
    LoopbackSession& session = network.Peer(0);
    // Starts the shared generator from another seed, so a match with 777 below can only come from
    // OnGameStarted.
    SimRandom().Seed(1);
    EXPECT_EQ(app.SessionPhase(), 1);
    app.OnGameStarted(&session);
    EXPECT_EQ(SimRandom().Peek(), RandomGenerator(777).Peek());
    EXPECT_EQ(app.SessionPhase(), 2);
    // One peer is left after this, but the session still counts as multiplayer, since that was
    // fixed when the game started; the unit health display therefore stays off.
    network.Disconnect(1);
    EXPECT_TRUE(session.IsMultiplayer());  // latched at the start
    EXPECT_FALSE(app.DebugUnitHealth());
    app.OnGameEnded(&session);
    EXPECT_EQ(app.SessionPhase(), 1);

    app.OnGameStarted(nullptr);  // no set-up: seeded with 0
    EXPECT_EQ(SimRandom().Peek(), RandomGenerator(0).Peek());
}

// The physics build, the game's own build, its data and the script call
// budget go to the sessions; the two builds to the desync logs.
TEST(OxilApp, PublishesTheBuildsAndTheDataToSessionsAndDesyncLogs) {
    // Both setters return the old global value, which is restored at the end. Starting from empty
    // values shows that the four entries come from the publish call; their order matters, as they
    // are checked by index.
    const CompatValues previousValues = SetLocalCompatValues(CompatValues());
    const String previousText = SetDesyncBuildFingerprint(String());
    OxilApp::PublishBuildFingerprint();
    ASSERT_EQ(LocalCompatValues().Count(), 4u);
    EXPECT_EQ(LocalCompatValues()[0].hash, PkBuildFingerprint::Hash());
    EXPECT_STREQ(LocalCompatValues()[0].text.CStr(), PkBuildFingerprint::Text());
    EXPECT_STREQ(LocalCompatValues()[1].name.CStr(), "game build");
    EXPECT_EQ(LocalCompatValues()[1].hash, RunningBuildIdentity().hash);
    EXPECT_STREQ(LocalCompatValues()[2].name.CStr(), "game data");
    EXPECT_STREQ(LocalCompatValues()[2].text.CStr(), Rs_MountedDataDigest().text.CStr());
    EXPECT_STREQ(LocalCompatValues()[3].name.CStr(), "script call budget");
    const std::string header = DesyncBuildFingerprint().CStr();
    // The log header must begin with the game build, hence a position of exactly 0; the physics
    // build may stand anywhere in it.
    EXPECT_EQ(header.find(std::string("game build: ") + RunningBuildIdentity().text.CStr()), 0u) << header;
    EXPECT_NE(header.find(PkBuildFingerprint::Text()), std::string::npos) << header;

    // A peer of another build is refused when it joins.
    CompatValues other = LocalCompatValues();
    // One flipped bit in the first hash is enough for Join to answer -1, while identical values
    // get an index of 0 or more.
    other[0].hash ^= 1;
    LoopbackNetwork network(1, SetupData());
    EXPECT_GE(network.Join(LocalCompatValues()), 0);
    EXPECT_EQ(network.Join(other), -1);

    SetLocalCompatValues(previousValues);
    SetDesyncBuildFingerprint(previousText);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

TEST(OxilApp, PrimesRowsNotLoadedRequestedOrExcluded) {
    const uintptr_t loaded = 0x1000;
    // The same address with its lowest bit set: such a word marks a placeholder, so the row still
    // counts as not loaded and is primed, unlike 0x1000.
    const uintptr_t placeholder = 0x1001;
    // A row is primed when it is neither loaded nor requested and its path is not excluded. A
    // folder or file name starting with an underscore excludes it, with either kind of slash, and
    // so does the ".~p" ending. A row without a path has nothing to exclude it and is primed.
    const struct {
        uint32_t state;
        uintptr_t word;
        const char* path;
        bool primed;
    } cases[] = {
        {0, 0, "Data\\Meshes\\Tank.msh", true},
        {0, placeholder, "Data/Meshes/Tank.msh", true},
        {0, loaded, "Data\\Meshes\\Tank.msh", false},
        {Rs_InstanceMgr::kStateRequested, 0, "Data\\Meshes\\Tank.msh", false},
        {0, 0, "Data\\_Work\\Tank.msh", false},
        {0, 0, "Data/Meshes/_old.msh", false},
        {0, 0, "Win\\Packs\\Patch.~p", false},
        {0, 0, nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShouldPrimeRow(c.state, c.word, c.path), c.primed) << (c.path ? c.path : "(none)");
}

// Types whose loads would only fail (declared before their subsystem) are
// not primed either.
TEST(OxilApp, PrimesTypesThatCacheAndCanBeBuilt) {
    RsObjectManager<int> builds(kMEMTAG_GameRsrc);
    RsRefusingManager refuses;
    // Either cache flag alone rules a type out, even with a manager that can build it. A missing
    // manager does not, but one that refuses to build does.
    const struct {
        uint32_t flags;
        RsManager* manager;
        bool primed;
    } cases[] = {
        {0, &builds, true},
        {0, nullptr, true},
        {kRsFlagUnloadUnreferenced, &builds, false},
        {kRsFlagNoCacheWrite, &builds, false},
        {0, &refuses, false},
    };
    for (const auto& c : cases) {
        const Rs_Descriptor descriptor{"Type",   "Typ", "", 0, kRsCategoryGameData, c.flags, 0, kRsKindTextRecord,
                                       c.manager};
        EXPECT_EQ(ShouldPrimeType(descriptor), c.primed) << c.flags;
    }
}

}  // namespace
}  // namespace Yx

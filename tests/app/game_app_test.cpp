// The engine application: the wait budget, frame gating, the quit checks of
// start-up and the app script functions.
#include "app/game_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "app/game_script_test_util.h"
#include "app/loading_monitor.h"
#include "audio/audio_manager.h"
#include "audio/data/music_data.h"
#include "core/thread.h"
#include "object/reflection/enum_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "physics/terrain/heightfield.h"
#include "platform/os/os_sync.h"
#include "platform/video/video_instance_list.h"
#include "platform/video/video_player.h"
#include "platform/window/window_event.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_build_stamp.h"
#include "sim/sim_hooks.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(FrameWaitBudgetMs, TickLessTruncatedCostsWithinOneToThirty) {
    struct Case {
        float update, build, submit;
        int32_t budget;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 30},                                      // 33 - 1 = 32, limited to 30
        {0.0009f, 0.0009f, 0.0009f, 30},                             // each below 1 ms truncates to 0
        {0.0025f, 0.0019f, 0.0f, 29},                                // 33 - 2 - 1 - 0 - 1
        {0.010f, 0.010f, 0.010f, 2},     {0.016f, 0.016f, 0.0f, 1},  // 32 ms of costs
        {0.5f, 0.0f, 0.0f, 1},           {nan, 0.0f, 0.0f, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameWaitBudgetMs(c.update, c.build, c.submit), c.budget) << c.update << " " << c.build;
}

TEST(NetworkFadeWeight, FollowsTheScreenFade) {
    EXPECT_FLOAT_EQ(NetworkFadeWeight(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(NetworkFadeWeight(-1.0f), 1.0f);
    EXPECT_NEAR(NetworkFadeWeight(0.45f), std::pow(0.5f, 0.6f), 1e-5f);
    EXPECT_NEAR(NetworkFadeWeight(0.9f), 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(NetworkFadeWeight(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(NetworkFadeWeight(std::nanf("")), 0.0f);
}

TEST(GameAppSetGameSoundPaused, PausesMusicAndMutesTheGameCategoriesOutsideASession) {
    AudioManager audio;
    AudioStartSettings settings;
    settings.output = AudioOutputKind::Null;
    audio.Init(settings);
    audio.SetCategoryFactor("Voice", kAudioFactorOptions, 0.5f);
    GameApp::SetGameSoundPaused(true);
    EXPECT_TRUE(audio.IsCategoryPaused("music"));
    EXPECT_FALSE(audio.IsCategoryMuted("music"));
    EXPECT_EQ(audio.CategoryVolume("FX/Boss"), 0.0f);
    EXPECT_EQ(audio.CategoryVolume("Voice"), 0.0f);
    GameApp::SetGameSoundPaused(false);
    EXPECT_FALSE(audio.IsCategoryPaused("music"));
    EXPECT_EQ(audio.CategoryVolume("Voice"), 0.5f);
}

// Gating reads its state from the test, and building always succeeds.
class GatedApp : public GameApp {
public:
    bool PrepareFrame() { return GameApp::PrepareFrame(kGameTickLength); }
    FrameState state;
    int builds = 0;

protected:
    FrameState ReadFrameState() const override { return state; }
    bool BuildFrame() override {
        ++builds;
        return true;
    }
};

TEST(GameAppPrepareFrame, FramesOnlyWhenTheSimulationMovedOrIsPausedOrStopped) {
    GatedApp app;
    // Not running: every call prepares a frame.
    EXPECT_TRUE(app.PrepareFrame());
    EXPECT_TRUE(app.PrepareFrame());
    // Running and unpaused: nothing until a tick.
    app.state.simulationRunning = true;
    app.state.gameElapsedTicks = 10;
    app.state.totalTicks = 50;
    EXPECT_TRUE(app.PrepareFrame());
    EXPECT_FALSE(app.PrepareFrame());
    app.state.totalTicks = 51;
    EXPECT_TRUE(app.PrepareFrame());
    // Paused: frames keep coming.
    app.state.paused = true;
    EXPECT_TRUE(app.PrepareFrame());
    EXPECT_TRUE(app.PrepareFrame());
    EXPECT_EQ(app.builds, 6);
}

// Headless nothing is shown: only a Game-world tick makes a frame (not the
// other worlds' ticks), and never sooner than 1/30 s after the last.
TEST(GameAppPrepareFrame, HeadlessFramesFollowTheGameWorldAtADisplaysRate) {
    GatedApp app;
    app.state.displayed = false;
    app.state.simulationRunning = true;
    app.state.gameElapsedTicks = 10;
    app.state.totalTicks = 50;
    app.state.seconds = 100.0;
    EXPECT_TRUE(app.PrepareFrame());
    const struct {
        int32_t gameTicks;
        uint64_t totalTicks;
        double seconds;
        bool built;
    } steps[] = {
        {10, 51, 101.0, false},   // another world ticked: the lock-step wait
        {11, 52, 101.01, true},   // the Game world ticked
        {12, 53, 101.02, false},  // too soon after the last frame
        {12, 53, 101.05, true},   // the tick that waited
        {13, 54, 101.06, false},
    };
    for (const auto& step : steps) {
        app.state.gameElapsedTicks = step.gameTicks;
        app.state.totalTicks = step.totalTicks;
        app.state.seconds = step.seconds;
        EXPECT_EQ(app.PrepareFrame(), step.built) << step.seconds;
    }
    // Nothing running: frames at the same rate.
    app.state.simulationRunning = false;
    app.state.seconds = 101.07;
    EXPECT_FALSE(app.PrepareFrame());
    app.state.seconds = 101.09;
    EXPECT_TRUE(app.PrepareFrame());
    EXPECT_EQ(app.builds, 4);
}

TEST(GameAppPrepareFrame, KillCurrentFrameSkipsUntilTheGameWorldTicks) {
    GatedApp app;
    app.state.simulationRunning = true;
    app.state.gameElapsedTicks = 7;
    app.state.totalTicks = 1;
    app.SkipFrameUntilTick();
    EXPECT_EQ(app.SkipUntilTick(), 7);
    EXPECT_FALSE(app.PrepareFrame());  // the skipped frame
    app.state.totalTicks = 2;          // other worlds ticked, the Game world did not
    EXPECT_FALSE(app.PrepareFrame());
    app.state.gameElapsedTicks = 8;
    EXPECT_TRUE(app.PrepareFrame());
    EXPECT_EQ(app.SkipUntilTick(), -1);
}

TEST(GameAppPrepareFrame, InactiveFullscreenWindowPreparesNothing) {
    GatedApp app;
    WindowEvent lost;
    lost.kind = WindowEventKind::kFocusLost;
    app.HandleWindowEvent(lost);
    EXPECT_FALSE(app.PrepareFrame());
    app.ParseCommandLine(Array<String>{String("-window")});
    EXPECT_TRUE(app.PrepareFrame());
}

// The frame update drives what only a frame moves: the screen fade and a
// video mode the options asked for.
class SceneApp : public GameApp {
public:
    explicit SceneApp(SceneGraph* scene) { m_scene = scene; }
    ~SceneApp() override { m_scene = nullptr; }
};

TEST(GameAppUpdate, AdvancesTheFadeAndTakesThePendingVideoMode) {
    SceneGraph scene{RenderSettings()};
    int32_t width = 640;
    int32_t height = 360;
    ASSERT_NE(GraphicsManager::Create(width, height, 0, nullptr), nullptr);
    struct DeviceGuard {
        ~DeviceGuard() { GraphicsManager::Destroy(); }
    } guard;
    GraphicsManager* device = GraphicsManager::Get();
    // The window shrank since; the mode (the start-up size) brings it back.
    device->Resize(320, 180);
    ASSERT_TRUE(device->SetPendingVideoMode(0));
    SceneApp app(&scene);
    scene.SetAlphaFadeout(true);
    app.Update(0.25f);
    EXPECT_FLOAT_EQ(scene.Settings().fadeLevel, 0.5f);  // 2 per second
    EXPECT_FALSE(device->HasPendingVideoMode());
    EXPECT_EQ(device->BackBufferWidth(), 640);
    EXPECT_EQ(device->BackBufferHeight(), 360);
    EXPECT_EQ(app.ClientWidth(), 640);
}

// Without a render thread the frame's submission applies the queued render
// commands itself.
TEST(GameAppSubmitFrame, WithoutARenderThreadAppliesTheRenderCommands) {
    SceneGraph scene{RenderSettings()};
    SceneApp app(&scene);
    ASSERT_TRUE(scene.QueueTileEntry({0, 0, 0}, {1, 1}, AmbientRegionDesc()));
    app.SubmitFrame();
    EXPECT_EQ(scene.TileEntryCount(), 1u);
}

// While a Game world ticks in a session the fade moves with its ticks (the
// simulation's hook), not with the frame; otherwise with the frame.
class ClockApp : public SceneApp {
public:
    using SceneApp::SceneApp;
    FrameState state;

protected:
    FrameState ReadFrameState() const override { return state; }
};

TEST(GameAppUpdate, TheFadeFollowsTheFrameOnlyWithoutATickingGameWorld) {
    SceneGraph scene{RenderSettings()};
    ClockApp app(&scene);
    const SessionHooks previous = SetSessionHooks({});
    SessionHooks session;
    session.isGameSessionActive = [] { return true; };
    SetSessionHooks(session);
    scene.SetAlphaFadeout(true);
    app.state.simulationRunning = true;
    app.state.gameElapsedTicks = 3;
    app.Update(0.25f);
    EXPECT_EQ(scene.Settings().fadeLevel, 0.0f);
    app.state.gameElapsedTicks = -1;  // the simulation stopped
    app.Update(0.25f);
    EXPECT_FLOAT_EQ(scene.Settings().fadeLevel, 0.5f);
    SetSessionHooks({});  // a world without a session does not tick
    app.state.gameElapsedTicks = 3;
    app.Update(0.25f);
    EXPECT_FLOAT_EQ(scene.Settings().fadeLevel, 1.0f);
    SetSessionHooks(previous);
}

// Start-up's render-thread step hands the device to the scene graph's
// render thread, which then draws what the application submits; shut-down
// takes it back first. No device call comes from a thread without it.
class RenderThreadApp : public SceneApp {
public:
    using SceneApp::SceneApp;
    using GameApp::RunShutdownStep;
    using GameApp::RunStartupStep;
};

TEST(GameAppRenderThreadConcurrency, StartUpStartsItAndShutDownStopsIt) {
    test::DeviceManager device{64, 64, kDisplayDeviceOnly};
    SceneGraph scene{RenderSettings()};
    std::atomic<uint32_t> drawn{0};
    scene.SetFrameDrawnObserver(
        [](const SceneFrame&, bool, void* c) { static_cast<std::atomic<uint32_t>*>(c)->fetch_add(1); }, &drawn);
    RenderThreadApp app(&scene);
    ASSERT_TRUE(app.RunStartupStep(22));
    ASSERT_TRUE(scene.RenderThreadRunning());
    const uint64_t presents = device->PresentCount();
    ASSERT_TRUE(app.PrepareFrame(kGameTickLength));
    app.SubmitFrame();
    while (drawn.load() < 1)
        std::this_thread::yield();
    app.RunShutdownStep(2);
    EXPECT_FALSE(scene.RenderThreadRunning());
    EXPECT_EQ(device->PresentCount(), presents + 1);
    // The main thread holds the device again.
    EXPECT_TRUE(device->BeginFrame());
    EXPECT_TRUE(device->EndFrame());
    EXPECT_EQ(device.device->TotalCounters().Rule(gfx::RuleId::kWrongThread), 0u);
}

// Start-up and shut-down steps run for real.
class PoolStepApp : public GameApp {
public:
    using GameApp::RunShutdownStep;
    using GameApp::RunStartupStep;
};

class GameAppHeightfieldPool : public test::RsFixture {};

TEST_F(GameAppHeightfieldPool, StartUpReservesTheDefaultPoolAndShutDownClearsIt) {
    PoolStepApp app;
    ASSERT_TRUE(app.RunStartupStep(19));
    EXPECT_EQ(HeightfieldRsMgr::Get().PoolBlocks(), HeightfieldRsMgr::kDefaultCount);
    app.RunShutdownStep(3);
    EXPECT_EQ(HeightfieldRsMgr::Get().PoolBlocks(), 0u);
}

// The list's instances belong to the player: the list goes first.
TEST(GameAppShutdown, TakesTheVideoInstanceListDownWithThePlayer) {
    VideoPlayer* player = VideoPlayer::Create(false);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(VideoInstanceList::Create(player), nullptr);
    PoolStepApp app;
    app.RunShutdownStep(5);
    EXPECT_EQ(VideoInstanceList::Get(), nullptr);
    EXPECT_EQ(VideoPlayer::Get(), nullptr);
}

// Start-up and shut-down steps are recorded, not run; the process end
// becomes an exception.
struct ProcessEnded {
    int code;
};

class StepApp : public GameApp {
public:
    std::vector<int> started;
    std::vector<int> shutDown;
    int quitAt = 0;
    int failAt = 0;

protected:
    bool RunStartupStep(int step) override {
        started.push_back(step);
        if (step == quitAt)
            SetQuitRequested();
        return step != failAt;
    }
    void RunShutdownStep(int step) override { shutDown.push_back(step); }
    void EndProcess(int code) override { throw ProcessEnded{code}; }
};

class NoWindow : public AppWindowPort {
public:
    bool Create(const char*, bool, int32_t&, int32_t&) override { return true; }
    void Destroy() override {}
    bool PollEvent(WindowEvent&) override { return false; }
    void ShowCursor(bool) override {}
    void ClientSize(int32_t&, int32_t&) override {}
};

TEST(GameAppInit, QuitDuringStartUpEndsAtTheNextCheckWithoutShutdown) {
    // A quit noticed after a step with a check ends there; otherwise at the
    // next step that has one.
    const struct {
        int quitAt;
        int lastStep;
    } cases[] = {{1, 4}, {4, 4}, {5, 6}, {8, 12}, {13, 15}, {16, 16}, {21, 23}};
    for (const auto& c : cases) {
        StepApp app;
        app.quitAt = c.quitAt;
        NoWindow window;
        try {
            app.Run(window);
            ADD_FAILURE() << "the process did not end (quit at " << c.quitAt << ")";
        } catch (const ProcessEnded& ended) {
            EXPECT_EQ(ended.code, 0);
        }
        EXPECT_EQ(app.started.back(), c.lastStep) << c.quitAt;
        EXPECT_TRUE(app.shutDown.empty()) << c.quitAt;
    }
}

TEST(GameAppInit, FailedStepEndsStartUpWithShutdownAndNoFrames) {
    test::TraceCapture trace;
    StepApp app;
    app.failAt = 3;
    NoWindow window;
    app.Run(window);
    EXPECT_FALSE(app.StartedUp());
    EXPECT_EQ(app.started.back(), 3);
    EXPECT_EQ(app.shutDown.size(), size_t(kShutdownStepCount));
    EXPECT_EQ(app.FrameCount(), 0u);
    EXPECT_TRUE(trace.Contains("Start-up 3 (paths and types) failed"));
}

class GameAppQuitImmediately : public test::RsFixture {};

TEST_F(GameAppQuitImmediately, StopsTheLoaderThreadsBeforeTheProcessEnds) {
    ASSERT_TRUE(manager->Io()->StartThreads());
    ASSERT_TRUE(manager->StartResourceThread());
    ASSERT_NE(LoadingMonitor::Create(LoadingMonitor::Hooks()), nullptr);  // with its thread
    StepApp app;
    EXPECT_THROW(app.QuitImmediately(), ProcessEnded);
    EXPECT_FALSE(manager->Io()->ThreadsRunning());
    EXPECT_TRUE(manager->IsShuttingDown());
    EXPECT_EQ(LoadingMonitor::Get(), nullptr);
}

OsEvent g_presenting{true, false};
void BorrowingPresent(FlashRenderSnapshot*, uint32_t) {
    g_presenting.Set();
    DeviceBorrow borrow;
}
void NoWait(uint32_t) {}

// A quit from inside a wait that holds the device must not wait forever for
// the loading screen's thread, which waits for the device to draw.
TEST(GameAppQuitImmediatelyConcurrency, GivesTheDeviceBackBeforeStoppingTheLoadingMonitor) {
    // The monitor draws what the Flash manager's kit captures.
    ASSERT_NE(FlashManager::Create(nullptr), nullptr);
    FlashManager::Get()->InitKit();
    LoadingMonitor::Hooks hooks;
    hooks.present = &BorrowingPresent;
    hooks.sleep = &NoWait;
    LoadingMonitor* monitor = LoadingMonitor::Create(hooks);
    monitor->Activate();
    g_presenting.Reset();
    AcquireGraphicsDevice();  // as SetLocalizedPackFile does around its wait
    ASSERT_TRUE(monitor->Start(TextureRef(), false, nullptr, nullptr, true));
    g_presenting.Wait();
    StepApp app;
    EXPECT_THROW(app.QuitImmediately(), ProcessEnded);
    EXPECT_EQ(LoadingMonitor::Get(), nullptr);
    EXPECT_EQ(FlashManager::Get(), nullptr);
    EXPECT_EQ(GraphicsDeviceOwnership().Holder(), OsThreadId(0));
    EXPECT_FALSE(IsLoadingScreenVisible());
}

class RegisteringApp : public GameApp {
public:
    using GameApp::RegisterTypes;
};

TEST(GameAppRegisterTypes, NamesTheMainThreadAndRegistersTheMusicTiming) {
    RegisteringApp app;
    app.RegisterTypes();
    app.RegisterTypes();  // a second run changes nothing
    EXPECT_TRUE(IsMainThread());
    int32_t value = -1;
    ASSERT_TRUE(EnumRegistry::FindValue(typeid(MusicTransitionRules), "kMTR_OnMeasure", value));
    EXPECT_EQ(value, 2);
}

using test::RunGameScript;

TEST(AppScriptFunctions, HasFocusAnswersWhetherTheWindowIsActive) {
    GatedApp app;
    EXPECT_EQ(RunGameScript("return app.HasFocus()"), 1.0);
    WindowEvent lost;
    lost.kind = WindowEventKind::kFocusLost;
    app.HandleWindowEvent(lost);
    EXPECT_EQ(RunGameScript("return app.HasFocus()"), 0.0);
}

TEST(AppScriptFunctions, BuildVersionsAndQuit) {
    GatedApp app;
    EXPECT_EQ(RunGameScript("return app.GetCodeBuildVersion()"), 10.0);
    const ResourceBuildStamp saved = BuildStamp();
    SetBuildStamp(0x80000005u, 1, "note");
    EXPECT_EQ(RunGameScript("return app.GetDataBuildVersion()"), 2147483653.0);
    SetBuildStamp(saved.perforceChange, saved.timeStamp, saved.info.CStr());
    RunGameScript("app.KillCurrentFrame() return 0");
    EXPECT_TRUE(app.SkipFramePending());
    RunGameScript("app.DoQuit() return 0");
    EXPECT_TRUE(app.QuitRequested());
}

}  // namespace
}  // namespace Yx

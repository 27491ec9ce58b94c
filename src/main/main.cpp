// The game's program entry: the command line's check, file-system start-up,
// the crash filter, the one application object, the single-instance check
// and the run.
//
// Exit codes: 0 after a normal run (or a quit during start-up, or --help);
// 1 when the application could not start (no game data where the path file
// points, among others); 2 for a command line with a flag
// the program does not take, or a value it refuses (-frames takes a positive
// whole number); 3 when a playback (-playback) met a tick that differs from
// the recording; 4 when another instance of the game is running; 5 when a
// playback had nothing to check, its game having taken no lock-step input
// (the log says "nothing to check: this game took no lock-step input"); 6
// when a net script's run (-netscript) failed: a session failure, a desync
// log or the script's deadline (a script it refuses is a 2, before
// anything starts); 8 when a playback refused its recording because the
// body after the header is cut short or does not read (the log's "Playback
// refused: the recording ... is damaged at byte N" names where and what).
//
// A build with YX_OXIL_TEST_SWITCHES (the tests' own copy of the program,
// never the game's) also takes "-test-nudge TICK ENTITY": at the end of that
// Game tick the named entity (the lobby's "CrateB", the mission's "HQ") moves
// by one bit, a divergence that the tick checksums must show from the next
// tick on; "-test-sim-workers N", the
// workers of the simulation's pools, which must change nothing; "-test-seams TICK": at the end of that Game tick the seam
// census line is logged (as the census test reads it); "-test-console TICK
// LINE": at the end of that Game tick the debug console gets LINE as a
// typed line. Frames below count
// from the running level's coming into play: "-test-mission MAP MISSION", the front end's local game goes
// straight to that mission (one the level list lacks is refused in one line
// naming what it has, and the game closes with exit code 2); "-test-hold-key CODE FROM TO" (repeatable), the
// window's event queue gets the key pressed after frame FROM and released
// after frame TO, and the game closes 30 frames after the last release;
// "-test-hold-button BUTTON FROM TO" (repeatable), the same for mouse button
// BUTTON (1 left, 2 right, 3 middle);
// "-test-frame-stats FROM TO", the frame times and draws per frame of those
// frames logged, then the game closes; "-test-screenshot FRAME FILE" (repeatable), the back
// buffer as drawn after frame FRAME is written to the PNG FILE, and once
// every one is written the game closes; "-test-loading-screenshot FILE",
// the first loading-screen frame that shows a movie is written to the PNG
// FILE (the game goes on); "-test-script FILE", the steps of FILE
// (main/test_script.h) from the first frame on, exiting with 7 when a step
// failed or the game closed before the last.
#include <strings.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/data_paths.h"
#include "app/debug_console.h"
#include "app/frontend.h"
#include "app/level_registry.h"
#include "app/net_script.h"
#include "app/oxil_app.h"
#ifdef YX_OXIL_TEST_SWITCHES
#include "main/test_script.h"
#endif
#include "core/seam_registry.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/png_writer.h"
#include "platform/gfx/rgba_image.h"
#include "platform/gfx/validating_device.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "platform/os/os_time.h"
#include "platform/window/app_window.h"
#include "platform/window/crash_filter.h"
#include "platform/window/message_box.h"
#include "platform/window/single_instance.h"
#include "platform/window/window_event.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_graph.h"
#include "resources/files/file_system.h"
#include "resources/rs_install_job.h"
#include "session/session_manager.h"
#include "sim/lockstep/input_recording.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

constexpr int kExitBadCommandLine = 2;
constexpr int kExitPlaybackDiffered = 3;
constexpr int kExitAlreadyRunning = 4;
constexpr int kExitPlaybackNothingToCheck = 5;
constexpr int kExitPlaybackDamaged = 8;
#ifdef YX_OXIL_TEST_SWITCHES
constexpr int kExitTestScriptFailed = 7;
#endif

// The application's view of the SDL window.
class SdlWindowPort final : public AppWindowPort {
public:
    // fullscreen: the window covers the display ("-fullscreen", the
    // default), else it has a caption ("-window").
    explicit SdlWindowPort(bool fullscreen) : m_fullscreen(fullscreen) {}
    bool Create(const char* title, bool popup, int32_t& width, int32_t& height) override {
        AppWindowDesc desc;
        desc.title = title;
        desc.popup = popup;
        desc.fullscreen = m_fullscreen;
        // On a display the graphics device presents into this window.
        desc.opengl = true;
        m_window = AppWindow::Create(desc);
        if (m_window == nullptr)
            return false;
        int32_t w = 0;
        int32_t h = 0;
        if (DesktopSize(w, h)) {
            width = w;
            height = h;
        }
        return true;
    }
    void Destroy() override {
        delete m_window;
        m_window = nullptr;
    }
    void Hide() override {
        if (m_window != nullptr)
            m_window->Hide();
    }
    bool PollEvent(WindowEvent& event) override { return m_window != nullptr && m_window->PollEvent(event); }
    void ShowCursor(bool shown) override {
        if (m_window != nullptr)
            m_window->SetCursorShown(shown);
    }
    void ClientSize(int32_t& width, int32_t& height) override {
        if (m_window == nullptr)
            return;
        width = m_window->ClientWidth();
        height = m_window->ClientHeight();
    }
    AppWindow* PlatformWindow() const override { return m_window; }

private:
    AppWindow* m_window = nullptr;
    bool m_fullscreen = true;
};

#ifdef YX_OXIL_TEST_SWITCHES
constexpr CommandLineFlag kTestFlags[] = {
    {"-test-nudge", "TICK ENTITY", "moves the named entity by one bit at the end of Game tick TICK (test builds only)",
     FlagValue::kPositiveCount, 2},
    {"-test-sim-workers", "N", "the Game and LocalGame worlds' pools get N workers (test builds only)"},
    {"-test-seams", "TICK", "logs the seam census at the end of Game tick TICK (test builds only)"},
    {"-test-console", "TICK LINE",
     "the debug console gets LINE as a typed line at the end of Game tick TICK (test builds only)",
     FlagValue::kPositiveCount, 2},
    {"-test-mission", "MAP MISSION",
     "hosts a local game straight on mission MISSION of map MAP of the level list (test builds only)",
     FlagValue::kPositiveCount, 2},
    {"-test-hold-key", "CODE FROM TO",
     "the window gets key CODE (keyboard scan code) pressed after frame FROM of the level in play and released "
     "after frame TO (test builds only)",
     FlagValue::kPositiveCount, 3},
    {"-test-hold-button", "BUTTON FROM TO",
     "the window gets mouse button BUTTON (1 left, 2 right, 3 middle) pressed after frame FROM of the level in play "
     "and released after frame TO (test builds only)",
     FlagValue::kPositiveCount, 3},
    {"-test-frame-stats", "FROM TO",
     "logs the median and 99th percentile frame time and the draws per frame from frame FROM to TO of the level in "
     "play, then closes (test builds only)",
     FlagValue::kPositiveCount, 2},
    {"-test-screenshot", "FRAME FILE",
     "writes the picture after the FRAME-th frame of the level in play to the PNG FILE, then closes (test builds "
     "only)",
     FlagValue::kPositiveCount, 2},
    {"-test-loading-screenshot", "FILE",
     "writes the first loading-screen frame that shows a movie to the PNG FILE (test builds only)"},
    {"-test-script", "FILE",
     "plays the steps of FILE (keys typed, waits on the log, pictures) from the first frame on, then closes (test "
     "builds only)"},
};
constexpr uint32_t kTestFlagCount = uint32_t(std::size(kTestFlags));

uint32_t g_nudgeTick = 0;
Name g_nudgeEntity;
uint32_t g_censusTick = 0;
void (*g_sendTickChecksums)() = nullptr;
void (*g_beforeCensus)() = nullptr;

void CensusAtTheEndOfItsTick() {
    if (g_beforeCensus != nullptr)
        g_beforeCensus();
    SimWorld* game = SimulationManager::GameWorld();
    if (game != nullptr && game->ElapsedTicks() == g_censusTick + 1) {
        const std::vector<SeamCensusEntry> census = TakeSeamCensus();
        // Straight to the output: the lines outgrow a log line.
        std::printf("%s\n%s\n", SeamCensusLine(census).c_str(), SeamCensusNamesLine(census).c_str());
        std::fflush(stdout);
    }
}

uint32_t g_consoleTick = 0;
String g_consoleLine;
void (*g_beforeConsoleLine)() = nullptr;

// The line goes to the console as a player's typed line does.
void ConsoleLineAtTheEndOfItsTick() {
    if (g_beforeConsoleLine != nullptr)
        g_beforeConsoleLine();
    SimWorld* game = SimulationManager::GameWorld();
    DebugConsole* console = DebugConsole::Current();
    if (game != nullptr && console != nullptr && game->ElapsedTicks() == g_consoleTick + 1) {
        Trace::Printf(TT_Default, TL_Info, "Test switch: console line at the end of tick %u: %s", g_consoleTick,
                      g_consoleLine.CStr());
        console->SubmitCommand(g_consoleLine.CStr(), false);
    }
}

void NudgeAtTheEndOfItsTick() {
    if (g_sendTickChecksums != nullptr)
        g_sendTickChecksums();
    // Only the lock-step game's ticks count: a lobby's world ticks too, and
    // a peer that lingers there would spend the nudge on it.
    const GameSession* session = GetCurrentGameSession();
    SimWorld* game = SimulationManager::GameWorld();
    if (session == nullptr || session->Gateway() == nullptr || game == nullptr ||
        game->ElapsedTicks() != g_nudgeTick + 1)
        return;
    Entity* entity = game->EntityNames().FindEntity(g_nudgeEntity);
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr) {
        Trace::Printf(TT_Default, TL_Error, "Test switch: no entity '%s' to nudge at the end of tick %u",
                      g_nudgeEntity.CStr(), g_nudgeTick);
        return;
    }
    vec3 position = transform->GetRelTransform().position;
    position.x = std::nextafter(position.x, std::numeric_limits<float>::infinity());
    transform->SetRelPosition(position);
    Trace::Printf(TT_Default, TL_Info, "Test switch: %s nudged at the end of tick %u, at (%g, %g, %g)",
                  g_nudgeEntity.CStr(), g_nudgeTick, double(position.x), double(position.y), double(position.z));
}

// The screenshots asked for, in the order of their frames. The main thread
// names the scene frame each one waits for; the render thread, which owns
// the device, reads that frame's back buffer once it is presented.
struct Screenshot {
    uint64_t frameInPlay = 0;
    String path;
    uint64_t sceneFrame = 0;  // 0 until the main thread reaches frameInPlay
    bool written = false;
    // A script's picture: the first frame presented once it is asked for,
    // with a camera or without one (the title has none, so no number).
    bool anyFrame = false;
};
std::mutex g_shotLock;
std::condition_variable g_shotWritten;
std::vector<Screenshot> g_shots;
// The "-test-script" run, when there is one (main thread).
std::unique_ptr<test_script::Runner> g_script;

// what: the picture's name in the log.
void WriteBackBuffer(const String& path, const String& what) {
    GraphicsManager* graphics = GraphicsManager::Get();
    gfx::Device* device = graphics != nullptr ? graphics->Device() : nullptr;
    gfx::Surface* backBuffer = nullptr;
    gfx::RgbaImage image;
    const bool read = device != nullptr && device->GetBackBuffer(&backBuffer) == gfx::Result::kOk &&
                      device->ReadBack(backBuffer, &image) == gfx::Result::kOk;
    if (backBuffer != nullptr)
        backBuffer->Release();
    if (read && gfx::WritePng(path.CStr(), image))
        Trace::Printf(TT_Default, TL_Info, "Test switch: %s written to %s", what.CStr(), path.CStr());
    else
        Trace::Printf(TT_Default, TL_Error, "Test switch: no picture of %s: %s", what.CStr(),
                      device == nullptr ? "there is no graphics device" : "the back buffer could not be written");
}

// The loading screen's picture: set once before the game starts, taken
// once on the loading monitor's thread.
String g_loadingShotPath;
std::atomic<bool> g_loadingShotTaken{false};

void TakeLoadingScreenshot(uint32_t displayed) {
    if (displayed == 0 || g_loadingShotTaken.exchange(true))
        return;
    WriteBackBuffer(g_loadingShotPath, String::Format("the loading screen (%u movies)", displayed));
}

// The validating device's counters (zero on another device).
gfx::DeviceCounters DeviceTotals() {
    GraphicsManager* graphics = GraphicsManager::Get();
    const auto* device = graphics != nullptr ? dynamic_cast<const gfx::ValidatingDevice*>(graphics->Device()) : nullptr;
    return device != nullptr ? device->TotalCounters() : gfx::DeviceCounters();
}

// Render thread, after each drawn frame: the pictures asked for, each with
// the frame's record of what it drew (the device's draws and primitives
// since the previous frame drawn, which takes in the interface, the
// distinct meshes of the colour passes and the particle systems drawn).
void TakeScreenshots(const SceneFrame& frame, bool presented, void*) {
    static gfx::DeviceCounters s_previous;
    const gfx::DeviceCounters totals = DeviceTotals();
    const uint64_t draws = totals.draws - s_previous.draws;
    const uint64_t primitives = totals.primitives - s_previous.primitives;
    s_previous = totals;
    if (!presented)
        return;
    std::lock_guard<std::mutex> lock(g_shotLock);
    for (Screenshot& shot : g_shots) {
        if (shot.written || shot.sceneFrame == 0 || (!shot.anyFrame && frame.number < shot.sceneFrame))
            continue;
        WriteBackBuffer(shot.path, shot.anyFrame ? String("the script's picture")
                                                 : String::Format("frame %llu of the level in play",
                                                                  (unsigned long long)shot.frameInPlay));
        Trace::Printf(TT_Default, TL_Info,
                      "Test switch: frame %llu of the level in play drew %u distinct meshes in %u mesh draws; %llu "
                      "draws, %llu primitives; %u particle systems",
                      (unsigned long long)shot.frameInPlay, frame.DistinctMeshesDrawn(), frame.meshDraws,
                      (unsigned long long)draws, (unsigned long long)primitives,
                      frame.particleOpaque.Count() + frame.particleTranslucent.Count());
        shot.written = true;
        g_shotWritten.notify_all();
    }
}

// "-test-script FILE": the steps run from the first frame on, through the
// window's event queue and the screenshots above.
class ScriptHost final : public test_script::Host {
public:
    explicit ScriptHost(OxilApp& app) : m_app(app) {}
    void PostKey(uint32_t code, bool down) override {
        AppWindow* window = m_app.Window() != nullptr ? m_app.Window()->PlatformWindow() : nullptr;
        if (window == nullptr)
            return;
        WindowEvent event;
        event.key = code;
        event.kind = down ? WindowEventKind::kKeyDown : WindowEventKind::kKeyUp;
        window->PostEvent(event);
        Trace::Printf(TT_Default, TL_Info, "Test switch: key %u %s", code, down ? "down" : "up");
    }
    void RequestShot(const std::string& path) override {
        std::lock_guard<std::mutex> lock(g_shotLock);
        Screenshot shot;
        shot.path = CommandLinePath(String(path.c_str()));
        shot.anyFrame = true;
        g_shots.push_back(shot);
    }
    bool ShotWritten(const std::string& path) override {
        const String wanted = CommandLinePath(String(path.c_str()));
        std::lock_guard<std::mutex> lock(g_shotLock);
        return std::any_of(g_shots.begin(), g_shots.end(),
                           [&](const Screenshot& shot) { return shot.written && shot.path == wanted; });
    }
    void Close() override { m_app.RequestClose(); }

private:
    OxilApp& m_app;
};
std::unique_ptr<ScriptHost> g_scriptHost;

// Keys (or mouse buttons) the window gets as if typed, by the frames of the
// level in play.
struct HeldKey {
    uint32_t code = 0;  // kWindowButton* bits for a button
    bool button = false;
    uint64_t from = 0;
    uint64_t to = 0;
};
std::vector<HeldKey> g_heldKeys;
constexpr uint64_t kFramesAfterKeys = 30;

void PostHeldKeys(OxilApp& app) {
    AppWindow* window = app.Window() != nullptr ? app.Window()->PlatformWindow() : nullptr;
    if (window == nullptr)
        return;
    for (const HeldKey& key : g_heldKeys) {
        WindowEvent event;
        const bool down = app.FramesInPlay() == key.from;
        if (!down && app.FramesInPlay() != key.to)
            continue;
        if (key.button) {
            // At the window's centre: the cursor's place, nothing moved.
            event.buttons = key.code;
            event.x = window->ClientWidth() / 2;
            event.y = window->ClientHeight() / 2;
            event.kind = down ? WindowEventKind::kMouseButtonDown : WindowEventKind::kMouseButtonUp;
        } else {
            event.key = key.code;
            event.kind = down ? WindowEventKind::kKeyDown : WindowEventKind::kKeyUp;
        }
        window->PostEvent(event);
        Trace::Printf(TT_Default, TL_Info, "Test switch: %s %u %s after frame %llu of the level in play",
                      key.button ? "mouse button bits" : "key", key.code, down ? "down" : "up",
                      (unsigned long long)app.FramesInPlay());
    }
}

void ScheduleScreenshots(OxilApp& app);

// "-test-frame-stats FROM TO": the wall time of each frame in play from
// FROM to TO, and the device's draws over them.
struct FrameStats {
    uint64_t from = 0;
    uint64_t to = 0;
    int64_t lastCounter = 0;
    uint64_t drawsAtFrom = 0;
    std::vector<double> milliseconds;
};
FrameStats g_frameStats;

uint64_t DeviceDraws() {
    GraphicsManager* graphics = GraphicsManager::Get();
    const auto* device = graphics != nullptr ? dynamic_cast<const gfx::ValidatingDevice*>(graphics->Device()) : nullptr;
    if (device == nullptr)
        return 0;
    DeviceBorrow borrow;
    return device->TotalCounters().draws;
}

void MeasureFrame(OxilApp& app) {
    FrameStats& stats = g_frameStats;
    const uint64_t frame = app.FramesInPlay();
    if (stats.to == 0 || frame < stats.from || frame > stats.to)
        return;
    const int64_t now = OsPerformanceCounter();
    if (frame == stats.from)
        stats.drawsAtFrom = DeviceDraws();
    else
        stats.milliseconds.push_back(double(now - stats.lastCounter) * 1000.0 / double(OsPerformanceFrequency()));
    stats.lastCounter = now;
    if (frame != stats.to || stats.milliseconds.empty())
        return;
    std::vector<double> sorted = stats.milliseconds;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    const double draws = double(DeviceDraws() - stats.drawsAtFrom) / double(sorted.size());
    Trace::Printf(TT_Default, TL_Info,
                  "Test switch: frames %llu to %llu in play: median %.2f ms, p99 %.2f ms, %.1f draws per frame",
                  (unsigned long long)stats.from, (unsigned long long)stats.to, median, p99, draws);
    app.RequestClose();
}

// Main thread, at the end of each frame's update.
// "-test-mission MAP MISSION": the pair asked for, checked once against the
// level list at the first frame (start-up has made the list by then, and the
// front end's start launches several updates later).
int32_t g_testMap = -1;
int32_t g_testMission = -1;
bool g_testMissionChecked = false;
bool g_testMissionRefused = false;

// A map or mission the level list lacks is refused in one line, naming what
// it has, and the game closes: it would otherwise play whatever the level
// falls back to until its frame limit.
void CheckTestMission(OxilApp& app) {
    if (g_testMissionChecked || g_testMap < 0)
        return;
    LevelRegistry* levels = LevelRegistry::Get();
    if (levels == nullptr)
        return;
    g_testMissionChecked = true;
    levels->LoadAll();
    const String why = levels->UnknownMissionText(g_testMap, g_testMission, kLobbyLevelId);
    if (why.IsEmpty())
        return;
    Trace::Printf(TT_Default, TL_Error, "-test-mission %d %d is refused: %s", g_testMap, g_testMission, why.CStr());
    SessionManager::OverrideNextLaunch(-1, -1);
    g_testMissionRefused = true;
    app.RequestClose();
}

void ObserveFrame(OxilApp& app, void*) {
    CheckTestMission(app);
    if (g_testMissionRefused)
        return;
    if (g_script != nullptr)
        g_script->OnFrame();
    PostHeldKeys(app);
    MeasureFrame(app);
    // A run that holds keys ends a second after the last is let go.
    uint64_t last = 0;
    for (const HeldKey& key : g_heldKeys)
        last = std::max(last, key.to);
    if (last != 0 && app.FramesInPlay() >= last + kFramesAfterKeys)
        app.RequestClose();
    if (!g_shots.empty())
        ScheduleScreenshots(app);
}

// A picture is of the scene frame built after its frame's update: until the
// render thread has drawn that one, no later frame is built (the render
// thread takes only the newest frame), so that the picture shows the same
// moment of the game on every run and machine.
void WaitForScheduledScreenshots(const SceneGraph& scene, std::unique_lock<std::mutex>& lock) {
    constexpr auto kLongestDraw = std::chrono::seconds(20);
    // Only a frame already built: one without a camera takes no number.
    const uint64_t built = scene.FrameNumber();
    const auto pending = [built] {
        return std::any_of(g_shots.begin(), g_shots.end(), [built](const Screenshot& shot) {
            return shot.sceneFrame != 0 && shot.sceneFrame <= built && !shot.written;
        });
    };
    if (scene.RenderThreadRunning() && pending() &&
        !g_shotWritten.wait_for(lock, kLongestDraw, [&] { return !pending(); }))
        Trace::Printf(TT_Default, TL_Error, "Test switch: the render thread drew no frame for %lld s",
                      (long long)kLongestDraw.count());
}

// Whether the frame after this update must be built whatever it waits for
// the render thread, and the scene's own choice to give back after it.
bool g_keepingNextFrame = false;
bool g_discardedLateFrames = true;

// A frame the render thread has not taken in time is dropped (unless the
// game is locked to the frame rate), and the frame built instead would be
// of a later tick: a picture's frame is always built, and waited for.
void KeepNextFrame(SceneGraph& scene, bool keep) {
    if (keep && !g_keepingNextFrame)
        g_discardedLateFrames = scene.DiscardsLateFrames();
    else if (!keep && g_keepingNextFrame)
        scene.SetDiscardsLateFrames(g_discardedLateFrames);
    if (keep)
        scene.SetDiscardsLateFrames(false);
    g_keepingNextFrame = keep;
}

void ScheduleScreenshots(OxilApp& app) {
    SceneGraph* scene = SceneGraph::Get();
    bool allWritten = true;
    bool scheduled = false;
    {
        std::unique_lock<std::mutex> lock(g_shotLock);
        if (scene != nullptr)
            WaitForScheduledScreenshots(*scene, lock);
        for (Screenshot& shot : g_shots) {
            // The frame built next is the first drawn after this update.
            if (shot.sceneFrame == 0 && app.FramesInPlay() >= shot.frameInPlay && scene != nullptr) {
                shot.sceneFrame = scene->FrameNumber() + 1;
                scheduled = true;
                SimWorld* game = SimulationManager::GameWorld();
                if (!shot.anyFrame)
                    Trace::Printf(TT_Default, TL_Info, "Test switch: frame %llu of the level in play is Game tick %lld",
                                  (unsigned long long)shot.frameInPlay,
                                  game != nullptr ? (long long)game->ElapsedTicks() : -1LL);
            }
            allWritten = allWritten && shot.written;
        }
    }
    if (scene != nullptr)
        KeepNextFrame(*scene, scheduled);
    static bool s_observing = false;
    if (!s_observing && scene != nullptr && scene->RenderThreadRunning()) {
        // Set while the render thread lends the device, so never while it
        // reads the observer.
        DeviceBorrow borrow;
        scene->SetFrameDrawnObserver(&TakeScreenshots, nullptr);
        s_observing = true;
    }
    if (allWritten && g_script == nullptr)
        app.RequestClose();
}

// Puts hook at the end of each Game tick, ahead of what was there, once: a
// flag given twice takes its last value and never calls its hook twice (or
// itself, for ever).
void ChainTickHook(void (*&before)(), void (*hook)()) {
    SessionHooks hooks = GetSessionHooks();
    for (void (*installed)() = hooks.sendTickChecksums; installed != nullptr;) {
        if (installed == hook)
            return;
        installed = installed == NudgeAtTheEndOfItsTick        ? g_sendTickChecksums
                    : installed == ConsoleLineAtTheEndOfItsTick ? g_beforeConsoleLine
                    : installed == CensusAtTheEndOfItsTick      ? g_beforeCensus
                                                                : nullptr;
    }
    before = hooks.sendTickChecksums;
    hooks.sendTickChecksums = hook;
    SetSessionHooks(hooks);
}

void InstallTestSwitches(const Array<String>& tokens, OxilApp& app) {
    for (uint32_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (tokens[i] == String("-test-sim-workers"))
            SimWorld::SetWorkerCount(int(std::strtol(tokens[i + 1].CStr(), nullptr, 10)));
        if (tokens[i] == String("-test-nudge") && i + 2 < tokens.Count()) {
            g_nudgeTick = uint32_t(std::strtoul(tokens[i + 1].CStr(), nullptr, 10));
            g_nudgeEntity = Name::Intern(tokens[i + 2].CStr());
            ChainTickHook(g_sendTickChecksums, NudgeAtTheEndOfItsTick);
        }
        if (tokens[i] == String("-test-console") && i + 2 < tokens.Count()) {
            g_consoleTick = uint32_t(std::strtoul(tokens[i + 1].CStr(), nullptr, 10));
            g_consoleLine = tokens[i + 2];
            ChainTickHook(g_beforeConsoleLine, ConsoleLineAtTheEndOfItsTick);
        }
        if (tokens[i] == String("-test-seams")) {
            g_censusTick = uint32_t(std::strtoul(tokens[i + 1].CStr(), nullptr, 10));
            ChainTickHook(g_beforeCensus, CensusAtTheEndOfItsTick);
        }
    }
    for (uint32_t i = 0; i + 2 < tokens.Count(); ++i) {
        uint64_t map = 0;
        uint64_t mission = 0;
        if (tokens[i] == String("-test-mission") && ParsePositiveCount(tokens[i + 1].CStr(), map) &&
            ParsePositiveCount(tokens[i + 2].CStr(), mission) && map <= uint64_t(INT32_MAX) &&
            mission <= uint64_t(INT32_MAX)) {
            // The front end's first launch (with "bSkipToLobby", its local
            // game's lobby) goes to the mission instead.
            SessionManager::OverrideNextLaunch(int32_t(map), int32_t(mission));
            g_testMap = int32_t(map);
            g_testMission = int32_t(mission);
        }
    }
    for (uint32_t i = 0; i + 2 < tokens.Count(); ++i) {
        uint64_t frame = 0;
        if (tokens[i] == String("-test-screenshot") && ParsePositiveCount(tokens[i + 1].CStr(), frame)) {
            Screenshot shot;
            shot.frameInPlay = frame;
            shot.path = CommandLinePath(tokens[i + 2]);
            g_shots.push_back(shot);
        }
    }
    for (uint32_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (tokens[i] == String("-test-loading-screenshot")) {
            g_loadingShotPath = CommandLinePath(tokens[i + 1]);
            OxilApp::SetLoadingFrameObserver(&TakeLoadingScreenshot);
        }
    }
    for (uint32_t i = 0; i + 3 < tokens.Count(); ++i) {
        uint64_t code = 0;
        HeldKey key;
        if (tokens[i] == String("-test-hold-key") && ParsePositiveCount(tokens[i + 1].CStr(), code) &&
            ParsePositiveCount(tokens[i + 2].CStr(), key.from) && ParsePositiveCount(tokens[i + 3].CStr(), key.to) &&
            code <= 0xFF && key.from < key.to) {
            key.code = uint32_t(code);
            g_heldKeys.push_back(key);
        }
        static constexpr uint32_t kButtons[] = {kWindowButtonLeft, kWindowButtonRight, kWindowButtonMiddle};
        if (tokens[i] == String("-test-hold-button") && ParsePositiveCount(tokens[i + 1].CStr(), code) &&
            ParsePositiveCount(tokens[i + 2].CStr(), key.from) && ParsePositiveCount(tokens[i + 3].CStr(), key.to) &&
            code <= std::size(kButtons) && key.from < key.to) {
            key.code = kButtons[code - 1];
            key.button = true;
            g_heldKeys.push_back(key);
        }
    }
    for (uint32_t i = 0; i + 2 < tokens.Count(); ++i) {
        FrameStats& stats = g_frameStats;
        if (tokens[i] == String("-test-frame-stats") && ParsePositiveCount(tokens[i + 1].CStr(), stats.from) &&
            ParsePositiveCount(tokens[i + 2].CStr(), stats.to) && stats.from >= stats.to)
            stats = FrameStats();
    }
    if (!g_shots.empty() || !g_heldKeys.empty() || g_frameStats.to != 0 || g_script != nullptr || g_testMap >= 0)
        app.SetFrameObserver(&ObserveFrame, nullptr);
}

// The whole text of a script file; false when it cannot be read.
bool ReadWholeTextFile(const String& path, std::string& text) {
    std::FILE* file = std::fopen(OsNativePath(path.CStr()).c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, read);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// A script the tests' copy cannot read or parse ends the run before it
// starts, as a wrong flag value does.
bool LoadTestScript(const Array<String>& tokens, OxilApp& app, String& error) {
    for (uint32_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (tokens[i] != String("-test-script"))
            continue;
        const String path = CommandLinePath(tokens[i + 1]);
        std::string text;
        if (!ReadWholeTextFile(path, text)) {
            error = String::Format("-test-script %s: the file cannot be read", tokens[i + 1].CStr());
            return false;
        }
        std::vector<test_script::Step> steps;
        std::string why;
        if (!test_script::Parse(text, steps, why)) {
            error = String::Format("-test-script %s: %s", tokens[i + 1].CStr(), why.c_str());
            return false;
        }
        g_scriptHost = std::make_unique<ScriptHost>(app);
        g_script = std::make_unique<test_script::Runner>(std::move(steps), *g_scriptHost);
    }
    return true;
}
#else
constexpr const CommandLineFlag* kTestFlags = nullptr;
constexpr uint32_t kTestFlagCount = 0;
#endif

int Main(int argc, char** argv) {
    Array<String> tokens;
    for (int i = 1; i < argc; ++i)
        tokens.PushBack(String(argv[i]));
    if (AsksForHelp(tokens)) {
        std::fputs(CommandLineHelp("oxil").CStr(), stdout);
        for (uint32_t i = 0; i < kTestFlagCount; ++i) {
            const char* value = kTestFlags[i].value != nullptr ? kTestFlags[i].value : "";
            const String left = String::Format("%s %s", kTestFlags[i].name, value);
            std::printf("  %-18s %s\n", left.CStr(), kTestFlags[i].help);
        }
        return 0;
    }
    String error;
    if (!CheckCommandLine(tokens, error, kTestFlags, kTestFlagCount)) {
        std::fprintf(stderr, "oxil: %s (oxil --help lists the flags)\n", error.CStr());
        return kExitBadCommandLine;
    }
    // A test's net script is checked whole before anything starts.
    NetScript netScript;
    bool hasNetScript = false;
    for (uint32_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (strcasecmp(tokens[i].CStr(), "-netscript") != 0)
            continue;
        if (!LoadNetScript(CommandLinePath(tokens[i + 1]), netScript, error)) {
            std::fprintf(stderr, "oxil: -netscript %s: %s\n", tokens[i + 1].CStr(), error.CStr());
            return kExitBadCommandLine;
        }
        hasNetScript = true;
    }
    FileSystem::Init();
    // Without game data every later step fails in its own words: say what
    // is missing once, and how to make it.
    const String noData = MissingDataRoot(DataPathSurroundings::FromProcess());
    if (!noData.IsEmpty()) {
        std::fprintf(stderr, "oxil: %s\n", noData.CStr());
        FileSystem::Shutdown();
        return 1;
    }
    // Nothing is installed in this game; the job answers "not installed".
    InstallJob::Create("", "");
    InstallCrashFilter();
    // Boxes before start-up (no GPU, a second instance) are shown or printed
    // too; start-up installs the handler again with the device borrow.
    InstallMessageBoxHandler(MessageBoxOptions());
    int exitCode = 0;
    {
        OxilApp app;
        app.ParseCommandLine(tokens);
        if (hasNetScript)
            app.SetNetScript(netScript);
#ifdef YX_OXIL_TEST_SWITCHES
        if (!LoadTestScript(tokens, app, error)) {
            std::fprintf(stderr, "oxil: %s\n", error.CStr());
            FileSystem::Shutdown();
            return kExitBadCommandLine;
        }
        InstallTestSwitches(tokens, app);
#endif

        SingleInstanceLock instance;
        const String userFolder = DataPathSurroundings::FromProcess().userDataHome;
        if (!userFolder.IsEmpty() && instance.Acquire(OsNativePath(userFolder.CStr()).c_str(), kAppTitle) ==
                                         SingleInstanceLock::Result::kHeldElsewhere) {
            Trace::MessageBox(Trace::kBoxError, "Game already running", "Error", 0);
            exitCode = kExitAlreadyRunning;
        } else {
            SdlWindowPort window((app.DisplayFlags() & kDisplayFullscreen) != 0);
            app.Run(window);
            if (!app.StartedUp())
                exitCode = 1;
            else if (LastPlaybackVerdict() == PlaybackVerdict::kDiffered)
                exitCode = kExitPlaybackDiffered;
            else if (LastPlaybackVerdict() == PlaybackVerdict::kNothingToCheck)
                exitCode = kExitPlaybackNothingToCheck;
            else if (LastPlaybackVerdict() == PlaybackVerdict::kDamaged)
                exitCode = kExitPlaybackDamaged;
            else if (app.NetScriptExitCode() != 0)
                exitCode = app.NetScriptExitCode();
#ifdef YX_OXIL_TEST_SWITCHES
            if (g_testMissionRefused)
                exitCode = kExitBadCommandLine;
            if (g_script != nullptr)
                g_script->Settle();
            if (g_script != nullptr && !g_testMissionRefused && (g_script->Failed() || !g_script->Ended())) {
                if (!g_script->Ended())
                    Trace::Printf(TT_Default, TL_Error, "Test switch: the game closed before the script's end");
                exitCode = kExitTestScriptFailed;
            }
            g_script.reset();
            g_scriptHost.reset();
#endif
        }
    }
    RemoveCrashFilter();
    InstallJob::Destroy();
    FileSystem::Shutdown();
    Trace::Printf(TT_Default, TL_Info, "Exit code %d", exitCode);
    return exitCode;
}

}  // namespace
}  // namespace Yx

int main(int argc, char** argv) { return Yx::Main(argc, argv); }

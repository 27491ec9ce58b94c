// The frame: update, prepare, build and submit, and video-mode changes.
#include <memory>

#include "app/app_video.h"
#include "app/debug_console.h"
#include "app/game_app.h"
#include "app/game_app_internal.h"
#include "app/scene_camera_fill.h"
#include "audio/audio_manager.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "input/input_manager.h"
#include "object/entity/entity.h"
#include "platform/input/sdl_devices.h"
#include "platform/online/platform_client.h"
#include "platform/os/os_time.h"
#include "platform/video/video_player.h"
#include "render/device/debug_text_console.h"
#include "render/device/graphics_manager.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_manager.h"

namespace Yx {

namespace {

// The longest a headless frame that built nothing waits for the network:
// short beside a tick, so that real-time pacing and the session's timers
// keep their steps.
constexpr uint32_t kHeadlessIdleWaitMs = 5;
// Headless frames are built at most this often (a display's rate): nothing
// shows them.
constexpr double kHeadlessFramePeriod = 1.0 / 30.0;

}  // namespace

void GameApp::Update(float frameTime) {
    const uint64_t start = OsReadCycleCounter();
    if (m_scene != nullptr) {
        m_scene->ClearFrameCounter();
        // Without a Game world that ticks the fade moves with the frame,
        // before the sound reads it; a ticking world moves it by its ticks.
        const FrameState state = ReadFrameState();
        if (state.gameElapsedTicks < 0 || !IsGameSessionActive())
            m_scene->AdvanceFade(frameTime);
    }
    ApplyPendingVideoMode();
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->FrameStep();
    if (m_audio != nullptr && m_audio->IsRunning()) {
        // No profile yet: the options' volumes are 1.
        float voice = 1.0f;
        float fx = 1.0f;
        const float music = 1.0f;
        if (IsGameSessionActive()) {
            const float weight = NetworkFadeWeight(ScreenFade());
            voice *= weight;
            fx *= weight;
        } else {
            m_musicFade = true;
            m_musicFadeHold = false;
        }
        m_audio->SetCategoryFactor("Voice", kAudioFactorOptions, voice);
        m_audio->SetCategoryFactor("FX", kAudioFactorOptions, fx);
        m_audio->SetCategoryFactor("music", kAudioFactorOptions, music);
    }
    if (m_console != nullptr)
        m_console->Update(frameTime);
    if (m_startedUp) {
        // Pads plugged in since the last frame; new ones get their players
        // in the update.
        if (m_inputDevicesStarted)
            AttachNewSdlPads(InputManager::Get().Devices());
        InputManager::Get().Devices().PollDevices(true);
        InputManager::Get().Update(frameTime);
    }
    int32_t before = -1;
    int32_t after = -1;
    if (m_simulation != nullptr) {
        before = ReadFrameState().gameElapsedTicks;
        m_simulation->Tick(frameTime);
        after = ReadFrameState().gameElapsedTicks;
    }
    if (m_flash != nullptr && !IsConsoleMode()) {
        // The tick's group first, with the fixed step; then the frame's.
        const bool ticked = before != after;
        if (ticked)
            m_flash->Update(FlashManager::kStep, kFlashGroupTick, true);
        m_flash->Update(frameTime, kFlashGroupFrame, ticked);
    }
    if (m_audio != nullptr && (m_appFlags & kAppAudio) != 0)
        m_audio->Update(frameTime);
    UpdateAppVideo();
    FoldCost(m_updateCost, start);
}

FrameState GameApp::ReadFrameState() const {
    FrameState state;
    const SessionHooks& session = GetSessionHooks();
    state.paused = session.isGamePaused != nullptr && session.isGamePaused();
    const SimulationManager* simulation = SimulationManager::Get();
    if (simulation != nullptr) {
        state.simulationRunning = simulation->IsRunning();
        state.totalTicks = simulation->TotalTicks();
        if (state.simulationRunning) {
            if (const SimWorld* game = simulation->World(WORLD_Game))
                state.gameElapsedTicks = int32_t(game->ElapsedTicks());
        }
    }
    const GraphicsManager* graphics = GraphicsManager::Get();
    state.displayed = graphics != nullptr && graphics->Device() != nullptr;
    state.seconds = double(OsPerformanceCounter()) / double(OsPerformanceFrequency());
    return state;
}

bool GameApp::PrepareFrame(float) {
    if (m_skipFrame) {
        m_skipFrame = false;
        return false;
    }
    const FrameState state = ReadFrameState();
    if (!state.paused && state.simulationRunning && m_skipUntilTick == state.gameElapsedTicks) {
        m_skipFrame = false;
        return false;
    }
    if (IsDeviceFullscreen() && !IsActive() && !IsBackgroundRenderingAllowed(0)) {
        m_skipFrame = false;
        return false;
    }
    m_skipUntilTick = -1;
    const bool moving = state.simulationRunning && !state.paused;
    if (state.displayed) {
        // A running simulation draws what its worlds moved.
        if (moving && state.totalTicks == m_lastTickCount)
            return false;
    } else {
        // Headless nothing is shown: a frame is built only when the Game
        // world moved, and at most at a display's rate, so that a lock-step
        // peer waiting for the others' inputs (or one running a fixed step
        // as fast as it can) does not build frames back to back.
        if (moving && state.gameElapsedTicks == m_lastGameTick)
            return false;
        if (m_lastBuildSeconds >= 0.0 && state.seconds - m_lastBuildSeconds < kHeadlessFramePeriod)
            return false;
        m_lastBuildSeconds = state.seconds;
    }
    m_lastTickCount = state.totalTicks;
    m_lastGameTick = state.gameElapsedTicks;
    return BuildFrame();
}

void GameApp::WaitIdle() {
    const GraphicsManager* graphics = GraphicsManager::Get();
    if ((graphics == nullptr || graphics->Device() == nullptr) &&
        PlatformClient::Get().WaitForInput(kHeadlessIdleWaitMs))
        return;
    YxApp::WaitIdle();
}

bool GameApp::WaitForRenderThread(int32_t budgetMs) {
    for (int32_t waited = 0; m_scene != nullptr && !m_scene->PreviousFrameTaken(); ++waited) {
        if (waited >= budgetMs || IsQuitting() || (IsDeviceFullscreen() && !IsActive() && !m_backgroundRendering))
            return false;
        OsSleep(1);
        AppPump();
    }
    return true;
}

bool GameApp::BuildFrame() {
    if (GraphicsManager* device = GraphicsManager::Get()) {
        if (device->IsDeviceLost()) {
            DeviceBorrow borrow;
            device->HandleLostDevice();
            return false;
        }
        // A running render thread frees the device's releases in its own
        // loop; the main thread does not hold the device for them.
        if (m_scene == nullptr || !m_scene->RenderThreadRunning())
            device->BeginFrameStep();
    }
    // Locked to the frame rate, every frame waits to be taken.
    const bool discardLate = m_scene == nullptr || m_scene->DiscardsLateFrames();
    if (!WaitForRenderThread(discardLate ? FrameWaitBudgetMs(m_updateCost, m_buildCost, m_submitCost) : INT32_MAX))
        return false;
    const uint64_t start = OsReadCycleCounter();
    // A fixed step pins the frames' build clock to the frames counted, so
    // that what fades in on it (meshes that were not ready) fades alike on
    // every run.
    if (GraphicsManager* graphics = GraphicsManager::Get(); graphics != nullptr && FixedFrameTime() > 0.0f)
        graphics->SetElapsedSeconds(float(double(FrameCount()) * double(FixedFrameTime())));
    if (m_scene != nullptr) {
        m_scene->BeginFrame();
        m_scene->SetCurrentSubmitBuffer(0);
        if (const DebugConsole* console = DebugConsole::Current())
            console->Draw(DebugTextConsole::Get(), GraphicsManager::GetBackBufferHeight());
        // Without a camera the frame draws only the interface.
        Entity* camera = GetCamera();
        CoCamera* lens = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
        if (lens != nullptr) {
            CameraRegistry* cameras = CameraRegistry::Get();
            const bool overriding = cameras != nullptr && cameras->IsOverrideOn();
            const SceneCamera view =
                SceneCameraOf(*lens, overriding, overriding && cameras->GetOverrideCamera() != nullptr);
            m_scene->BuildFrame(&view);
        } else {
            m_scene->BuildFrame(nullptr);
        }
    }
    ++m_framesBuilt;
    FoldCost(m_buildCost, start);
    return true;
}

void GameApp::SubmitFrame() {
    const uint64_t start = OsReadCycleCounter();
    if (m_scene != nullptr) {
        if (m_flash != nullptr)
            m_scene->CurrentFrame().SetFlashSnapshot(m_flash->CaptureSnapshot());
        m_scene->SubmitFrame();
    }
    // The frame is drawn below: instances the previous frames let go of are
    // no longer read.
    if (VideoPlayer* player = VideoPlayer::Get())
        player->ReleaseMarkedInstances();
    // The render thread draws the handed frame. Without one (it could not
    // start, or start-up has not reached it) the frame is drawn and
    // presented here, borrowing the device so that the loading screen never
    // draws at once.
    const bool renderThread = m_scene != nullptr && m_scene->RenderThreadRunning();
    std::unique_ptr<SceneFrame> frame;
    if (m_scene != nullptr && !renderThread) {
        frame = m_scene->TakePendingFrame();
        m_scene->ProcessCommands(false);
    }
    if (GraphicsManager* device = GraphicsManager::Get(); device != nullptr && !renderThread) {
        DeviceBorrow borrow;
        if (device->BeginFrame()) {
            if (frame != nullptr)
                frame->DrawInterface(m_interfaceContext);
            device->EndFrame();
            device->SwapBuffers();
        }
    }
    ++m_framesSubmitted;
    FoldCost(m_submitCost, start);
}

void GameApp::ApplyPendingVideoMode() {
    GraphicsManager* device = GraphicsManager::Get();
    int index = -1;
    if (device == nullptr || !device->TakePendingVideoMode(index))
        return;
    const VideoMode* mode = device->VideoModeAt(index);
    if (mode == nullptr || mode->width <= 0 || mode->height <= 0) {
        Trace::Printf(TT_Render, TL_Warning, "Video mode %d cannot be applied; dropped", index);
        return;
    }
    // The window keeps its size: the device's back buffer takes the mode's.
    device->Resize(mode->width, mode->height);
    m_clientWidth = device->ClientWidth();
    m_clientHeight = device->ClientHeight();
    OnClientSizeChanged();
}

void GameApp::OnClientSizeChanged() {
    if (CameraRegistry* cameras = CameraRegistry::Get(); cameras != nullptr && m_clientWidth > 0 && m_clientHeight > 0)
        cameras->SetViewportSize(uint32_t(m_clientWidth), uint32_t(m_clientHeight));
    if (m_scene != nullptr && m_clientWidth > 0 && m_clientHeight > 0) {
        m_scene->ResizeTargets(m_clientWidth, m_clientHeight);
        m_scene->ResetPostProcessing();
    }
}

}  // namespace Yx

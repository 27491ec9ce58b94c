// GameApp: the engine's application. Starts every engine subsystem in a
// fixed order, updates them once per frame on the main thread, decides
// whether a frame is built and handed to the render thread or dropped, and
// shuts everything down in a fixed order. OxilApp derives from it and adds
// the game's own steps.
//
// There is one GameApp per process (Get). Everything here runs on the main
// thread, except the "Prototype Init" thread of start-up.
#pragma once
#include <cstdint>

#include "app/yx_app.h"
#include "object/entity/entity_ref.h"
#include "render/device/render_context.h"

struct lua_State;

namespace Yx {

class AppWindow;
class Entity;
class GraphicsManager;
class Font;
struct DebugText;
class DebugConsole;
class EffectManager;
class FlashManager;
class ParticleManager;
class RsClumpInstance;
class SceneGraph;
class ScriptAllocator;
class ScriptState;
class SimulationManager;
class Thread;
class AudioManager;
struct AudioStartSettings;

// The simulation's tick length, seconds.
inline constexpr float kGameTickLength = 1.0f / 30.0f;
// Start-up steps; the quit check follows the steps marked in the table of
// game_app_startup.cpp.
inline constexpr int kStartupStepCount = 23;
inline constexpr int kShutdownStepCount = 15;

// How long a frame may wait for the render thread to take the previous one,
// in whole milliseconds: the tick less the truncated costs (seconds) less 1,
// kept within 1..30.
int32_t FrameWaitBudgetMs(float updateCost, float buildCost, float submitCost);

// The weight of voice and effects in a network session while the screen
// fades (fade 1.0: fully faded): 1 up to fade 0, 0 from fade 0.9, with a
// 0.6 power curve between.
float NetworkFadeWeight(float fade);

// What frame gating reads of the simulation and the session.
struct FrameState {
    bool paused = false;
    bool simulationRunning = false;
    // The Game world's elapsed ticks; -1 unless the simulation runs.
    int32_t gameElapsedTicks = -1;
    uint64_t totalTicks = 0;
    // A graphics device shows the frames (none in a headless run).
    bool displayed = true;
    // The process's clock in seconds (frame gating's own origin).
    double seconds = 0.0;
};

class GameApp : public YxApp {
public:
    GameApp();
    ~GameApp() override;

    // The game application, null when none exists.
    static GameApp* Get();

    bool Init() override;
    void Shutdown() override;
    void Update(float frameTime) override;
    bool PrepareFrame(float frameTime) override;
    void SubmitFrame() override;
    // Headless, the platform's input ends the wait (a lock-step peer waits
    // for the others' inputs); else the application's millisecond.
    void WaitIdle() override;
    void OnClientSizeChanged() override;

    // The emergency exit when a quit request is noticed during start-up:
    // stops what other threads run, then ends the process with code 0. Does
    // not return.
    void QuitImmediately();
    // QuitImmediately's stops, then the end with code: the one way the
    // process ends while the engine runs (a script's or a configuration's
    // end comes here through EndProcessNow, core/process_end.h).
    void StopThreadsAndEnd(int code);
    // QuitImmediately when the game application has been asked to quit.
    static void ExitIfQuitRequested();
    // Skips frames until the Game world ticks again.
    GameApp* SkipFrameUntilTick();
    // Mutes or pauses the game's sound categories while the session pauses.
    static void SetGameSoundPaused(bool paused);
    // The scene graph's screen fade (1.0 fully faded out); 0 without one.
    static float ScreenFade();

    lua_State* ScriptL() const;
    float Smoothing() const { return m_smoothing; }
    float UpdateCost() const { return m_updateCost; }
    float BuildCost() const { return m_buildCost; }
    float SubmitCost() const { return m_submitCost; }
    bool SkipFramePending() const { return m_skipFrame; }
    int32_t SkipUntilTick() const { return m_skipUntilTick; }
    uint64_t FramesBuilt() const { return m_framesBuilt; }
    uint64_t FramesSubmitted() const { return m_framesSubmitted; }
    // Whether music fades with the screen (scripts switch it); setting it
    // drops the hold.
    void SetMusicFade(bool fade) {
        m_musicFade = fade;
        m_musicFadeHold = false;
    }
    bool MusicFade() const { return m_musicFade; }
    bool MusicFadeHold() const { return m_musicFadeHold; }
    // Whether debug logs replace the previous run's (else they get names of
    // their own).
    virtual bool OverwriteDebugLogs() const { return true; }
    // Init finished (the process may then run frames and shut down).
    virtual bool StartedUp() const { return m_startedUp; }

    // ---- Cameras.
    // The camera frames are seen from: the application camera, unless the
    // game knows a player's (a multiplayer session without the free camera).
    virtual Entity* GetCamera();
    // The free camera of prototype "FPCamera"; null when the prototype is
    // missing or a world deleted the entity.
    Entity* AppCamera() { return m_appCamera.Get(); }
    bool FreeCameraMode() const { return m_freeCameraMode; }
    // Non-zero while something else takes the input the camera would.
    int32_t InputCapture() const { return m_inputCapture; }

protected:
    // Slots the game application overrides or extends.
    virtual void InitGameData();
    virtual void ShutdownGameData();
    virtual void InitPaths();
    virtual void RegisterTypes();
    virtual void InitScripts();
    virtual bool RegisterScriptLibraries();
    // The application's own script libraries and globals, opened after the
    // game state's list and before the input-code globals.
    virtual bool OpenApplicationLibraries() { return true; }
    virtual void GetAudioSettings(AudioStartSettings& settings);
    // The audio set-up after the manager started (projects, volumes, filters).
    virtual void SetUpAudio();

    // Makes the application camera when a game starts: in the level's Debug
    // world and domain, placed at (0, 10, 40) looking along -Z towards
    // (0, 10, 0); none without that world. Destroy removes it.
    virtual void CreateAppCamera();
    void DestroyAppCamera();

    // One start-up step (1..23); false when start-up cannot go on.
    virtual bool RunStartupStep(int step);
    // The one line on the graphics device just made; a window on a display
    // that got none goes headless. width and height become the client
    // size.
    void ReportGraphicsDevice(GraphicsManager& graphics, AppWindow* window, int32_t& width, int32_t& height);
    // One shut-down step (1..15).
    virtual void RunShutdownStep(int step);
    // Window events reach the input devices.
    bool OnWindowMessage(const WindowEvent& event) override;
    // Reads what frame gating needs of the simulation and the session.
    virtual FrameState ReadFrameState() const;
    // Builds the frame (device, wait, scene); false when it was dropped.
    virtual bool BuildFrame();
    // Applies a video mode the options asked for (once; a mode the device
    // cannot take is logged and dropped).
    void ApplyPendingVideoMode();
    // Waits up to budgetMs 1 ms steps for the render thread to take the
    // previous frame; false when it did not.
    virtual bool WaitForRenderThread(int32_t budgetMs);
    // Ends the process (QuitImmediately's last step).
    virtual void EndProcess(int code);

    void FoldCost(float& average, uint64_t startCycles) const;
    // Drops the start-up user of the boot group (after the boot script ran,
    // or at shut-down when start-up ended early).
    void ReleaseBootGroup();
    bool IsGraphicsUi() const { return (m_appFlags & kAppGraphics) != 0 && !IsConsoleMode(); }

    // Start-up state.
    float m_smoothing = 0.0f;
    float m_buildCost = 0.0f;
    float m_submitCost = 0.0f;
    float m_updateCost = 0.0f;
    bool m_skipFrame = false;
    int32_t m_skipUntilTick = -1;
    uint64_t m_lastTickCount = 0;
    int32_t m_lastGameTick = -1;
    double m_lastBuildSeconds = -1.0;
    bool m_musicFade = true;
    bool m_musicFadeHold = false;
    uint64_t m_framesBuilt = 0;
    uint64_t m_framesSubmitted = 0;
    bool m_startedUp = false;

    ScriptAllocator* m_scriptAllocator = nullptr;
    bool m_inputDevicesStarted = false;
    ScriptState* m_scriptState = nullptr;
    Thread* m_prototypeThread = nullptr;
    RsClumpInstance* m_bootGroup = nullptr;
    AudioManager* m_audio = nullptr;
    SceneGraph* m_scene = nullptr;
    ParticleManager* m_particles = nullptr;
    EffectManager* m_effects = nullptr;
    bool m_climateViewSource = false;
    // Start-up made the material-list table and the residency tracker.
    bool m_madeMaterialTable = false;
    bool m_madeResidency = false;
    FlashManager* m_flash = nullptr;
    // What the frame's interface stage draws through.
    RenderContext m_interfaceContext;
    Font* m_debugFont = nullptr;
    Font* m_smallFont = nullptr;
    DebugText* m_debugText = nullptr;
    DebugConsole* m_console = nullptr;
    SimulationManager* m_simulation = nullptr;
    bool m_physicsKitStarted = false;
    bool m_gameDataReady = false;
    // Counted: a world that deletes the camera leaves the reference empty.
    EntityRef m_appCamera;
    bool m_freeCameraMode = false;
    bool m_freeCameraLocked = false;
    int32_t m_inputCapture = 0;
};

}  // namespace Yx

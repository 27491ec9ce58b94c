// OxilApp: the game's application. Adds to GameApp the configuration (read
// while the types are registered), the resource system's start with its
// mounts, the install job, the main clumps, the fatal-error callback, the
// game's modal dialog and the loading monitor (its heartbeat at the end of
// every frame).
//
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "app/app_config.h"
#include "app/frontend_script_functions.h"
#include "app/frontend_session_port.h"
#include "app/game_app.h"
#include "app/game_setup_records.h"
#include "app/input/input_alias_table.h"
#include "app/loading_monitor.h"
#include "app/net_script.h"
#include "app/startup_videos.h"
#include "dialogue/strings/game_stories.h"
#include "game/mechs/data/war_chest.h"
#include "session/session_manager.h"
#include "ui/main_menu.h"
#include "ui/ui_services.h"

namespace Yx {

class DaemonClient;
class NetScriptDriver;
class FlashMovieInstance;
class GameSession;
class OxilApp;
class VantorModalDialog;
class RulesApplication;
struct Rs_Descriptor;

// The session manager's callbacks, forwarded to the application; the
// unpause only while the manager has a current session.
class SessionManagerCallbackImpl : public SessionManagerCallbacks {
public:
    explicit SessionManagerCallbackImpl(OxilApp* app) : m_app(app) {}
    void OnGameStarted(GameSession& session) override;
    void OnGameRunning(GameSession& session) override;
    void OnGameEnded(GameSession& session) override;
    void OnGamePaused(GameSession& session) override;
    void OnGameUnpaused(GameSession& session) override;

private:
    OxilApp* m_app;
};

// The session manager's game parameters from the configuration.
OxilGameParams MakeGameParams(const AppConfig& config);

// The application's pause menu: asked for in the lobby (the frame opens the
// lobby's main menu when the lobby is free), or open for the application's
// pause (over the lobby, or over a mission once its pause took effect).
enum PauseMenuRequest : int32_t { kPauseMenu_Idle = 0, kPauseMenu_Requested = 1, kPauseMenu_Open = 2 };

// What the mission rules' pause toggle did; kRulesPause_NoMission when the
// current rules are not the mission rules.
enum RulesPauseResult : int32_t {
    kRulesPause_NoMission = 0,
    kRulesPause_Nothing = 1,
    kRulesPause_Paused = 2,
    kRulesPause_Released = 3,
};

class OxilApp : public GameApp {
public:
    OxilApp();
    ~OxilApp() override;

    bool Init() override;
    // Init finished, the game layer's part included.
    bool StartedUp() const override { return GameApp::StartedUp() && !m_gameLayerFailed; }
    void Shutdown() override;
    void ParseCommandLine(const Array<String>& tokens) override;
    void Update(float frameTime) override;
    bool PrepareFrame(float frameTime) override;

    const AppConfig& Config() const { return m_config; }
    // The live record, which a few debug script functions change.
    AppConfig& LiveConfig() { return m_config; }
    bool OverwriteDebugLogs() const override { return m_config.overwriteDebugLogs; }
    // Peers of another build step differently: hands the physics build's
    // fingerprint, the game's own build (build_identity.h) and the mounted
    // game data (rs_pack_digest.h) to the session's compatibility values (a
    // joining peer with another is refused, the message naming which
    // differs) and the first two to the desync logs' header. After the packs
    // are mounted.
    static void PublishBuildFingerprint();
    const InputAliasTable& InputAliasNames() const { return m_inputAliases; }
    // "-frames N": the game closes its window after N frames (headless
    // runs end by themselves); 0 runs until closed.
    uint64_t FrameLimit() const { return m_frameLimit; }
    // "+connect_lobby N": the lobby to join once the session manager
    // exists; 0 = none.
    uint64_t LobbyToJoin() const { return m_lobbyToJoin; }
    // "-record FILE", "-playback FILE", "-checksums FILE" (system paths,
    // relative ones from the working folder) and "-fixedstep".
    const String& RecordPath() const { return m_recordPath; }
    const String& PlaybackPath() const { return m_playbackPath; }
    const String& ChecksumsPath() const { return m_checksumsPath; }
    bool FixedStep() const { return m_fixedStep; }
    // "-writeroot DIR" (a system path): the write root in place of the path
    // file's; empty when not given.
    const String& WriteRootOverride() const { return m_writeRoot; }
    // "-netscript FILE", read and checked by the program's entry: this
    // process runs the script's session (net_script_driver.h). Before Run.
    void SetNetScript(const NetScript& script);
    // The script's verdict (0 when it ran to the end or there is none).
    int NetScriptExitCode() const;
    // Frames updated since the running level came into play (1 for the
    // first); 0 while no level is in play.
    uint64_t FramesInPlay() const { return m_framesInPlay; }
    // Called at the end of every frame's update, on the main thread: the
    // tests' copy of the program hooks its switches here. Null removes it.
    using FrameObserver = void (*)(OxilApp& app, void* context);
    void SetFrameObserver(FrameObserver observer, void* context) {
        m_frameObserver = observer;
        m_frameObserverContext = context;
    }
    // Called on the loading monitor's thread after each loading-screen
    // frame it draws and before that frame is shown, while it holds the
    // device (displayed: how many movies the frame shows): the tests' copy
    // of the program pictures the loading screen here. Null removes it.
    using LoadingFrameObserver = void (*)(uint32_t displayed);
    static void SetLoadingFrameObserver(LoadingFrameObserver observer);
    // The session layer's reports of a game's life (main thread, inside the
    // session's update). session may be null.
    void OnGameStarted(GameSession* session);
    void OnGameRunning(GameSession* session);
    void OnGameEnded(GameSession* session);
    void OnGamePaused(GameSession* session);
    void OnGameUnpaused(GameSession* session);
    // Starts the loading screen for what comes next (no-op while one runs).
    virtual void BeginLoadingScreen(bool show);
    // Creates the session manager named by the configuration's GameType
    // with its callbacks; false (logged) when no such manager exists.
    bool CreateSessionManager();
    SessionManager* Sessions() const { return m_sessionManager; }
    // The running total of frame times (seconds).
    float TotalTime() const { return m_totalTime; }

    // ---- Pausing.
    // The menus' state: the screen MainMenu shows (0: none, 1: the pause
    // menu, 2-7 its screens).
    int32_t MenuState() const;
    // The pause menu toggle is allowed now.
    bool CanTogglePause() const;
    // Toggles the pause menu (the mission rules' toggle when a slot is
    // installed, else the lobby HUD's request); false when not allowed.
    bool TogglePause();
    // Asks for the pause menu when none is requested or open.
    void RequestPauseMenu();
    int32_t PauseMenu() const { return m_pauseMenu; }
    // The pause menu is up for the application's pause.
    void SetPauseMenuOpen() { m_pauseMenu = kPauseMenu_Open; }
    // Once a frame before the menus' update: a request in the lobby opens
    // the lobby's main menu when the lobby shows no screen (else it is
    // dropped, logged); a pause menu closed from its own movie ends the
    // application's pause with it (the mission's pause released, the
    // lobby's request cleared); without a level a request is dropped.
    void UpdatePauseMenu();
    // The mission rules' pause while a level runs: their toggle, or with
    // releaseOnly their release of a pause they hold. Answers the previous
    // one.
    using RulesPauseToggle = RulesPauseResult (*)(bool releaseOnly);
    static RulesPauseToggle SetRulesPauseToggle(RulesPauseToggle toggle);
    // A press (state 1) or release (2) of code on device; true when used.
    bool OnInputEvent(int32_t device, int32_t code, int32_t state);
    void OnActivate() override;

    // ---- The popup shown over the game until a gamepad button dismisses it.
    class Popup {
    public:
        virtual ~Popup() = default;
        virtual void Update() {}
    };
    // Takes ownership; replaces a pending one.
    void SetPopup(Popup* popup);
    Popup* PendingPopup() const { return m_popup; }
    // 1 before a game and after one ended, 2 once a game started, 3 once
    // its first frame with a camera was built.
    int32_t SessionPhase() const { return m_sessionPhase; }
    // The player's consent to desync uploads (the local profile's switch).
    void SetUploadConsent(bool consent) { m_uploadConsent = consent; }
    bool DebugUnitHealth() const { return m_debugUnitHealth; }
    bool HudMemory() const { return m_hudMemory; }
    // Whether the start-up videos' thread was started.
    bool PlayedStartupVideos() const { return m_videos.IsStarted() || m_videosPlayed; }

protected:
    void RegisterTypes() override;
    // The recording settings (the configuration's record table, then the
    // command line's -record or -playback), the tick checksum file and the
    // fixed frame step, before any game.
    void ApplyLockstepSettings();
    // The engine's game data, then the configuration's development levels
    // under ids from kFirstAddedLevelId.
    void InitGameData() override;
    // The path file's roots, then "-writeroot"'s.
    void InitPaths() override;
    void GetAudioSettings(AudioStartSettings& settings) override;
    void SetUpAudio() override;
    // What the loading monitor reads and draws with: the screen fade as of
    // the last heartbeat and the borrowed graphics device.
    virtual LoadingMonitor::Hooks LoadingMonitorHooks() const;
    // The game's modal dialog (made the one scripts address), the loading
    // monitor, not yet activated, and the front end; false when the front
    // end's script namespace could not be opened.
    bool CreateGameDialogs();
    // The front end, its title movie preloaded for the normal start-up flow;
    // false (reported) when a global holds the name frontend.
    bool CreateFrontEnd();
    // What the front end reaches of the session manager.
    virtual FrontEndSessions* FrontEndSessionsPort() { return &m_frontEndSessions; }
    // What the "app" script functions call on this application; the hooks
    // before are given back by the removal.
    void InstallAppScriptHooks();
    void RemoveAppScriptHooks();
    // Activates the monitor unless the configuration disables it.
    void ActivateLoadingMonitor();
    // The end-of-frame part of the update, in this order: the game's dialog
    // ticks, the local HUD's dialog ticks, the menus' and the front end's
    // updates, the camera and the listener, the monitor's heartbeat.
    void EndFrameUpdate();
    // What the user interface asks of the application (pause, window,
    // the alias table); given back when the dialogs go.
    void InstallUiServices();
    void RemoveUiServices();
    // The text markup censors while the local profile's profanity option is
    // off (applied every frame, so a changed option shows at once).
    void ApplyProfanityOption();
    void DestroyGameDialogs();
    bool OpenApplicationLibraries() override;
    // Start-up step 4: the video player with its playback switch and, when
    // the configuration asks for them, the start-up videos' thread.
    void StartStartupVideos();
    // Start-up step 21: keeps loads moving until the videos' thread ends or
    // the application quits, then joins it.
    void FinishStartupVideos();
    // What the videos' thread plays with (tests replace the device and the
    // period).
    virtual StartupVideos::Settings StartupVideoSettings() const;
    // How long the main thread lets the videos' thread start (ms).
    uint32_t m_videoStartPauseMs = 200;
    // The pause of each turn of the wait for the videos (ms).
    uint32_t m_videoWaitSleepMs = 5;

    // The icon movie, kept in the user interface's movie list while the
    // game runs.
    void CreateIconMovie();
    // Null when it could not be created; the Flash manager keeps it.
    FlashMovieInstance* IconMovie() const { return m_iconMovie; }
    // The application camera takes the configuration's inversion.
    void CreateAppCamera() override;
    void ApplyCameraInversion();
    // The view and the audio listener follow the camera (each frame).
    void UpdateCameraAndListener();
    // The configured render scales, frame-time display, physics profiling
    // buffer and ragdoll limit.
    void ApplyRenderSettings();
    // The four string tables asked for in the background before the
    // manager lists them.
    void RequestStringTables();
    // Start-up's line codes, string tables and language; their shut-down.
    void StartStringTables();
    void StopStringTables();
    // The session step of the shut-down: saves the options the player
    // changed first, while the profile can still be reached.
    void CloseSessions();
    // With an online service configured, the online daemon's client goes in
    // the platform client's slot; then the installed client starts (online
    // features test its answer; without a platform the front end hosts
    // locally). Right after the configuration is read.
    void StartPlatformClient();
    // Takes the daemon's client out of the slot and deletes it, after the
    // platform client's shut-down.
    void RemoveDaemonClient();
    bool OnWindowMessage(const WindowEvent& event) override;

    AppConfig m_config;
    VantorModalDialog* m_gameDialog = nullptr;
    // The interface's control names for the default controls; empty when
    // either resource is missing.
    InputAliasTable m_inputAliases;

private:
    AppRuntimeFlags m_runtime;
    // The main, patch, content-pack and platform tables.
    GameStories m_stories;
    Array<String> m_cfgTexts;
    uint64_t m_frameLimit = 0;
    uint64_t m_framesInPlay = 0;
    bool m_levelInPlay = false;
    FrameObserver m_frameObserver = nullptr;
    void* m_frameObserverContext = nullptr;
    uint64_t m_lobbyToJoin = 0;
    String m_recordPath;
    String m_playbackPath;
    String m_checksumsPath;
    bool m_fixedStep = false;
    String m_writeRoot;
    std::unique_ptr<NetScriptDriver> m_netScript;
    int32_t m_sessionPhase = 1;
    bool m_uploadConsent = false;
    // The profile's sinks above it (the render settings, the Flash
    // interface's filter, the desync upload switch), installed while the
    // session manager lives.
    class ProfileSinks;
    ProfileSinks* m_profileSinks = nullptr;
    bool m_debugUnitHealth = false;
    bool m_hudMemory = true;
    int32_t m_debugUnitHealthMode = 0;
    DaemonClient* m_daemonClient = nullptr;
    SessionManager* m_sessionManager = nullptr;
    SessionManagerCallbackImpl* m_sessionCallbacks = nullptr;
    SessionManagerFrontEnd m_frontEndSessions;
    AppScriptHooks m_previousAppHooks;
    RulesPauseToggle m_previousPauseToggle = nullptr;
    WarChestHooks m_previousWarChestHooks;
    bool m_appHooksInstalled = false;
    UiAppServices m_previousUiServices;
    MainMenu::Hooks m_previousMenuHooks;
    bool m_uiServicesInstalled = false;
    // What the game rules use of the shell, installed with the script hooks.
    RulesApplication* m_rulesApplication = nullptr;
    RulesApplication* m_previousRulesApplication = nullptr;
    bool m_gameLayerFailed = false;
    float m_totalTime = 0.0f;
    int32_t m_pauseMenu = kPauseMenu_Idle;
    Popup* m_popup = nullptr;
    FlashMovieInstance* m_iconMovie = nullptr;
    bool m_popupArmed = false;
    StartupVideos m_videos;
    bool m_videosPlayed = false;
    uint64_t m_frames = 0;
};

// "+connect_lobby"'s word as a lobby id: leading blanks and a '+' skipped,
// decimal digits, or hexadecimal ones after "0x", up to the first other
// character; 0 (no lobby) without digits, for a negative word or one beyond
// 64 bits.
uint64_t ParseLobbyId(const char* word);

// The debug-text pages that leave room for the HUD's overlay.
inline constexpr int32_t kDebugText_None = 0;
inline constexpr int32_t kDebugText_PlayerPosition = 6;
inline constexpr int32_t kDebugText_Flash = 13;
// The local HUD draws its overlay over a built frame: in a running
// multiplayer game, with a debug-text page that leaves room for it and
// nothing capturing the input.
bool ShowsHudOverlay(bool multiplayerRunning, int32_t debugTextPage, int32_t inputCapture);

// The ragdoll limit of a game. It shapes the Game world, so a machine's own
// setting holds only in a game no other peer has to match; unset (0 or
// less) keeps the default, since 0 would freeze every ragdoll at once.
int32_t GameRagdollLimit(bool multiplayer, int32_t configured);

// The resource system's load-all-while-faded switch: the configured one,
// in a network game only during its first ticks.
inline constexpr uint32_t kLoadAllNetworkTicks = 100;
bool LoadAllOnFadeOut(bool configured, bool netSession, uint32_t gameTicks);

// Start-up's priming: every row not loaded or requested yet is requested in
// the background, except those of '_' folders and files and of the patch
// pack, and those of types that unload unreferenced instances, never enter
// the cache or cannot be built yet.
bool ShouldPrimeRow(uint32_t state, uintptr_t instanceWord, const char* path);
bool ShouldPrimeType(const Rs_Descriptor& descriptor);
void PrimeResources();

// A game's end: every loaded mesh, texture, animation, rigid body and rig
// instance is unloaded unless it is locked or its row is kept (keptRows
// sorted by row; null: none). Answers the unloads tried.
uint32_t UnloadGameResources(const Array<RowValue>* keptRows);

// The fatal-error slot's callback: flushes the log file.
void OnFatalError(const char* file, int line, const char* text);

}  // namespace Yx

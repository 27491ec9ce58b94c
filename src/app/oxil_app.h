// OxilApp: the game's application. Adds to GameApp the configuration (read
// while the types are registered), the resource system's start with its
// mounts, the install job, the main clumps, the fatal-error callback, the
// game's modal dialog and the loading monitor (its heartbeat at the end of
// every frame).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "app/app_config.h"
#include "app/game_app.h"
#include "app/input/input_alias_table.h"
#include "app/loading_monitor.h"
#include "app/startup_videos.h"

namespace Yx {

class FrontEndSessions;
class GameSession;
class ModalDialog;

class OxilApp : public GameApp {
public:
    OxilApp();
    ~OxilApp() override;

    bool Init() override;
    void Shutdown() override;
    void ParseCommandLine(const Array<String>& tokens) override;
    void Update(float frameTime) override;

    const AppConfig& Config() const { return m_config; }
    // The live record, which a few debug script functions change.
    AppConfig& LiveConfig() { return m_config; }
    // Peers of another physics build step differently: hands the build's
    // fingerprint to the session's compatibility values (a joining peer
    // with another is refused) and to the desync logs' header.
    static void PublishBuildFingerprint();
    const InputAliasTable& InputAliasNames() const { return m_inputAliases; }
    // "-frames N": the game closes its window after N frames (headless
    // runs end by themselves); 0 runs until closed.
    uint64_t FrameLimit() const { return m_frameLimit; }
    // "+connect_lobby N": the lobby to join once the session manager
    // exists; 0 = none.
    uint64_t LobbyToJoin() const { return m_lobbyToJoin; }
    // The session layer's reports of a game's life (main thread, inside the
    // session's update). session may be null.
    void OnGameStarted(GameSession* session);
    void OnGameEnded(GameSession* session);
    // 1 before a game and after one ended, 2 once a game started, 3 once
    // its first frame with a camera was built.
    int32_t SessionPhase() const { return m_sessionPhase; }
    // The player's consent to desync uploads (the local profile's switch).
    void SetUploadConsent(bool consent) { m_uploadConsent = consent; }
    bool DebugUnitHealth() const { return m_debugUnitHealth; }
    // Whether the start-up videos' thread was started.
    bool PlayedStartupVideos() const { return m_videos.IsStarted() || m_videosPlayed; }

protected:
    void RegisterTypes() override;
    void GetAudioSettings(AudioStartSettings& settings) override;
    void SetUpAudio() override;
    // What the loading monitor reads and draws with: the screen fade as of
    // the last heartbeat and the borrowed graphics device.
    virtual LoadingMonitor::Hooks LoadingMonitorHooks() const;
    // The game's modal dialog (made the one scripts address) and the
    // loading monitor, not yet activated.
    void CreateGameDialogs();
    // The front end, its title movie preloaded for the normal start-up flow.
    void CreateFrontEnd();
    // What the front end reaches of the session manager; null: none yet.
    virtual FrontEndSessions* FrontEndSessionsPort() { return nullptr; }
    // Activates the monitor unless the configuration disables it.
    void ActivateLoadingMonitor();
    // The end-of-frame part of the update: the game's dialog ticks, then the
    // monitor's heartbeat.
    void EndFrameUpdate();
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

    AppConfig m_config;
    ModalDialog* m_gameDialog = nullptr;
    // The interface's control names for the default controls; empty when
    // either resource is missing.
    InputAliasTable m_inputAliases;

private:
    AppRuntimeFlags m_runtime;
    Array<String> m_cfgTexts;
    uint64_t m_frameLimit = 0;
    uint64_t m_lobbyToJoin = 0;
    int32_t m_sessionPhase = 1;
    bool m_uploadConsent = false;
    bool m_debugUnitHealth = false;
    int32_t m_debugUnitHealthMode = 0;
    StartupVideos m_videos;
    bool m_videosPlayed = false;
    uint64_t m_frames = 0;
};

// "+connect_lobby"'s word as a lobby id: leading blanks and a '+' skipped,
// digits up to the first other character; 0 (no lobby) without digits, for
// a negative word or one beyond 64 bits.
uint64_t ParseLobbyId(const char* word);

// The fatal-error slot's callback: flushes the log file.
void OnFatalError(const char* file, int line, const char* text);

}  // namespace Yx

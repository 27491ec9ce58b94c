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
#include "app/loading_monitor.h"

namespace Yx {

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
    // "-frames N": the game closes its window after N frames (headless
    // runs end by themselves); 0 runs until closed.
    uint64_t FrameLimit() const { return m_frameLimit; }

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
    // Activates the monitor unless the configuration disables it.
    void ActivateLoadingMonitor();
    // The end-of-frame part of the update: the game's dialog ticks, then the
    // monitor's heartbeat.
    void EndFrameUpdate();
    void DestroyGameDialogs();

    AppConfig m_config;
    ModalDialog* m_gameDialog = nullptr;

private:
    AppRuntimeFlags m_runtime;
    Array<String> m_cfgTexts;
    uint64_t m_frameLimit = 0;
    uint64_t m_frames = 0;
};

// The fatal-error slot's callback: flushes the log file.
void OnFatalError(const char* file, int line, const char* text);

}  // namespace Yx

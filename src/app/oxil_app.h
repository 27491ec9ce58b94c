// OxilApp: the game's application. Adds to GameApp the configuration (read
// while the types are registered), the resource system's start with its
// mounts, the install job, the main clumps and the fatal-error callback.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "app/app_config.h"
#include "app/game_app.h"

namespace Yx {

class OxilApp : public GameApp {
public:
    OxilApp();
    ~OxilApp() override;

    bool Init() override;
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

private:
    AppConfig m_config;
    AppRuntimeFlags m_runtime;
    Array<String> m_cfgTexts;
    uint64_t m_frameLimit = 0;
    uint64_t m_frames = 0;
};

// The fatal-error slot's callback: flushes the log file.
void OnFatalError(const char* file, int line, const char* text);

}  // namespace Yx

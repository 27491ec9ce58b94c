// The application shell's script functions of the namespaces "app" (quitting,
// pausing, frame-rate locking, loading screens), "debug" (configuration
// queries) and "frontend" (the title movie's calls into the front end), and
// what they reach of the game application through a slot.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "render/scene/data/render_settings_data.h"

namespace Yx {

class GameSession;

inline constexpr const char* kFrontEndBuildName = "Build 11";
inline constexpr const char* kFrontEndBuildDate = "2015-06-03";

// What the "app" functions call on the game application, the game rules and
// the session layer. A null entry does nothing unless it says otherwise.
struct AppScriptHooks {
    // The game application's pause toggle and pause menu.
    void (*togglePause)() = nullptr;
    void (*showPauseUI)() = nullptr;
    // The game application's loading screen for a game start.
    void (*beginLoadingScreen)(bool show) = nullptr;
    // Sets the quit request of the running game's rules when they are the
    // game's own (they act on it in their next tick).
    void (*requestRulesQuit)() = nullptr;
    // Marks the quit request of a session without a lock-step gateway;
    // null: MarkQuitRequest.
    void (*markSessionQuit)(GameSession& session) = nullptr;
};
// Answers the previous hooks.
AppScriptHooks SetAppScriptHooks(const AppScriptHooks& hooks);

// The texture "app.SetLoadingTexture" stored last (the null reference before
// and after an empty name). Nothing reads it yet: loading screens take their
// texture from their callers.
TextureRef AppLoadingTexture();

}  // namespace Yx

// What the game application's source files share (not for other files).
// Main thread.
#pragma once

namespace Yx {

class GameApp;

namespace game_app_internal {

// The first application made, until it is destroyed.
extern GameApp* g_gameApp;
// Sets or clears the sound half of the impact effects' services.
void InstallImpactSounds(bool install);
// Keeps the window answering during waits on the main thread.
void AppPump();

}  // namespace game_app_internal

// The game application's files alone include this header.
using namespace game_app_internal;

}  // namespace Yx

// The debug console in lock-step play: a submitted command travels as
// lock-step input while a gateway runs a game that is not a playback, and
// the commands every peer's gateway takes run through the console as their
// player.
#pragma once

namespace Yx {

// Fills the console's command route and the gateway's debug-command hook;
// called once by the application's start-up, after the console exists.
void InstallLockstepConsole();

}  // namespace Yx

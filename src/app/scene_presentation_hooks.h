// The scene graph's part in the simulation's frame and the lock-step
// game's pauses: the Game tick's submission buffer and mission HUD markers,
// the screen fades, the render thread's idleness, the screen texts of
// labels and the scene's running flag, each through the lower libraries'
// hooks.
//
// Threading: install and remove on the main thread, with the scene graph
// made / before it goes; the hooks run on the main thread.
#pragma once

namespace Yx {

// Fills (install) or empties the presentation hooks' scene members, the
// labels' text sink and the gateway's scene running flag.
void InstallScenePresentationHooks(bool install);

}  // namespace Yx

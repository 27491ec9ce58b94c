// What the video library installs into the player at start-up: the
// codec-backed instances, the blocking loops that decode and draw, the
// ducking of the game's music and effects, and the freeing of the video
// render objects with the player's targets. The video script functions
// ("video" namespace) are registered by this library too.
#pragma once

namespace Yx {

class VideoPlayer;

// Installs the services into player (the instances it opens from now on
// decode). Any thread before videos open.
void InstallVideoSupport(VideoPlayer& player);

}  // namespace Yx

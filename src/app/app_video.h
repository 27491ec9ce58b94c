// The application's side of videos: the codec-backed support installed
// into the player, the hooks its blocking loops call each pass (input,
// audio, resources, the session's connections, focus, quitting, the window)
// and the render thread's three video steps.
#pragma once
#include "render/scene/scene_graph.h"

namespace Yx {

class VideoPlayer;

void InstallAppVideo(VideoPlayer& player);
// hooks with the video player's steps added.
SceneGraph::RenderThreadHooks WithVideoRenderHooks(SceneGraph::RenderThreadHooks hooks);
// Once a frame on the main thread, after the audio update: the sound
// streams of closed videos go back to the audio layer.
void UpdateAppVideo();
// Whether blocking videos hold for focus loss: never in a multiplayer game;
// else when the window is inactive or minimised. Only asked while a session
// manager exists.
bool ShouldPauseForFocusLoss();

}  // namespace Yx

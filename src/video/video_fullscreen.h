// Blocking full-screen playback: the start-up logos, the video script
// function and cutscene videos decode and draw on the calling thread (the
// main thread or "Video Playback"), which holds the graphics device
// meanwhile and gives it back on every way out. Each pass polls input and
// updates the rest (audio, resources, the session's connections) through
// the player's hooks by the time that really passed, at most 0.1 s.
//
// The subtitled form plays inside the overlay movie "UI/Flash/Video/Video",
// reached through VideoOverlay (the Flash kit sits above this library).
#pragma once
#include <cstdint>

#include "core/string.h"
#include "platform/video/video_player.h"

namespace Yx {

class RenderContext;

// The most one pass advances input and audio.
inline constexpr float kVideoMaxPassSeconds = 0.1f;

VideoResult PlayVideoFullscreen(VideoPlayer& player, const char* path, bool pausable, bool skippable,
                                bool duckGameAudio, bool degamma);
VideoResult PlayVideoFullscreenWithSubtitles(VideoPlayer& player, const char* path);

// The subtitle name of a video path: its last part (after "/" or "\")
// without the extension.
String VideoSubtitleName(const char* path);

// The overlay movie of subtitled playback, filled by the application.
// Null members: no overlay (subtitled playback returns NotPlayed).
struct VideoOverlay {
    // Creates and loads the overlay, gives it the input focus, makes it
    // visible and opaque, binds its video image and updates it once (which
    // starts the video named by the player's video path). Null on failure.
    void* (*open)() = nullptr;
    // The movie's video (null: none).
    VideoInstance* (*video)(void* movie) = nullptr;
    bool (*videoFinished)(void* movie) = nullptr;
    // A snapshot of the movie alone; drawn over the frame (true when it
    // drew); released after the frame.
    void* (*captureSnapshot)(void* movie) = nullptr;
    bool (*drawSnapshot)(void* snapshot, RenderContext& context) = nullptr;
    void (*releaseSnapshot)(void* snapshot) = nullptr;
    void (*update)(void* movie, float seconds) = nullptr;
    void (*setPaused)(void* movie, bool paused) = nullptr;
    // Takes the input focus back and releases the movie and its video.
    void (*close)(void* movie) = nullptr;
};
void SetVideoOverlay(const VideoOverlay& overlay);
const VideoOverlay& GetVideoOverlay();

}  // namespace Yx

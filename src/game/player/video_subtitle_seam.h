// What the scripts' video queries read: the video subtitle resources
// ("VidSubtitles": entries of a line code, its start frame and its length in
// frames) and the frame of the full-screen video playing. The default source
// reads the subtitle resources (cutscene/vid_subtitles.h); the frame belongs
// to the application's video support, above the players, which installs
// its source at start-up. Until then no full-screen video plays (frame 0).
//
// Threading: main thread; the slot does not own what it holds.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

struct VideoSubtitleEntry {
    // The line code's name ("" for none).
    String lineCode;
    double startFrame = 0.0;
    double length = 0.0;
};

class VideoSubtitleSource {
public:
    // What Lookup answers besides success (0).
    enum : int32_t { kNoReference = -1, kNotLoaded = -2, kNoEntries = -3 };

    virtual ~VideoSubtitleSource() = default;
    // The entries of the resource named name (a resource name, never a
    // path), appended to out in order: 0, or one of the failures.
    virtual int32_t Lookup(const char* name, Array<VideoSubtitleEntry>& out) const { return kNoReference; }
    // The current frame of the full-screen video being played (0: none).
    // Machine-local: nothing in the Game world may depend on it.
    virtual double FullscreenVideoFrame() const { return 0.0; }
};

// The installed source (never null: the defaults when none); Set answers
// the previous one (null: none).
const VideoSubtitleSource& GetVideoSubtitleSource();
const VideoSubtitleSource* SetVideoSubtitleSource(const VideoSubtitleSource* source);

}  // namespace Yx

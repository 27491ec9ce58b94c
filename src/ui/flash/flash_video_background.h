// FlashVideoBackground: the video a movie plays inside itself, on its image
// "BinkVideoBackground": the render target the video draws into, the
// FlashTexture that shows it (its handle owns the target), the playing
// video and the ducking it asked for. At most one per movie
// (FlashMovieRecord::videoBackground); FlashMovieInstance's video
// operations make, drive and free it.
//
// Ownership: the movie's record, under kMEMTAG_Flash. Main thread, under
// FlashLock(); the video draws into the target on the render thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/flash/kit_ref.h"
#include "platform/flash/movie_def.h"
#include "platform/video/video_instance_list.h"

namespace Yx {

class FlashTexture;
class Texture;
class VideoInstance;

// The image a movie shows its video on.
inline constexpr const char* kVideoBackgroundImage = "BinkVideoBackground";

struct FlashVideoBackground {
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The render target (the texture's handle releases it).
    Texture* target = nullptr;
    flashkit::Ref<FlashTexture> texture;
    flashkit::Ref<flashkit::ImageResource> image;
    VideoInstance* video = nullptr;
    // The music and effects' ducking while the video plays, -1 for none.
    int32_t duckingId = -1;
    // A refused video name is reported once per background.
    bool refusalReported = false;
};

}  // namespace Yx

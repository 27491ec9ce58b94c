// Reads YUV4MPEG2 video (4:2:0 or mono), the footage the tool imports: the
// stream header's size, rate and colour space, then every frame's planes.
// Bytes from any outside tool: every size is checked against the input and
// the clip reader's limits before a plane is copied.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "video_writer.h"

namespace Yx::videoenc {

struct Y4mVideo {
    // Size, rate and the grayscale flag; no sound tracks.
    VideoHeader header;
    // Y, Cr and Cb planes (Y alone for mono).
    std::vector<ClipFrame> frames;
};

// False with the problem ("bad width W4294967312", "frame 3 is cut short")
// when bytes are no YUV4MPEG2 stream a clip can hold.
bool ReadY4m(const uint8_t* bytes, size_t size, Y4mVideo& out, std::string& problem);

}  // namespace Yx::videoenc

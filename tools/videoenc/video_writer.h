// Writes clips in the VIDF format, in memory; the tool and the tests make
// their clips with it, damaged ones included (the bytes are the caller's to
// spoil). Also the synthetic pictures and tones the tool's recipes name.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/video/video_format.h"

namespace Yx::videoenc {

// One frame's planes (Y, Cr, Cb, A; a plane the clip lacks stays empty) and
// one sample list per track.
struct ClipFrame {
    std::vector<uint8_t> planes[4];
    std::vector<std::vector<int16_t>> sound;
};

struct ClipOptions {
    // Every plane after the first frame is coded as a difference.
    bool difference = false;
};

// The whole file: header, index, frames. The header's frame count and
// largest frame size come from the frames.
std::vector<uint8_t> WriteClip(const VideoHeader& header, const std::vector<ClipFrame>& frames,
                               const ClipOptions& options);

// Null when the clip reader takes a clip of header, else why it refuses one
// (the reader's limits: size, rate, tracks), to check before any frame is
// made.
const char* ClipHeaderRefusal(const VideoHeader& header);

// The synthetic picture of frame number n: colour bars, a square moving by
// 2 pixels a frame, and n drawn in 3x5 digits at the top left. Chroma
// planes are left empty for a grayscale header, alpha a vertical ramp.
ClipFrame SyntheticFrame(const VideoHeader& header, uint32_t n);
// A tone of frequency hz for frame n of the clip (the samples of that
// frame's time), amplitude in [0, 1].
std::vector<int16_t> SyntheticTone(const VideoHeader& header, uint32_t track, uint32_t n, double hz,
                                   double amplitude);

}  // namespace Yx::videoenc

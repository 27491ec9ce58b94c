// The "VIDF" clip format, little-endian, read field by field:
//   header: magic "VIDF", u32 version, width, height, fps numerator, fps
//     divisor, frame count, flags, largest frame size, track count; per
//     track {u32 rate, u16 channels (1), u16 format (1: PCM16)}
//   frame index: per frame {u64 offset, u32 size}
//   frames: per plane (Y; Cr and Cb at half size unless grayscale; A when
//     flagged) {u8 coding, u32 deflated size, the zlib stream}; then per
//     track {u32 byte count, the PCM16 samples}.
// A plane coded as a difference holds, byte by byte, the change (mod 256)
// from the previous frame's plane.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Yx {

inline constexpr uint8_t kVideoMagic[4] = {'V', 'I', 'D', 'F'};
inline constexpr uint32_t kVideoVersion = 1;
inline constexpr uint32_t kVideoFlagAlpha = 1;
inline constexpr uint32_t kVideoFlagGrayscale = 2;
inline constexpr uint16_t kVideoSoundPcm16 = 1;

// Limits a clip must keep; anything outside is refused.
inline constexpr uint32_t kVideoMinSide = 16;
inline constexpr uint32_t kVideoMaxSide = 4096;
inline constexpr uint32_t kVideoMaxFrames = 1u << 24;
inline constexpr uint32_t kVideoMaxTracks = 8;
inline constexpr uint32_t kVideoMinRate = 8000;
inline constexpr uint32_t kVideoMaxRate = 48000;
inline constexpr uint32_t kVideoMaxFrameSize = 64u << 20;
inline constexpr uint32_t kVideoMaxFps = 240;  // frames per second, numerator / divisor

enum class VideoPlaneCoding : uint8_t { Plain = 0, Difference = 1 };

struct VideoTrackInfo {
    uint32_t rate = 0;
    uint16_t channels = 1;
    uint16_t format = kVideoSoundPcm16;
};

struct VideoHeader {
    uint32_t version = kVideoVersion;
    uint32_t width = 0, height = 0;
    uint32_t fpsNumerator = 30, fpsDivisor = 1;
    uint32_t frameCount = 0;
    uint32_t flags = 0;
    uint32_t largestFrame = 0;
    std::vector<VideoTrackInfo> tracks;

    bool Grayscale() const { return (flags & kVideoFlagGrayscale) != 0; }
    bool Alpha() const { return (flags & kVideoFlagAlpha) != 0; }
    // Y, Cr, Cb, A in that order; 0 for a plane the clip lacks.
    uint32_t PlaneCount() const { return 1 + (Grayscale() ? 0 : 2) + (Alpha() ? 1 : 0); }
    // Bytes before the frame index.
    uint64_t Size() const { return 40 + 8 * uint64_t(tracks.size()); }
};

struct VideoFrameEntry {
    uint64_t offset = 0;
    uint32_t size = 0;
};

// Little-endian fields.
inline uint16_t VideoRead16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t VideoRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t VideoRead64(const uint8_t* p) { return uint64_t(VideoRead32(p)) | uint64_t(VideoRead32(p + 4)) << 32; }

// The plane sizes of a clip: index 0 Y, 1 Cr, 2 Cb, 3 A.
void VideoPlaneSize(const VideoHeader& header, int plane, uint32_t& width, uint32_t& height);
// True when plane exists in the clip.
bool VideoHasPlane(const VideoHeader& header, int plane);

// Reads the fixed header and the track list from bytes (at least 40 bytes;
// the track list may need more: needed then says how many). Checks every
// limit; on refusal returns false with why set.
bool ParseVideoHeader(const uint8_t* bytes, size_t size, VideoHeader& out, size_t& needed, const char*& why);

}  // namespace Yx

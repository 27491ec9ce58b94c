/*
 * Turns the opening bytes of a VIDF clip into a VideoHeader and answers which planes that header
 * implies and how large they are. ParseVideoHeader copies the fixed fields, refuses values outside
 * the limits and only then reads the track list, so the plane helpers can rely on even sides and
 * known flags once it has returned true. Nothing is kept between calls.
 */
#include "platform/video/video_format.h"

#include <cstring>

namespace Yx {

// Halving is exact because the parser accepts only even sides: 640 x 480 gives 320 x 240 for
// planes 1 and 2. Whether the clip has the plane is not looked at here; VideoHasPlane answers
// that.
void VideoPlaneSize(const VideoHeader& header, int plane, uint32_t& width, uint32_t& height) {
    const bool chroma = plane == 1 || plane == 2;
    width = chroma ? header.width / 2 : header.width;
    height = chroma ? header.height / 2 : header.height;
}

bool VideoHasPlane(const VideoHeader& header, int plane) {
    if (plane == 1 || plane == 2) return !header.Grayscale();
    if (plane == 3) return header.Alpha();
    return plane == 0;
}

// The fields of out are filled before they are checked, so after a refusal it may hold rejected
// values and must not be used.
bool ParseVideoHeader(const uint8_t* bytes, size_t size, VideoHeader& out, size_t& needed, const char*& why) {
    needed = 40;
    if (size < 40) {
        why = "shorter than its header";
        return false;
    }
    if (std::memcmp(bytes, kVideoMagic, 4) != 0) {
        why = "not a VIDF clip";
        return false;
    }
    out.version = VideoRead32(bytes + 4);
    out.width = VideoRead32(bytes + 8);
    out.height = VideoRead32(bytes + 12);
    out.fpsNumerator = VideoRead32(bytes + 16);
    out.fpsDivisor = VideoRead32(bytes + 20);
    out.frameCount = VideoRead32(bytes + 24);
    out.flags = VideoRead32(bytes + 28);
    out.largestFrame = VideoRead32(bytes + 32);
    const uint32_t trackCount = VideoRead32(bytes + 36);
    if (out.version != kVideoVersion) {
        why = "unknown version";
        return false;
    }
    auto sideOk = [](uint32_t s) { return s >= kVideoMinSide && s <= kVideoMaxSide && s % 2 == 0; };
    if (!sideOk(out.width) || !sideOk(out.height)) {
        why = "width and height must be even, 16 to 4096";
        return false;
    }
    // A zero rate or frame count would divide by zero in the pacing and the
    // stream window.
    if (out.fpsNumerator == 0 || out.fpsDivisor == 0 ||
        uint64_t(out.fpsNumerator) > uint64_t(out.fpsDivisor) * kVideoMaxFps) {
        why = "frame rate must be above 0 and at most 240 per second";
        return false;
    }
    if (out.frameCount == 0 || out.frameCount > kVideoMaxFrames) {
        why = "frame count must be 1 to 2^24";
        return false;
    }
    if ((out.flags & ~(kVideoFlagAlpha | kVideoFlagGrayscale)) != 0) {
        why = "unknown flags";
        return false;
    }
    if (out.largestFrame == 0 || out.largestFrame > kVideoMaxFrameSize) {
        why = "largest frame size must be 1 byte to 64 MiB";
        return false;
    }
    if (trackCount > kVideoMaxTracks) {
        why = "more than 8 sound tracks";
        return false;
    }
    // With 2 tracks this becomes 56, so a caller that fetched just 40 bytes learns how many to
    // bring to the next call. The track limit is checked first, which caps the value at 104.
    needed = 40 + 8 * size_t(trackCount);
    if (size < needed) {
        why = "shorter than its track list";
        return false;
    }
    // Replaces whatever an earlier parse left in out, so the list holds exactly trackCount tracks.
    out.tracks.assign(trackCount, {});
    for (uint32_t i = 0; i < trackCount; ++i) {
        const uint8_t* t = bytes + 40 + 8 * size_t(i);
        VideoTrackInfo& track = out.tracks[i];
        track.rate = VideoRead32(t);
        track.channels = VideoRead16(t + 4);
        track.format = VideoRead16(t + 6);
        if (track.rate < kVideoMinRate || track.rate > kVideoMaxRate) {
            why = "sound rate must be 8000 to 48000";
            return false;
        }
        if (track.channels != 1 || track.format != kVideoSoundPcm16) {
            why = "sound tracks must be mono PCM16";
            return false;
        }
    }
    return true;
}

}  // namespace Yx

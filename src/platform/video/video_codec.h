// The video codec: decodes a clip's frames into planes the caller owns and
// hands its sound track to a sink. One implementation, our own "VIDF"
// format (video_format.h), opened by OpenVideoCodec.
//
// Ownership: the caller deletes the codec (the destructor is the close);
// the reader, sink and clock are the caller's and outlive the codec.
// Threading: one thread at a time per codec (the caller's codec lock); the
// reader may block in Read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Yx {

// The bytes of a video file at 64-bit positions.
class VideoReader {
public:
    virtual ~VideoReader() = default;
    // Copies up to size bytes from position into dst; may block. Returns the
    // bytes copied: fewer at the end of the file or on an error.
    virtual size_t Read(uint64_t position, void* dst, size_t size) = 0;
    virtual uint64_t Size() const = 0;
    // Sticky: once set, every later frame is a read error.
    virtual bool ReadError() const = 0;
};

// A sound track's samples, as the frames decode. Tracks are mono PCM16.
class VideoSoundSink {
public:
    virtual ~VideoSoundSink() = default;
    // Once per chosen track when the codec opens, on the opening thread,
    // before any Submit: the track's sample rate.
    virtual void Start(uint32_t track, uint32_t rate) {
        (void)track;
        (void)rate;
    }
    // volume: 0..32768 (32768 is full scale).
    virtual void Submit(uint32_t track, const int16_t* samples, size_t count, uint32_t rate, int32_t volume) = 0;
    // The samples of the chosen track played so far, when the sink knows it;
    // the codec then times its frames by the sound.
    virtual bool PlayedSamples(uint64_t& played) const {
        (void)played;
        return false;
    }
};

// Time for the codec's frame pacing, in microseconds, monotonic.
class VideoClock {
public:
    virtual ~VideoClock() = default;
    virtual uint64_t NowMicroseconds() const = 0;
};

struct VideoPlane {
    uint8_t* data = nullptr;
    uint32_t pitch = 0;  // bytes from one row to the next, >= the plane's width
};

// The planes of one buffer set; a plane the clip lacks stays empty.
struct VideoPlaneSet {
    VideoPlane y, cr, cb, a;
};

// The caller's two buffer sets and their sizes. The codec decodes into the
// set that is not current and then makes it current.
struct VideoFrameBuffers {
    uint32_t lumaWidth = 0, lumaHeight = 0;      // Y and A
    uint32_t chromaWidth = 0, chromaHeight = 0;  // Cr and Cb: half the luma size
    bool grayscale = false;                      // no chroma planes
    bool alpha = false;
    uint32_t current = 0;  // 0 or 1: the set holding the latest frame
    VideoPlaneSet sets[2];
};

struct VideoCodecOptions {
    // The sound tracks to play (indices into the clip's tracks; indices past
    // them are ignored). Empty: silent.
    const uint32_t* tracks = nullptr;
    uint32_t trackCount = 0;
    int32_t volume = 32768;  // 0..32768
    bool paused = false;     // open paused
    VideoSoundSink* sink = nullptr;
    // Null: the chosen track's played position when the sink reports one,
    // else the monotonic clock.
    const VideoClock* clock = nullptr;
};

class VideoCodec {
public:
    virtual ~VideoCodec() = default;

    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual uint32_t RateNumerator() const = 0;  // frames per second = numerator / divisor
    virtual uint32_t RateDivisor() const = 0;
    virtual uint32_t FrameCount() const = 0;
    // 1-based: the frame the next DoFrame decodes.
    virtual uint32_t CurrentFrame() const = 0;
    virtual uint32_t LargestFrameSize() const = 0;  // bytes
    virtual bool Grayscale() const = 0;
    virtual bool HasAlpha() const = 0;
    virtual bool Paused() const = 0;
    // Sticky: a frame could not be read or decoded; the video has ended.
    virtual bool ReadError() const = 0;

    // Fills the sizes and flags of buffers (the plane pointers stay).
    virtual void GetFrameBuffersInfo(VideoFrameBuffers& buffers) const = 0;
    // The buffers stay the caller's; they must outlive the codec or be
    // replaced. Every plane the clip has needs a pointer.
    virtual void RegisterFrameBuffers(VideoFrameBuffers* buffers) = 0;

    virtual void Pause(bool paused) = 0;
    // Makes frame (1-based, clamped to the clip) the next to decode and
    // restarts the timing from it.
    virtual void GoTo(uint32_t frame) = 0;
    virtual void SetVolume(uint32_t track, int32_t volume) = 0;

    // Non-zero while the next frame is not due (or the video is paused);
    // 0 once it is due and 0 for good once the video has ended.
    virtual int Wait() = 0;
    // Decodes the current frame into the registered buffers and submits its
    // sound. False on a read error (which ends the video).
    virtual bool DoFrame() = 0;
    // Non-zero when the frame after the decoded one is already due.
    virtual int ShouldSkip() = 0;
    // Steps to the next frame; after the last comes the first again.
    virtual void NextFrame() = 0;
};

// Opens a clip read through reader. Null, logged, when the header or frame
// index is refused; what names the clip in the log.
std::unique_ptr<VideoCodec> OpenVideoCodec(VideoReader& reader, const VideoCodecOptions& options, const char* what);
// Opens a clip held in memory; the bytes must outlive the codec.
std::unique_ptr<VideoCodec> OpenVideoCodec(const uint8_t* bytes, size_t size, const VideoCodecOptions& options,
                                           const char* what);

}  // namespace Yx

/*
 * Opens a clip by checking its header and whole frame index before a codec is built, then decodes
 * it frame by frame. A frame's bytes are read, its planes inflated into reference planes or added
 * to them, and the result copied to the buffer set not on show, with the sound going to the sink.
 * The caller repeats Wait, DoFrame, ShouldSkip and NextFrame; buffers must be registered before
 * the first DoFrame. Frame times are counted from one start time, which pausing and seeking move.
 * A failed read or decode sets a flag that is not cleared again and ends playback.
 */
#include "platform/video/video_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/os/os_time.h"
#include "platform/video/video_format.h"

namespace Yx {
namespace {

// Every allocation of the codec is counted under the "Video" tag, aligned to
// 32 bytes for the row copies.
constexpr size_t kVideoAlignment = 32;

// Throws instead of returning null, because the vectors and operator new below hand the block
// straight on without a test.
void* VideoAlloc(size_t bytes) {
    void* block = Memory::Alloc(bytes, kVideoAlignment, kMEMTAG_Video);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

template <class T>
struct VideoAllocator {
    using value_type = T;
    VideoAllocator() = default;
    template <class U>
    VideoAllocator(const VideoAllocator<U>&) {}
    T* allocate(size_t n) {
        // Keeps the byte count from wrapping: with a 64-bit size_t and 4-byte elements, n = 2^62
        // would otherwise ask for 0 bytes.
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(VideoAlloc(n * sizeof(T)));
    }
    void deallocate(T* block, size_t) { Memory::Free(block); }
    // The allocator has no state, so one instance may free what another allocated. Vectors can
    // then swap and move by exchanging pointers, as Decode does with its planes.
    template <class U>
    bool operator==(const VideoAllocator<U>&) const {
        return true;
    }
};
template <class T>
using VideoVector = std::vector<T, VideoAllocator<T>>;

// Objects of the codec live under the tag too.
struct VideoHeapObject {
    // The codec and the memory reader are deleted through base pointers; their virtual destructors
    // make that deletion end in the operator delete below, matching this allocation.
    static void* operator new(size_t size) { return VideoAlloc(size); }
    static void operator delete(void* block) { Memory::Free(block); }
};

// zlib's own state.
voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
    // Dividing the product back by size shows whether it wrapped, with 1 standing in for a size of
    // 0. Failure is a null here, not an exception: zlib is C code and turns null into an error
    // status.
    const size_t bytes = size_t(items) * size;
    return bytes / (size ? size : 1) == items ? Memory::Alloc(bytes, kVideoAlignment, kMEMTAG_Video) : nullptr;
}
void ZlibFree(voidpf, voidpf block) { Memory::Free(block); }


class MemoryReader final : public VideoReader, public VideoHeapObject {
public:
    MemoryReader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    size_t Read(uint64_t position, void* dst, size_t size) override {
        // Once this test has passed, the subtraction below cannot wrap. With 100 bytes held, a
        // read of 32 at position 90 copies 10.
        if (position >= m_size) return 0;
        const size_t n = size_t(std::min<uint64_t>(size, m_size - position));
        std::memcpy(dst, m_bytes + position, n);
        return n;
    }
    uint64_t Size() const override { return m_size; }
    bool ReadError() const override { return false; }

private:
    const uint8_t* m_bytes;
    size_t m_size;
};

class MonotonicClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override {
        // The product needs 128 bits: at ten million ticks a second, ticks times a million would
        // leave 64 bits after about 21 days.
        const unsigned __int128 ticks = uint64_t(OsPerformanceCounter());
        return uint64_t(ticks * 1000000u / uint64_t(OsPerformanceFrequency()));
    }
};

class VidfCodec final : public VideoCodec, public VideoHeapObject {
public:
    VidfCodec(VideoReader& reader, std::unique_ptr<VideoReader> owned, VideoHeader header,
              VideoVector<VideoFrameEntry> index, const VideoCodecOptions& options, const char* what)
        : m_reader(reader), m_owned(std::move(owned)), m_header(std::move(header)), m_index(std::move(index)),
          m_sink(options.sink), m_clock(options.clock) {
        // The name is the codec's own: the caller's text may not outlive it.
        const char* name = what != nullptr ? what : "video";
        m_what.assign(name, name + std::strlen(name) + 1);
        for (uint32_t i = 0; i < options.trackCount; ++i)
            if (options.tracks[i] < m_header.tracks.size()) m_play.push_back(options.tracks[i]);
        if (m_sink)
            for (uint32_t track : m_play) m_sink->Start(track, m_header.tracks[track].rate);
        // One volume for each track of the clip, not for each chosen one, so SetVolume and Submit
        // index it by the clip's own track number.
        m_volumes.assign(m_header.tracks.size(), std::clamp(options.volume, 0, 32768));
        for (int p = 0; p < 4; ++p) {
            if (!VideoHasPlane(m_header, p)) continue;
            uint32_t w, h;
            VideoPlaneSize(m_header, p, w, h);
            m_reference[p].assign(size_t(w) * h, 0);
        }
        // Now may read the sink and the first chosen track, so this follows their setup. Pause
        // ignores a call that changes nothing and records its time against m_start, hence the
        // start unpaused and the order of these three lines.
        m_start = Now();
        m_paused = false;
        if (options.paused) Pause(true);
    }
    ~VidfCodec() override {
        if (m_inflating) inflateEnd(&m_inflate);
    }
    // A copy would share the inflate state, and both destructors would end it.
    VidfCodec(const VidfCodec&) = delete;
    VidfCodec& operator=(const VidfCodec&) = delete;

    uint32_t Width() const override { return m_header.width; }
    uint32_t Height() const override { return m_header.height; }
    uint32_t RateNumerator() const override { return m_header.fpsNumerator; }
    uint32_t RateDivisor() const override { return m_header.fpsDivisor; }
    uint32_t FrameCount() const override { return m_header.frameCount; }
    uint32_t CurrentFrame() const override { return m_frame + 1; }
    uint32_t LargestFrameSize() const override { return m_header.largestFrame; }
    bool Grayscale() const override { return m_header.Grayscale(); }
    bool HasAlpha() const override { return m_header.Alpha(); }
    bool Paused() const override { return m_paused; }
    bool ReadError() const override { return m_readError; }

    void GetFrameBuffersInfo(VideoFrameBuffers& buffers) const override {
        buffers.lumaWidth = m_header.width;
        buffers.lumaHeight = m_header.height;
        buffers.grayscale = m_header.Grayscale();
        buffers.chromaWidth = buffers.grayscale ? 0 : m_header.width / 2;
        buffers.chromaHeight = buffers.grayscale ? 0 : m_header.height / 2;
        buffers.alpha = m_header.Alpha();
    }
    void RegisterFrameBuffers(VideoFrameBuffers* buffers) override { m_buffers = buffers; }

    void Pause(bool paused) override {
        if (paused == m_paused) return;
        const uint64_t now = Now();
        if (paused) {
            m_pausedAt = now;
        } else {
            // Paused at 5 s and resumed at 8 s, the start moves 3 s later, so each due time moves
            // with it.
            m_start += now - m_pausedAt;  // the pause does not count
        }
        m_paused = paused;
    }

    // Seeks without output: to reach index 7 when the nearest plain frame is 4, it decodes 4, 5
    // and 6 and leaves 7 to DoFrame. A frame counts as plain only when all its planes are. The
    // walk back stops at frame 0 or at a read error.
    void GoTo(uint32_t frame) override {
        frame = std::clamp<uint32_t>(frame, 1, m_header.frameCount) - 1;
        m_frame = frame;
        m_played = 0;
        // While paused the timing starts at the moment of the pause; resuming then adds the
        // pause's length, which puts the start at the moment of resuming.
        m_start = m_paused ? m_pausedAt : Now();
        // A difference-coded frame needs the frames before it back to a
        // plain one: decode those into the reference planes alone.
        uint32_t key = frame;
        while (key > 0 && !m_readError && !IsPlainFrame(key)) --key;
        // The planes still hold the frame from before the seek, and a difference must not be added
        // to that. The first plain frame decoded makes them valid again.
        m_referenceValid = false;
        for (uint32_t f = key; f < frame && !m_readError; ++f) Decode(f, false);
    }

    void SetVolume(uint32_t track, int32_t volume) override {
        if (track < m_volumes.size()) m_volumes[track] = std::clamp(volume, 0, 32768);
    }

    int Wait() override {
        // Tested before the pause, so that a video that has ended never keeps its caller waiting,
        // even when paused.
        if (m_readError) return 0;
        if (m_paused) return 1;
        return Now() < Due(m_played) ? 1 : 0;
    }

    // To be called once per step: a difference plane is added to the references in place, so
    // decoding the same frame again would add it twice.
    bool DoFrame() override {
        if (m_readError) return false;
        if (!Decode(m_frame, true)) return false;
        m_decoded = true;
        return true;
    }

    int ShouldSkip() override {
        if (m_readError || m_paused || !m_decoded) return 0;
        // The decoded frame is number m_played of the timing. At 25 frames a second with m_played
        // at 10, this turns non-zero 440 ms after the start.
        return Now() >= Due(m_played + 1) ? 1 : 0;
    }

    void NextFrame() override {
        if (m_readError) return;
        // Only the frame index wraps at the end of the clip; m_played goes on counting, so a
        // looping clip keeps its pace without a new start time.
        m_frame = m_frame + 1 < m_header.frameCount ? m_frame + 1 : 0;
        ++m_played;
        m_decoded = false;
    }

private:
    // The caller's clock comes first, then the sound played, then the monotonic clock. By sound,
    // 24000 samples at a rate of 48000 give 500000 microseconds.
    uint64_t Now() const {
        if (m_clock) return m_clock->NowMicroseconds();
        uint64_t played = 0;
        if (m_sink && !m_play.empty() && m_sink->PlayedSamples(played))
            return uint64_t((unsigned __int128)played * 1000000u / m_header.tracks[m_play[0]].rate);
        return m_monotonic.NowMicroseconds();
    }
    // When the frame played-th since the start is due.
    uint64_t Due(uint64_t played) const {
        // Computed from the whole count instead of adding up frame lengths, so rounding does not
        // build up. At 30000/1001 frames a second, frame 1 is due at 33366 microseconds and frame
        // 30 at exactly 1001000.
        const unsigned __int128 us = (unsigned __int128)played * 1000000u * m_header.fpsDivisor / m_header.fpsNumerator;
        return m_start + uint64_t(us);
    }

    // Logs the frame 1-based and always returns false, so a caller can return its result directly.
    bool Fail(uint32_t frame, const char* why) {
        Trace::Printf(TT_Render, TL_Error, "%s: frame %u: %s", m_what.data(), frame + 1, why);
        m_readError = true;
        return false;
    }

    // Fills the one buffer shared by IsPlainFrame and Decode; pointers into it last until the next
    // call. A short read counts as a failure.
    bool ReadFrame(uint32_t frame) {
        const VideoFrameEntry& entry = m_index[frame];
        m_frameBytes.resize(entry.size);
        // An empty entry reads nothing (and has no buffer to read into).
        if (entry.size != 0 &&
            (m_reader.Read(entry.offset, m_frameBytes.data(), entry.size) != entry.size || m_reader.ReadError()))
            return Fail(frame, "cannot be read");
        return true;
    }

    // Hops over the plane headers without inflating: a coding byte and a 32-bit packed size, so a
    // plane of 100 packed bytes at 0 puts the next header at 105. A failed read also answers
    // false, with m_readError set for GoTo to see.
    bool IsPlainFrame(uint32_t frame) {
        if (!ReadFrame(frame)) return false;
        size_t at = 0;
        for (int p = 0; p < 4; ++p) {
            if (!VideoHasPlane(m_header, p)) continue;
            if (at + 5 > m_frameBytes.size()) return true;  // decoding reports it
            if (m_frameBytes[at] != uint8_t(VideoPlaneCoding::Plain)) return false;
            at += 5 + size_t(VideoRead32(&m_frameBytes[at + 1]));
        }
        return true;
    }

    // Decodes frame into the reference planes and, when output, into the
    // buffer set that is not current, then makes that set current.
    bool Decode(uint32_t frame, bool output) {
        if (!ReadFrame(frame)) return false;
        const uint8_t* bytes = m_frameBytes.data();
        const size_t size = m_frameBytes.size();
        size_t at = 0;
        // Picks the other set: 1 when current is 0, 0 when it is 1. The mask keeps the index
        // within the two sets whatever the caller stored.
        const uint32_t target = m_buffers ? 1 - (m_buffers->current & 1) : 0;
        if (output && !m_buffers) return Fail(frame, "no frame buffers registered");
        for (int p = 0; p < 4; ++p) {
            if (!VideoHasPlane(m_header, p)) continue;
            // Each length is compared with size - at before at moves on, so at never passes size
            // and the subtraction cannot wrap.
            if (size - at < 5) return Fail(frame, "plane header past the frame's end");
            const uint8_t coding = bytes[at];
            const uint32_t packed = VideoRead32(bytes + at + 1);
            at += 5;
            if (coding > uint8_t(VideoPlaneCoding::Difference)) return Fail(frame, "unknown plane coding");
            if (packed > size - at) return Fail(frame, "plane past the frame's end");
            VideoVector<uint8_t>& reference = m_reference[p];
            m_plane.resize(reference.size());
            // The plane must inflate to exactly its size: no more fits the
            // buffer, and a stream ending early is refused.
            if (!StartInflating()) return Fail(frame, "cannot start inflating");
            z_stream& z = m_inflate;
            z.next_in = const_cast<Bytef*>(bytes + at);
            z.avail_in = packed;
            z.next_out = m_plane.data();
            z.avail_out = uInt(m_plane.size());
            int status = inflate(&z, Z_FINISH);
            // Input left over is refused too, so the packed size in the plane header has to match
            // the stream exactly.
            const bool exact = status == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
            if (!exact) return Fail(frame, "a plane does not inflate to its size");
            at += packed;
            if (coding == uint8_t(VideoPlaneCoding::Difference)) {
                if (!m_referenceValid) return Fail(frame, "a difference plane without the frame before it");
                // The sum wraps at 256, which lets a byte stand for a step down: 250 plus 246
                // gives 240, a step of -10.
                for (size_t i = 0; i < reference.size(); ++i) reference[i] = uint8_t(reference[i] + m_plane[i]);
            } else {
                // The inflated buffer becomes the reference without a copy, and the old one is
                // reused for the next plane. This relies on m_plane having been resized to the
                // reference's size.
                reference.swap(m_plane);
            }
            if (output && !CopyOut(p, target)) return Fail(frame, "a plane has no buffer");
        }
        m_referenceValid = true;
        // The sound chunks: one per track.
        for (uint32_t t = 0; t < m_header.tracks.size(); ++t) {
            if (size - at < 4) return Fail(frame, "sound chunk past the frame's end");
            // Each track has a chunk, played or not, and its length must be read to find the next
            // one. An odd count is refused because a sample takes two bytes.
            const uint32_t count = VideoRead32(bytes + at);
            at += 4;
            if (count > size - at || count % 2 != 0) return Fail(frame, "sound chunk past the frame's end");
            if (output && m_sink && std::find(m_play.begin(), m_play.end(), t) != m_play.end()) {
                m_samples.resize(count / 2);
                // Samples are stored low byte first and put together by hand, so the host's byte
                // order does not matter: 0x34, 0x12 gives 0x1234.
                for (size_t i = 0; i < m_samples.size(); ++i)
                    m_samples[i] = int16_t(uint16_t(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8));
                m_sink->Submit(t, m_samples.data(), m_samples.size(), m_header.tracks[t].rate, m_volumes[t]);
            }
            at += count;
        }
        // Done last, so a frame that fails halfway leaves the caller's current set on the last
        // complete picture.
        if (output) m_buffers->current = target;
        return true;
    }

    // One inflate state serves every plane of every frame, reset for each:
    // starting afresh asked the heap for zlib's state and window per plane.
    bool StartInflating() {
        if (m_inflating) return inflateReset(&m_inflate) == Z_OK;
        // Clearing the stream also sets the input and opaque fields that inflateInit expects to
        // find initialised.
        m_inflate = z_stream{};
        m_inflate.zalloc = &ZlibAlloc;
        m_inflate.zfree = &ZlibFree;
        m_inflating = inflateInit(&m_inflate) == Z_OK;
        return m_inflating;
    }

    bool CopyOut(int p, uint32_t set) {
        VideoPlaneSet& planes = m_buffers->sets[set];
        VideoPlane& plane = p == 0 ? planes.y : p == 1 ? planes.cr : p == 2 ? planes.cb : planes.a;
        uint32_t w, h;
        VideoPlaneSize(m_header, p, w, h);
        if (!plane.data || plane.pitch < w) return false;
        const uint8_t* src = m_reference[p].data();
        // Reference rows are packed at w bytes, while the caller's rows lie pitch bytes apart.
        // With w 640 and pitch 672, row 2 is copied from 1280 to 1344, and the bytes past w in
        // each row are left alone.
        for (uint32_t row = 0; row < h; ++row) std::memcpy(plane.data + size_t(row) * plane.pitch, src + size_t(row) * w, w);
        return true;
    }

    VideoReader& m_reader;
    // Null when the caller owns the reader; otherwise it keeps alive the object m_reader refers
    // to.
    std::unique_ptr<VideoReader> m_owned;
    VideoHeader m_header;
    VideoVector<VideoFrameEntry> m_index;
    VideoSoundSink* m_sink;
    const VideoClock* m_clock;
    MonotonicClock m_monotonic;
    VideoVector<char> m_what;  // with its terminating zero
    VideoVector<uint32_t> m_play;
    VideoVector<int32_t> m_volumes;
    VideoFrameBuffers* m_buffers = nullptr;
    VideoVector<uint8_t> m_reference[4];
    VideoVector<uint8_t> m_plane;
    VideoVector<uint8_t> m_frameBytes;
    VideoVector<int16_t> m_samples;
    z_stream m_inflate{};
    bool m_inflating = false;
    // Whether the reference planes hold a frame that a difference may be added to.
    bool m_referenceValid = false;
    uint32_t m_frame = 0;     // 0-based, the next to decode
    uint64_t m_played = 0;    // frames stepped since the timing started
    uint64_t m_start = 0;     // microseconds: when frame 0 of the timing was due
    // Has a meaning only while m_paused is set.
    uint64_t m_pausedAt = 0;
    bool m_paused = false;
    bool m_decoded = false;
    bool m_readError = false;
};

std::unique_ptr<VideoCodec> Open(VideoReader& reader, std::unique_ptr<VideoReader> owned,
                                 const VideoCodecOptions& options, const char* what) {
    what = what ? what : "video";
    auto refuse = [what](const char* why) {
        Trace::Printf(TT_Render, TL_Error, "%s: %s", what, why);
        return nullptr;
    };
    const uint64_t fileSize = reader.Size();
    uint8_t head[40 + 8 * kVideoMaxTracks];
    const size_t got = reader.Read(0, head, size_t(std::min<uint64_t>(sizeof head, fileSize)));
    if (reader.ReadError()) return refuse("cannot be read");
    VideoHeader header;
    size_t needed = 0;
    const char* why = nullptr;
    if (!ParseVideoHeader(head, got, header, needed, why)) return refuse(why);
    // The index: every entry inside the file, past the index, and no larger
    // than the largest frame the header names.
    const uint64_t indexAt = header.Size();
    // Multiplied in 64 bits, so a large frame count cannot wrap and slip under the size check,
    // which comes before the index is allocated.
    const uint64_t indexSize = uint64_t(header.frameCount) * 12;
    if (indexSize > fileSize - indexAt) return refuse("frame index past the file's end");
    VideoVector<uint8_t> raw(indexSize);
    if (reader.Read(indexAt, raw.data(), raw.size()) != raw.size() || reader.ReadError())
        return refuse("frame index cannot be read");
    const uint64_t framesAt = indexAt + indexSize;
    VideoVector<VideoFrameEntry> index(header.frameCount);
    for (uint32_t i = 0; i < header.frameCount; ++i) {
        VideoFrameEntry& e = index[i];
        e.offset = VideoRead64(&raw[12 * size_t(i)]);
        e.size = VideoRead32(&raw[12 * size_t(i) + 8]);
        // The size is compared with what remains after the offset, because offset plus size could
        // wrap. In a file of 1000 bytes, an entry at 990 with size 20 is refused, as only 10
        // remain.
        if (e.offset < framesAt || e.offset > fileSize || e.size > fileSize - e.offset)
            return refuse("a frame lies outside the file");
        if (e.size > header.largestFrame) return refuse("a frame is larger than the largest frame size");
    }
    return std::make_unique<VidfCodec>(reader, std::move(owned), std::move(header), std::move(index), options, what);
}

}  // namespace

std::unique_ptr<VideoCodec> OpenVideoCodec(VideoReader& reader, const VideoCodecOptions& options, const char* what) {
    return Open(reader, nullptr, options, what);
}

std::unique_ptr<VideoCodec> OpenVideoCodec(const uint8_t* bytes, size_t size, const VideoCodecOptions& options,
                                           const char* what) {
    auto reader = std::make_unique<MemoryReader>(bytes, size);
    // Taken before the move: the pointer may already be empty when the call's other arguments are
    // evaluated, while the reader itself stays at the same address.
    VideoReader& ref = *reader;
    return Open(ref, std::move(reader), options, what);
}

}  // namespace Yx

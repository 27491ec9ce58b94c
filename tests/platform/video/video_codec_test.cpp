/*
 * Checks a video codec against clips that the tests write themselves, so each decoded plane and
 * sound sample can be compared with its source. A test builds a header and frames, encodes them to
 * bytes, opens those from memory or through a reader, registers two buffer sets and then
 * alternates DoFrame and NextFrame. Time comes from a clock moved by hand and sound goes to a
 * recording sink, so nothing depends on real time or a device. The later tests cut, damage or
 * reorder the bytes and expect either a refused open or a decode that stops with the read-error
 * flag set.
 */
#include "platform/video/video_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "video_writer.h"

namespace Yx {
namespace {

using videoenc::ClipFrame;

// Time stands still unless a test adds to now, so the waiting and skipping tests give the same
// result on any machine.
class FakeClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return now; }
    uint64_t now = 1000000;
};

class RecordingSink final : public VideoSoundSink {
public:
    // Samples from successive calls are joined into one run, whatever their track, while rate and
    // volume keep only the latest call's values. A volume of -1 means that nothing was ever
    // submitted.
    void Submit(uint32_t track, const int16_t* samples, size_t count, uint32_t rate, int32_t volume) override {
        tracks.push_back(track);
        this->rate = rate;
        this->volume = volume;
        this->samples.insert(this->samples.end(), samples, samples + count);
    }
    std::vector<uint32_t> tracks;
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    int32_t volume = -1;
};

VideoHeader Header(uint32_t flags = 0, uint32_t tracks = 0) {
    VideoHeader header;
    header.width = 64;
    header.height = 48;
    header.fpsNumerator = 30;
    header.fpsDivisor = 1;
    header.flags = flags;
    for (uint32_t t = 0; t < tracks; ++t) header.tracks.push_back({22050, 1, kVideoSoundPcm16});
    return header;
}

// Track t carries a tone of 440 * (t + 1) Hz, so track 0 has 440 Hz and track 1 has 880 Hz. A
// codec that plays the wrong track therefore yields different samples.
std::vector<ClipFrame> Frames(const VideoHeader& header, uint32_t count) {
    std::vector<ClipFrame> frames;
    for (uint32_t n = 0; n < count; ++n) {
        ClipFrame frame = videoenc::SyntheticFrame(header, n);
        for (uint32_t t = 0; t < header.tracks.size(); ++t)
            frame.sound.push_back(videoenc::SyntheticTone(header, t, n, 440.0 * (t + 1), 0.5));
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Two buffer sets with a pitch wider than the planes, so a row written at
// the plane's width instead of the pitch shows.
struct Buffers {
    explicit Buffers(VideoCodec& codec) {
        codec.GetFrameBuffersInfo(info);
        for (int s = 0; s < 2; ++s) {
            VideoPlane* planes[4] = {&info.sets[s].y, &info.sets[s].cr, &info.sets[s].cb, &info.sets[s].a};
            for (int p = 0; p < 4; ++p) {
                // Planes are indexed 0 to 3 as y, cr, cb and alpha. Only 1 and 2 use the chroma
                // size; alpha is as large as luma. Planes the clip lacks get no storage.
                const bool chroma = p == 1 || p == 2;
                if (chroma && info.grayscale) continue;
                if (p == 3 && !info.alpha) continue;
                const uint32_t w = chroma ? info.chromaWidth : info.lumaWidth;
                const uint32_t h = chroma ? info.chromaHeight : info.lumaHeight;
                store[s][p].assign(size_t(w + 8) * h, 0xEE);
                planes[p]->data = store[s][p].data();
                planes[p]->pitch = w + 8;
            }
        }
        // The codec gets a pointer, and later DoFrame calls change info.current through it. The
        // object must therefore stay at the same address for as long as frames are decoded.
        codec.RegisterFrameBuffers(&info);
    }
    // The current set's plane p, without the pitch's padding.
    std::vector<uint8_t> Plane(int p) const {
        const bool chroma = p == 1 || p == 2;
        const uint32_t w = chroma ? info.chromaWidth : info.lumaWidth;
        const uint32_t h = chroma ? info.chromaHeight : info.lumaHeight;
        std::vector<uint8_t> out;
        const std::vector<uint8_t>& s = store[info.current][p];
        // Rows start w + 8 bytes apart, but only the first w bytes of each are copied. The result
        // can then be compared directly with the source plane, which has no padding.
        for (uint32_t row = 0; row < h; ++row)
            out.insert(out.end(), s.begin() + row * (w + 8), s.begin() + row * (w + 8) + w);
        return out;
    }
    VideoFrameBuffers info;
    std::vector<uint8_t> store[2][4];
};

struct Variant {
    const char* name;
    uint32_t flags;
    bool difference;
};

// Runs the same five frames through each variant and compares them byte for byte. Frame numbers
// count from 1, so frame n + 1 is checked against frames[n]. Each decode goes into the set that
// was not current, which leaves the previous picture whole. The extra decode after the loop shows
// that wrapping round to the first frame works for difference clips too.
TEST(VideoCodec, DecodesEveryPlaneOfEveryFrameExactly) {
    const Variant variants[] = {{"plain", 0, false},
                                {"difference", 0, true},
                                {"grayscale", kVideoFlagGrayscale, true},
                                {"alpha", kVideoFlagAlpha, true}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const VideoHeader header = Header(v.flags);
        const std::vector<ClipFrame> frames = Frames(header, 5);
        const std::vector<uint8_t> clip = videoenc::WriteClip(header, frames, {v.difference});
        FakeClock clock;
        VideoCodecOptions options;
        options.clock = &clock;
        auto codec = OpenVideoCodec(clip.data(), clip.size(), options, v.name);
        ASSERT_TRUE(codec);
        EXPECT_EQ(codec->Width(), 64u);
        EXPECT_EQ(codec->Height(), 48u);
        EXPECT_EQ(codec->FrameCount(), 5u);
        EXPECT_EQ(codec->Grayscale(), (v.flags & kVideoFlagGrayscale) != 0);
        EXPECT_EQ(codec->HasAlpha(), (v.flags & kVideoFlagAlpha) != 0);
        Buffers buffers(*codec);
        EXPECT_EQ(buffers.info.chromaWidth, codec->Grayscale() ? 0u : 32u);
        for (uint32_t n = 0; n < 5; ++n) {
            EXPECT_EQ(codec->CurrentFrame(), n + 1);
            const uint32_t before = buffers.info.current;
            ASSERT_TRUE(codec->DoFrame()) << n;
            EXPECT_NE(buffers.info.current, before);  // decoded into the other set
            for (int p = 0; p < 4; ++p) {
                if (VideoHasPlane(header, p)) {
                    EXPECT_EQ(buffers.Plane(p), frames[n].planes[p]) << n << " " << p;
                }
            }
            // The padding past each row stays the caller's.
            EXPECT_EQ(buffers.store[buffers.info.current][0][64], 0xEE);
            codec->NextFrame();
        }
        EXPECT_EQ(codec->CurrentFrame(), 1u);  // after the last, the first again
        ASSERT_TRUE(codec->DoFrame());
        EXPECT_EQ(buffers.Plane(0), frames[0].planes[0]);
    }
}

TEST(VideoCodec, GoesToAFrameThroughTheDifferencesBeforeIt) {
    const VideoHeader header = Header();
    const std::vector<ClipFrame> frames = Frames(header, 6);
    const std::vector<uint8_t> clip = videoenc::WriteClip(header, frames, {true});
    FakeClock clock;
    VideoCodecOptions options;
    options.clock = &clock;
    auto codec = OpenVideoCodec(clip.data(), clip.size(), options, "goto");
    ASSERT_TRUE(codec);
    Buffers buffers(*codec);
    // Frame 4 is coded as a change from frame 3, which in turn needs frame 2, so a jump has to
    // work through those before it. DoFrame then yields frames[3]. Going back to 1 checks that a
    // jump also works backwards.
    codec->GoTo(4);
    EXPECT_EQ(codec->CurrentFrame(), 4u);
    ASSERT_TRUE(codec->DoFrame());
    EXPECT_EQ(buffers.Plane(0), frames[3].planes[0]);
    EXPECT_EQ(buffers.Plane(2), frames[3].planes[2]);
    codec->GoTo(1);
    ASSERT_TRUE(codec->DoFrame());
    EXPECT_EQ(buffers.Plane(0), frames[0].planes[0]);
    codec->GoTo(99);  // clamped to the last
    EXPECT_EQ(codec->CurrentFrame(), 6u);
}

// A nonzero Wait means that the frame is not due yet, and a nonzero ShouldSkip means that the
// following one is due as well. The half second spent paused is worth 15 frame times. If it
// counted, the ShouldSkip after the first frame could not be 0.
TEST(VideoCodec, WaitAndSkipFollowTheClockAndThePause) {
    const VideoHeader header = Header();  // 30 frames a second
    const std::vector<uint8_t> clip = videoenc::WriteClip(header, Frames(header, 8), {});
    FakeClock clock;
    VideoCodecOptions options;
    options.clock = &clock;
    options.paused = true;
    auto codec = OpenVideoCodec(clip.data(), clip.size(), options, "timing");
    ASSERT_TRUE(codec);
    Buffers buffers(*codec);
    EXPECT_TRUE(codec->Paused());
    EXPECT_NE(codec->Wait(), 0);
    clock.now += 500000;  // paused time does not count
    codec->Pause(false);
    EXPECT_EQ(codec->Wait(), 0);  // frame 1 is due at once
    ASSERT_TRUE(codec->DoFrame());
    EXPECT_EQ(codec->ShouldSkip(), 0);
    codec->NextFrame();
    EXPECT_NE(codec->Wait(), 0);
    // Integer division gives 33333 microseconds. Half of that after frame 1, frame 2 is not due
    // yet.
    const uint64_t frameTime = 1000000 / 30;
    clock.now += frameTime / 2;
    EXPECT_NE(codec->Wait(), 0);
    // 2.5 frame times after the first: frame 2 is late and frame 3 is due
    // too, so one frame is skipped.
    clock.now += frameTime * 2;
    EXPECT_EQ(codec->Wait(), 0);
    ASSERT_TRUE(codec->DoFrame());
    int skips = 0;
    // A skipped frame is still decoded before the next check. Frame 3 is due at 2.0 frame times
    // and the clock stands at 2.5, so one skip is made. Frame 4, due at 3.0, ends the loop.
    while (codec->ShouldSkip()) {
        codec->NextFrame();
        ASSERT_TRUE(codec->DoFrame());
        ++skips;
    }
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(codec->CurrentFrame(), 3u);
}

// Each DoFrame submits the sound of its own frame, so two frames give two entries for track 1 and
// none for track 7. The volume changes from 16384 between the frames. The sink keeps the latest
// value, which is 40000 cut down to the full scale of 32768.
TEST(VideoCodec, PlaysTheChosenTrackAtItsVolume) {
    const VideoHeader header = Header(0, 2);
    const std::vector<ClipFrame> frames = Frames(header, 3);
    const std::vector<uint8_t> clip = videoenc::WriteClip(header, frames, {});
    RecordingSink sink;
    FakeClock clock;
    const uint32_t chosen[] = {1, 7};  // 7 is past the tracks: ignored
    VideoCodecOptions options;
    options.tracks = chosen;
    options.trackCount = 2;
    options.volume = 16384;
    options.sink = &sink;
    options.clock = &clock;
    auto codec = OpenVideoCodec(clip.data(), clip.size(), options, "sound");
    ASSERT_TRUE(codec);
    Buffers buffers(*codec);
    ASSERT_TRUE(codec->DoFrame());
    codec->SetVolume(1, 40000);  // clamped to full scale
    codec->NextFrame();
    ASSERT_TRUE(codec->DoFrame());
    EXPECT_EQ(sink.tracks, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(sink.rate, 22050u);
    EXPECT_EQ(sink.volume, 32768);
    std::vector<int16_t> expected = frames[0].sound[1];
    expected.insert(expected.end(), frames[1].sound[1].begin(), frames[1].sound[1].end());
    EXPECT_EQ(sink.samples, expected);
}

// Reads a prefix of a file whose size it reports in full, as a file cut
// while it is read would.
class CutReader final : public VideoReader {
public:
    // Keeps a reference to the bytes, not a copy, so the vector must outlive the reader.
    CutReader(const std::vector<uint8_t>& bytes, uint64_t claimed) : m_bytes(bytes), m_claimed(claimed) {}
    size_t Read(uint64_t position, void* dst, size_t size) override {
        // The position is tested first because the subtraction is unsigned and would wrap to a
        // huge count for a position past the end. ReadError stays false throughout, so the codec
        // has to notice the short read by itself.
        const size_t n = position < m_bytes.size() ? std::min<size_t>(size, m_bytes.size() - position) : 0;
        if (n) std::memcpy(dst, m_bytes.data() + position, n);
        return n;
    }
    uint64_t Size() const override { return m_claimed; }
    bool ReadError() const override { return false; }

private:
    const std::vector<uint8_t>& m_bytes;
    uint64_t m_claimed;
};

// Every prefix of a clip, each in a buffer of exactly its size (under
// AddressSanitizer): from memory the open refuses it; through a reader that
// claims the whole size, the open refuses it or the frame that is not whole
// ends the video through the read-error flag.
TEST(VideoCodec, EveryTruncationIsRefusedOrEndsTheVideo) {
    // Alpha, a sound track and difference coding are all switched on, so that the cuts fall in as
    // many kinds of data as possible.
    const VideoHeader header = Header(kVideoFlagAlpha, 1);
    const std::vector<uint8_t> clip = videoenc::WriteClip(header, Frames(header, 2), {true});
    int opened = 0;
    for (size_t size = 0; size < clip.size(); ++size) {
        const std::vector<uint8_t> cut(clip.begin(), clip.begin() + size);
        FakeClock clock;
        RecordingSink sink;
        const uint32_t track = 0;
        VideoCodecOptions options;
        options.clock = &clock;
        options.sink = &sink;
        options.tracks = &track;
        options.trackCount = 1;
        EXPECT_FALSE(OpenVideoCodec(cut.data(), cut.size(), options, "truncated")) << size;
        CutReader reader(cut, clip.size());
        auto codec = OpenVideoCodec(reader, options, "truncated");
        if (!codec) continue;
        ++opened;
        Buffers buffers(*codec);
        // The cut may hit either of the two frames, so it is enough that one of the decodes fails.
        // If the first one fails, the second is not tried, because of the short circuit.
        bool ok = codec->DoFrame();
        codec->NextFrame();
        ok = ok && codec->DoFrame();
        EXPECT_FALSE(ok) << size;
        EXPECT_TRUE(codec->ReadError()) << size;
        EXPECT_EQ(codec->Wait(), 0) << size;  // a loop on Wait ends
        EXPECT_FALSE(codec->DoFrame());
    }
    // Guards against a hollow pass: if the open refused every prefix, the checks inside the loop
    // would never have run through the reader.
    EXPECT_GT(opened, 100);
}

class FailingReader final : public VideoReader {
public:
    explicit FailingReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    // Once failing is set, each read returns nothing and raises error, which is never cleared.
    // Unlike the cut reader, this one reports the fault itself.
    size_t Read(uint64_t position, void* dst, size_t size) override {
        if (failing) {
            error = true;
            return 0;
        }
        const size_t n = position < m_bytes.size() ? std::min<size_t>(size, m_bytes.size() - position) : 0;
        std::memcpy(dst, m_bytes.data() + position, n);
        return n;
    }
    uint64_t Size() const override { return m_bytes.size(); }
    bool ReadError() const override { return error; }
    bool failing = false;
    bool error = false;

private:
    const std::vector<uint8_t>& m_bytes;
};

// The first frame decodes normally, so the failure comes in the middle of playback and not at the
// open. Wait must then return 0, or a caller looping until the next frame is due would never get
// out.
TEST(VideoCodec, AReaderErrorEndsTheVideo) {
    const VideoHeader header = Header();
    const std::vector<uint8_t> clip = videoenc::WriteClip(header, Frames(header, 3), {});
    FailingReader reader(clip);
    FakeClock clock;
    VideoCodecOptions options;
    options.clock = &clock;
    auto codec = OpenVideoCodec(reader, options, "reader");
    ASSERT_TRUE(codec);
    Buffers buffers(*codec);
    ASSERT_TRUE(codec->DoFrame());
    codec->NextFrame();
    reader.failing = true;
    EXPECT_FALSE(codec->DoFrame());
    EXPECT_TRUE(codec->ReadError());
    EXPECT_EQ(codec->Wait(), 0);
}

// Writes the low byte first, so 0x01020304 is stored as 04 03 02 01. The four bytes from at
// onwards must already exist, since the vector is not grown.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Damaged headers, indexes and frames: each refused at the open or ending
// the video at the frame.
TEST(VideoCodec, RefusesDamagedClips) {
    const VideoHeader header = Header(0, 1);
    const std::vector<uint8_t> good = videoenc::WriteClip(header, Frames(header, 2), {true});
    // The header takes 40 bytes plus 8 for each track, so one track puts the index at 48. An index
    // entry has 12 bytes, an 8-byte offset and a 4-byte size. Two frames need 24 bytes, so the
    // first frame begins at 72. These offsets must change if the writer's layout does.
    const size_t index = 48;  // the header with one track
    const size_t frame0 = index + 24;
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        bool opens;
    };
    // The word at 44 packs the channel count in its low half and the sample format in its high
    // half, so 2 | 1u << 16 is two channels in format 1. Setting the high word of a frame offset
    // to 1 moves it past 4 GiB, which a check of the low word alone would miss. The last four
    // entries damage what is checked when the frame is decoded, so those clips still open.
    const Case cases[] = {
        {"magic", 0, 0x46444956 + 1, false},
        {"version", 4, 2, false},
        {"width odd", 8, 63, false},
        {"width small", 8, 8, false},
        {"width huge", 8, 8192, false},
        {"height huge", 12, 0x80000000u, false},
        {"rate 0", 16, 0, false},
        {"divisor 0", 20, 0, false},
        {"rate too fast", 16, 100000, false},
        {"frames 0", 24, 0, false},
        {"frames past 2^24", 24, (1u << 24) + 1, false},
        {"frames past the file", 24, 1000, false},
        {"unknown flag", 28, 4, false},
        {"largest 0", 32, 0, false},
        {"largest too small", 32, 10, false},
        {"largest past 64 MiB", 32, (64u << 20) + 1, false},
        {"tracks 9", 36, 9, false},
        {"track rate", 40, 7999, false},
        {"track stereo", 44, 2 | 1u << 16, false},
        {"track format", 44, 1 | 2u << 16, false},
        {"frame offset past the file", index, 0xFFFFFFF0u, false},
        {"frame offset high word", index + 4, 1, false},
        {"frame offset inside the index", index, 40, false},
        {"frame size past the file", index + 8, 0x7FFFFFFFu, false},
        {"plane coding", frame0, 7, true},
        {"plane size past the frame", frame0 + 1, 0x10000000u, true},
        {"plane size short", frame0 + 1, 20, true},
        {"frame size 0", index + 8, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        // The coding is a single byte with the plane size right behind it. Writing four bytes here
        // would damage the size as well and hide which check refused the frame.
        if (c.at == frame0) {
            bad[c.at] = uint8_t(c.value);
        } else {
            Put32(bad, c.at, c.value);
        }
        FakeClock clock;
        VideoCodecOptions options;
        options.clock = &clock;
        // The name is the caller's only while it opens the clip: the error
        // lines name it after the caller's text is gone.
        std::string name = std::string("clip ") + c.name;
        auto codec = OpenVideoCodec(bad.data(), bad.size(), options, name.c_str());
        if (!c.opens) {
            EXPECT_FALSE(codec);
            continue;
        }
        // Copies the text before it is wiped. The wipe comes before the clear because clear and
        // shrink_to_fit need not give up the memory, above all for a short name stored inside the
        // string itself. A codec that kept the pointer would then print something other than the
        // name.
        const std::string named = name;
        std::fill(name.begin(), name.end(), '#');
        name.clear();
        name.shrink_to_fit();
        ASSERT_TRUE(codec);
        Buffers buffers(*codec);
        test::TraceCapture trace;
        EXPECT_FALSE(codec->DoFrame());
        EXPECT_TRUE(codec->ReadError());
        EXPECT_TRUE(trace.Contains(named + ": frame 1: ")) << (trace.Lines().empty() ? "" : trace.Lines()[0].text);
    }
}

// Only the 12-byte index entry is copied, so entry 1 now points at the second frame's data while
// the frame bytes stay where they are. Offset and size are both valid, so the open succeeds. The
// fault shows only when the first decode finds no earlier picture to apply the difference to.
TEST(VideoCodec, AFirstFrameCodedAsADifferenceIsAReadError) {
    const VideoHeader header = Header(kVideoFlagGrayscale);
    const std::vector<ClipFrame> frames = Frames(header, 2);
    std::vector<uint8_t> clip = videoenc::WriteClip(header, frames, {true});
    // Frame 2's difference plane put in frame 1's place.
    std::vector<uint8_t> swapped = clip;
    const size_t index = 40;
    std::memcpy(&swapped[index], &clip[index + 12], 12);
    FakeClock clock;
    VideoCodecOptions options;
    options.clock = &clock;
    auto codec = OpenVideoCodec(swapped.data(), swapped.size(), options, "no reference");
    ASSERT_TRUE(codec);
    Buffers buffers(*codec);
    EXPECT_FALSE(codec->DoFrame());
    EXPECT_TRUE(codec->ReadError());
}

// The power of one frequency in samples, as an amplitude in [0, 1].
double GoertzelAmplitude(const std::vector<int16_t>& samples, double hz, double rate) {
    const double w = 2.0 * 3.141592653589793 * hz / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t sample : samples) {
        const double s0 = sample / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

// Each frame carries 22050 / 30 = 735 samples, and thirty of them make one second, which holds 440
// whole periods. The amplitude should therefore read 0.5 almost exactly. At 880 Hz, twice the tone
// and also what a second track would carry, there should be next to nothing. Lost or distorted
// samples would upset the count or one of the two levels.
TEST(VideoCodec, AOneTrackClipsToneKeepsItsFrequencyAndLevel) {
    const VideoHeader header = Header(0, 1);  // 440 Hz at half level, 22050 Hz
    const std::vector<uint8_t> clip = videoenc::WriteClip(header, Frames(header, 30), {true});
    RecordingSink sink;
    FakeClock clock;
    const uint32_t track = 0;
    VideoCodecOptions options;
    options.tracks = &track;
    options.trackCount = 1;
    options.sink = &sink;
    options.clock = &clock;
    auto codec = OpenVideoCodec(clip.data(), clip.size(), options, "tone");
    ASSERT_TRUE(codec);
    Buffers buffers(*codec);
    for (uint32_t n = 0; n < 30; ++n) {
        ASSERT_TRUE(codec->DoFrame());
        codec->NextFrame();
    }
    ASSERT_EQ(sink.samples.size(), 22050u);  // one second, split across the frames without a gap
    EXPECT_NEAR(GoertzelAmplitude(sink.samples, 440, 22050), 0.5, 0.01);
    EXPECT_LT(GoertzelAmplitude(sink.samples, 880, 22050), 0.01);
}

}  // namespace
}  // namespace Yx

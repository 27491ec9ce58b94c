/*
 * Builds a clip's bytes in memory and makes test pictures and tones. WriteClip encodes each frame
 * into a body of its own first, because the header needs the largest body's size and the index
 * needs each body's offset, and only then joins header, index and bodies. ClipHeaderRefusal runs
 * WriteClip without frames and lets the reader's ParseVideoHeader judge the result. The synthetic
 * functions depend on their arguments alone, so a frame can be made without the ones before it.
 */
#include "video_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Yx::videoenc {
namespace {

// Lowest byte first on any host: 0x01020304 is written as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
    // compressBound gives the largest size zlib can need for this input; compress2 then sets size
    // to the bytes really used, and out is cut to that.
    uLongf size = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, in.data(), uLong(in.size()), 6);
    out.resize(size);
    return out;
}

}  // namespace

std::vector<uint8_t> WriteClip(const VideoHeader& header, const std::vector<ClipFrame>& frames,
                               const ClipOptions& options) {
    std::vector<std::vector<uint8_t>> bodies;
    // Points at the last raw plane of each kind inside frames, which stays unchanged during the
    // call. Null at first, so the first frame is coded plain.
    const std::vector<uint8_t>* previous[4] = {};
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> body;
        for (int p = 0; p < 4; ++p) {
            if (!VideoHasPlane(header, p)) continue;
            const std::vector<uint8_t>& plane = frames[f].planes[p];
            // A plane whose size differs from the one before also falls back to plain coding,
            // since the subtraction pairs bytes by position.
            const bool diff = options.difference && previous[p] && previous[p]->size() == plane.size();
            std::vector<uint8_t> packed;
            if (diff) {
                std::vector<uint8_t> delta(plane.size());
                // The subtraction wraps modulo 256 and so loses nothing: 5 after 250 is stored as
                // 11, and 250 + 11 wraps back to 5.
                for (size_t i = 0; i < plane.size(); ++i) delta[i] = uint8_t(plane[i] - (*previous[p])[i]);
                packed = Deflate(delta);
            } else {
                packed = Deflate(plane);
            }
            // A plane is stored as its coding byte, a 32-bit packed length and the packed data. A
            // plane the header lacks leaves no entry at all.
            body.push_back(uint8_t(diff ? VideoPlaneCoding::Difference : VideoPlaneCoding::Plain));
            Put32(body, uint32_t(packed.size()));
            body.insert(body.end(), packed.begin(), packed.end());
            previous[p] = &plane;
        }
        for (size_t t = 0; t < header.tracks.size(); ++t) {
            // A track without a list in this frame still writes a length of 0, so each body has
            // one sound entry per header track.
            static const std::vector<int16_t> none;
            const std::vector<int16_t>& samples = t < frames[f].sound.size() ? frames[f].sound[t] : none;
            Put32(body, uint32_t(samples.size() * 2));
            for (int16_t s : samples) Put16(body, uint16_t(s));
        }
        bodies.push_back(std::move(body));
    }

    std::vector<uint8_t> out(kVideoMagic, kVideoMagic + 4);
    Put32(out, header.version);
    Put32(out, header.width);
    Put32(out, header.height);
    Put32(out, header.fpsNumerator);
    Put32(out, header.fpsDivisor);
    Put32(out, uint32_t(frames.size()));
    Put32(out, header.flags);
    uint32_t largest = 0;
    for (const auto& body : bodies) largest = std::max(largest, uint32_t(body.size()));
    Put32(out, largest);
    Put32(out, uint32_t(header.tracks.size()));
    for (const VideoTrackInfo& track : header.tracks) {
        Put32(out, track.rate);
        Put16(out, track.channels);
        Put16(out, track.format);
    }
    // Index entries take 12 bytes: a 64-bit offset and a 32-bit size. Without tracks the header is
    // 40 bytes, so two bodies of 100 and 50 bytes start at 40 + 24 = 64 and at 164.
    uint64_t at = out.size() + 12 * uint64_t(bodies.size());
    for (const auto& body : bodies) {
        Put32(out, uint32_t(at));
        Put32(out, uint32_t(at >> 32));
        Put32(out, uint32_t(body.size()));
        at += body.size();
    }
    for (const auto& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return out;
}

const char* ClipHeaderRefusal(const VideoHeader& header) {
    // A clip of one frame of one byte: what is left to check is the header's.
    std::vector<uint8_t> probe = WriteClip(header, {}, {});
    // Bytes 24 and 32 are the low bytes of the frame count and the largest frame size, both 0 in a
    // clip written without frames. These offsets must follow any change to the header order in
    // WriteClip.
    probe[24] = 1;
    probe[32] = 1;
    VideoHeader checked;
    size_t needed = 0;
    const char* why = nullptr;
    return ParseVideoHeader(probe.data(), probe.size(), checked, needed, why) ? nullptr : why;
}

ClipFrame SyntheticFrame(const VideoHeader& header, uint32_t n) {
    // Each bar's three values are indexed by plane number: Y, Cr, Cb.
    static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 146, 16}, {170, 16, 166}, {145, 34, 54},
                                        {106, 222, 202}, {81, 240, 90},  {41, 110, 240}, {16, 128, 128}};
    // 3x5 digits, a row of 3 bits each.
    static const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                           {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                           {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    ClipFrame frame;
    const uint32_t w = header.width, h = header.height;
    std::vector<uint8_t>& y = frame.planes[0];
    y.resize(size_t(w) * h);
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t col = 0; col < w; ++col) y[size_t(row) * w + col] = kBars[col * 8 / w][0];
    // At 640x480 the square is 120 pixels wide and starts at row 180; its left edge wraps at 520,
    // so frame 260 has it back at column 0.
    const uint32_t side = std::max(4u, h / 4);
    const uint32_t sx = (n * 2) % (w - side), sy = h / 2 - side / 2;
    // Scale 2 halves the luma coordinates for the chroma planes: with sx 6 and side 120, luma
    // columns 6 to 125 become chroma columns 3 to 62.
    auto square = [&](std::vector<uint8_t>& plane, uint32_t pw, uint32_t scale, uint8_t value) {
        for (uint32_t row = sy / scale; row < (sy + side) / scale; ++row)
            for (uint32_t col = sx / scale; col < (sx + side) / scale; ++col) plane[size_t(row) * pw + col] = value;
    };
    square(y, w, 1, 255);
    // The frame number, 2 pixels a dot, at the top left.
    char digits[12];
    int count = 0;
    uint32_t v = n;
    // The do loop gives frame 0 its one digit. Digits come out lowest first, so drawing reads them
    // from the end; ten are enough for any 32-bit number.
    do {
        digits[count++] = char(v % 10);
        v /= 10;
    } while (v && count < 10);
    for (int d = 0; d < count; ++d) {
        const uint8_t* glyph = kDigits[int(digits[count - 1 - d])];
        for (uint32_t gy = 0; gy < 5; ++gy)
            for (uint32_t gx = 0; gx < 3; ++gx) {
                // Bit 4 is the leftmost dot, so a row of 6 sets the left and middle dots.
                if (!(glyph[gy] & (4 >> gx))) continue;
                for (uint32_t py = 0; py < 2; ++py)
                    for (uint32_t px = 0; px < 2; ++px) {
                        // A digit is 6 pixels wide with a gap of 2, so the second starts at column
                        // 10. Dots beyond a small picture's edge are dropped.
                        const uint32_t col = 2 + d * 8 + gx * 2 + px, row = 2 + gy * 2 + py;
                        if (col < w && row < h) y[size_t(row) * w + col] = 0;
                    }
            }
    }
    if (!header.Grayscale()) {
        for (int p = 1; p <= 2; ++p) {
            std::vector<uint8_t>& c = frame.planes[p];
            c.resize(size_t(w / 2) * (h / 2));
            // col * 16 / w keeps the bars aligned with luma at half width: at width 640 the second
            // bar starts at chroma column 40 and luma column 80.
            for (uint32_t row = 0; row < h / 2; ++row)
                for (uint32_t col = 0; col < w / 2; ++col) c[size_t(row) * (w / 2) + col] = kBars[col * 16 / w][p];
            square(c, w / 2, 2, p == 1 ? 240 : 16);
        }
    }
    if (header.Alpha()) {
        std::vector<uint8_t>& a = frame.planes[3];
        a.resize(size_t(w) * h);
        for (uint32_t row = 0; row < h; ++row)
            for (uint32_t col = 0; col < w; ++col) a[size_t(row) * w + col] = uint8_t(row * 255 / (h - 1));
    }
    return frame;
}

std::vector<int16_t> SyntheticTone(const VideoHeader& header, uint32_t track, uint32_t n, double hz,
                                   double amplitude) {
    const uint64_t rate = header.tracks[track].rate;
    // The samples of frame n's time: [n, n + 1) frame times.
    auto at = [&](uint64_t frame) { return frame * rate * header.fpsDivisor / header.fpsNumerator; };
    const uint64_t first = at(n), end = at(uint64_t(n) + 1);
    std::vector<int16_t> samples(end - first);
    const double kTwoPi = 6.283185307179586;
    for (uint64_t i = 0; i < samples.size(); ++i) {
        // The phase comes from the sample's position in the whole clip, which keeps the tone
        // continuous across frame borders.
        const double s = amplitude * std::sin(kTwoPi * hz * double(first + i) / double(rate));
        samples[i] = int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767.0));
    }
    return samples;
}

}  // namespace Yx::videoenc

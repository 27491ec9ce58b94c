/*
 * Parses an in-memory YUV4MPEG2 stream into a clip header and one set of planes per frame. ReadY4m
 * resets the output, has ReadTags fill the header through ParseU32, then asks ClipHeaderRefusal
 * about the result before it computes plane sizes. From there a single cursor walks the bytes,
 * frame line then pixels, until it lands exactly on the end. The first failure stops the walk with
 * a message in problem, and frames read before it stay in out.
 */
#include "y4m_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Yx::videoenc {
namespace {

// A whole decimal number of 32 bits: digits only, no wrap past the top.
bool ParseU32(const std::string& text, uint32_t& value) {
    // Ten digits is the longest 32-bit value, so longer text is refused before conversion and the
    // 64-bit parse cannot overflow. 4294967312 has ten digits and passes here, but fails the range
    // test below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (parsed > 0xFFFFFFFFull)
        return false;
    value = uint32_t(parsed);
    return true;
}

// The stream header's tags: "W", "H", "F" and "C" are read, the others
// (interlacing, aspect, comments) ignored.
bool ReadTags(const std::string& line, VideoHeader& header, std::string& problem) {
    std::istringstream tags(line);
    std::string tag;
    // Extraction skips blanks and yields no empty tag, so tag[0] is always there to read.
    while (tags >> tag) {
        if (tag[0] == 'W' || tag[0] == 'H') {
            if (!ParseU32(tag.substr(1), tag[0] == 'W' ? header.width : header.height)) {
                problem = std::string("bad ") + (tag[0] == 'W' ? "width " : "height ") + tag;
                return false;
            }
        } else if (tag[0] == 'F') {
            // The rate is a fraction: F30000:1001 gives numerator 30000 and divisor 1001.
            const size_t colon = tag.find(':');
            if (colon == std::string::npos || !ParseU32(tag.substr(1, colon - 1), header.fpsNumerator) ||
                !ParseU32(tag.substr(colon + 1), header.fpsDivisor)) {
                problem = "bad frame rate " + tag;
                return false;
            }
        } else if (tag[0] == 'C') {
            if (tag == "Cmono") {
                header.flags |= kVideoFlagGrayscale;
            } else if (tag.compare(0, 4, "C420") != 0) {
                problem = "colour space " + tag.substr(1) + " is not 4:2:0 or mono";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ReadY4m(const uint8_t* bytes, size_t size, Y4mVideo& out, std::string& problem) {
    out = Y4mVideo();
    const uint8_t* const end = bytes + size;
    const uint8_t* lineEnd = std::find(bytes, end, uint8_t('\n'));
    // Once the nine magic bytes match, the newline must lie behind them, which keeps the tag
    // string's range below valid.
    if (lineEnd == end || size < 9 || std::memcmp(bytes, "YUV4MPEG2", 9) != 0) {
        problem = "not a YUV4MPEG2 file";
        return false;
    }
    if (!ReadTags(std::string(bytes + 9, lineEnd), out.header, problem))
        return false;
    // The clip reader's limits, before any plane is copied.
    if (const char* why = ClipHeaderRefusal(out.header)) {
        problem = why;
        return false;
    }
    // For 1920 by 1080 in 4:2:0, luma is 2073600 bytes and chroma 518400, so a frame takes
    // 3110400.
    const size_t luma = size_t(out.header.width) * out.header.height;
    const size_t chroma = out.header.Grayscale() ? 0 : luma / 4;
    const uint8_t* at = lineEnd + 1;
    while (at < end) {
        const std::string frame = "frame " + std::to_string(out.frames.size() + 1);
        lineEnd = std::find(at, end, uint8_t('\n'));
        // Text after FRAME on the same line is skipped unread.
        if (lineEnd == end || lineEnd - at < 5 || std::memcmp(at, "FRAME", 5) != 0) {
            problem = frame + " has no FRAME line";
            return false;
        }
        at = lineEnd + 1;
        if (size_t(end - at) < luma + 2 * chroma) {
            problem = frame + " is cut short";
            return false;
        }
        // Tested before the frame is added, so out holds at most kVideoMaxFrames.
        if (out.frames.size() == kVideoMaxFrames) {
            problem = "more than " + std::to_string(kVideoMaxFrames) + " frames";
            return false;
        }
        ClipFrame& planes = out.frames.emplace_back();
        planes.planes[0].assign(at, at + luma);
        if (chroma != 0) {
            // YUV4MPEG2 stores Cb (U) before Cr (V).
            planes.planes[2].assign(at + luma, at + luma + chroma);
            planes.planes[1].assign(at + luma + chroma, at + luma + 2 * chroma);
        }
        at += luma + 2 * chroma;
    }
    if (out.frames.empty()) {
        problem = "no frames";
        return false;
    }
    return true;
}

}  // namespace Yx::videoenc

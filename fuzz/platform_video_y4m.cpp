// Fuzz target of the YUV4MPEG2 reader the video tool imports footage with:
// any input is read as a stream; what reads has planes of the sizes its
// header gives and is written as a clip the clip reader takes. No read may
// crash, read past the input or take memory the input does not account for.
// Seeds: the tool's test streams (tests/tools/videoenc/*.y4m).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/video_format.h"
#include "video_writer.h"
#include "y4m_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    videoenc::Y4mVideo video;
    std::string problem;
    if (!videoenc::ReadY4m(data, size, video, problem)) {
        if (problem.empty())
            std::abort();
        return 0;
    }
    for (const videoenc::ClipFrame& frame : video.frames)
        for (int p = 0; p < 3; ++p) {
            uint32_t width = 0, height = 0;
            VideoPlaneSize(video.header, p, width, height);
            const size_t expected = VideoHasPlane(video.header, p) ? size_t(width) * height : 0;
            if (frame.planes[p].size() != expected)
                std::abort();
        }
    const std::vector<uint8_t> clip = videoenc::WriteClip(video.header, video.frames, {true});
    VideoHeader back;
    size_t needed = 0;
    const char* why = nullptr;
    if (!ParseVideoHeader(clip.data(), clip.size(), back, needed, why) || back.width != video.header.width ||
        back.height != video.header.height)
        std::abort();
    return 0;
}

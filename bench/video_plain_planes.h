// The codec's frame planes in plain memory, two sets as an instance has
// them, registered with the codec: the decode benchmarks' target when no
// texture is wanted. Header-only, for the video benchmarks.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/video/video_codec.h"

namespace Yx::bench {

struct PlainPlanes {
    explicit PlainPlanes(VideoCodec& codec) {
        codec.GetFrameBuffersInfo(buffers);
        for (uint32_t s = 0; s < 2; ++s) {
            VideoPlane* planes[3] = {&buffers.sets[s].y, &buffers.sets[s].cr, &buffers.sets[s].cb};
            for (uint32_t p = 0; p < 3; ++p) {
                const uint32_t w = p ? buffers.chromaWidth : buffers.lumaWidth;
                const uint32_t h = p ? buffers.chromaHeight : buffers.lumaHeight;
                store[s][p].resize(size_t(w) * h);
                planes[p]->data = store[s][p].data();
                planes[p]->pitch = w;
            }
        }
        codec.RegisterFrameBuffers(&buffers);
    }
    PlainPlanes(const PlainPlanes&) = delete;
    PlainPlanes& operator=(const PlainPlanes&) = delete;

    VideoFrameBuffers buffers;
    std::vector<uint8_t> store[2][3];
};

}  // namespace Yx::bench

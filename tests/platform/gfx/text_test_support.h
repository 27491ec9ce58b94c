// Helpers for the tests of fonts and the sprite batcher: the glyph atlas the
// build bakes, and the quads a batch left in the vertex buffer the device
// has bound (the validating device keeps buffer contents, so a test reads
// what a draw would have drawn).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/gfx/font_atlas.h"
#include "platform/gfx/validating_device.h"

namespace Yx::gfx::test {

// A new copy of the atlas of build/data/Data/Fonts (empty when it cannot be
// read: the test fails).
inline std::unique_ptr<FontAtlas> ReadBakedAtlas() {
    auto atlas = std::make_unique<FontAtlas>();
    std::ifstream in(YX_TEST_FONT_ATLAS, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const char* reason = atlas->Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(reason, nullptr) << YX_TEST_FONT_ATLAS;
    return atlas;
}

// The atlas of build/data/Data/Fonts, read once per process.
inline const FontAtlas& BakedAtlas() {
    static const std::unique_ptr<FontAtlas> atlas = ReadBakedAtlas();
    return *atlas;
}

// One sprite as the batcher wrote it: its corners' positions and texture
// coordinates, and its colour.
struct QuadSeen {
    float left, top, right, bottom;
    float u0, v0, u1, v1;
    uint32_t argb;
};

// The sprites from firstSprite on, count of them, of the vertex buffer bound
// to stream 0 (20 bytes a corner: x, y, colour, u, v; four corners a sprite,
// top-left first and bottom-right last).
inline std::vector<QuadSeen> QuadsInStream(ValidatingDevice& device, uint32_t firstSprite, uint32_t count) {
    std::vector<QuadSeen> quads;
    VertexBuffer* buffer = device.State().streams[0].buffer;
    void* data = nullptr;
    if (buffer == nullptr || buffer->Lock(firstSprite * 80, count * 80, kLockReadOnly, &data) != Result::kOk) {
        ADD_FAILURE() << "no vertex buffer to read";
        return quads;
    }
    for (uint32_t i = 0; i < count; ++i) {
        float first[5];
        float last[5];
        std::memcpy(first, static_cast<const uint8_t*>(data) + i * 80, sizeof first);
        std::memcpy(last, static_cast<const uint8_t*>(data) + i * 80 + 60, sizeof last);
        uint32_t argb = 0;
        std::memcpy(&argb, &first[2], 4);
        quads.push_back({first[0], first[1], last[0], last[1], first[3], first[4], last[3], last[4], argb});
    }
    buffer->Unlock();
    return quads;
}

}  // namespace Yx::gfx::test

// Snapshots on the render thread: the replay through the playback renderer,
// dropped frames whose texture commands still apply, and the chain of
// unrendered snapshots that never grows past one.
#include "ui/flash/flash_render_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/flash/kit_image.h"
#include "render/device/shader_binding.h"
#include "ui/flash/flash_render_fixture.h"
#include "ui/flash/flash_texture.h"

namespace Yx {
namespace {

class FlashRenderSnapshotTest : public test::FlashRenderFixture {
protected:
    // A display of one filled quad.
    void DrawQuad(uint32_t color) {
        static const float kVertices[8] = {0, 0, 10, 0, 0, 10, 10, 10};
        static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
        flashkit::Viewport viewport;
        viewport.width = 1280;
        viewport.height = 720;
        renderer->BeginFrame();
        renderer->BeginDisplay(0xFF000000u, viewport, 0, 1280, 0, 720);
        renderer->FillStyleColor(color);
        renderer->SetVertexData(kVertices, 4, flashkit::kVertexXY32f, nullptr);
        renderer->SetIndexData(kIndices, 6, flashkit::kIndex16, nullptr);
        renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
        renderer->EndDisplay();
        renderer->EndFrame();
    }
    flashkit::Ref<FlashTexture> NewTexture(uint32_t width, uint32_t height) {
        flashkit::Ref<FlashTexture> texture = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
        EXPECT_TRUE(texture->InitEmpty(width, height));
        return texture;
    }
    // An 8-bit image whose every pixel is value.
    static flashkit::Ref<flashkit::Image> Alpha(uint32_t width, uint32_t height, uint8_t value) {
        flashkit::Ref<flashkit::Image> image = flashkit::Ref<flashkit::Image>::Adopt(
            flashkit::Image::Create(flashkit::ImageFormat::kAlpha8, width, height));
        std::memset(image->Pixels(), value, image->Pitch() * height);
        return image;
    }
};

// The replay calls the playback renderer in recorded order, then the
// engine's cached states and shaders are invalidated.
TEST_F(FlashRenderSnapshotTest, ReplaysThroughThePlaybackRendererAndInvalidatesTheStates) {
    DrawQuad(0xFF336699u);
    const uint64_t shaderInvalidations = ShaderBinding::InvalidationCount();
    EXPECT_TRUE(CaptureAndRender());
    EXPECT_EQ(playback->log, (std::vector<std::string>{
                                 "frame",
                                 "display ff000000 1280x720 0 1280 0 720",
                                 "fill ff336699",
                                 "vertices 3 4 0",
                                 "indices 1 6 0",
                                 "triangles 0 0 4 0 2",
                                 "vertices 0 0 0",
                                 "indices 0 0 0",
                                 "display end",
                                 "frame end",
                             }));
    EXPECT_EQ(context.Invalidations(), 1u);
    EXPECT_FALSE(context.StatesKnown());
    EXPECT_EQ(ShaderBinding::InvalidationCount(), shaderInvalidations + 1);
}

// An operand that does not hold (a data offset past the stream, an index
// count past it, a vertex format of no size) ends the replay before the
// playback renderer sees it, with one log line and a count.
TEST_F(FlashRenderSnapshotTest, ACorruptOperandEndsTheReplayWithOneLine) {
    // Operands: display start 0-17, fill colour 18, vertices 19-22 (format,
    // count, offset, block), indices 23-26.
    const struct {
        const char* name;
        uint32_t operand;
        uint32_t value;
    } cases[] = {
        {"a vertex offset past the data", 21, 1u << 30},
        {"an index count past the data", 24, 0x10000000},
        {"a vertex format of no size", 19, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawQuad(0xFF336699u);
        const_cast<Array<uint32_t>&>(Current().Operands())[c.operand] = c.value;
        playback->log.clear();
        const uint32_t before = renderer->CorruptReplays();
        test::TraceCapture capture;
        EXPECT_FALSE(CaptureAndRender());
        EXPECT_EQ(capture.ErrorCount(), 1);
        EXPECT_EQ(renderer->CorruptReplays(), before + 1);
        ASSERT_FALSE(playback->log.empty());
        EXPECT_EQ(std::find(playback->log.begin(), playback->log.end(), "triangles 0 0 4 0 2"), playback->log.end());
    }
}

// A snapshot draws once; its streams are gone after.
TEST_F(FlashRenderSnapshotTest, ASecondRenderDrawsNothing) {
    DrawQuad(0xFFFFFFFFu);
    FlashRenderSnapshotImpl* snapshot = renderer->CaptureSnapshot();
    EXPECT_TRUE(snapshot->IsClosed());
    EXPECT_TRUE(snapshot->Render(context));
    const size_t calls = playback->log.size();
    EXPECT_FALSE(snapshot->Render(context));
    EXPECT_EQ(playback->log.size(), calls);
    EXPECT_TRUE(snapshot->Commands().IsEmpty());
    snapshot->Release();
}

// A frame whose snapshot was never drawn still binds, updates and releases
// its textures, in order, before the next one draws.
TEST_F(FlashRenderSnapshotTest, ADroppedFramesTextureCommandsApplyWithTheNext) {
    flashkit::Ref<FlashTexture> kept = NewTexture(8, 4);
    flashkit::Ref<FlashTexture> gone = NewTexture(2, 2);
    const flashkit::TextureRect rect{1, 1, 2, 2};
    ASSERT_TRUE(kept->Update(*Alpha(8, 4, 7), &rect, 1));
    gone.Reset();
    DrawQuad(0xFF000000u);
    CaptureAndDrop();
    DrawQuad(0xFF0000FFu);
    EXPECT_TRUE(CaptureAndRender());
    EXPECT_EQ(playback->Lines("texture"), (std::vector<std::string>{
                                              "texture 1 made",
                                              "texture 1 init 8x4",
                                              "texture 2 made",
                                              "texture 2 init 2x2",
                                              "texture 1 update 1,1 2x2 pitch 2 first 7",
                                              "texture 2 emptied",
                                          }));
    // Only the second frame was drawn.
    EXPECT_EQ(playback->Lines("fill"), (std::vector<std::string>{"fill ff0000ff"}));
    EXPECT_EQ(renderer->FreeHandleCount(), 1u);
    EXPECT_EQ(GraphicsManager::Get()->PendingTextureReleases(), 1u);  // the released texture's
}

// Frames never drawn (a lost device) fold into the next snapshot: memory
// stays flat over a thousand of them, and the one render that comes applies
// every texture command in order.
TEST_F(FlashRenderSnapshotTest, AThousandUndrawnFramesKeepOnePredecessor) {
    flashkit::Ref<FlashTexture> texture = NewTexture(16, 16);
    int64_t settled = 0;
    for (uint32_t frame = 0; frame < 1000; ++frame) {
        DrawQuad(frame);
        if (frame % 100 == 0) {
            const flashkit::TextureRect rect{0, 0, 1, 1};
            ASSERT_TRUE(texture->Update(*Alpha(16, 16, uint8_t(frame / 100)), &rect, 1));
        }
        CaptureAndDrop();
        const FlashRenderSnapshotImpl* previous = Current().Previous();
        ASSERT_NE(previous, nullptr);
        ASSERT_EQ(previous->Previous(), nullptr) << frame;
        if (frame == 10)
            settled = Memory::TagStats(kMEMTAG_Flash).bytes;
    }
    // Ten updates of a few bytes each were kept: nothing else grew.
    EXPECT_LT(Memory::TagStats(kMEMTAG_Flash).bytes - settled, 2048);
    DrawQuad(0xFFFFFFFFu);
    EXPECT_TRUE(CaptureAndRender());
    std::vector<std::string> expected = {"texture 1 made", "texture 1 init 16x16"};
    for (int update = 0; update < 10; ++update)
        expected.push_back("texture 1 update 0,0 1x1 pitch 1 first " + std::to_string(update));
    EXPECT_EQ(playback->Lines("texture"), expected);
    EXPECT_EQ(playback->Lines("frame end").size(), 1u);
}

// A predecessor that its frame still holds is not folded: it is replayed
// without drawing, oldest first, before the snapshot that follows it.
TEST_F(FlashRenderSnapshotTest, APredecessorAFrameHoldsIsReplayedNotFolded) {
    flashkit::Ref<FlashTexture> first = NewTexture(4, 4);
    FlashRenderSnapshotImpl* held = renderer->CaptureSnapshot();
    flashkit::Ref<FlashTexture> second = NewTexture(2, 2);
    FlashRenderSnapshotImpl* next = renderer->CaptureSnapshot();
    EXPECT_EQ(next->Previous(), held);
    EXPECT_EQ(test::CommandCodes(*next), (std::vector<int>{kFlashBindTexture, kFlashEndOfSnapshot}));
    EXPECT_FALSE(next->Render(context));  // nothing drawn, the binds applied
    EXPECT_EQ(playback->Lines("texture"), (std::vector<std::string>{"texture 1 made", "texture 1 init 4x4",
                                                                    "texture 2 made", "texture 2 init 2x2"}));
    EXPECT_TRUE(held->IsRendered());
    EXPECT_FALSE(held->Render(context));  // its frame comes too late: nothing twice
    held->Release();
    next->Release();
}

}  // namespace
}  // namespace Yx

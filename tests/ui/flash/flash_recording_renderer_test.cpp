// What the kit's calls record: blend folding, the Gouraud kinds, shared
// blocks for large data, texture handles.
#include "ui/flash/flash_recording_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"
#include "ui/flash/flash_render_fixture.h"
#include "ui/flash/flash_texture.h"

namespace Yx {
namespace {

using test::CommandCodes;

class FlashRecordingRendererTest : public test::FlashRenderFixture {
protected:
    // The commands recorded since the current snapshot began.
    std::vector<int> Recorded() const { return CommandCodes(Current()); }
    flashkit::Viewport viewport;
};

// Modes below 3 and the mode on top only deepen the top entry; a pop
// records only when its entry empties.
TEST_F(FlashRecordingRendererTest, FoldsRedundantBlendModes) {
    renderer->BeginDisplay(0, viewport, 0, 1280, 0, 720);
    renderer->PushBlendMode(5);
    renderer->PushBlendMode(5);
    renderer->PushBlendMode(1);
    renderer->PopBlendMode();
    renderer->PopBlendMode();
    renderer->PopBlendMode();
    renderer->PushBlendMode(2);  // onto the display's own entry
    renderer->PopBlendMode();
    renderer->PushBlendMode(6);
    renderer->PushBlendMode(7);
    renderer->PopBlendMode();
    renderer->PopBlendMode();
    EXPECT_EQ(Recorded(),
              (std::vector<int>{kFlashDisplayStart, kFlashPushBlendMode, kFlashPopBlendMode, kFlashPushBlendMode,
                                kFlashPushBlendMode, kFlashPopBlendMode, kFlashPopBlendMode}));
    // Deeper than the stack's room: every push and its pop still records.
    CaptureAndRender();
    renderer->BeginDisplay(0, viewport, 0, 1280, 0, 720);
    for (uint32_t i = 0; i < 20; ++i)
        renderer->PushBlendMode(3 + i);
    for (uint32_t i = 0; i < 20; ++i)
        renderer->PopBlendMode();
    renderer->PopBlendMode();  // the display's own entry: it records its pop
    renderer->PopBlendMode();  // nothing left
    uint32_t pushes = 0, pops = 0;
    for (int code : Recorded()) {
        pushes += code == kFlashPushBlendMode;
        pops += code == kFlashPopBlendMode;
    }
    EXPECT_EQ(pushes, 20u);
    EXPECT_EQ(pops, 21u);
}

// Without textures a fill is kind 0; a two-texture kind missing one becomes
// the one-texture kind of the texture there.
TEST_F(FlashRecordingRendererTest, RecordsGouraudFillsByTheTexturesPresent) {
    flashkit::Ref<FlashTexture> texture = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
    ASSERT_TRUE(texture->InitEmpty(4, 4));
    flashkit::FillTexture fill;
    fill.texture = texture.Get();
    const struct {
        uint32_t kind;
        bool first, second;
        int command;
        uint32_t recordedKind;
    } cases[] = {
        {4, true, false, kFlashGouraudFillOne, 2}, {4, false, true, kFlashGouraudFillOne, 2},
        {3, true, false, kFlashGouraudFillOne, 1}, {3, true, true, kFlashGouraudFillTwo, 3},
        {4, true, true, kFlashGouraudFillTwo, 4},  {1, true, false, kFlashGouraudFillOne, 1},
        {2, false, true, kFlashGouraudFillOne, 2}, {1, false, false, kFlashGouraudFill, 0},
        {0, true, true, kFlashGouraudFill, 0},     {9, true, true, kFlashGouraudFill, 0},
        {4, false, false, kFlashGouraudFill, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.first << c.second);
        const uint32_t operandsBefore = Current().Operands().Count();
        renderer->FillStyleGouraud(c.kind, c.first ? &fill : nullptr, c.second ? &fill : nullptr);
        ASSERT_EQ(Recorded().back(), c.command);
        if (c.command != kFlashGouraudFill) {
            EXPECT_EQ(Current().Operands()[operandsBefore], c.recordedKind);
            EXPECT_EQ(Current().Operands()[operandsBefore + 1], texture->Handle());
        }
    }
}

// A handle whose release the render thread applied is the next bind's.
TEST_F(FlashRecordingRendererTest, ReusesReleasedHandles) {
    flashkit::Ref<FlashTexture> first = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
    flashkit::Ref<FlashTexture> second = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
    ASSERT_TRUE(first->InitEmpty(8, 8));
    ASSERT_TRUE(second->InitEmpty(8, 8));
    EXPECT_EQ(first->Handle(), 1u);
    EXPECT_EQ(second->Handle(), 2u);
    first.Reset();
    EXPECT_EQ(renderer->FreeHandleCount(), 0u);  // free once the release replays
    CaptureAndRender();
    EXPECT_EQ(renderer->FreeHandleCount(), 1u);
    EXPECT_EQ(renderer->HandleTexture(1), nullptr);
    EXPECT_NE(renderer->HandleTexture(2), nullptr);
    flashkit::Ref<FlashTexture> third = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
    ASSERT_TRUE(third->InitEmpty(8, 8));
    EXPECT_EQ(third->Handle(), 1u);
    EXPECT_EQ(renderer->HandleCount(), 2u);
}

// Large static data is copied once into the provider's block and then
// only referenced; small data goes into the data stream every time.
TEST_F(FlashRecordingRendererTest, CopiesAnUnchangedShapeOnce) {
    float vertices[2 * 12];
    for (int i = 0; i < 24; ++i)
        vertices[i] = float(i);
    const uint16_t indices[18] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
    flashkit::CacheProvider vertexCache, indexCache;
    FlashSharedBlock* firstBlock = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        renderer->BeginFrame();
        renderer->BeginDisplay(0, viewport, 0, 1280, 0, 720);
        renderer->SetVertexData(vertices, 12, flashkit::kVertexXY32f, &vertexCache);
        renderer->SetIndexData(indices, 18, flashkit::kIndex16, &indexCache);
        renderer->DrawIndexedTriList(0, 0, 12, 0, 6);
        // Again within the display: the block is the current one already.
        renderer->SetVertexData(vertices, 12, flashkit::kVertexXY32f, &vertexCache);
        renderer->SetIndexData(indices, 18, flashkit::kIndex16, &indexCache);
        renderer->DrawIndexedTriList(0, 0, 12, 0, 6);
        renderer->EndDisplay();
        renderer->EndFrame();
        const FlashRenderSnapshotImpl& snapshot = Current();
        EXPECT_EQ(snapshot.Data().Count(), 0u) << frame;  // nothing copied
        EXPECT_EQ(snapshot.HeldBlockCount(), 2u) << frame;
        auto* block = static_cast<FlashSharedBlock*>(vertexCache.block);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(vertexCache.renderer, renderer);
        if (frame == 0)
            firstBlock = block;
        EXPECT_EQ(block, firstBlock) << frame;
        EXPECT_EQ(snapshot.HeldBlock(1), block);
        EXPECT_EQ(CommandCodes(snapshot),
                  (std::vector<int>{kFlashFrameStart, kFlashDisplayStart, kFlashVertexData, kFlashIndexData,
                                    kFlashDrawTriangles, kFlashDrawTriangles, kFlashDisplayEnd, kFlashFrameEnd}));
        CaptureAndRender();
    }
    // The replay read the block: x of the first vertex.
    EXPECT_EQ(playback->Lines("vertices").front(), "vertices 3 12 0");
    EXPECT_EQ(playback->Lines("indices").front(), "indices 1 18 0");
    EXPECT_EQ(firstBlock->RefCount(), 1);  // the provider's alone
    renderer->ReleaseCachedData(&vertexCache);
    renderer->ReleaseCachedData(&indexCache);
    EXPECT_EQ(vertexCache.block, nullptr);

    // Four vertices are copied into the data stream at each call.
    renderer->SetVertexData(vertices, 4, flashkit::kVertexXY32f, &vertexCache);
    renderer->SetVertexData(vertices, 4, flashkit::kVertexXY32f, &vertexCache);
    EXPECT_EQ(Current().Data().Count(), 2u * 4 * 8);
    EXPECT_EQ(vertexCache.block, nullptr);
    // Nothing for no vertices.
    renderer->SetVertexData(vertices, 0, flashkit::kVertexXY32f, nullptr);
    EXPECT_EQ(Recorded().size(), 2u);
}

// Data whose provider holds a block of another size is new data; a call
// beyond the record limit is refused.
TEST_F(FlashRecordingRendererTest, RefusesBlocksOfAnotherSizeAndHugeCalls) {
    std::vector<float> vertices(2 * 32, 1.0f);
    flashkit::CacheProvider cache;
    renderer->SetVertexData(vertices.data(), 16, flashkit::kVertexXY32f, &cache);
    const void* first = cache.block;
    renderer->SetVertexData(vertices.data(), 32, flashkit::kVertexXY32f, &cache);
    EXPECT_NE(cache.block, first);
    EXPECT_EQ(static_cast<FlashSharedBlock*>(cache.block)->Bytes(), 32u * 8);
    renderer->ReleaseCachedData(&cache);

    test::TraceCapture trace;
    renderer->SetVertexData(vertices.data(), 0x40000000u, flashkit::kVertexXY32fCuvC, nullptr);
    renderer->SetIndexData(vertices.data(), 0xFFFFFFFFu, flashkit::kIndex32, nullptr);
    EXPECT_EQ(Recorded().size(), 2u);
    EXPECT_TRUE(trace.Contains("refused"));
}

// More than 8 bitmaps go through the block from the start index; fewer are
// copied, from the start index too.
TEST_F(FlashRecordingRendererTest, RecordsBitmapsFromTheirStartIndex) {
    std::vector<flashkit::BitmapDesc> bitmaps(12);
    for (size_t i = 0; i < bitmaps.size(); ++i)
        bitmaps[i].x0 = float(i);
    flashkit::CacheProvider cache;
    flashkit::Matrix matrix;
    renderer->DrawBitmaps(bitmaps.data(), 9, 3, matrix, nullptr, &cache);
    ASSERT_NE(cache.block, nullptr);
    EXPECT_EQ(static_cast<FlashSharedBlock*>(cache.block)->Bytes(), 9u * 36);
    renderer->DrawBitmaps(bitmaps.data(), 2, 10, matrix, nullptr, nullptr);
    EXPECT_EQ(Current().Data().Count(), 2u * 36);
    CaptureAndRender();
    EXPECT_EQ(playback->Lines("bitmaps"),
              (std::vector<std::string>{"bitmaps 9 from 0 x0 3 texture 0", "bitmaps 2 from 0 x0 10 texture 0"}));
    renderer->ReleaseCachedData(&cache);
}

// After a device reset the kit textures are made again from their engine
// textures (the renderer listens while it lives).
TEST_F(FlashRecordingRendererTest, RemakesKitTexturesAfterADeviceReset) {
    class Losable final : public GraphicsManager {
    public:
        Losable() : GraphicsManager(64, 64, 0, nullptr) {}
        void Lose() { MarkLost(); }
    } graphics;
    flashkit::Ref<FlashTexture> texture = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
    ASSERT_TRUE(texture->InitEmpty(8, 4));
    CaptureAndRender();
    graphics.Lose();
    graphics.HandleLostDevice();
    EXPECT_EQ(playback->Lines("texture 1 init"),
              (std::vector<std::string>{"texture 1 init 8x4", "texture 1 init 8x4"}));
    renderer->Shutdown();
    graphics.Lose();
    graphics.HandleLostDevice();  // no longer listening
    EXPECT_EQ(playback->Lines("texture 1 init").size(), 2u);
}

TEST_F(FlashRecordingRendererTest, ReportsTheKitsCapabilities) {
    flashkit::RenderCaps caps;
    renderer->GetCaps(caps);
    EXPECT_EQ(caps.capabilities, 13068u);
    EXPECT_EQ(caps.vertexFormats, 27u);
    EXPECT_EQ(caps.blendModes, 875u);
    EXPECT_EQ(caps.maxTextureSize, 2048u);
}

}  // namespace
}  // namespace Yx

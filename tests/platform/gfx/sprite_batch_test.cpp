/*
 * Runs the sprite batcher on a validating device and checks what it left there: the trace of
 * calls, the draw counters, the bound state and the vertices in the stream buffer. SpriteScene
 * supplies the device, three textures and an open scene, and its destructor ends that scene and
 * demands that nothing leaks. A test brackets its sprites with Begin and End and inspects the
 * device after End has returned. A test that ends the scene itself has to begin another before the
 * fixture goes away.
 */
#include "platform/gfx/sprite_batch.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/text_test_support.h"

namespace Yx::gfx {
namespace {

using test::Ref;

// Limits a trace to texture bindings and draws, so the expected lines show the batching alone and
// not the states set around it.
constexpr uint64_t kDrawCalls = CallBit(CallKind::kDrawIndexedPrimitive) | CallBit(CallKind::kSetTexture);

struct SpriteScene {
    SpriteScene() {
        for (uint32_t i = 0; i < 3; ++i) {
            // The names turn up in the trace, as in "SetTexture 0 B", which is how a test tells
            // which texture a draw used.
            const char* names[] = {"A", "B", "C"};
            EXPECT_EQ(
                device->CreateTexture(16, 16, 1, 0, Format::kA8R8G8B8, Pool::kManaged, textures[i].Out(), names[i]),
                Result::kOk);
        }
        batch = SpriteBatch::Create(*device);
        EXPECT_NE(batch, nullptr);
        device->BeginScene();
    }
    // The batcher and the textures hold objects of the device, so they are let go before the
    // device is destroyed and checked for leaks.
    ~SpriteScene() {
        device->EndScene();
        batch.reset();
        for (Ref<Texture>& t : textures)
            t.Reset();
        test::DestroyExpectingNoLeaks(device);
    }

    // count sprites, sprite i on texture (i + offset) % 3, at x = i.
    void DrawInterleaved(uint32_t count, uint32_t flags, uint32_t offset = 0) {
        ASSERT_EQ(batch->Begin(flags), Result::kOk);
        // The submission number is kept in both the x position and the low bits of the colour, so
        // a quad read from the buffer can be traced back to its Draw call.
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(batch->Draw(textures[(i + offset) % 3].Get(), nullptr,
                                  SpriteTransform::Translation(static_cast<float>(i), 0.0f), 0xFF000000u | i),
                      Result::kOk);
        ASSERT_EQ(batch->End(), Result::kOk);
    }

    // Declared first, so the device exists before the members that depend on it and outlives them.
    // The 64 by 32 size is looked for again in the vertex shader constants.
    std::unique_ptr<ValidatingDevice> device = test::MakeDevice(64, 32);
    Ref<Texture> textures[3];
    std::unique_ptr<SpriteBatch> batch;
};

TEST(SpriteBatch, SortingGivesOneDrawPerTextureAndSubmissionOrderOneDrawPerRun) {
    SpriteScene scene;
    scene.device->StartTrace();
    // With offset 1, sprite 0 is on B. B gets sprites 0, 3, ... 99, which is 34, while C and A get
    // 33 each. At four vertices and two triangles a sprite, B takes 136 vertices and 68 triangles,
    // C starts at vertex 136 and A at 136 + 132 = 268.
    scene.DrawInterleaved(100, kSpriteAlphaBlend | kSpriteSortTexture, 1);
    // Grouped in the order the textures were first drawn (B, C, A), each
    // group in submission order.
    EXPECT_EQ(test::TraceOf(*scene.device, kDrawCalls),
              test::Lines({"SetTexture 0 B", "DrawIndexedPrimitive TRIANGLELIST 0 0 136 0 68", "SetTexture 0 C",
                           "DrawIndexedPrimitive TRIANGLELIST 136 0 132 0 66", "SetTexture 0 A",
                           "DrawIndexedPrimitive TRIANGLELIST 268 0 132 0 66"}));
    const std::vector<test::QuadSeen> quads = test::QuadsInStream(*scene.device, 0, 100);
    ASSERT_EQ(quads.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        // Works back from a place in the buffer to the sprite submitted. Quads 0 to 33 are B's, 34
        // to 66 C's and the rest A's; within a group the submission numbers go up by 3. Quad 35,
        // for example, is group 1, rank 1, so its x must be 3 * 1 + 1 = 4.
        const uint32_t group = i < 34 ? 0 : (i < 67 ? 1 : 2);
        const uint32_t rank = i - (group == 0 ? 0 : (group == 1 ? 34 : 67));
        EXPECT_EQ(quads[i].left, static_cast<float>(3 * rank + group)) << i;
    }

    // Without clearing, the searches below could match calls of the first batch.
    scene.device->ClearTrace();
    // The counter runs on through the frame and already includes the sorted batch, so only the
    // difference belongs to the next one.
    const uint64_t drawsBefore = scene.device->CurrentFrameCounters().draws;
    scene.DrawInterleaved(100, kSpriteAlphaBlend);
    // Unsorted, each sprite has another texture than the one before it, so no two can share a
    // draw.
    EXPECT_EQ(scene.device->CurrentFrameCounters().draws - drawsBefore, 100u);
    // The second batch of the frame goes after the first without overwrite.
    EXPECT_NE(test::TraceOf(*scene.device, CallBit(CallKind::kLock)).find("NOOVERWRITE"), std::string::npos);
    EXPECT_NE(test::TraceOf(*scene.device, kDrawCalls).find("DrawIndexedPrimitive TRIANGLELIST 796 0 4 0 2"),
              std::string::npos);  // sprite 99 of the second batch: vertex (100 + 99) * 4
}

TEST(SpriteBatch, LeavesTheListedStatesAndBindings) {
    SpriteScene scene;
    // Blending on comes first, then off, so the second pass also shows that a batch without the
    // flag turns blending off again.
    for (uint32_t flags : {kSpriteAlphaBlend, 0u}) {
        scene.DrawInterleaved(4, flags);
        const DeviceState& state = scene.device->State();
        const SpriteStateList list = SpriteBatch::SpriteStates();
        for (uint32_t i = 0; i < list.renderStateCount; ++i) {
            const SpriteRenderState& s = list.renderStates[i];
            // Alpha blending is the one listed state whose value follows the flags of Begin; the
            // others must equal the list.
            const uint32_t expected = s.state == RenderState::kAlphaBlendEnable ? (flags ? 1u : 0u) : s.value;
            EXPECT_EQ(state.RenderStateValue(s.state), expected) << static_cast<uint32_t>(s.state);
        }
        for (uint32_t i = 0; i < list.samplerStateCount; ++i)
            EXPECT_EQ(state.SamplerStateValue(0, list.samplerStates[i].state), list.samplerStates[i].value);
        EXPECT_NE(state.declaration, nullptr);
        EXPECT_NE(state.vertexShader, nullptr);
        EXPECT_NE(state.pixelShader, nullptr);
        EXPECT_NE(state.indices, nullptr);
        // Five four-byte values a corner: x, y, colour, u and v.
        EXPECT_EQ(state.streams[0].stride, 20u);
        EXPECT_EQ(state.Texture(0), scene.textures[0].Get());  // sprite 3's
        EXPECT_EQ(state.vertexFloats[0][0], 64.0f);            // the back buffer's size
        EXPECT_EQ(state.vertexFloats[0][1], 32.0f);
    }
}

TEST(SpriteBatch, PlacesSourceRectanglesByTheirTransform) {
    SpriteScene scene;
    ASSERT_EQ(scene.batch->Begin(kSpriteAlphaBlend), Result::kOk);
    const Rect source = {2, 4, 6, 8};
    // The source is 4 by 4 texels. Scaled by 2 and 3 it is 8 by 12, and moved to (10, 20) it ends
    // at (18, 32). Its texture coordinates are the source edges over the texture's 16 texels,
    // which floats hold exactly, so plain equality works.
    ASSERT_EQ(scene.batch->Draw(scene.textures[0].Get(), &source, SpriteTransform::ScaleTranslation(2, 3, 10, 20),
                                0x80FF0000),
              Result::kOk);
    // A quarter turn: the source's x axis points down the screen.
    ASSERT_EQ(scene.batch->Draw(scene.textures[0].Get(), nullptr, {0, 1, -1, 0, 40, 0}, 0xFFFFFFFF), Result::kOk);
    ASSERT_EQ(scene.batch->End(), Result::kOk);
    const std::vector<test::QuadSeen> quads = test::QuadsInStream(*scene.device, 0, 2);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].left, 10.0f);
    EXPECT_EQ(quads[0].top, 20.0f);
    EXPECT_EQ(quads[0].right, 18.0f);
    EXPECT_EQ(quads[0].bottom, 32.0f);
    EXPECT_EQ(quads[0].u0, 2.0f / 16);
    EXPECT_EQ(quads[0].v0, 4.0f / 16);
    EXPECT_EQ(quads[0].u1, 6.0f / 16);
    EXPECT_EQ(quads[0].v1, 8.0f / 16);
    EXPECT_EQ(quads[0].argb, 0x80FF0000u);
    // The transform gives x = 0 * 16 - 1 * 16 + 40 = 24 and y = 1 * 16 + 0 * 16 + 0 = 16.
    EXPECT_EQ(quads[1].right, 40.0f - 16);  // the bottom-right corner: (16, 16) turned
    EXPECT_EQ(quads[1].bottom, 16.0f);
}

// A filled rectangle is a sprite of the batcher's own white texel, whatever
// texture rectangle it was given; sorted, drawn first, its run comes first.
TEST(SpriteBatch, FilledRectanglesAreWhiteTexelSpritesOfTheirColour) {
    SpriteScene scene;
    scene.device->StartTrace();
    ASSERT_EQ(scene.batch->Begin(kSpriteAlphaBlend | kSpriteSortTexture), Result::kOk);
    ASSERT_EQ(scene.batch->DrawFilled({4, 6, 20, 10, 0.25f, 0.25f, 0.5f, 0.5f}, 0x80102030u), Result::kOk);
    ASSERT_EQ(scene.batch->Draw(scene.textures[0].Get(), nullptr, SpriteTransform::Translation(0, 0), 0xFFFFFFFFu),
              Result::kOk);
    ASSERT_EQ(scene.batch->DrawFilled({30, 0, 40, 8}, 0xFF00FF00u), Result::kOk);
    ASSERT_EQ(scene.batch->End(), Result::kOk);
    // The two filled rectangles share one draw of 8 vertices and 4 triangles, although a sprite on
    // A was submitted between them.
    EXPECT_EQ(test::TraceOf(*scene.device, kDrawCalls),
              test::Lines({"SetTexture 0 sprite white", "DrawIndexedPrimitive TRIANGLELIST 0 0 8 0 4", "SetTexture 0 A",
                           "DrawIndexedPrimitive TRIANGLELIST 8 0 4 0 2"}));
    const std::vector<test::QuadSeen> quads = test::QuadsInStream(*scene.device, 0, 3);
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].left, 4.0f);
    EXPECT_EQ(quads[0].bottom, 10.0f);
    // The rectangle was given coordinates from 0.25 to 0.5, yet the quad spans 0 to 1.
    EXPECT_EQ(quads[0].u0, 0.0f);
    EXPECT_EQ(quads[0].v1, 1.0f);
    EXPECT_EQ(quads[0].argb, 0x80102030u);
    // Submitted third, but second in the buffer because sorting moved it ahead of the sprite on A.
    EXPECT_EQ(quads[1].argb, 0xFF00FF00u);
}

TEST(SpriteBatch, GrowsToOneDrawAndSplitsPastSixteenBitIndices) {
    SpriteScene scene;
    // Sixteen-bit indices reach 65536 vertices, which is 16384 sprites of four corners. The first
    // count fits in one draw; the second goes ten past the batcher's limit and needs two.
    for (uint32_t count : {10000u, SpriteBatch::kMaxSpritesPerDraw + 10}) {
        const uint64_t before = scene.device->CurrentFrameCounters().draws;
        ASSERT_EQ(scene.batch->Begin(kSpriteSortTexture), Result::kOk);
        for (uint32_t i = 0; i < count; ++i)
            scene.batch->Draw(scene.textures[0].Get(), nullptr, {}, 0xFFFFFFFF);
        ASSERT_EQ(scene.batch->End(), Result::kOk);
        EXPECT_EQ(scene.device->CurrentFrameCounters().draws - before, count > 16384 ? 2u : 1u);
    }
}

TEST(SpriteBatch, DrawsAgainAfterAReset) {
    SpriteScene scene;
    scene.DrawInterleaved(6, kSpriteSortTexture);
    // The fixture's scene is ended here because the device is about to be reset.
    scene.device->EndScene();
    scene.batch->OnLostDevice();
    ASSERT_EQ(scene.batch->Begin(0), Result::kOk);
    scene.batch->Draw(scene.textures[0].Get(), nullptr, {}, 0xFFFFFFFF);
    // Begin still succeeds after the loss; it is End that reports it.
    EXPECT_EQ(scene.batch->End(), Result::kDeviceLost);
    PresentParams params = scene.device->Params();
    params.backBufferWidth = 128;
    ASSERT_EQ(scene.device->Reset(params), Result::kOk);  // nothing of the batcher's is left in the default pool
    ASSERT_EQ(scene.batch->OnResetDevice(), Result::kOk);
    // Opens a scene for the next batch, which is also the one the fixture's destructor ends.
    scene.device->BeginScene();
    const uint64_t before = scene.device->CurrentFrameCounters().draws;
    scene.DrawInterleaved(6, kSpriteSortTexture);
    // Six sprites on three textures, sorted, make three draws. The textures are from the managed
    // pool and are used again without being recreated.
    EXPECT_EQ(scene.device->CurrentFrameCounters().draws - before, 3u);
    // The width constant must follow the new back buffer, not keep the 64 of the first batch.
    EXPECT_EQ(scene.device->State().vertexFloats[0][0], 128.0f);
}

TEST(SpriteBatch, RefusesCallsOutsideABatch) {
    SpriteScene scene;
    Yx::test::AssertCapture asserts;
    EXPECT_EQ(scene.batch->End(), Result::kInvalidCall);
    EXPECT_EQ(scene.batch->Draw(scene.textures[0].Get(), nullptr, {}, 0), Result::kInvalidCall);
    ASSERT_EQ(scene.batch->Begin(0), Result::kOk);
    // The refused Begin leaves the open batch as it was, which is why the End further down still
    // succeeds.
    EXPECT_EQ(scene.batch->Begin(0), Result::kInvalidCall);
    EXPECT_EQ(scene.batch->Draw(nullptr, nullptr, {}, 0), Result::kInvalidCall);
    EXPECT_EQ(scene.batch->End(), Result::kOk);
    EXPECT_EQ(asserts.Count(), 3);  // End, Draw and Begin; a null texture is refused without one
}

}  // namespace
}  // namespace Yx::gfx

#include "platform/flash/gfx_playback_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/flash/kit_allocator_double.h"
#include "platform/gfx/gfx_test_support.h"

namespace Yx {
namespace {

using flashkit::GfxPlaybackRenderer;
using flashkit::GfxPlaybackTexture;
using flashkit::Ref;
using gfx::CallBit;
using gfx::CallKind;

constexpr uint64_t kDraws = CallBit(CallKind::kDrawIndexedPrimitive);
constexpr uint64_t kStateCalls =
    CallBit(CallKind::kSetViewport) | CallBit(CallKind::kSetRenderState) | CallBit(CallKind::kSetTexture) |
    CallBit(CallKind::kSetSamplerState) | CallBit(CallKind::kSetVertexShader) | CallBit(CallKind::kSetPixelShader) |
    CallBit(CallKind::kSetVertexShaderConstantF) | CallBit(CallKind::kSetPixelShaderConstantF) |
    CallBit(CallKind::kSetPixelShaderConstantB) | CallBit(CallKind::kSetVertexDeclaration) |
    CallBit(CallKind::kSetStreamSource) | CallBit(CallKind::kSetIndices);

constexpr uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
constexpr uint32_t kQuad32[6] = {0, 1, 2, 2, 1, 3};
constexpr float kSquare[8] = {10, 10, 50, 10, 10, 50, 50, 50};

// The kit started, a 64 x 32 validating device with a stencil surface and a
// renderer on it, inside a scene; an alpha texture and a colour texture as
// the engine would bind them.
struct PlaybackScene {
    PlaybackScene() {
        flashkit::Startup(&allocator, &allocator.DebugPath());
        EXPECT_EQ(device->CreateDepthStencilSurface(64, 32, gfx::Format::kD24S8, 1, depth.Out(), "depth"),
                  gfx::Result::kOk);
        device->SetDepthStencilSurface(depth.Get());
        renderer = Ref<GfxPlaybackRenderer>::Adopt(GfxPlaybackRenderer::Create(*device));
        EXPECT_TRUE(renderer);
        for (uint32_t i = 0; i < 2; ++i) {
            const gfx::Format format = i == 0 ? gfx::Format::kA8 : gfx::Format::kA8R8G8B8;
            EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, format, gfx::Pool::kManaged, deviceTextures[i].Out(),
                                            i == 0 ? "glyphs" : "image"),
                      gfx::Result::kOk);
            textures[i] = Ref<GfxPlaybackTexture>::Adopt(renderer->CreateTexture());
            EXPECT_TRUE(textures[i]->InitFromDevice(reinterpret_cast<uintptr_t>(deviceTextures[i].Get()), 16, 16, 0));
        }
        device->BeginScene();
    }
    ~PlaybackScene() {
        device->EndScene();
        textures[0].Reset();
        textures[1].Reset();
        renderer.Reset();
        for (auto& t : deviceTextures)
            t.Reset();
        depth.Reset();
        gfx::test::DestroyExpectingNoLeaks(device);
        EXPECT_EQ(flashkit::Shutdown(), 0);
    }
    void Begin(uint32_t background = 0) {
        flashkit::Viewport viewport;
        viewport.bufferWidth = viewport.width = 64;
        viewport.bufferHeight = viewport.height = 32;
        renderer->BeginDisplay(background, viewport, 0.0f, 128.0f, 0.0f, 64.0f);
    }
    void Square(uint32_t colour) {
        renderer->FillStyleColor(colour);
        renderer->SetVertexData(kSquare, 4, flashkit::kVertexXY32f, nullptr);
        renderer->SetIndexData(kQuad, 6, flashkit::kIndex16, nullptr);
        renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    }
    flashkit::FillTexture Fill(uint32_t i) {
        flashkit::FillTexture fill;
        fill.texture = textures[i].Get();
        fill.matrix.m[0] = fill.matrix.m[4] = 1.0f / 40.0f;
        return fill;
    }
    std::string Trace(uint64_t mask) const { return gfx::test::TraceOf(*device, mask); }

    test::CountingKitAllocator allocator;
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeDevice(64, 32);
    gfx::test::Ref<gfx::Surface> depth;
    gfx::test::Ref<gfx::Texture> deviceTextures[2];
    Ref<GfxPlaybackRenderer> renderer;
    Ref<GfxPlaybackTexture> textures[2];
};

// Each kind of drawing reaches the device as one draw, with no device error:
// the background, colour, bitmap and Gouraud fills over every vertex format,
// 16- and 32-bit indices, a line strip, bitmaps and a nested mask.
TEST(GfxPlaybackRenderer, EveryKindOfDrawingIsOneDeviceDraw) {
    PlaybackScene scene;
    GfxPlaybackRenderer& r = *scene.renderer;
    scene.device->StartTrace();
    r.BeginFrame();
    scene.Begin(0xFF102030);  // the background quad
    flashkit::Matrix matrix;
    matrix.m[2] = 4.0f;
    r.SetMatrix(matrix);
    r.SetUserMatrix(matrix);
    flashkit::ColorTransform transform;
    transform.multiply[3] = 0.5f;
    r.SetColorTransform(transform);
    scene.Square(0xFFFF0000);
    r.PushBlendMode(flashkit::kBlendAdd);
    scene.Square(0x80FFFFFF);
    r.PopBlendMode();

    const flashkit::FillTexture image = scene.Fill(1);
    r.FillStyleBitmap(image);
    const int16_t shorts[8] = {0, 0, 20, 0, 0, 20, 20, 20};
    r.SetVertexData(shorts, 4, flashkit::kVertexXY16i, nullptr);
    r.SetIndexData(kQuad32, 6, flashkit::kIndex32, nullptr);
    r.DrawIndexedTriList(0, 0, 4, 0, 2);

    struct Gouraud {
        float x, y;
        uint32_t colour, factor;
        float u, v;
        uint32_t spare;
    } gouraud[4] = {{0, 0, 0xFFFF0000, 0x80000000, 0, 0, 0},
                    {30, 0, 0xFF00FF00, 0x80000000, 1, 0, 0},
                    {0, 30, 0xFF0000FF, 0x80000000, 0, 1, 0},
                    {30, 30, 0xFFFFFFFF, 0x80000000, 1, 1, 0}};
    static_assert(sizeof(Gouraud) == 28);
    const flashkit::FillTexture glyphs = scene.Fill(0);
    r.SetVertexData(gouraud, 4, flashkit::kVertexXY32fCuvC, nullptr);
    r.SetIndexData(kQuad, 6, flashkit::kIndex16, nullptr);
    for (uint32_t kind = 0; kind <= 4; ++kind) {
        r.FillStyleGouraud(kind, kind >= 1 ? &image : nullptr, kind >= 3 ? &glyphs : nullptr);
        r.DrawIndexedTriList(0, 0, 4, 0, 2);
    }
    const struct {
        float x, y;
        uint32_t colour;
    } coloured[4] = {{0, 0, 0xFFFF0000}, {9, 0, 0xFFFF0000}, {0, 9, 0xFF00FF00}, {9, 9, 0xFF00FF00}};
    r.SetVertexData(coloured, 4, flashkit::kVertexXY32fColor, nullptr);
    r.FillStyleGouraud(flashkit::kGouraudColor, nullptr, nullptr);
    r.DrawIndexedTriList(0, 0, 4, 0, 2);
    r.LineStyleColor(0xFFFFFFFF);
    r.DrawLineStrip(0, 3);

    const flashkit::BitmapDesc bitmaps[2] = {{0, 0, 8, 8, 0, 0, 0.5f, 0.5f, 0xFFFFFFFF},
                                             {8, 0, 16, 8, 0.5f, 0, 1, 0.5f, 0xFF00FF00}};
    r.DrawBitmaps(bitmaps, 2, 0, flashkit::Matrix(), scene.textures[0].Get(), nullptr);

    r.BeginMask(0);
    scene.Square(0xFFFFFFFF);
    r.EndMask();
    r.BeginMask(0);  // nested
    scene.Square(0xFFFFFFFF);
    r.EndMask();
    scene.Square(0xFF00FF00);
    r.DisableMask();
    r.EndDisplay();
    r.EndFrame();

    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
    EXPECT_EQ(r.Counts().refusedDraws, 0u);
    EXPECT_EQ(r.Counts().failedCalls, 0u);
    // Background, two squares, the short quad, five Gouraud kinds, the
    // coloured quad, the strip, the bitmaps, two masks and the content.
    EXPECT_EQ(r.Counts().draws, 15u);
    EXPECT_EQ(scene.device->GetTrace().Count(kDraws), 15u);
    const std::string trace = scene.Trace(gfx::kAllCalls);
    for (const char* expected : {"SetViewport 0 0 64 32", "DrawIndexedPrimitive LINESTRIP", "BLENDOP 1",
                                 "DESTBLEND 2", "STENCILPASS 4", "STENCILREF 1", "COLORWRITEENABLE 0"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << " in\n" << trace;
}

// Updates reach the texture where they are asked: a 32-bit texture gets the
// kit's red, green, blue, alpha as the device's blue, green, red, alpha; an
// 8-bit one the bytes as they are. Rectangles outside it are refused.
TEST(GfxPlaybackRenderer, TextureUpdatesWriteTheDevicesTexelOrder) {
    PlaybackScene scene;
    const uint8_t rgba[8] = {0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0xFF};
    ASSERT_TRUE(scene.textures[1]->UpdateRegion({14, 3, 2, 1}, rgba, 8));
    ASSERT_TRUE(scene.textures[0]->UpdateRegion({14, 3, 2, 1}, rgba, 8));
    EXPECT_FALSE(scene.textures[1]->UpdateRegion({15, 3, 2, 1}, rgba, 8));
    const uint8_t bgra[8] = {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF};
    for (uint32_t i = 0; i < 2; ++i) {
        gfx::LockedRect locked;
        ASSERT_EQ(scene.deviceTextures[i]->LockRect(0, 0, &locked), gfx::Result::kOk);
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + 3 * locked.pitch;
        if (i == 1)
            EXPECT_EQ(std::memcmp(row + 14 * 4, bgra, 8), 0);
        else
            EXPECT_EQ(std::memcmp(row + 14, rgba, 2), 0);
        ASSERT_EQ(scene.deviceTextures[i]->UnlockRect(0), gfx::Result::kOk);
    }
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// Masks need no stencil from the engine (none is bound here): the renderer
// makes a surface of its own once, binds it at the first mask of each frame
// and tells its caller to bind the engine's targets again.
TEST(GfxPlaybackRenderer, MasksBindAStencilOfTheirOwnOnceAFrame) {
    PlaybackScene scene;
    GfxPlaybackRenderer& r = *scene.renderer;
    scene.device->SetDepthStencilSurface(nullptr);
    EXPECT_FALSE(r.TakeTargetChange());
    scene.device->StartTrace();
    for (int frame = 0; frame < 2; ++frame) {
        r.BeginFrame();
        scene.Begin();
        for (int mask = 0; mask < 2; ++mask) {
            r.BeginMask(0);
            scene.Square(0xFFFFFFFF);
            r.EndMask();
            scene.Square(0xFF00FF00);
            r.DisableMask();
        }
        r.EndDisplay();
        r.EndFrame();
        EXPECT_TRUE(r.TakeTargetChange());
        EXPECT_FALSE(r.TakeTargetChange());
    }
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
    EXPECT_EQ(r.Counts().draws, 8u);
    const gfx::CallTrace& trace = scene.device->GetTrace();
    EXPECT_EQ(trace.Count(CallBit(CallKind::kCreateDepthStencilSurface)), 1u);
    EXPECT_EQ(trace.Count(CallBit(CallKind::kSetDepthStencilSurface)), 2u);
    EXPECT_EQ(trace.Count(CallBit(CallKind::kClear)), 4u);  // each mask started from none
    EXPECT_NE(scene.Trace(gfx::kAllCalls).find("STENCILFUNC 3"), std::string::npos);
}

// Within a frame, a display that changes no state sends only its draws; a
// display of n shapes makes n draws, plus one for a background.
TEST(GfxPlaybackRenderer, ASecondDisplayWithTheSameStatesSendsNoStateCall) {
    PlaybackScene scene;
    GfxPlaybackRenderer& r = *scene.renderer;
    r.BeginFrame();
    auto display = [&] {
        scene.Begin(0xFF000000);
        for (uint32_t i = 0; i < 5; ++i)
            scene.Square(0xFF00FF00);
        const flashkit::BitmapDesc bitmap{0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF};
        r.DrawBitmaps(&bitmap, 1, 0, flashkit::Matrix(), scene.textures[0].Get(), nullptr);
        r.EndDisplay();
    };
    display();
    scene.device->StartTrace();
    display();
    EXPECT_EQ(scene.device->GetTrace().Count(kDraws), 7u);
    EXPECT_EQ(scene.Trace(kStateCalls & ~CallBit(CallKind::kSetPixelShaderConstantF) &
                          ~CallBit(CallKind::kSetVertexShaderConstantF) & ~CallBit(CallKind::kSetPixelShader) &
                          ~CallBit(CallKind::kSetVertexShader) & ~CallBit(CallKind::kSetVertexDeclaration) &
                          ~CallBit(CallKind::kSetStreamSource) & ~CallBit(CallKind::kSetIndices) &
                          ~CallBit(CallKind::kSetTexture) & ~CallBit(CallKind::kSetPixelShaderConstantB)),
              "");
    r.EndFrame();
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// Counts, indices and textures are checked before the device is called: a
// bad draw is refused and counted, and the draws around it still happen.
TEST(GfxPlaybackRenderer, DrawsWhoseDataDoesNotHoldAreRefusedBeforeTheDevice) {
    PlaybackScene scene;
    GfxPlaybackRenderer& r = *scene.renderer;
    r.BeginFrame();
    scene.Begin();
    r.FillStyleColor(0xFFFFFFFF);
    r.SetVertexData(kSquare, 4, flashkit::kVertexXY32f, nullptr);
    r.SetIndexData(kQuad, 6, flashkit::kIndex16, nullptr);
    const uint16_t pastTheVertices[3] = {0, 1, 4};
    struct Case {
        const char* name;
        int32_t base, start, triangles;
        const void* indices;
    } cases[] = {
        {"an index past the vertices", 0, 0, 1, pastTheVertices},
        {"a base vertex past the vertices", 1, 0, 2, kQuad},
        {"triangles past the indices", 0, 3, 2, kQuad},
        {"a negative start", 0, -3, 1, kQuad},
    };
    uint32_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.SetIndexData(c.indices, c.indices == kQuad ? 6 : 3, flashkit::kIndex16, nullptr);
        r.DrawIndexedTriList(c.base, 0, 4, c.start, c.triangles);
        EXPECT_EQ(r.Counts().refusedDraws, ++refused);
    }
    r.DrawLineStrip(0, 3);  // no line style: nothing
    r.LineStyleColor(0xFFFFFFFF);
    r.DrawLineStrip(1, 3);  // vertices 1 to 4 of 4
    const flashkit::BitmapDesc bitmap{};
    r.DrawBitmaps(&bitmap, 1, 0, flashkit::Matrix(), nullptr, nullptr);
    EXPECT_EQ(r.Counts().refusedDraws, refused + 2);
    scene.Square(0xFFFFFFFF);
    EXPECT_EQ(r.Counts().draws, 1u);
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
    r.EndDisplay();
    r.EndFrame();
}

// Device loss: the renderer lets its default-pool buffers go, so the reset
// finds no survivor, and the next frame draws again.
TEST(GfxPlaybackRenderer, DrawsAgainAfterTheDeviceIsLostAndReset) {
    PlaybackScene scene;
    GfxPlaybackRenderer& r = *scene.renderer;
    // A masked frame first: the stencil surface is the renderer's too.
    const auto maskedFrame = [&] {
        r.BeginFrame();
        scene.Begin(0xFF000000);
        r.BeginMask(0);
        scene.Square(0xFFFFFFFF);
        r.EndMask();
        scene.Square(0xFFFFFFFF);
        r.EndDisplay();
        r.EndFrame();
    };
    maskedFrame();
    EXPECT_EQ(r.Counts().draws, 3u);
    scene.device->EndScene();
    scene.depth.Reset();
    scene.device->SetDepthStencilSurface(nullptr);
    scene.device->InjectLost(1);
    r.OnDeviceLost();
    r.BeginFrame();
    scene.Begin(0xFF000000);  // lost: nothing is drawn
    EXPECT_EQ(r.Counts().draws, 3u);
    gfx::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 32;
    params.windowed = true;
    EXPECT_EQ(scene.device->TestCooperativeLevel(), gfx::Result::kDeviceLost);
    ASSERT_EQ(scene.device->Reset(params), gfx::Result::kOk);
    EXPECT_TRUE(r.OnDeviceReset());
    EXPECT_GT(r.VertexBufferBytes(), 0u);
    scene.device->BeginScene();
    maskedFrame();
    EXPECT_EQ(r.Counts().draws, 6u);
    EXPECT_EQ(r.Counts().failedCalls, 0u);
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// Data beyond the buffers' cap is refused and counted; a larger draw below
// it grows the buffer.
TEST(GfxPlaybackRenderer, BuffersGrowByDoublingUpToTheirCap) {
    PlaybackScene scene;
    GfxPlaybackRenderer& r = *scene.renderer;
    r.BeginFrame();
    scene.Begin();
    r.FillStyleColor(0xFFFFFFFF);
    const uint32_t count = GfxPlaybackRenderer::kInitialVertexBytes / 8 * 2;
    flashkit::KitArray<float> vertices;
    ASSERT_TRUE(vertices.Resize(count * 2));
    std::memset(vertices.begin(), 0, count * 8);
    r.SetVertexData(vertices.begin(), count, flashkit::kVertexXY32f, nullptr);
    r.SetIndexData(kQuad, 6, flashkit::kIndex16, nullptr);
    r.DrawIndexedTriList(0, 0, 4, 0, 2);
    EXPECT_EQ(r.VertexBufferBytes(), GfxPlaybackRenderer::kInitialVertexBytes * 2);
    const uint32_t tooMany = GfxPlaybackRenderer::kMaxVertexBytes / 8 + 1;
    ASSERT_TRUE(vertices.Resize(tooMany * 2));
    r.SetVertexData(vertices.begin(), tooMany, flashkit::kVertexXY32f, nullptr);
    r.DrawIndexedTriList(0, 0, 4, 0, 2);
    EXPECT_EQ(r.Counts().bufferRefusals, 1u);
    EXPECT_EQ(r.Counts().draws, 1u);
    r.EndDisplay();
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

}  // namespace
}  // namespace Yx

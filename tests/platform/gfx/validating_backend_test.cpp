/*
 * Puts one validating device in front of another and checks what passes between them. Tests call
 * the outer device, then look at the inner one's trace, counters and parameters to see which calls
 * arrived and with whose objects. Data is followed both ways: bytes written under a lock go
 * inwards on unlock, and pixels come back out through ReadBack.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "support/test_support.h"

namespace Yx::gfx {
namespace {

using test::QuadScene;
using test::Ref;

// A validating device in front of another one, which stands in for a backend
// that draws: what reaches the inner device is what a backend would get.
class ValidatingDeviceBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::unique_ptr<ValidatingDevice> backend = test::MakeDevice(8, 8);
        // The raw pointer is taken before ownership moves into the outer device. It stays usable
        // only while that device lives, so nothing may touch it once TearDown has destroyed the
        // device.
        inner = backend.get();
        inner->StartTrace();
        device = test::MakeDevice(8, 8, AdapterDescription(), std::move(backend));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // Has to exist before the destruction, so that errors reported while both devices go down
        // are counted.
        Yx::test::TraceCapture capture;
        test::DestroyExpectingNoLeaks(device);
        EXPECT_EQ(capture.ErrorCount(), 0);  // the backend, destroyed with it, had nothing left either
    }

    std::unique_ptr<ValidatingDevice> device;
    ValidatingDevice* inner = nullptr;
};

TEST_F(ValidatingDeviceBackendTest, ForwardsAcceptedCallsOnlyWithTheBackendsObjects) {
    {
        QuadScene scene(*device);
        scene.Bind();
        device->BeginScene();
        device->Clear(kClearTarget, 0xFFFF0000, 1.0f, 0);
        {
            // The captures live in a block of their own, so they cover the one call that is meant
            // to be refused and hide nothing from the rest of the frame.
            Yx::test::TraceCapture quiet;
            Yx::test::AssertCapture asserts;
            EXPECT_EQ(device->SetRenderState(RenderState::kCullMode, 9), Result::kInvalidCall);
        }
        EXPECT_EQ(scene.DrawQuad(), Result::kOk);
        device->EndScene();
        EXPECT_EQ(device->Present(), Result::kOk);
    }
    // Render state calls are included on purpose: the expected lines have none, which proves that
    // the refused cull mode never reached the inner device.
    const uint64_t frameCalls = CallBit(CallKind::kSetStreamSource) | CallBit(CallKind::kSetRenderState) |
                                CallBit(CallKind::kClear) | CallBit(CallKind::kDrawIndexedPrimitive) |
                                CallBit(CallKind::kPresent);
    EXPECT_EQ(test::TraceOf(*inner, frameCalls), test::Lines({
                                                     "SetStreamSource 0 quad vertices 0 16",
                                                     "Clear TARGET 0xffff0000 1 0",
                                                     "DrawIndexedPrimitive TRIANGLELIST 0 0 4 0 2",
                                                     "Present",
                                                 }));
    EXPECT_EQ(inner->FrameCounters().draws, 1u);
    EXPECT_EQ(inner->TotalCounters().Errors(), 0u);
    // Read-back answers the backend's pixels, and its word on completeness.
    Ref<Surface> backBuffer;
    device->GetBackBuffer(backBuffer.Out());
    RgbaImage image;
    ASSERT_EQ(device->ReadBack(backBuffer.Get(), &image), Result::kOk);
    // The clear colour 0xFFFF0000 is in ARGB order and the picture in RGBA, hence 255, 0, 0, 255.
    EXPECT_EQ(image.Pixel(7, 7), (Rgba8{255, 0, 0, 255}));
    EXPECT_FALSE(image.complete);
}

TEST_F(ValidatingDeviceBackendTest, UnlocksCarryTheWrittenBytesToTheBackend) {
    QuadScene scene(*device);
    scene.Bind();
    // Indices 1 to 3 only pass the backend's own index check when it has them.
    Ref<IndexBuffer> shifted;
    // Six bytes hold three 16-bit indices.
    device->CreateIndexBuffer(6, 0, Format::kIndex16, Pool::kManaged, shifted.Out());
    const uint16_t indices[3] = {1, 2, 3};
    void* data = nullptr;
    ASSERT_EQ(shifted->Lock(0, 0, 0, &data), Result::kOk);
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(shifted->Unlock(), Result::kOk);
    device->SetIndices(shifted.Get());
    device->BeginScene();
    // The draw declares vertices 1 to 3 (lowest index 1, three vertices), exactly what the written
    // indices use. An index outside that range would count as an error on the inner device, which
    // the last line of the test checks.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 1, 3, 0, 1), Result::kOk);
    device->EndScene();

    // A target texture written through a lock reads back from the backend.
    Ref<Texture> target;
    Ref<Surface> level;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, target.Out()),
              Result::kOk);
    LockedRect rect;
    ASSERT_EQ(target->LockRect(0, 0, &rect), Result::kOk);
    // Rows are taken as two texels of four bytes: element 3 is at byte 12, 8 for the first row and
    // 4 for the second texel.
    static_cast<uint32_t*>(rect.bits)[3] = 0xFF0000FF;  // the second row's second texel
    ASSERT_EQ(target->UnlockRect(0), Result::kOk);
    target->GetSurfaceLevel(0, level.Out());
    RgbaImage image;
    ASSERT_EQ(device->ReadBack(level.Get(), &image), Result::kOk);
    // 0xFF0000FF in ARGB is opaque blue. Red and blue swapped on the way would show here.
    EXPECT_EQ(image.Pixel(1, 1), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(inner->TotalCounters().Errors(), 0u);
}

TEST_F(ValidatingDeviceBackendTest, ResetRebuildsBothBackBuffers) {
    PresentParams params = device->Params();
    params.backBufferWidth = 12;
    params.backBufferHeight = 6;
    // Both devices start at 8 by 8, so a width of 12 on each can only come from this call.
    ASSERT_EQ(device->Reset(params), Result::kOk);
    Ref<Surface> backBuffer;
    device->GetBackBuffer(backBuffer.Out());
    EXPECT_EQ(backBuffer->GetDesc().width, 12u);
    EXPECT_EQ(inner->Params().backBufferWidth, 12u);
    // One reset outside must be exactly one inside.
    EXPECT_EQ(inner->TotalCounters().resets, 1u);
}

}  // namespace
}  // namespace Yx::gfx

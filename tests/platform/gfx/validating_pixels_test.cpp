/*
 * Checks the pixels that a validating device keeps for its surfaces and hands out through
 * ReadBack. Clears and StretchRect really change those pixels, while a draw writes none and only
 * marks its targets as incomplete. The fixture opens a scene on a small device and holds its back
 * buffer; each test then clears, draws or copies and looks at single pixels and at the complete
 * flag. The viewport decides how much a clear covers, so the tests use it to paint parts of a
 * target.
 */
#include <gtest/gtest.h>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"

namespace Yx::gfx {
namespace {

using test::QuadScene;
using test::Ref;

// Rgba8 lists red first, whereas clear colours are packed as alpha, red, green, blue. A clear with
// 0xFFFF0000 therefore reads back as kRed and one with 0xFF0000FF as kBlue.
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kGreen{0, 255, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kNothing{0, 0, 0, 255};  // a fresh X8R8G8B8 target

// A failed read is reported but does not stop the test, so the caller goes on with whatever the
// image then holds.
RgbaImage Read(ValidatingDevice& device, Surface* surface) {
    RgbaImage image;
    EXPECT_EQ(device.ReadBack(surface, &image), Result::kOk);
    return image;
}

// A device whose back buffer is cleared in a scene.
class ValidatingDevicePixelsTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown. The scene
    // has to be open because the device refuses a clear or a draw outside one.
    void SetUp() override {
        // Width and height differ, so swapped axes would show up in the pixel checks.
        device = test::MakeDevice(8, 4);
        ASSERT_EQ(device->GetBackBuffer(backBuffer.Out()), Result::kOk);
        ASSERT_EQ(device->BeginScene(), Result::kOk);
    }
    void TearDown() override {
        // The fixture's own reference must go first, or the back buffer would still be held when
        // the device is checked for leaks.
        backBuffer.Reset();
        test::DestroyExpectingNoLeaks(device);
    }

    std::unique_ptr<ValidatingDevice> device;
    Ref<Surface> backBuffer;
};

TEST_F(ValidatingDevicePixelsTest, ClearFillsTheViewportOnlyAndReadsBackTopToBottom) {
    ASSERT_EQ(device->Clear(kClearTarget, 0xFFFF0000, 1.0f, 0), Result::kOk);
    RgbaImage whole = Read(*device, backBuffer.Get());
    ASSERT_EQ(whole.Width(), 8u);
    ASSERT_EQ(whole.Height(), 4u);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.Pixel(0, 0), kRed);
    EXPECT_EQ(whole.Pixel(7, 3), kRed);

    // Covers columns 4 to 7 and rows 2 to 3. Pixel (3, 1) lies just outside its corner and (4, 2)
    // just inside. Pixel (7, 0) staying red shows that row 0 is the top: with the rows upside down
    // it would be blue.
    const Viewport lowerRight{4, 2, 4, 2, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(lowerRight), Result::kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0x800000FF, 1.0f, 0), Result::kOk);
    RgbaImage part = Read(*device, backBuffer.Get());
    EXPECT_EQ(part.Pixel(3, 1), kRed);
    EXPECT_EQ(part.Pixel(4, 2), kBlue);  // X8R8G8B8 keeps no alpha
    EXPECT_EQ(part.Pixel(7, 3), kBlue);
    EXPECT_EQ(part.Pixel(7, 0), kRed);
}

TEST_F(ValidatingDevicePixelsTest, ADrawMarksItsTargetsIncompleteUntilAFullClear) {
    QuadScene scene(*device);
    scene.Bind();
    device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(scene.DrawQuad(), Result::kOk);
    RgbaImage drawn = Read(*device, backBuffer.Get());
    EXPECT_FALSE(drawn.complete);
    EXPECT_EQ(drawn.Pixel(1, 1), kGreen);  // what the clear left: the draw wrote nothing

    // Only the left half is cleared, and a partial clear does not make the target complete again
    // even though no draw followed it.
    device->SetViewport({0, 0, 4, 4, 0.0f, 1.0f});
    device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);
    EXPECT_FALSE(Read(*device, backBuffer.Get()).complete);  // half the target still holds the draw
    // The clear must cover all 8 by 4 pixels to replace everything the draw may have touched.
    device->SetViewport({0, 0, 8, 4, 0.0f, 1.0f});
    device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);
    EXPECT_TRUE(Read(*device, backBuffer.Get()).complete);
}

TEST_F(ValidatingDevicePixelsTest, ACubeFaceTargetTakesTheClearAndTheOtherFacesStayEmpty) {
    Ref<CubeTexture> cube;
    Ref<Surface> bottom;
    Ref<Surface> top;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, cube.Out()),
              Result::kOk);
    cube->GetCubeMapSurface(CubeFace::kNegativeY, 0, bottom.Out());
    cube->GetCubeMapSurface(CubeFace::kPositiveY, 0, top.Out());
    ASSERT_EQ(device->SetRenderTarget(0, bottom.Get()), Result::kOk);
    EXPECT_EQ(device->State().viewport.width, 4u);  // target 0 sets the viewport to its size
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0), Result::kOk);
    // Puts the back buffer in place again, so the face is no longer a target when it is read and
    // locked.
    device->SetRenderTarget(0, backBuffer.Get());
    RgbaImage face = Read(*device, bottom.Get());
    EXPECT_EQ(face.Width(), 4u);
    EXPECT_EQ(face.Pixel(3, 3), kGreen);
    // This face was never cleared. Its format stores alpha, so empty means alpha 0 here, unlike
    // the back buffer, whose missing alpha reads as 255.
    EXPECT_EQ(Read(*device, top.Get()).Pixel(0, 0), (Rgba8{0, 0, 0, 0}));
    // The face's bytes are the texture's: a read-only lock sees the clear.
    LockedRect locked;
    ASSERT_EQ(cube->LockRect(CubeFace::kNegativeY, 0, kLockReadOnly, &locked), Result::kOk);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.bits)[0], 0xFF00FF00u);
    cube->UnlockRect(CubeFace::kNegativeY, 0);
}

TEST_F(ValidatingDevicePixelsTest, StretchRectScalesByPointSamplingAndConvertsFormats) {
    // Left half green, right half blue.
    device->SetViewport({0, 0, 4, 4, 0.0f, 1.0f});
    device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0);
    device->SetViewport({4, 0, 4, 4, 0.0f, 1.0f});
    device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);

    Ref<Texture> small;
    Ref<Surface> level;
    // Half the back buffer in both directions, so columns 0 and 1 of the copy come from the green
    // half and columns 2 and 3 from the blue. Point sampling mixes nothing at the border, and
    // full-intensity colours survive the change to half floats exactly.
    ASSERT_EQ(device->CreateTexture(4, 2, 1, kUsageRenderTarget, Format::kA16B16G16R16F, Pool::kDefault, small.Out()),
              Result::kOk);
    small->GetSurfaceLevel(0, level.Out());
    ASSERT_EQ(device->StretchRect(backBuffer.Get(), level.Get(), TextureFilter::kNone), Result::kOk);
    RgbaImage copy = Read(*device, level.Get());
    ASSERT_EQ(copy.Width(), 4u);
    EXPECT_EQ(copy.Pixel(0, 0), kGreen);
    EXPECT_EQ(copy.Pixel(1, 1), kGreen);
    EXPECT_EQ(copy.Pixel(2, 0), kBlue);
    EXPECT_EQ(copy.Pixel(3, 1), kBlue);
    EXPECT_TRUE(copy.complete);

    // A copy of a drawn target is as incomplete as its source.
    QuadScene scene(*device);
    scene.Bind();
    device->SetViewport({0, 0, 8, 4, 0.0f, 1.0f});
    scene.DrawQuad();
    // The target was complete after the first copy, so the flag is taken over from the source with
    // each copy and does not stay as it was.
    device->StretchRect(backBuffer.Get(), level.Get(), TextureFilter::kPoint);
    EXPECT_FALSE(Read(*device, level.Get()).complete);
}

TEST_F(ValidatingDevicePixelsTest, ReadBackOfAFreshTargetIsCompleteAndEmpty) {
    RgbaImage image = Read(*device, backBuffer.Get());
    EXPECT_TRUE(image.complete);
    EXPECT_EQ(image.Pixel(5, 2), kNothing);
}

}  // namespace
}  // namespace Yx::gfx

/*
 * Exercises the null renderer and the kit's image class without a real device, then reads back
 * counters, the kept texture and pixel bytes. Each test passes a counting allocator to Startup,
 * works inside an inner scope so that its references are released at the closing brace, and then
 * expects Shutdown to answer 0. That order is needed: the allocator must outlive Shutdown, and the
 * references must be gone before it.
 */
#include "platform/flash/playback_renderer.h"

#include <gtest/gtest.h>

#include "platform/flash/kit_allocator_double.h"
#include "platform/flash/kit_image.h"

namespace Yx {
namespace {

using flashkit::NullPlaybackRenderer;
using flashkit::NullPlaybackTexture;
using flashkit::Ref;

TEST(NullPlaybackRenderer, KeepsItsTexturesAndCountsWhatItIsAsked) {
    test::CountingKitAllocator allocator;
    flashkit::Startup(&allocator, &allocator.DebugPath());
    {
        Ref<NullPlaybackRenderer> renderer = Ref<NullPlaybackRenderer>::Adopt(new NullPlaybackRenderer);
        ASSERT_TRUE(renderer);
        flashkit::RenderCaps caps;
        renderer->GetCaps(caps);
        EXPECT_EQ(caps.maxTextureSize, 2048u);

        Ref<NullPlaybackTexture> texture = Ref<NullPlaybackTexture>::Adopt(renderer->CreateTexture());
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->GetRenderer(), renderer.Get());
        EXPECT_TRUE(texture->InitFromDevice(0x1234, 64, 32, 0x5678));
        // Two rows at a pitch of 8 bytes make exactly these sixteen bytes.
        const uint8_t rows[16] = {};
        EXPECT_TRUE(texture->UpdateRegion({0, 0, 2, 2}, rows, 8));
        texture->SetUserData(uintptr_t(-1));
        EXPECT_EQ(texture->GetUserData(), uintptr_t(-1));  // a whole pointer-sized word
        EXPECT_FALSE(texture->InitFromFile("x.png"));

        flashkit::CacheProvider cache;
        const float vertices[8] = {};
        renderer->BeginFrame();
        renderer->BeginDisplay(0, flashkit::Viewport(), 0, 1, 0, 1);
        renderer->FillStyleColor(0xFFFFFFFFu);
        renderer->SetVertexData(vertices, 4, flashkit::kVertexXY32f, &cache);
        renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
        // The count comes from the argument: a null bitmap list with a count of 3 still adds 3.
        renderer->DrawBitmaps(nullptr, 3, 0, flashkit::Matrix(), texture.Get(), nullptr);
        renderer->ReleaseCachedData(&cache);
        renderer->EndDisplay();
        renderer->EndFrame();

        const flashkit::PlaybackCounts& counts = renderer->Counts();
        EXPECT_EQ(counts.frames, 1u);
        EXPECT_EQ(counts.displays, 1u);
        EXPECT_EQ(counts.triangles, 2u);
        EXPECT_EQ(counts.bitmaps, 3u);
        EXPECT_EQ(counts.cacheReleases, 1u);
        EXPECT_EQ(counts.textureUpdates, 1u);
        ASSERT_EQ(renderer->Textures().Count(), 1u);
        // A reference to the object in the renderer's list, so the release made through texture
        // below shows up here too.
        const NullPlaybackTexture& kept = *renderer->Textures()[0];
        EXPECT_EQ(kept.DeviceTexture(), 0x1234u);
        EXPECT_EQ(kept.EngineTexture(), 0x5678u);
        EXPECT_EQ(kept.Width(), 64u);
        texture->ReleaseDevice();
        EXPECT_TRUE(kept.Released());
        EXPECT_EQ(kept.EngineTexture(), 0u);
    }
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

TEST(Image, SizesAreBoundedAndSolidImagesFilled) {
    test::CountingKitAllocator allocator;
    flashkit::Startup(&allocator, nullptr);
    EXPECT_EQ(flashkit::Image::Create(flashkit::ImageFormat::kAlpha8, 0, 4), nullptr);
    EXPECT_EQ(flashkit::Image::Create(flashkit::ImageFormat::kAlpha8, 4, flashkit::Image::kMaxSide + 1), nullptr);
    {
        Ref<flashkit::Image> solid = Ref<flashkit::Image>::Adopt(flashkit::Image::CreateSolid(3, 2, 0x80FF2010u));
        ASSERT_TRUE(solid);
        EXPECT_EQ(solid->Pitch(), 12u);
        // The last pixel is row 1, column 2: 12 + 2 * 4 = 20 bytes in, the same as 5 * 4 because
        // the rows have no padding.
        const uint8_t* last = solid->Pixels() + 5 * 4;
        // The colour is given as 0xAARRGGBB but stored as red, green, blue, alpha, so 0x80FF2010
        // becomes FF 20 10 80.
        EXPECT_EQ(last[0], 0xFF);
        EXPECT_EQ(last[1], 0x20);
        EXPECT_EQ(last[2], 0x10);
        EXPECT_EQ(last[3], 0x80);
        Ref<flashkit::Image> alpha =
            Ref<flashkit::Image>::Adopt(flashkit::Image::Create(flashkit::ImageFormat::kAlpha8, 5, 5));
        ASSERT_TRUE(alpha);
        EXPECT_EQ(alpha->BytesPerPixel(), 1u);
        EXPECT_EQ(flashkit::Image::CreateOverTexture(nullptr, 4, 4), nullptr);
    }
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

}  // namespace
}  // namespace Yx

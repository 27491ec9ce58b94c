// The kit's textures: engine textures made with room asked for, the
// image's pixels copied, update rectangles checked when recorded, and the
// release of what a handle showed.
#include "ui/flash/flash_texture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/flash/kit_image.h"
#include "render/scene/render_residency.h"
#include "support/test_support.h"
#include "ui/flash/flash_render_fixture.h"

namespace Yx {
namespace {

class FlashTextureTest : public test::FlashRenderFixture {
protected:
    flashkit::Ref<FlashTexture> Make() { return flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture()); }
};

// From an image: a 32-bit texture of its size holding its pixels (blue,
// green, red, alpha, as the device's texels are), room made for twice its
// bytes in whole pages first; an 8-bit image becomes white texels of its
// alpha.
TEST_F(FlashTextureTest, MakesAnEngineTextureFromAnImage) {
    flashkit::Ref<flashkit::Image> image =
        flashkit::Ref<flashkit::Image>::Adopt(flashkit::Image::CreateSolid(30, 20, 0x80112233u));
    flashkit::Ref<FlashTexture> texture = Make();
    ASSERT_TRUE(texture->InitFromImage(*image));
    EXPECT_EQ(RenderResidency::LastRoomRequest(), 2u * 4096);  // 2400 bytes, one page
    const Texture* engine = texture->ShownTexture();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->format, kTEXFMT_8888);
    EXPECT_EQ(engine->flags, 0u);
    EXPECT_EQ(engine->width, 30u);
    EXPECT_EQ(engine->height, 20u);
    const uint8_t texel[4] = {0x33, 0x22, 0x11, 0x80};
    EXPECT_EQ(std::memcmp(engine->internal->Bits() + engine->internal->Pitch() * 19 + 4 * 29, texel, 4), 0);
    EXPECT_FALSE(texture->IsDynamic());
    EXPECT_EQ(test::CommandCodes(Current()), std::vector<int>{kFlashBindTexture});

    flashkit::Ref<flashkit::Image> alpha =
        flashkit::Ref<flashkit::Image>::Adopt(flashkit::Image::Create(flashkit::ImageFormat::kAlpha8, 100, 100));
    alpha->Pixels()[0] = 0x40;
    flashkit::Ref<FlashTexture> glyphs = Make();
    ASSERT_TRUE(glyphs->InitFromImage(*alpha));
    EXPECT_EQ(RenderResidency::LastRoomRequest(), 2u * 40960);
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0x40};
    EXPECT_EQ(std::memcmp(glyphs->ShownTexture()->internal->Bits(), white, 4), 0);
    EXPECT_FALSE(Make()->InitFromFile("Data/UI/anything.png"));
}

// Empty: an 8-bit dynamic texture the kit fills through updates.
TEST_F(FlashTextureTest, MakesADynamicAlphaTextureWhenEmpty) {
    flashkit::Ref<FlashTexture> texture = Make();
    ASSERT_TRUE(texture->InitEmpty(64, 64));
    EXPECT_EQ(RenderResidency::LastRoomRequest(), 2u * 4096);
    EXPECT_TRUE(texture->IsDynamic());
    EXPECT_EQ(texture->ShownTexture()->format, kTEXFMT_A8);
    EXPECT_EQ(texture->ShownTexture()->flags, kTextureStateBit0);
    EXPECT_EQ(texture->GetRenderer(), renderer);
    // Without a graphics manager nothing is made. The manager destroys the
    // records it still lists, so the texture goes first.
    texture.Reset();
    CaptureAndRender();
    GraphicsManager::Destroy();
    EXPECT_FALSE(Make()->InitEmpty(8, 8));
    int32_t width = 1280, height = 720;
    GraphicsManager::Create(width, height, 0, nullptr);
}

// Each rectangle inside both the texture and the image is one update with
// its rows; the others, and an image of another texel size, are refused.
TEST_F(FlashTextureTest, RecordsUpdatesOnlyInsideTheTextureAndTheImage) {
    flashkit::Ref<FlashTexture> texture = Make();
    ASSERT_TRUE(texture->InitEmpty(16, 8));
    flashkit::Ref<flashkit::Image> image =
        flashkit::Ref<flashkit::Image>::Adopt(flashkit::Image::Create(flashkit::ImageFormat::kAlpha8, 16, 16));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            image->Pixels()[y * 16 + x] = uint8_t(16 * y + x);
    const flashkit::TextureRect inside{3, 2, 5, 3};
    ASSERT_TRUE(texture->Update(*image, &inside, 1));
    const FlashRenderSnapshotImpl& snapshot = Current();
    ASSERT_EQ(test::CommandCodes(snapshot), (std::vector<int>{kFlashBindTexture, kFlashUpdateTexture}));
    EXPECT_EQ(snapshot.UpdateRowBytes()[0], 15u);
    const uint8_t* rows = snapshot.Data().begin() + snapshot.Operands()[5];
    EXPECT_EQ(rows[0], 16 * 2 + 3);
    EXPECT_EQ(rows[5], 16 * 3 + 3);  // the next row follows at once
    EXPECT_EQ(snapshot.Data().Count() % 4, 0u);

    test::TraceCapture trace;
    const flashkit::TextureRect refused[] = {
        {12, 0, 5, 1},            // past the texture's right edge
        {0, 6, 2, 3},             // past its bottom
        {0xFFFFFFF0u, 0, 32, 1},  // a sum that wraps in 32 bits
        {0, 0, 0, 2},             // empty
    };
    for (const flashkit::TextureRect& rect : refused)
        EXPECT_FALSE(texture->Update(*image, &rect, 1)) << rect.x << "," << rect.y;
    flashkit::Ref<flashkit::Image> colour =
        flashkit::Ref<flashkit::Image>::Adopt(flashkit::Image::CreateSolid(16, 8, 0));
    EXPECT_FALSE(texture->Update(*colour, &inside, 1));
    EXPECT_EQ(test::CommandCodes(Current()).size(), 2u);
    EXPECT_TRUE(trace.Contains("refused") || trace.Contains("texel size"));
}

// A rebind releases the handle's engine texture through the graphics
// manager; a resource's texture would stay the resource's.
TEST_F(FlashTextureTest, ReleasesWhatItsHandleShowed) {
    flashkit::Ref<FlashTexture> texture = Make();
    ASSERT_TRUE(texture->InitEmpty(4, 4));
    Texture* first = texture->ShownTexture();
    ASSERT_TRUE(texture->InitEmpty(8, 8));
    EXPECT_EQ(texture->Handle(), 2u);
    CaptureAndRender();
    EXPECT_EQ(GraphicsManager::Get()->PendingTextureReleases(), 1u);
    EXPECT_EQ(GraphicsManager::Get()->FlushDeferredReleases(), 1u);
    EXPECT_NE(texture->ShownTexture(), first);
    // The shown texture is linked to its kit texture until it is released.
    EXPECT_EQ(texture->ShownTexture()->kitTexture, renderer->HandleTexture(2));
    Texture* second = texture->ShownTexture();
    texture.Reset();
    CaptureAndRender();
    EXPECT_EQ(second->kitTexture, nullptr);
    EXPECT_EQ(playback->Lines("texture 2 emptied").size(), 1u);
}

}  // namespace
}  // namespace Yx

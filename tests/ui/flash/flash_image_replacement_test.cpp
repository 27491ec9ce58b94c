// Images shown with other textures (portraits, render targets) and put
// back; a freed movie puts its images back and lets its video background go.
#include <gtest/gtest.h>

#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_texture.h"
#include "ui/flash/flash_video_background.h"
#include "ui/flash/texture_resources.h"

namespace Yx {
namespace {

class FlashImageReplacementTest : public test::FlashTexturesFixture {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {{"Portraits", test::Description(R"(
            Images = [ { Name = "Portrait"; Width = 16; Height = 16; },
                       { Name = "BinkVideoBackground"; Width = 32; Height = 18; } ];
            Variables = [ { Path = "_global.template"; Kind = "string"; } ];)")}};
    }
    std::vector<RsMemFile::Entry> ExtraEntries() const override {
        return {{"Tex/A", &Texture::StaticRsDescriptor(), test::TextureBytes(8, 8)},
                {"Tex/B", &Texture::StaticRsDescriptor(), test::TextureBytes(4, 4)}};
    }
    // The resource a replaced image shows, or "" for a texture of no
    // resource (the image's own).
    static std::string Shown(const flashkit::ImageResource* image) {
        const auto* texture = static_cast<const FlashTexture*>(image->ShownTexture());
        return texture->Resource().IsValid() ? texture->Resource().GetName() : "";
    }
};

// Two replacements and one release show the image's own texture again.
TEST_F(FlashImageReplacementTest, ReleasingRestoresTheTextureFromBeforeTheFirstReplacement) {
    FlashMovieInstance* movie = Open("Portraits");
    ASSERT_NE(movie, nullptr);
    const Name portrait = Name::Intern("Portrait");
    flashkit::ImageResource* image = movie->FindImage("Portrait");
    ASSERT_NE(image, nullptr);
    const flashkit::Texture* own = image->ShownTexture();
    EXPECT_TRUE(movie->ReplaceImage(portrait, TextureRef::Resolve("Tex/A")));
    EXPECT_EQ(Shown(image), "Tex/A");
    EXPECT_TRUE(movie->ReplaceImage(portrait, TextureRef::Resolve("Tex/B")));
    EXPECT_EQ(Shown(image), "Tex/B");
    EXPECT_TRUE(movie->ReleaseImage(portrait));
    EXPECT_EQ(image->ShownTexture(), own);
    EXPECT_TRUE(image->ShowsOwnTexture());
    EXPECT_FALSE(movie->ReleaseImage(portrait));
    // Missing images, and textures that do not load, change nothing.
    EXPECT_FALSE(movie->ReplaceImage(Name::Intern("Nobody"), TextureRef::Resolve("Tex/A")));
    EXPECT_FALSE(movie->ReplaceImage(portrait, TextureRef()));  // no default texture yet
    GraphicsManager::Get()->SetDefaultTexture(TextureRef::Resolve("Tex/B"));
    EXPECT_TRUE(movie->ReplaceImage(portrait, TextureRef()));
    EXPECT_EQ(Shown(image), "Tex/B");
    GraphicsManager::Get()->SetDefaultTexture(TextureRef());
    movie->RestoreAllImages();
    EXPECT_TRUE(image->ShowsOwnTexture());
}

// Freeing a movie restores its images and releases its video background:
// the render target goes back to the graphics manager with the texture's
// release, and the texture resources' instances are let go.
TEST_F(FlashImageReplacementTest, AFreedMovieRestoresItsImagesAndDetachesItsBackground) {
    FlashMovieInstance* movie = Open("Portraits");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->AttachVideoBackground());
    EXPECT_TRUE(movie->AttachVideoBackground());  // one background
    flashkit::ImageResource* screen = movie->FindImage(kVideoBackgroundImage);
    const Texture* target = movie->record.videoBackground->target;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->flags, kTextureRenderTarget);
    EXPECT_EQ(target->width, 32u);
    EXPECT_EQ(static_cast<const FlashTexture*>(screen->ShownTexture())->ShownTexture(), target);
    flashkit::Ref<flashkit::ImageResource> portrait(movie->FindImage("Portrait"));
    ASSERT_TRUE(movie->ReplaceImage(Name::Intern("Portrait"), TextureRef::Resolve("Tex/A")));
    const TextureRef texture = TextureRef::Resolve("Tex/A");
    EXPECT_TRUE(texture.IsLoaded());

    movie->SetGlobalTemplate(u"card");
    EXPECT_EQ(Text(movie, "_global.template"), "card");

    manager->ReleaseMovie(movie, true);
    EXPECT_TRUE(portrait->ShowsOwnTexture());
    portrait.Reset();
    // The releases apply when the next snapshot is rendered.
    FlashRenderSnapshot* snapshot = manager->CaptureSnapshot();
    RenderContext context;
    snapshot->Render(context);
    snapshot->Release();
    // The render target and the two images' own textures go to the
    // graphics manager; the resource's texture went back to the resource,
    // whose manager freed it once nothing held it.
    EXPECT_EQ(GraphicsManager::Get()->PendingTextureReleases(), 3u);
    EXPECT_EQ(textures->manager.destroyed, 1);
    EXPECT_EQ(manager->KitState()->renderer->FreeHandleCount(), manager->KitState()->renderer->HandleCount());
}

}  // namespace
}  // namespace Yx

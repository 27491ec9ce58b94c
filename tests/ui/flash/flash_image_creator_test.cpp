// Images movies load from files are the game's textures named
// "UI/Flash/<movie>/<file>"; anything else falls back to the kit's own
// (solid) image.
#include "ui/flash/flash_image_creator.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/flash/kit_image.h"
#include "support/test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_texture.h"
#include "ui/flash/texture_resources.h"

namespace Yx {
namespace {

// Opens a movie whose four images name their files in different ways, then checks which of them
// show the game's texture and which keep the kit's image. The only texture in the pack is 64 by
// 32, while the descriptions say 10 by 10 or 6 by 4, so an image's size tells which source it came
// from. The second test skips the movie and hands requests straight to a creator built on the
// kit's renderer.
class FlashImageCreatorTest : public test::FlashTexturesFixture {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {{"Gallery", test::Description(R"(Images = [
            { Name = "Logo"; Width = 10; Height = 10; File = "art/logo.png"; },
            { Name = "Backslash"; Width = 10; Height = 10; File = "art\\logo.png"; },
            { Name = "Absent"; Width = 6; Height = 4; Color = 0xFF00FF00; File = "art/absent.png"; },
            { Name = "Bare"; Width = 6; Height = 4; File = "logo.png"; } ];)")}};
    }
    std::vector<RsMemFile::Entry> ExtraEntries() const override {
        // Only this one file exists for the movie, so "absent.png" has nothing to resolve to.
        return {{"UI/Flash/Gallery/logo.png", &Texture::StaticRsDescriptor(), test::TextureBytes(64, 32)}};
    }
    const flashkit::ImageResource* Image(FlashMovieInstance* movie, const char* name) const {
        return movie->FindImage(name);
    }
};

TEST_F(FlashImageCreatorTest, FindsTheMoviesTextureOrFallsBack) {
    test::TraceCapture trace;
    FlashMovieInstance* movie = Open("Gallery");
    ASSERT_NE(movie, nullptr);
    // Both separators count: the directory is dropped, so "art/logo.png" in "Gallery" becomes
    // "UI/Flash/Gallery/logo.png".
    for (const char* name : {"Logo", "Backslash"}) {
        SCOPED_TRACE(name);
        const flashkit::ImageResource* image = Image(movie, name);
        ASSERT_NE(image, nullptr);
        auto* shown = static_cast<const FlashTexture*>(image->ShownTexture());
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->Resource().IsValid());
        EXPECT_STREQ(shown->Resource().GetName(), "UI/Flash/Gallery/logo.png");
        EXPECT_EQ(image->Width(), 64u);  // the texture's size, not the description's
        EXPECT_EQ(image->Height(), 32u);
    }
    // "Bare" names a file that does exist for the movie, but without a directory in front it still
    // falls back.
    for (const char* name : {"Absent", "Bare"}) {
        SCOPED_TRACE(name);
        const flashkit::ImageResource* image = Image(movie, name);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Width(), 6u);
        ASSERT_NE(image->GetImage()->Pixels(), nullptr);  // the kit's own solid image
        auto* shown = static_cast<const FlashTexture*>(image->ShownTexture());
        // The fallback is shown through a FlashTexture as well, but one with no valid resource.
        EXPECT_FALSE(shown->Resource().IsValid());
    }
    // The texture resource is held by the two textures that show it.
    const TextureRef logo = TextureRef::Resolve("UI/Flash/Gallery/logo.png");
    // Checked before the release below, while the movie's images still hold the texture.
    EXPECT_TRUE(logo.IsLoaded());
    manager->ReleaseMovie(movie, true);
}

// Requests that are not file loads, and names that would not fit, are the
// kit's.
TEST_F(FlashImageCreatorTest, DeclinesOtherRequestsAndOverLongNames) {
    FlashImageCreator creator(*manager->KitState()->renderer);
    flashkit::ImageRequest request;
    request.path = "art/logo.png";
    request.nameText = "Gallery";
    // Path and name are good here, so the kind alone causes the refusal.
    request.kind = 7;
    EXPECT_EQ(creator.CreateImage(request), nullptr);
    request.kind = flashkit::kImageFromFile;
    const std::string longName(300, 'n');
    request.nameText = longName.c_str();
    test::TraceCapture trace;
    EXPECT_EQ(creator.CreateImage(request), nullptr);
    EXPECT_TRUE(trace.Contains("too long"));
    // The same creator and path succeed once the name fits, so the refusals left nothing behind.
    request.nameText = "Gallery";
    flashkit::Ref<flashkit::Image> image = flashkit::Ref<flashkit::Image>::Adopt(creator.CreateImage(request));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 64u);
}

}  // namespace
}  // namespace Yx

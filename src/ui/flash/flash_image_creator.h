// FlashImageCreator: serves the images movies load from files with the
// game's textures. A file "<folder>/<file>" of the movie "<name>" is the
// texture resource "UI/Flash/<name>/<file>", shown through a FlashTexture;
// any other request, a path without a folder part, a name too long for the
// texture name and a texture that is missing or does not load go to the
// kit's own creator (a solid image of the request's size and colour).
//
// Ownership: the kit state owns it; the loader borrows it. Called on the
// thread that asks the loader for a movie, under FlashLock().
#pragma once
#include "platform/flash/kit_handlers.h"

namespace Yx {

class FlashRecordingRenderer;

// Texture names are at most this long; longer ones are refused, not cut.
inline constexpr size_t kMaxFlashTextureName = 259;

class FlashImageCreator final : public flashkit::ImageCreator {
public:
    explicit FlashImageCreator(FlashRecordingRenderer& renderer) : m_renderer(renderer) {}

    flashkit::Image* CreateImage(const flashkit::ImageRequest& request) override;

private:
    FlashRecordingRenderer& m_renderer;
};

}  // namespace Yx

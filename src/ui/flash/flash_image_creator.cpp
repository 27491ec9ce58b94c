/*
 * Answers the kit's requests for file images with the game's own textures. The movie's name and
 * the file's name form a resource name; the texture it resolves to is bound to a FlashTexture, and
 * the kit's image is made over that with the texture's size. A step that fails leaves the result
 * null.
 */
#include "ui/flash/flash_image_creator.h"

#include <cstdio>
#include <cstring>

#include "core/trace.h"
#include "platform/flash/kit_image.h"
#include "render/device/texture.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_texture.h"

namespace Yx {

flashkit::Image* FlashImageCreator::CreateImage(const flashkit::ImageRequest& request) {
    if (request.kind != flashkit::kImageFromFile || request.path == nullptr || request.nameText == nullptr)
        return nullptr;
    const char* slash = std::strrchr(request.path, '/');
    const char* backslash = std::strrchr(request.path, '\\');
    // The later of the two separators counts, and folders before it are dropped: "tex/a/b.dds" of
    // movie "Hud" becomes "UI/Flash/Hud/b.dds".
    const char* separator = slash > backslash ? slash : backslash;
    if (separator == nullptr)
        return nullptr;
    char name[kMaxFlashTextureName + 1];
    const int length = std::snprintf(name, sizeof name, "UI/Flash/%s/%s", request.nameText, separator + 1);
    // snprintf returns the length it needed, so 260 or more means the text was cut.
    if (length < 0 || size_t(length) >= sizeof name) {
        Trace::Printf(TT_Gui, TL_Warning, "Flash: the texture name of image '%.64s' of '%.64s' is too long; refused",
                      request.path, request.nameText);
        return nullptr;
    }
    const TextureRef resource = TextureRef::Resolve(name);
    if (!resource.IsValid())
        return nullptr;
    // Held while the image is made; the FlashTexture takes its own.
    const Texture* texture = resource.Acquire();
    flashkit::Image* image = nullptr;
    if (texture != nullptr) {
        flashkit::Ref<FlashTexture> shown = flashkit::Ref<FlashTexture>::Adopt(m_renderer.NewTexture());
        if (shown && shown->BindResource(resource))
            image = flashkit::Image::CreateOverTexture(shown.Get(), texture->width, texture->height);
    }
    // Failures above leave the image null instead of returning early, so the lock is given back on
    // each path after Acquire.
    resource.Unlock();
    return image;
}

}  // namespace Yx

// Images of a movie shown with other textures (FlashMovieInstance's image
// operations): live render targets, portraits and previews put in place of
// named images, and put back.
#include "platform/flash/kit_value.h"
#include "render/device/graphics_manager.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_texture.h"

namespace Yx {

namespace {

constexpr const char* kTemplateVariable = "_global.template";

}  // namespace

// Finds an image by its name in the movie's definition; a resource of another type, or one that
// holds no image yet, gives null. ReplaceImage calls this with the lock already held, so
// FlashLock() has to allow the same thread to enter again.
flashkit::ImageResource* FlashMovieInstance::FindImage(std::string_view name) const {
    OsLock lock(FlashLock());
    const flashkit::MovieDef* def = record.def.Get();
    flashkit::Resource* resource = def != nullptr ? def->GetResource(name) : nullptr;
    if (resource == nullptr || !flashkit::IsImageResource(resource->TypeCode()))
        return nullptr;
    auto* image = static_cast<flashkit::ImageResource*>(resource);
    return image->GetImage() != nullptr ? image : nullptr;
}

// Only the first replacement records what was shown before. After replacing with A and then with
// B, ReleaseImage goes back to the original and not to A.
bool FlashMovieInstance::ReplaceImage(const Name& name, const TextureRef& texture) {
    OsLock lock(FlashLock());
    flashkit::ImageResource* image = name.IsEmpty() ? nullptr : FindImage(std::string_view(name.CStr(), name.Length()));
    const FlashManager* manager = FlashManager::Get();
    const FlashKitState* kit = manager != nullptr ? manager->KitState() : nullptr;
    if (image == nullptr || kit == nullptr || !kit->renderer)
        return false;
    TextureRef shown = texture;
    // An invalid reference means the default texture, so the image is not left showing its old
    // content.
    if (!shown.IsValid()) {
        const GraphicsManager* graphics = GraphicsManager::Get();
        shown = graphics != nullptr ? graphics->DefaultTexture() : TextureRef();
    }
    flashkit::Ref<FlashTexture> replacement = flashkit::Ref<FlashTexture>::Adopt(kit->renderer->NewTexture());
    if (!replacement || !replacement->BindResource(shown))
        return false;
    // The record is made before the switch, because ShownTexture would otherwise return the
    // replacement. If it cannot be stored, the image stays untouched.
    FlashMovieRecord::ReplacedImage* entry = record.replacedImages.Find(name.Entry());
    if (entry == nullptr) {
        FlashMovieRecord::ReplacedImage first{name, flashkit::Ref<flashkit::ImageResource>(image),
                                              flashkit::Ref<flashkit::Texture>(image->ShownTexture())};
        entry = record.replacedImages.FindOrInsert(name.Entry(), static_cast<FlashMovieRecord::ReplacedImage&&>(first));
        if (entry == nullptr)
            return false;
    }
    image->ShowTexture(replacement.Get());
    return true;
}

bool FlashMovieInstance::ReleaseImage(const Name& name) {
    OsLock lock(FlashLock());
    FlashMovieRecord::ReplacedImage* entry = record.replacedImages.Find(name.Entry());
    if (entry == nullptr)
        return false;
    flashkit::ImageResource& image = *entry->image;
    const flashkit::Image* own = image.GetImage();
    // An image that showed its own texture, or none, goes back to its own; one that already showed
    // a foreign texture gets that one again.
    if (!entry->original || (own != nullptr && own->GetTexture() == entry->original.Get()))
        image.ShowOwnTexture();
    else
        image.ShowTexture(entry->original.Get());
    // Comes last, since both the image and the original texture are reached through the entry.
    record.replacedImages.Remove(name.Entry());
    return true;
}

void FlashMovieInstance::RestoreAllImages() {
    OsLock lock(FlashLock());
    // ReleaseImage removes entries from the map, so the names are copied out first; releasing
    // inside the first loop would change the map while it is being walked.
    Array<Name> names;
    for (const auto& entry : record.replacedImages)
        names.PushBack(entry.value.name);
    for (const Name& name : names)
        ReleaseImage(name);
}

// Does nothing when the movie has no view or the value cannot take the text.
void FlashMovieInstance::SetGlobalTemplate(std::u16string_view text) {
    OsLock lock(FlashLock());
    flashkit::Value value;
    if (record.view && value.SetString(text))
        record.view->SetVariable(kTemplateVariable, value);
}

}  // namespace Yx

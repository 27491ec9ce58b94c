// The graphics manager's texture creation variants and releases, all through
// its texture registry.
#include <algorithm>

#include "core/memory_tag.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"

namespace Yx {

namespace {

// Sides of block formats are multiples of 4 (logged under function).
bool SuitsFormat(const char* function, int32_t format, uint32_t width, uint32_t height) {
    // Both sides must divide by 4: 256 x 64 passes, 258 x 64 is refused because 258 % 4 is 2.
    // Other formats take any size here.
    if (IsBlockTextureFormat(format) && (width % 4 != 0 || height % 4 != 0)) {
        Trace::Printf(TT_Render, TL_Error, "%s: %u x %u is no size for block format %d (multiples of 4)", function,
                      width, height, format);
        return false;
    }
    return true;
}

// Picks the tag the record is counted under: either the render target flag or a depth format is
// enough for kMEMTAG_RenderTarget.
uint32_t TagFor(int32_t format, uint32_t flags) {
    return (flags & kTextureRenderTarget) || IsDepthTextureFormat(format) ? kMEMTAG_RenderTarget : kMEMTAG_Texture;
}

// A record of tag described by the rest (made on the device when create is
// set) and listed; null, and nothing listed, when that fails.
Texture* MakeListed(TextureRegistry& registry, gfx::Device* device, uint32_t tag, uint32_t flags, uint32_t width,
                    uint32_t height, int32_t format, uint32_t mipCount, int32_t kind, bool create) {
    Texture* texture = Texture::Create(tag);
    if (texture == nullptr)
        return nullptr;
    // Listing comes last, so a record whose Init fails was never in the registry and can be
    // destroyed directly.
    if (!texture->Init(device, flags, width, height, format, mipCount, kind, create)) {
        Texture::Destroy(texture);
        return nullptr;
    }
    registry.Add(texture);
    return texture;
}

}  // namespace

// The size is checked before a record is made, so a refusal leaves nothing to undo.
Texture* GraphicsManager::CreateTexture(int32_t format, uint32_t width, uint32_t height, uint32_t mipCount,
                                        uint32_t flags) {
    if (!SuitsFormat("CreateTexture", format, width, height))
        return nullptr;
    return MakeListed(*m_textures, m_device, TagFor(format, flags), flags, width, height, format, mipCount,
                      kTEXTYPE_Bitmap, true);
}

// One size serves both sides of a face. The tag is fixed to kMEMTAG_Texture, whatever the flags
// say.
Texture* GraphicsManager::CreateCubeTexture(int32_t format, uint32_t size, uint32_t mipCount, uint32_t flags) {
    if (!SuitsFormat("CreateCubeTexture", format, size, size))
        return nullptr;
    return MakeListed(*m_textures, m_device, kMEMTAG_Texture, flags, size, size, format, mipCount, kTEXTYPE_Cubemap,
                      true);
}

// One level in a fixed depth format, which is no block format, so no size check is needed. Flags
// come first in this signature.
Texture* GraphicsManager::CreateDepthTarget(uint32_t flags, uint32_t width, uint32_t height) {
    return MakeListed(*m_textures, m_device, kMEMTAG_RenderTarget, flags, width, height, kTEXFMT_D24S8, 1,
                      kTEXTYPE_Bitmap, true);
}

// Takes height before width, the reverse of its siblings; both are uint32_t, so swapped arguments
// compile silently. With create false, the record only describes the surface and no device texture
// is made.
Texture* GraphicsManager::CreateSurfaceRecord(uint32_t height, uint32_t width, int32_t format) {
    const uint32_t flags = kTextureSurface | kTextureRenderTarget | kTextureOwnerRecreates;
    return MakeListed(*m_textures, m_device, kMEMTAG_RenderTarget, flags, width, height, format, 1, kTEXTYPE_Bitmap,
                      false);
}

// Makes a second record over the source's device texture: the pixels are shared, not copied. Each
// record has its own reference, so either can go first.
Texture* GraphicsManager::CreateTextureAlias(uint32_t flags, const Texture& source) {
    gfx::BaseTexture* object = source.internal != nullptr ? source.internal->AsTexture() : nullptr;
    if (object == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "CreateTextureAlias: the source holds no texture");
        return nullptr;
    }
    Texture* texture = Texture::Create(kMEMTAG_RenderTarget);
    if (texture == nullptr)
        return nullptr;
    // Taken only after the record exists, so a failed Create leaves the reference count as it was.
    object->AddRef();
    texture->WrapTexture(object, source.kind, flags | kTextureSupersampled, false);
    // WrapTexture is given only the object, kind and flags, so the size is copied from the source
    // by hand.
    texture->width = source.width;
    texture->height = source.height;
    m_textures->Add(texture);
    return texture;
}

// CreateTexture with another argument order: the mip count stands before the width, and the
// compiler cannot catch a mix-up between them.
Texture* GraphicsManager::CreateRegistryTexture(uint32_t flags, uint32_t mipCount, uint32_t width, uint32_t height,
                                                int32_t format) {
    return CreateTexture(format, width, height, mipCount, flags);
}

Texture* GraphicsManager::LoadTexture(BinaryStream& stream) {
    Texture* texture = Texture::Create(kMEMTAG_Texture);
    if (texture == nullptr)
        return nullptr;
    // Headless, nothing draws: the record keeps the checked header and no
    // image, so that what holds the texture finds it loaded rather than
    // asking for it again every frame.
    if (m_device == nullptr ? !texture->LoadHeaderFromStream(stream) : !texture->LoadFromStream(*m_device, stream)) {
        // The record is not listed yet, so it is destroyed here instead of being released through
        // the registry.
        Texture::Destroy(texture);
        return nullptr;
    }
    m_textures->Add(texture);
    return texture;
}

uint32_t GraphicsManager::PendingTextureReleases() const { return m_textures->PendingCount(); }

// Takes the caller's pointer by reference. A placeholder is destroyed at once and the pointer
// cleared; any other texture goes to the registry's release path.
void GraphicsManager::ReleaseTexture(Texture*& texture) {
    if (texture == nullptr)
        return;
    if (texture->IsPlaceholder()) {
        Texture::Destroy(texture);
        texture = nullptr;
        return;
    }
    m_textures->Release(texture, true);
}

}  // namespace Yx

namespace Yx {

// Width and height each multiplied by 0x5BD1E995 and mixed, in 32 bits.
uint32_t GraphicsManager::SizedTargetHash::operator()(uint64_t key) const {
    // The key is the one GetSizedTarget packs: width in the low 32 bits, height in the high 32.
    // The last step folds the top byte into the lowest one.
    const uint32_t a = uint32_t(key) * 0x5BD1E995u;
    const uint32_t b = uint32_t(key >> 32) * 0x5BD1E995u;
    return (a ^ b) ^ ((a ^ b) >> 24);
}

// Finds or makes the render target as large as one mip level of the texture. A 1024 x 512 texture
// at level 3 gives 128 x 64. Textures whose levels have equal sizes share one target, so its
// contents last only until the next user draws.
Texture* GraphicsManager::GetSizedTarget(const Texture& texture, uint32_t level) {
    // A shift of 32 or more is undefined: the level stays within the
    // texture's own levels.
    const uint32_t levels = texture.mipCount > 0 ? texture.mipCount : 1u;
    level = level < levels ? level : levels - 1;
    // Each side stops at 1: 1024 x 512 at level 10 shifts to 1 x 0 and becomes 1 x 1.
    const uint32_t width = std::max<uint32_t>(uint32_t(texture.width) >> level, 1u);
    const uint32_t height = std::max<uint32_t>(uint32_t(texture.height) >> level, 1u);
    const uint64_t key = uint64_t(width) | (uint64_t(height) << 32);
    if (Texture** cached = m_sizedTargets.Find(key))
        return *cached;
    // A failed creation is not cached, so the next call for this size tries again.
    Texture* target = CreateTexture(kTEXFMT_8888, width, height, 1, kTextureRenderTarget);
    if (target != nullptr)
        m_sizedTargets.Set(key, target);
    return target;
}

// Pointers handed out by GetSizedTarget must not be used after this.
void GraphicsManager::ReleaseSizedTargets() {
    for (auto& entry : m_sizedTargets) {
        // ReleaseTexture may change the pointer it is given, so it gets a local copy while the map
        // is being walked.
        Texture* target = entry.value;
        ReleaseTexture(target);
    }
    m_sizedTargets.Clear();
}

}  // namespace Yx

#include "render/device/texture.h"

#include <cstring>
#include <new>

#include "core/memory.h"
#include "object/reflection/rtti_define.h"
#include "platform/flash/playback_renderer.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

YX_RTTI_DEFINE(Texture, RTTIObject)

Rs_Descriptor& Texture::StaticRsDescriptor() {
    // Loads fail until the renderer brings its own manager.
    static RsRefusingManager manager;
    static Rs_Descriptor descriptor{"Texture", "Txtr", "Texture Data", 0,       kRsCategoryRender,
                                    0x7191,    37,     kRsKindBinary,  &manager};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_textureDescriptor = Texture::StaticRsDescriptor();

TextureInternal* TextureInternal::Create(size_t pitch, uint32_t height, uint32_t tag) {
    const size_t bytes = pitch * height;  // both at most 2^18 and 2^16: no overflow
    void* block = Memory::New(sizeof(TextureInternal), tag);
    if (block == nullptr)
        return nullptr;
    auto* internal = new (block) TextureInternal;
    internal->m_bits = static_cast<uint8_t*>(Memory::New(bytes == 0 ? 1 : bytes, tag));
    if (internal->m_bits == nullptr) {
        delete internal;
        return nullptr;
    }
    std::memset(internal->m_bits, 0, bytes);
    internal->m_pitch = pitch;
    return internal;
}

TextureInternal::~TextureInternal() { Memory::Free(m_bits); }

void TextureInternal::operator delete(void* block) { Memory::Free(block); }

Texture::~Texture() { Release(); }

void Texture::Release() {
    if (flashkit::PlaybackTexture* shown = kitTexture) {
        // Held while it is emptied: the emptying may drop the kit's last
        // other reference.
        shown->AddRef();
        shown->ReleaseDevice();
        kitTexture = nullptr;
        shown->Release();
    }
    delete internal;
    internal = nullptr;
    lockCount = 0;
}

void Texture::Destroy(Texture* texture) {
    if (texture == nullptr)
        return;
    texture->~Texture();
    Memory::Free(texture);
}

bool Texture::Lock(uint8_t*& bits, size_t& pitch) {
    if (internal == nullptr)
        return false;
    bits = internal->Bits();
    pitch = internal->Pitch();
    ++lockCount;
    return true;
}

void Texture::Unlock() {
    if (lockCount > 0)
        --lockCount;
}

}  // namespace Yx

// Texture: the engine's record of a texture or render target (the texture
// resource type, "Texture", is the same record), and TextureInternal, the
// device object it owns.
//
// Until a drawing device exists a texture's device object is a block of
// memory holding level 0 (what Lock answers), and the texture resource's
// manager builds no records, so a texture reference keeps its name and
// resolves to no instance. The graphics manager makes records
// (GraphicsManager::CreateTexture) and destroys them through its release
// queue (ReleaseTexture).
//
// The user interface kit's texture that shows a record is linked to it
// (kitTexture): releasing the device objects empties that kit texture first,
// so the kit never draws from a freed texture.
//
// Threading: a record is made on the main thread; the render thread links
// and unlinks the kit texture and releases the device objects through the
// release queue.
#pragma once
#include <cstddef>
#include <cstdint>

#include "object/reflection/rtti_object.h"
#include "resources/rs_ref.h"

namespace Yx {

namespace flashkit {
class PlaybackTexture;
}

struct Rs_Descriptor;

// The engine's texture formats (the two the user interface makes so far).
enum TextureFormat : uint8_t {
    kTEXFMT_8888 = 0,  // 32-bit colour
    kTEXFMT_A8 = 7,    // 8-bit alpha
};

// Bytes per texel of a format made so far; 0 for any other.
constexpr uint32_t TextureFormatBytes(uint32_t format) {
    return format == kTEXFMT_8888 ? 4 : format == kTEXFMT_A8 ? 1 : 0;
}

// Texture flag bits.
inline constexpr uint32_t kTextureFlagRenderTarget = 0x2;
// Drives the first of the record's two state bytes (textures the kit fills
// itself ask for it).
inline constexpr uint32_t kTextureFlagFirstState = 0x40;

// The texture kinds.
enum TextureKind : uint8_t { kTEXTYPE_Bitmap = 0, kTEXTYPE_Cubemap = 1, kTEXTYPE_Volume = 2 };

// The device object of a texture: level 0 in memory until a drawing device
// exists. Owned by its Texture.
class TextureInternal {
public:
    // Level 0 of pitch x height bytes, cleared, under tag; null when memory
    // runs out (after the out-of-memory callback).
    static TextureInternal* Create(size_t pitch, uint32_t height, uint32_t tag);
    virtual ~TextureInternal();
    TextureInternal(const TextureInternal&) = delete;
    TextureInternal& operator=(const TextureInternal&) = delete;

    // Made by Create in an engine block.
    static void operator delete(void* block);

    uint8_t* Bits() const { return m_bits; }
    size_t Pitch() const { return m_pitch; }

private:
    TextureInternal() = default;
    uint8_t* m_bits = nullptr;
    size_t m_pitch = 0;
};

class Texture : public RTTIObject {
    YX_RTTI_DECLARE(Texture)
public:
    static Rs_Descriptor& StaticRsDescriptor();

    Texture() = default;
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Frees the device objects, emptying the linked kit texture first (a
    // reference to it is held meanwhile). The record stays.
    void Release();
    // Release, then frees a record made by the graphics manager. Null is
    // ignored.
    static void Destroy(Texture* texture);

    // Level 0's bytes and row pitch; false without device objects. Pair with
    // Unlock.
    bool Lock(uint8_t*& bits, size_t& pitch);
    void Unlock();

    // The device object, null while there is none.
    TextureInternal* internal = nullptr;
    // The kit texture that shows this record (set and cleared by the kit's
    // playback on the render thread), or null. Not counted.
    flashkit::PlaybackTexture* kitTexture = nullptr;
    // The resource the record came from (a reference word; none by default).
    uint32_t sourceRef = kRsNullRef;
    uint32_t flags = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint8_t mipCount = 0;
    uint8_t kind = kTEXTYPE_Bitmap;
    uint8_t format = kTEXFMT_8888;
    uint32_t lockCount = 0;
};

using TextureRef = RsRef<Texture>;

}  // namespace Yx

// Texture: every texture, render target and depth target of the renderer.
// A fixed description (kind, format, size, mip count, flags) and the
// TextureInternal that owns the device object. Texture is also the texture
// resource type ("Texture", "Txtr"): resources reach records through
// TextureRef.
//
// Until the graphics manager is handed a device (headless runs), a 2D
// texture of an uncompressed format is made in memory: its TextureInternal
// holds level 0 as a cleared block, which is what Lock answers.
//
// The user interface kit's texture that shows a record is linked to it
// (kitTexture): releasing the device objects empties that kit texture first,
// so the kit never draws from a freed texture.
//
// Ownership: records are made by the graphics manager's creation functions
// (or by the texture resource manager) and listed in its texture registry;
// they are destroyed through the registry's release queues
// (GraphicsManager::ReleaseTexture, TextureRegistry::Release) or by
// Destroy. Threading: operations that touch the device object run on the
// thread that owns the device; the description may be read anywhere.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"
#include "render/device/render_enums.h"
#include "resources/rs_ref.h"

namespace Yx {

struct Rs_Descriptor;
class BinaryStream;
class Texture;

namespace flashkit {
class PlaybackTexture;
}

namespace gfx {
class BaseTexture;
class Device;
class Resource;
class Surface;
}  // namespace gfx

// Flag bits of a record.
inline constexpr uint32_t kTextureSurface = 0x1;           // the device object is a surface
inline constexpr uint32_t kTextureRenderTarget = 0x2;      // colour target, or depth with a depth format
inline constexpr uint32_t kTextureSupersampled = 0x4;      // logical size below the device's (bits 17, 18)
inline constexpr uint32_t kTextureOwnerRecreates = 0x8;    // not recreated after a reset
inline constexpr uint32_t kTextureDepthStencilUse = 0x20;  // depth-stencil usage (with bit 1)
inline constexpr uint32_t kTextureStateBit0 = 0x40;        // drives the first state byte
inline constexpr uint32_t kTextureStateBit1 = 0x80;        // drives the second state byte
inline constexpr uint32_t kTextureSystemMemory = 0x100;
inline constexpr uint32_t kTextureDynamic = 0x8000;  // default pool, released around a reset
inline constexpr uint32_t kTextureSrgb = 0x10000;    // colour target 0 writes sRGB
inline constexpr uint32_t kTextureSupersampleX = 0x20000;
inline constexpr uint32_t kTextureSupersampleY = 0x40000;
inline constexpr uint32_t kTextureKeepFormat = 0x1000000;   // wrapping keeps the record's format
inline constexpr uint32_t kTexturePlaceholder = 0x2000000;  // holds no device objects
// The only bits a cube texture's pool and usage are chosen from.
inline constexpr uint32_t kTextureCubeFlagMask = 0x89C2;
// Bits that callers pass and that no rule gives a meaning here (0x10, 0x800,
// 0x4000, 0x80000): accepted and ignored by creation.
inline constexpr uint32_t kTextureUndefinedFlags = 0x10 | 0x800 | 0x4000 | 0x80000;

// A munged header's mip count 13, and a creation's, asks for the full chain.
inline constexpr uint32_t kTextureFullChain = 13;

// The engine format's device format; kUnknown for the formats no device
// makes (DXN, CTX1, DXT5A, G8R8, G16R16, G32R32F, A2B10G10R10F, X2R10G10B10,
// the swizzled ones, and every value outside the enumeration).
gfx::Format ToDeviceFormat(int32_t format);
// The engine format of a device format: the table read backwards, except
// that A2R10G10B10 and every format not in it give kTEXFMT_8888.
TextureFormat FromDeviceFormat(gfx::Format format);
bool IsDepthTextureFormat(int32_t format);
// DXT1 to DXT5A and the four swizzled formats: sides in multiples of 4.
bool IsBlockTextureFormat(int32_t format);
// Bits per texel: 4, 8, 16, 32, 64 or 128; 0 for value 29 and above 37.
uint32_t GetTextureFormatBits(int32_t format);
// Bytes per texel of a format without blocks; 0 for block formats and
// values outside the enumeration.
uint32_t TextureFormatBytes(int32_t format);

// The residency tracker's frame counter, which new records' last-used frames
// start from (0 until the tracker advances it).
uint32_t TextureResidencyFrame();
// Answers the previous frame.
uint32_t SetTextureResidencyFrame(uint32_t frame);

// Owns the device object of a record: a 2D, cube or volume texture, or a
// surface, with one reference; or, without a device, level 0 in memory.
class TextureInternal {
public:
    // object: one reference handed over.
    TextureInternal(gfx::Resource* object, bool createdByDevice, bool renderTarget, bool srgb);
    // Level 0 in memory: pitch x height bytes, cleared, under tag; null when
    // memory runs out.
    static TextureInternal* Create(size_t pitch, uint32_t height, uint32_t tag);
    // Releases the object (or frees the level).
    ~TextureInternal();
    TextureInternal(const TextureInternal&) = delete;
    TextureInternal& operator=(const TextureInternal&) = delete;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    gfx::Resource* Object() const { return m_object; }
    // The level in memory; null and 0 for a device object.
    uint8_t* Bits() const { return m_bits; }
    size_t Pitch() const { return m_pitch; }
    // Null unless the object is of that kind.
    gfx::BaseTexture* AsTexture() const;
    gfx::Surface* AsSurface() const;

    // What the last lock answered (a volume's slice pitch in box); the
    // addresses are cleared when the last lock goes.
    gfx::LockedRect rect;
    gfx::LockedBox box;
    bool createdByDevice = false;
    bool renderTarget = false;
    bool srgb = false;

private:
    TextureInternal() = default;

    gfx::Resource* m_object = nullptr;
    uint8_t* m_bits = nullptr;
    size_t m_pitch = 0;
};

class Texture {
public:
    // The texture resource type's descriptor.
    static Rs_Descriptor& StaticRsDescriptor();

    // A new empty record of the memory tag (7 textures, 8 targets); null
    // when memory runs out. Destroy frees it.
    static Texture* Create(uint32_t tag);
    // Releases the device objects (Release) and frees the record; for
    // records in no registry (the registry's own flushes call it).
    static void Destroy(Texture* texture);

    Texture();
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Fills the description (depth 0, the state bytes 1 where flag bits 6
    // and 7 are set, else 0) and, when create is set, makes the device
    // objects (in memory without a device: CreateInMemory). False when they
    // cannot be made (logged).
    bool Init(gfx::Device* device, uint32_t flags, uint32_t width, uint32_t height, int32_t format, uint32_t mipCount,
              int32_t kind, bool create);
    // Makes the device object the description asks for: a depth-stencil
    // surface for a 2D render target of a depth format (always of the
    // record's own size, single-sample), else a texture of the kind in the
    // pool and usage the flags choose. False (logged, no device object) for
    // a format without a device format or a refusal of the device.
    bool CreateDeviceObjects(gfx::Device& device);
    // Without a device: level 0 of a 2D texture of a format without blocks,
    // cleared, in memory (memory tag 8 for targets, else 7). False (logged)
    // for other kinds and formats and for a side of 0.
    bool CreateInMemory();
    // Wraps a surface (one reference handed over): 2D, its size and format,
    // mip count 1, flags | kTextureSurface.
    void WrapSurface(gfx::Surface* surface, uint32_t flags, bool createdByDevice);
    // Wraps a texture (one reference handed over) of kind: the given flags,
    // the object's mip count, size and format (the record's own format kept
    // with kTextureKeepFormat).
    void WrapTexture(gfx::BaseTexture* object, int32_t kind, uint32_t flags, bool createdByDevice);

    // Locks level (face +X of a cube; the surface of a surface record). Lock
    // bits: 0 discard, 1 do-not-wait, 2 no-overwrite, 3 read-only. Both
    // state bytes become 1; a success counts one lock. pitch: bytes per row
    // (a volume's slice pitch stays in the internal record).
    bool Lock(uint32_t level, void** data, uint32_t* pitch, uint32_t lockBits);
    // Level 0 with no lock bits.
    bool Lock(uint8_t*& bits, size_t& pitch);
    // Nothing at a lock count of 0; otherwise unlocks the level and counts
    // one lock less, restoring the state bytes from the flags at 0.
    void Unlock(uint32_t level = 0);

    // Empties the linked kit texture (a reference to it held meanwhile),
    // unbinds the texture everywhere and deletes the device object, frees
    // the extra header, and clears the description, the lock count and the
    // link.
    void Release();
    // Sets the state bytes from flag bits 6 and 7 (1 when set, else 2),
    // writing only changes; answers the previous first byte.
    uint8_t UpdateStateBytes();
    // Bytes of the texels: sum over the mip levels of (width >> i) x
    // (height >> i) x bits per texel / 8; 0 at a mip count of 0 (depth and
    // cube faces are not counted).
    uint64_t GetMemorySize() const;
    // Exchanges device objects, flags, sizes, mip count, kind, format, state
    // bytes, lock counts, extra headers and kit links (each record with a
    // device object unbound first); residency words and own references stay.
    static void Swap(Texture& a, Texture& b);
    // GraphicsManager::UnbindTextureEverywhere through the current manager
    // (nothing without one).
    void UnbindEverywhere();
    // A render-memory range callback: the range holding a texture's texels
    // moved, so every binding of it goes (user: the Texture).
    static void OnRangeMoved(void* user, const void* from, const void* to);

    // The 64-byte munged header: version 0, kind, format, flags, width,
    // height, depth and mip count as 32-bit words in the stream's byte
    // order, then the eight extra words (zeros without an extra header).
    bool WriteHeader(BinaryStream& out) const;
    // Reads the header. Refuses (false, logged, record unchanged) a version
    // other than 0, a kind above 2, a format without a device format, sides
    // of 0 or above 16384 (volumes: 2048, depth 1 to 2048; 2D and cube
    // depth 0), a mip count above the chain of that size (0 asks for the
    // full chain), and a short stream. Keeps the extra words only when one
    // is not zero.
    bool ReadHeader(BinaryStream& in);
    // The munged payload: the header, the byte count n of a DDS file, the
    // file. The state bytes are set as Unlock sets them first. False
    // (logged) for a record without a texture object or a file the DDS
    // writer cannot make.
    bool SaveToStream(BinaryStream& out);
    // Reads a payload into this record: the header, then a texture of the
    // header's kind made from the DDS file in the managed pool and wrapped
    // (flags 0). The byte count is checked against the stream before it is
    // read; a file the DDS reader refuses or whose kind or size differs from
    // the header's fails the load, leaving no device object.
    bool LoadFromStream(gfx::Device& device, BinaryStream& in);
    // The same checks without a device (headless runs): the header is kept
    // and the DDS file read past; the record makes no device object.
    bool LoadHeaderFromStream(BinaryStream& in);

    bool IsPlaceholder() const { return (flags & kTexturePlaceholder) != 0; }
    bool HasDeviceObject() const { return internal != nullptr; }
    bool IsRenderTarget() const { return (flags & kTextureRenderTarget) != 0; }
    // Released around a device reset: render targets and dynamic textures.
    bool IsDefaultPool() const { return (flags & (kTextureRenderTarget | kTextureDynamic)) != 0; }

    // Render-side residency: a render count (bit 31 set while none counts)
    // and the residency frame of the last use.
    struct Residency {
        uint32_t renderCount = 0x80000000u;
        uint32_t lastUsedFrame = 0;
    };

    TextureInternal* internal = nullptr;
    Residency residency[2];
    // The kit texture that shows this record (set and cleared by the kit's
    // playback on the render thread), or null. Not counted.
    flashkit::PlaybackTexture* kitTexture = nullptr;
    // The resource row's reference of a texture resource, else null.
    uint32_t ownRef = kRsNullRef;
    uint32_t flags = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint8_t mipCount = 0;
    uint8_t reserved = 0;
    uint8_t kind = kTEXTYPE_Bitmap;
    uint8_t format = kTEXFMT_8888;
    // 0 unset, 1 on, 2 off: the first follows flag bit 6, the second bit 7.
    uint8_t stateBytes[2] = {0, 0};
    uint32_t lockCount = 0;
    // Eight words of the munged header (tag 7), null when all are zero.
    uint32_t* extraHeader = nullptr;

private:
    void FreeExtraHeader();
};

using TextureRef = RsRef<Texture>;

}  // namespace Yx

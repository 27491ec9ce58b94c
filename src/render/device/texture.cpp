/*
 * Gives texture records their texels and takes them away again. Init checks and stores a
 * description, then asks the device for an object or, without a device, makes a zeroed block in
 * memory. Device objects enter through WrapSurface or WrapTexture, which take over one reference
 * and read size, levels and format back from the object. Lock and Unlock work on whichever storage
 * is behind the record and count open locks. Release and Swap unbind a texture before its internal
 * part is deleted or changes hands.
 */
#include "render/device/texture.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/flash/playback_renderer.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/kit_texture.h"
#include "render/device/texture_rs_mgr.h"
#include "resources/rs_descriptor.h"

namespace Yx {

namespace {

std::atomic<uint32_t> g_residencyFrame{0};

// New records' last-used frames lie this far behind the residency frame.
constexpr uint32_t kResidencyFrameLag = 0x10000000u;

struct FormatPair {
    TextureFormat engine;
    gfx::Format device;
};

// Searched in both directions. Each engine format and each device format has one row, so the order
// of rows does not matter; a format without a row, such as kTEXFMT_DXN, is refused by both
// creation paths.
constexpr FormatPair kFormatPairs[] = {
    {kTEXFMT_8888, gfx::Format::kA8R8G8B8},
    {kTEXFMT_0888, gfx::Format::kX8R8G8B8},
    {kTEXFMT_4444, gfx::Format::kA4R4G4B4},
    {kTEXFMT_1555, gfx::Format::kA1R5G5B5},
    {kTEXFMT_0555, gfx::Format::kX1R5G5B5},
    {kTEXFMT_565, gfx::Format::kR5G6B5},
    {kTEXFMT_A16B16G16R16, gfx::Format::kA16B16G16R16},
    {kTEXFMT_A8, gfx::Format::kA8},
    {kTEXFMT_L8, gfx::Format::kL8},
    {kTEXFMT_DXT1, gfx::Format::kDXT1},
    {kTEXFMT_DXT3, gfx::Format::kDXT3},
    {kTEXFMT_DXT5, gfx::Format::kDXT5},
    {kTEXFMT_Q8W8V8U8, gfx::Format::kQ8W8V8U8},
    {kTEXFMT_X8L8V8U8, gfx::Format::kX8L8V8U8},
    {kTEXFMT_V16U16, gfx::Format::kV16U16},
    {kTEXFMT_L16, gfx::Format::kL16},
    {kTEXFMT_R16F, gfx::Format::kR16F},
    {kTEXFMT_G16R16F, gfx::Format::kG16R16F},
    {kTEXFMT_A16B16G16R16F, gfx::Format::kA16B16G16R16F},
    {kTEXFMT_R32F, gfx::Format::kR32F},
    {kTEXFMT_A32B32G32R32F, gfx::Format::kA32B32G32R32F},
    {kTEXFMT_A2R10G10B10, gfx::Format::kA2R10G10B10},
    {kTEXFMT_D24X8, gfx::Format::kD24X8},
    {kTEXFMT_D24S8, gfx::Format::kD24S8},
    {kTEXFMT_D24FS8, gfx::Format::kD24FS8},
};

// The lock bits of Texture::Lock as device lock flags.
uint32_t DeviceLockFlags(uint32_t lockBits) {
    uint32_t flags = 0;
    flags |= (lockBits & 0x1) ? gfx::kLockDiscard : 0;
    flags |= (lockBits & 0x2) ? gfx::kLockDoNotWait : 0;
    flags |= (lockBits & 0x4) ? gfx::kLockNoOverwrite : 0;
    flags |= (lockBits & 0x8) ? gfx::kLockReadOnly : 0;
    return flags;
}

}  // namespace

gfx::Format ToDeviceFormat(int32_t format) {
    for (const FormatPair& pair : kFormatPairs)
        if (pair.engine == format)
            return pair.device;
    return gfx::Format::kUnknown;
}

TextureFormat FromDeviceFormat(gfx::Format format) {
    // Tested before the table, which would answer kTEXFMT_A2R10G10B10. The round trip is therefore
    // not exact: that engine format goes to the device and reads back as kTEXFMT_8888.
    if (format == gfx::Format::kA2R10G10B10)
        return kTEXFMT_8888;
    for (const FormatPair& pair : kFormatPairs)
        if (pair.device == format)
            return pair.engine;
    return kTEXFMT_8888;
}

bool IsDepthTextureFormat(int32_t format) {
    return format == kTEXFMT_D24X8 || format == kTEXFMT_D24S8 || format == kTEXFMT_D24FS8;
}

// Relies on the numeric order of the enum: a value inserted inside either range counts as block
// compressed.
bool IsBlockTextureFormat(int32_t format) {
    return (format >= kTEXFMT_DXT1 && format <= kTEXFMT_DXT5A) ||
           (format >= kTEXFMT_DXT1_SWIZZLE_GGGA && format <= kTEXFMT_DXN_SWIZZLE_GGGR);
}

// Bits per texel, averaged for block formats: a DXT1 block holds 16 texels in 64 bits, so 4, and a
// DXT5 block holds them in 128 bits, so 8.
uint32_t GetTextureFormatBits(int32_t format) {
    switch (format) {
        case kTEXFMT_DXT1:
        case kTEXFMT_CTX1:
        case kTEXFMT_DXT5A:
        case kTEXFMT_DXT1_SWIZZLE_GGGA:
        case kTEXFMT_DXT1_SWIZZLE_111G:
        case kTEXFMT_DXT5A_SWIZZLE_111G:
            return 4;
        case kTEXFMT_A8:
        case kTEXFMT_L8:
        case kTEXFMT_DXT3:
        case kTEXFMT_DXT5:
        case kTEXFMT_DXN:
        case kTEXFMT_DXN_SWIZZLE_GGGR:
            return 8;
        case kTEXFMT_4444:
        case kTEXFMT_1555:
        case kTEXFMT_0555:
        case kTEXFMT_565:
        case kTEXFMT_G8R8:
        case kTEXFMT_L16:
        case kTEXFMT_R16F:
            return 16;
        case kTEXFMT_A16B16G16R16:
        case kTEXFMT_G32R32F:
        case kTEXFMT_A16B16G16R16F:
            return 64;
        case kTEXFMT_A32B32G32R32F:
            return 128;
        default:
            // The three tests together choose 0, as the conditional binds last. Any other format
            // not listed above counts as 32 bits, so a new format of another size needs its own
            // case.
            return format < 0 || format == 29 || format > kTEXFMT_DXN_SWIZZLE_GGGR ? 0 : 32;
    }
}

// Block formats answer 0 because a single texel has no bytes of its own, and CreateInMemory takes
// 0 as a refusal. For kTEXFMT_565 the result is 16 / 8 = 2.
uint32_t TextureFormatBytes(int32_t format) {
    return IsBlockTextureFormat(format) ? 0 : GetTextureFormatBits(format) / 8;
}

uint32_t TextureResidencyFrame() { return g_residencyFrame.load(std::memory_order_relaxed); }

uint32_t SetTextureResidencyFrame(uint32_t frame) {
    return g_residencyFrame.exchange(frame, std::memory_order_relaxed);
}

// ---- TextureInternal

void* TextureInternal::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Texture); }

void TextureInternal::operator delete(void* block) { Memory::Free(block); }

// Takes over the caller's reference without an AddRef; the destructor gives it back.
TextureInternal::TextureInternal(gfx::Resource* object, bool createdByDevice_, bool renderTarget_, bool srgb_)
    : createdByDevice(createdByDevice_), renderTarget(renderTarget_), srgb(srgb_), m_object(object) {}

TextureInternal* TextureInternal::Create(size_t pitch, uint32_t height, uint32_t tag) {
    const size_t bytes = pitch * height;  // at most 2^18 x 2^14: no overflow
    // The class's operator new is noexcept, so a failed allocation yields null without running the
    // constructor. That is why the result is tested here and in the wrap methods.
    auto* internal = new TextureInternal;
    if (internal == nullptr)
        return nullptr;
    // At least one byte is asked for, so a zero-sized block still has an address and null can only
    // mean failure.
    internal->m_bits = static_cast<uint8_t*>(Memory::New(bytes == 0 ? 1 : bytes, tag));
    if (internal->m_bits == nullptr) {
        delete internal;
        return nullptr;
    }
    std::memset(internal->m_bits, 0, bytes);
    internal->m_pitch = pitch;
    return internal;
}

TextureInternal::~TextureInternal() {
    if (m_object != nullptr)
        m_object->Release();
    Memory::Free(m_bits);
}

// Answers 0 for a record without texels, for one in memory and for a surface, since AsTexture lets
// only texture kinds through.
uintptr_t KitDeviceTexture(const Texture& texture) {
    return texture.internal != nullptr ? reinterpret_cast<uintptr_t>(texture.internal->AsTexture()) : 0;
}

gfx::BaseTexture* TextureInternal::AsTexture() const {
    if (m_object == nullptr)
        return nullptr;
    const gfx::ResourceKind kind = m_object->Kind();
    const bool isTexture = kind == gfx::ResourceKind::kTexture || kind == gfx::ResourceKind::kCubeTexture ||
                           kind == gfx::ResourceKind::kVolumeTexture;
    return isTexture ? static_cast<gfx::BaseTexture*>(m_object) : nullptr;
}

gfx::Surface* TextureInternal::AsSurface() const {
    return m_object != nullptr && m_object->Kind() == gfx::ResourceKind::kSurface ? static_cast<gfx::Surface*>(m_object)
                                                                                  : nullptr;
}

// ---- Texture

Rs_Descriptor& Texture::StaticRsDescriptor() {
    // Both statics are set up once, at the first call. The reference s_textureDescriptor below
    // makes that call during static initialisation, so the type is registered even if no other
    // code asks for it.
    static Rs_Descriptor descriptor{"Texture", "Txtr", "Texture Data", 0,       kRsCategoryRender,
                                    0x7191,    37,     kRsKindBinary,  &TextureRsMgr::Instance()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

namespace {
[[maybe_unused]] const Rs_Descriptor& s_textureDescriptor = Texture::StaticRsDescriptor();
}  // namespace

// The record is built inside a block from Memory::Alloc, aligned to at least 16, so it must end
// through Destroy and not through delete.
Texture* Texture::Create(uint32_t tag) {
    void* block = Memory::Alloc(sizeof(Texture), alignof(Texture) < 16 ? 16 : alignof(Texture), tag);
    return block != nullptr ? ::new (block) Texture() : nullptr;
}

void Texture::Destroy(Texture* texture) {
    if (texture == nullptr)
        return;
    texture->~Texture();
    Memory::Free(texture);
}

Texture::Texture() {
    // Unsigned arithmetic wraps: at frame 0 this is 0xF0000000, and the current frame minus it
    // still gives 0x10000000, so a new record looks long unused.
    const uint32_t lastUsed = TextureResidencyFrame() - kResidencyFrameLag;
    residency[0].lastUsedFrame = lastUsed;
    residency[1].lastUsedFrame = lastUsed;
}

Texture::~Texture() { Release(); }

void Texture::FreeExtraHeader() {
    Memory::Free(extraHeader);
    extraHeader = nullptr;
}

bool Texture::Init(gfx::Device* device, uint32_t flags_, uint32_t width_, uint32_t height_, int32_t format_,
                   uint32_t mipCount_, int32_t kind_, bool create) {
    // Everything is checked before the first field is written, so a refused call leaves the record
    // as it was. The limits also keep the narrowing casts below from losing bits, as mip count and
    // format are stored in one byte each.
    if (width_ > gfx::kMaxTextureSide || height_ > gfx::kMaxTextureSide || mipCount_ > 0xFF ||
        kind_ < kTEXTYPE_Bitmap || kind_ > kTEXTYPE_Volume || format_ < 0 || format_ > 0xFF) {
        Trace::Printf(TT_Render, TL_Error, "Texture::Init: %u x %u, %u mips, kind %d, format %d is no texture", width_,
                      height_, mipCount_, kind_, format_);
        return false;
    }
    flags = flags_;
    width = uint16_t(width_);
    height = uint16_t(height_);
    depth = 0;
    format = uint8_t(format_);
    mipCount = uint8_t(mipCount_);
    reserved = 0;
    kind = uint8_t(kind_);
    stateBytes[0] = (flags & kTextureStateBit0) ? 1 : 0;
    stateBytes[1] = (flags & kTextureStateBit1) ? 1 : 0;
    if (!create)
        return true;
    return device != nullptr ? CreateDeviceObjects(*device) : CreateInMemory();
}

bool Texture::CreateInMemory() {
    const uint32_t texel = TextureFormatBytes(format);
    // All these refusals come before the old internal is deleted, so a rejected request leaves the
    // existing texels in place.
    if (kind != kTEXTYPE_Bitmap || IsDepthTextureFormat(format) || texel == 0 ||
        ToDeviceFormat(format) == gfx::Format::kUnknown || width == 0 || height == 0) {
        Trace::Printf(TT_Render, TL_Error,
                      "Texture: without a device only 2D textures of a plain format are made (not %u x %u, kind %u, "
                      "format %u)",
                      width, height, unsigned(kind), unsigned(format));
        return false;
    }
    const uint32_t tag = (flags & kTextureRenderTarget) ? kMEMTAG_RenderTarget : kMEMTAG_Texture;
    delete internal;
    // Rows are packed without padding. A 256 x 128 texture in kTEXFMT_565 gets a pitch of 512 and
    // 65536 bytes in all.
    internal = TextureInternal::Create(size_t(width) * texel, height, tag);
    if (internal == nullptr)
        return false;
    internal->renderTarget = (flags & kTextureRenderTarget) != 0;
    internal->srgb = (flags & kTextureSrgb) != 0;
    return true;
}

bool Texture::CreateDeviceObjects(gfx::Device& device) {
    const gfx::Format deviceFormat = ToDeviceFormat(format);
    if (deviceFormat == gfx::Format::kUnknown) {
        Trace::Printf(TT_Render, TL_Error, "Texture: format %d has no device format; nothing is made", int(format));
        return false;
    }
    // A depth format without kTextureRenderTarget does not enter here and is made as an ordinary
    // texture below.
    if (kind == kTEXTYPE_Bitmap && IsDepthTextureFormat(format) && (flags & kTextureRenderTarget)) {
        // Depth targets are always of the record's own size and single-sample,
        // the only pairing with the full-size colour targets they serve.
        gfx::Surface* surface = nullptr;
        if (device.CreateDepthStencilSurface(width, height, deviceFormat, 1, &surface) != gfx::Result::kOk) {
            Trace::Printf(TT_Render, TL_Error, "Texture: the device refused a %u x %u depth surface", width, height);
            return false;
        }
        WrapSurface(surface, flags, true);
        return true;
    }
    // These flags choose pool and usage. A cubemap passes only the masked ones and a volume none,
    // so a volume is managed and has no usage.
    const uint32_t choice = kind == kTEXTYPE_Cubemap  ? (flags & kTextureCubeFlagMask)
                            : kind == kTEXTYPE_Volume ? 0
                                                      : flags;
    // Render target and dynamic win over system memory: with both kinds of flag set, the default
    // pool is used.
    gfx::Pool pool = gfx::Pool::kManaged;
    if (choice & (kTextureRenderTarget | kTextureDynamic))
        pool = gfx::Pool::kDefault;
    else if (choice & kTextureSystemMemory)
        pool = gfx::Pool::kSystemMem;
    uint32_t usage = 0;
    if (choice & kTextureRenderTarget)
        usage = (choice & kTextureDepthStencilUse) ? gfx::kUsageDepthStencil : gfx::kUsageRenderTarget;
    if (choice & kTextureDynamic)
        usage |= gfx::kUsageDynamic;
    // A full chain is asked for as 0 levels, and WrapTexture then stores the number the object
    // reports.
    const uint32_t levels = mipCount == kTextureFullChain ? 0 : mipCount;
    gfx::BaseTexture* object = nullptr;
    gfx::Result result = gfx::Result::kInvalidCall;
    if (kind == kTEXTYPE_Bitmap) {
        gfx::Texture* made = nullptr;
        result = device.CreateTexture(width, height, levels, usage, deviceFormat, pool, &made);
        object = made;
    } else if (kind == kTEXTYPE_Cubemap) {
        gfx::CubeTexture* made = nullptr;
        result = device.CreateCubeTexture(width, levels, usage, deviceFormat, pool, &made);
        object = made;
    } else {
        gfx::VolumeTexture* made = nullptr;
        result = device.CreateVolumeTexture(width, height, depth, levels, 0, deviceFormat, gfx::Pool::kManaged, &made);
        object = made;
    }
    if (result != gfx::Result::kOk || object == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "Texture: the device refused a %u x %u texture of kind %u, format %u", width,
                      height, unsigned(kind), unsigned(format));
        return false;
    }
    WrapTexture(object, kind, flags, true);
    return true;
}

// Takes over the caller's reference, also when the allocation fails. It must be a reference of the
// caller's own, since the old internal is deleted before the surface is described.
void Texture::WrapSurface(gfx::Surface* surface, uint32_t flags_, bool createdByDevice) {
    delete internal;
    const gfx::SurfaceDesc desc = surface->GetDesc();
    internal = new TextureInternal(surface, createdByDevice, (flags_ & kTextureRenderTarget) != 0,
                                   (flags_ & kTextureSrgb) != 0);
    kind = kTEXTYPE_Bitmap;
    format = uint8_t(FromDeviceFormat(desc.format));
    width = uint16_t(desc.width);
    height = uint16_t(desc.height);
    depth = 0;
    mipCount = 1;
    flags = flags_ | kTextureSurface;
    // No internal exists to hold the reference, so it is dropped here, or the surface would leak.
    // The record is then left with a description but no texels.
    if (internal == nullptr)
        surface->Release();
}

void Texture::WrapTexture(gfx::BaseTexture* object, int32_t kind_, uint32_t flags_, bool createdByDevice) {
    delete internal;
    const gfx::TextureDesc desc = object->GetDesc();
    internal = new TextureInternal(object, createdByDevice, (flags_ & kTextureRenderTarget) != 0,
                                   (flags_ & kTextureSrgb) != 0);
    kind = uint8_t(kind_);
    flags = flags_;
    mipCount = uint8_t(desc.levels);
    width = uint16_t(desc.width);
    height = uint16_t(desc.height);
    depth = kind_ == kTEXTYPE_Volume ? uint16_t(desc.depth) : 0;
    // With the flag set, the format already in the record stays, which matters where the mapping
    // back would change it.
    if (!(flags_ & kTextureKeepFormat))
        format = uint8_t(FromDeviceFormat(desc.format));
    if (internal == nullptr)
        object->Release();
}

bool Texture::Lock(uint32_t level, void** data, uint32_t* pitch, uint32_t lockBits) {
    // Both bytes hold 1 while a lock is open; the last Unlock has UpdateStateBytes set them from
    // the flags again.
    stateBytes[0] = 1;
    stateBytes[1] = 1;
    if (internal == nullptr)
        return false;
    const uint32_t lockFlags = DeviceLockFlags(lockBits);
    // Starts as a failure, so a level other than 0 in memory, or a kind without a branch, ends in
    // false.
    gfx::Result result = gfx::Result::kInvalidCall;
    void* bits = nullptr;
    uint32_t rowPitch = 0;
    gfx::Resource* object = internal->Object();
    if (object == nullptr) {
        // Level 0 in memory is the only level.
        if (level == 0 && internal->Bits() != nullptr) {
            result = gfx::Result::kOk;
            bits = internal->Bits();
            rowPitch = uint32_t(internal->Pitch());
        }
    } else if (gfx::Surface* surface = internal->AsSurface()) {
        result = surface->LockRect(lockFlags, &internal->rect);
        bits = internal->rect.bits;
        rowPitch = internal->rect.pitch;
    } else if (object->Kind() == gfx::ResourceKind::kTexture) {
        result = static_cast<gfx::Texture*>(object)->LockRect(level, lockFlags, &internal->rect);
        bits = internal->rect.bits;
        rowPitch = internal->rect.pitch;
    } else if (object->Kind() == gfx::ResourceKind::kCubeTexture) {
        // Only the positive X face can be reached through this method, and Unlock names the same
        // face.
        result = static_cast<gfx::CubeTexture*>(object)->LockRect(gfx::CubeFace::kPositiveX, level, lockFlags,
                                                                  &internal->rect);
        bits = internal->rect.bits;
        rowPitch = internal->rect.pitch;
    } else if (object->Kind() == gfx::ResourceKind::kVolumeTexture) {
        result = static_cast<gfx::VolumeTexture*>(object)->LockBox(level, lockFlags, &internal->box);
        bits = internal->box.bits;
        rowPitch = internal->box.rowPitch;
    }
    if (result != gfx::Result::kOk)
        return false;
    // Outputs are written and the count raised only after success, so a failed lock leaves them
    // alone and needs no Unlock.
    if (data != nullptr)
        *data = bits;
    if (pitch != nullptr)
        *pitch = rowPitch;
    ++lockCount;
    return true;
}

bool Texture::Lock(uint8_t*& bits, size_t& pitch) {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    if (!Lock(0, &data, &rowPitch, 0))
        return false;
    bits = static_cast<uint8_t*>(data);
    pitch = rowPitch;
    return true;
}

// The level must be the one given to Lock, as the record does not remember it.
void Texture::Unlock(uint32_t level) {
    // An extra Unlock stops here, which keeps the unsigned count from wrapping below 0.
    if (lockCount == 0 || internal == nullptr)
        return;
    gfx::Resource* object = internal->Object();
    if (object == nullptr) {
        // Level 0 in memory: nothing to unlock.
    } else if (gfx::Surface* surface = internal->AsSurface()) {
        surface->UnlockRect();
    } else if (object->Kind() == gfx::ResourceKind::kTexture)
        static_cast<gfx::Texture*>(object)->UnlockRect(level);
    else if (object->Kind() == gfx::ResourceKind::kCubeTexture)
        static_cast<gfx::CubeTexture*>(object)->UnlockRect(gfx::CubeFace::kPositiveX, level);
    else if (object->Kind() == gfx::ResourceKind::kVolumeTexture)
        static_cast<gfx::VolumeTexture*>(object)->UnlockBox(level);
    // With two locks open, the first Unlock goes from 2 to 1 and leaves addresses and state bytes
    // alone; the second clears the addresses and recomputes the bytes.
    if (--lockCount == 0) {
        // The address is invalid once unlocked: nothing may read it later.
        internal->rect.bits = nullptr;
        internal->box.bits = nullptr;
        UpdateStateBytes();
    }
}

void Texture::Release() {
    if (flashkit::PlaybackTexture* shown = kitTexture) {
        // Held while it is emptied: the emptying may drop the kit's last
        // other reference.
        shown->AddRef();
        shown->ReleaseDevice();
        kitTexture = nullptr;
        shown->Release();
    }
    if (internal != nullptr) {
        // Must come before the delete: a binding left behind could refer to an object whose
        // reference is gone.
        UnbindEverywhere();
        delete internal;
        internal = nullptr;
    }
    FreeExtraHeader();
    flags = 0;
    width = height = depth = 0;
    mipCount = reserved = kind = format = 0;
    stateBytes[0] = stateBytes[1] = 0;
    lockCount = 0;
}

// Sets each byte to 1 when its flag is set and to 2 when not, and answers the old first byte.
// After a Lock, with only kTextureStateBit0 set, the bytes go from 1, 1 to 1, 2 and the answer is
// 1.
uint8_t Texture::UpdateStateBytes() {
    const uint8_t previous = stateBytes[0];
    const uint8_t first = (flags & kTextureStateBit0) ? 1 : 2;
    const uint8_t second = (flags & kTextureStateBit1) ? 1 : 2;
    if (stateBytes[0] != first)
        stateBytes[0] = first;
    if (stateBytes[1] != second)
        stateBytes[1] = second;
    return previous;
}

// Multiplies the texel sum by the bits before dividing by 8, so formats of 4 bits do not round
// down to nothing. A 4 x 4 texture in kTEXFMT_565 with 3 levels has 16 + 4 + 1 = 21 texels and
// takes 42 bytes.
uint64_t Texture::GetMemorySize() const {
    // Past 16 levels every side is 0; shifting further would be undefined.
    constexpr uint32_t kLevelsWithTexels = 16;
    uint64_t texels = 0;
    for (uint32_t i = 0; i < mipCount && i < kLevelsWithTexels; ++i)
        texels += uint64_t(width >> i) * uint64_t(height >> i);
    return texels * GetTextureFormatBits(format) / 8;
}

void Texture::Swap(Texture& a, Texture& b) {
    // Both are unbound first, because a binding made for one record would otherwise outlive the
    // exchange of its contents. Swapping a record with itself unbinds it once.
    if (a.internal != nullptr)
        a.UnbindEverywhere();
    if (b.internal != nullptr && &b != &a)
        b.UnbindEverywhere();
    std::swap(a.internal, b.internal);
    std::swap(a.flags, b.flags);
    std::swap(a.width, b.width);
    std::swap(a.height, b.height);
    std::swap(a.depth, b.depth);
    std::swap(a.mipCount, b.mipCount);
    std::swap(a.reserved, b.reserved);
    std::swap(a.kind, b.kind);
    std::swap(a.format, b.format);
    std::swap(a.stateBytes, b.stateBytes);
    std::swap(a.lockCount, b.lockCount);
    std::swap(a.extraHeader, b.extraHeader);
    // Exchanged along with internal, so a later Release of either record empties the kit texture
    // that came with its texels. Residency is not exchanged.
    std::swap(a.kitTexture, b.kitTexture);
    // Device textures keep their texels in memory of the device's own, never
    // in a range of the render-memory pool: no range callback changes owner.
}

void Texture::UnbindEverywhere() {
    if (GraphicsManager* graphics = GraphicsManager::Get())
        graphics->UnbindTextureEverywhere(*this);
}

// The user pointer must be the Texture itself, since the cast cannot check it. Both addresses are
// ignored: the texture is only unbound, and its fields stay as they are.
void Texture::OnRangeMoved(void* user, const void*, const void*) {
    if (user != nullptr)
        static_cast<Texture*>(user)->UnbindEverywhere();
}

}  // namespace Yx

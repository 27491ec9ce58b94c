// The GL device's buffers, declarations, textures and surfaces: CPU copies,
// checked locks, and uploads of what an unlock changed.
#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gl_backend.h"

namespace Yx::gfx::gl {
namespace {

// Lock calls that test against this mask refuse any bit outside it.
constexpr uint32_t kGlKnownLockFlags = kLockReadOnly | kLockNoOverwrite | kLockDiscard | kLockDoNotWait;

// Logs and hands back kInvalidCall, so a failed check can report and return in one statement.
Result RefuseGl(const char* call, const char* reason) {
    Trace::Printf(TT_Render, TL_Error, "gl: %s refused: %s", call, reason);
    return Result::kInvalidCall;
}

// Zero bytes still allocate one, so null means failure and nothing else. The block is cleared
// because it is uploaded as the first contents before anybody has written to it.
uint8_t* AllocateCopy(uint64_t bytes, MemTag tag) {
    void* block = Memory::Alloc(bytes == 0 ? 1 : bytes, 16, tag);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    return static_cast<uint8_t*>(block);
}

// X8L8V8U8 texels (U, V signed, L unsigned, X) as signed RGBA bytes and back.
void LuminanceToSigned(const uint8_t* from, uint8_t* to, uint64_t texels) {
    // U and V are signed already and pass through unchanged; L and X are rewritten to fit signed
    // storage.
    for (uint64_t i = 0; i < texels; ++i, from += 4, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        // Scales 0..255 to 0..127 with rounding: 255 gives 127, and 128 gives (16256 + 127) / 255
        // = 64. Without this, an L above 127 would read as negative.
        to[2] = static_cast<uint8_t>((uint32_t(from[2]) * 127 + 127) / 255);
        // 127 is 1.0 in a signed normalised byte, so alpha samples as one.
        to[3] = 127;
    }
}

// Used when a level is read back from GL. Half of L's precision is gone by then, so a round trip
// can be off by one: 128 is stored as 64 and comes back as 129.
void SignedToLuminance(const uint8_t* from, uint8_t* to, uint64_t texels) {
    for (uint64_t i = 0; i < texels; ++i, from += 4, to += 4) {
        const auto l = static_cast<int8_t>(from[2]);
        to[0] = from[0];
        to[1] = from[1];
        // Negative values, which a signed target can hold, become 0 because L has no sign. 127
        // gives (32385 + 63) / 127 = 255.
        to[2] = static_cast<uint8_t>(l <= 0 ? 0 : (uint32_t(l) * 255 + 63) / 127);
        to[3] = 0xFF;
    }
}

}  // namespace

// Buffers.

BufferCore::BufferCore(Device& device, uint32_t bytes, uint32_t usage, Format format, Pool pool)
    : m_device(device), m_size(bytes), m_usage(usage), m_format(format), m_pool(pool) {}

// Frees the CPU copy alone. The GL buffer goes through DeleteNames, which needs the API table.
BufferCore::~BufferCore() { Memory::Free(m_copy); }

// The CPU copy exists in every pool, and locks point into it. A system-memory buffer stops there,
// and its name stays 0, which tells Unlock that there is nothing to upload. False means no memory
// or a GL error.
bool BufferCore::Allocate() {
    m_copy = AllocateCopy(m_size, kMEMTAG_Mesh);
    if (m_copy == nullptr)
        return false;
    if (m_pool == Pool::kSystemMem)
        return true;
    const Api& gl = m_device.Gl();
    gl.GenBuffers(1, &name);
    // The copy-write target is not used by drawing, so binding here leaves the vertex and index
    // bindings alone.
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, name);
    gl.BufferData(GL_COPY_WRITE_BUFFER, m_size, m_copy, (m_usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return gl.GetError() == GL_NO_ERROR;
}

// Clearing the name makes a second call harmless and turns later unlocks into CPU-only ones.
void BufferCore::DeleteNames(const Api& api) {
    if (name != 0)
        api.DeleteBuffers(1, &name);
    name = 0;
}

// Gives out a pointer into the CPU copy, so it never reads from GL or waits for it. One lock at a
// time is allowed per buffer. The flags are kept for Unlock, which acts on read-only and discard;
// the other two known bits are accepted without effect here.
Result BufferCore::Lock(uint32_t offset, uint32_t size, uint32_t flags, void** data) {
    if (!m_device.Enter("Lock"))
        return Result::kInvalidCall;
    if (data == nullptr || (flags & ~kGlKnownLockFlags) || ((flags & kLockReadOnly) && (flags & kLockDiscard)))
        return RefuseGl("Lock", "no output, or unknown or contradictory lock bits");
    *data = nullptr;
    if (m_locked)
        return RefuseGl("Lock", "the buffer is locked already");
    // offset + size within the buffer, in 64-bit arithmetic.
    if (offset > m_size || (size != 0 && uint64_t(offset) + size > m_size) || (size == 0 && offset == m_size))
        return RefuseGl("Lock", "the range leaves the buffer");
    m_lockOffset = offset;
    // Size 0 means the rest of the buffer: with 100 bytes and offset 40, 60 are locked. Offset 100
    // with size 0 was refused above, so a lock is never empty.
    m_lockSize = size == 0 ? m_size - offset : size;
    m_lockFlags = flags;
    m_locked = true;
    *data = m_copy + offset;
    return Result::kOk;
}

// Ends the lock, sends the changes to GL if there is a GL buffer, then brings maxIndex up to date
// for index formats. A read-only lock skips both later steps, since its contents count as
// unchanged.
Result BufferCore::Unlock() {
    if (!m_device.Enter("Unlock"))
        return Result::kInvalidCall;
    if (!m_locked)
        return RefuseGl("Unlock", "the buffer is not locked");
    m_locked = false;
    if (m_lockFlags & kLockReadOnly)
        return Result::kOk;
    if (name != 0) {
        const Api& gl = m_device.Gl();
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, name);
        // Discard sends the whole copy, not just the locked range, because the new storage starts
        // without the old bytes.
        if (m_lockFlags & kLockDiscard) {
            // Orphans the old storage, so draws still reading it are not waited for.
            gl.BufferData(GL_COPY_WRITE_BUFFER, m_size, m_copy,
                          (m_usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        } else {
            // The copy and the GL buffer share one layout, so a single offset serves both.
            gl.BufferSubData(GL_COPY_WRITE_BUFFER, m_lockOffset, m_lockSize, m_copy + m_lockOffset);
        }
    }
    // The whole copy is scanned even after a partial lock: if the old highest index was
    // overwritten, the maximum has to fall, which the locked range alone cannot show. This also
    // runs for system-memory buffers.
    if (m_format == Format::kIndex16 || m_format == Format::kIndex32) {
        uint32_t high = 0;
        if (m_format == Format::kIndex16) {
            // The bound drops an odd last byte: with 5 bytes, indices at 0 and 2 are read and the
            // loop stops at 4. An empty buffer gives 0.
            for (uint32_t i = 0; i + 1 < m_size; i += 2) {
                uint16_t index;
                // Copying the bytes out avoids reading a byte array through a pointer of another
                // type.
                std::memcpy(&index, m_copy + i, 2);
                high = index > high ? index : high;
            }
        } else {
            for (uint32_t i = 0; i + 3 < m_size; i += 4) {
                uint32_t index;
                std::memcpy(&index, m_copy + i, 4);
                high = index > high ? index : high;
            }
        }
        maxIndex = high;
    }
    return Result::kOk;
}

template <typename Interface>
BufferOf<Interface>::BufferOf(Device& device, ResourceKind kind, uint32_t bytes, uint32_t usage, Format format,
                              Pool pool)
    : Interface(kind, &device), Object(&device), core(device, bytes, usage, format, pool) {}

template <typename Interface>
void BufferOf<Interface>::OnLastRelease() {
    // While a device owns the buffer, the device is told and decides what follows; without an
    // owner the buffer frees itself at once.
    if (Owner() != nullptr)
        Owner()->ObjectGone(*this);
    else
        Free();
}

// The member templates are defined in this source file, so the two buffer kinds are instantiated
// here for other sources to link against.
template class BufferOf<VertexBuffer>;
template class BufferOf<IndexBuffer>;

// Declarations.

Declaration::Declaration(Device& device, const VertexElement* elements, uint32_t count, const uint32_t* strides,
                         uint32_t streamCount)
    : VertexDeclaration(ResourceKind::kVertexDeclaration, &device), Object(&device) {
    // Elements and strides are copied into the object, so the caller's arrays need not outlive the
    // call. Counts above the maximum are cut and the surplus is dropped without an error.
    m_count = count < kMaxDeclarationElements ? count : kMaxDeclarationElements;
    for (uint32_t i = 0; i < m_count; ++i)
        m_elements[i] = elements[i];
    m_streamCount = streamCount < kMaxStreams ? streamCount : kMaxStreams;
    for (uint32_t i = 0; i < m_streamCount; ++i)
        m_strides[i] = strides[i];
}

void Declaration::OnLastRelease() {
    if (Owner() != nullptr)
        Owner()->ObjectGone(*this);
    else
        Free();
}

// Textures.

TextureCore::TextureCore(Device& device, BaseTexture& self, ResourceKind kind, Format textureFormat,
                         uint32_t textureUsage, Pool pool, uint32_t width, uint32_t height, uint32_t depth,
                         uint32_t levels)
    : format(textureFormat),
      usage(textureUsage),
      m_device(device),
      m_self(self),
      m_kind(kind),
      m_pool(pool),
      m_width(width),
      m_height(height),
      m_depth(depth),
      m_levels(levels),
      m_faces(kind == ResourceKind::kCubeTexture ? kCubeFaceCount : 1) {
    // Any kind other than cube and volume is treated as a 2D texture.
    target = kind == ResourceKind::kCubeTexture   ? GL_TEXTURE_CUBE_MAP
             : kind == ResourceKind::kVolumeTexture ? GL_TEXTURE_3D
                                                    : GL_TEXTURE_2D;
    // The map is fixed before Create runs, as Create and every upload and readback depend on it.
    // The render target flag can change the storage chosen for 565.
    map = MapFormat(format, device.Caps(), (usage & kUsageRenderTarget) != 0);
}

// The texture owns its level surfaces and deletes them here. The GL texture itself is left to
// DeleteNames.
TextureCore::~TextureCore() {
    if (m_surfaces != nullptr) {
        // Slots for surfaces nobody asked for are null, and deleting null does nothing.
        for (uint32_t i = 0; i < m_faces * m_levels; ++i)
            delete m_surfaces[i];
        delete[] m_surfaces;
    }
    delete[] m_info;
    Memory::Free(m_copy);
}

// Lays all levels out in one CPU block, then defines each of them in GL. Levels follow one another
// within a face, and faces follow one another: a cube with 3 levels has 18 entries, face 0's three
// first. False means no memory or a GL error.
bool TextureCore::Create() {
    const uint32_t count = m_faces * m_levels;
    m_info = new LevelInfo[count];
    // The trailing parentheses null every slot, which GetSurface relies on to tell whether a
    // surface has been made.
    m_surfaces = new GlSurface*[count]();
    uint64_t total = 0;
    for (uint32_t face = 0; face < m_faces; ++face)
        for (uint32_t level = 0; level < m_levels; ++level) {
            LevelInfo& info = Info(face, level);
            const uint32_t w = LevelExtent(m_width, level);
            const uint32_t h = LevelExtent(m_height, level);
            // Only a volume has depth that shrinks by level; other kinds count as one slice.
            const uint32_t d = m_kind == ResourceKind::kVolumeTexture ? LevelExtent(m_depth, level) : 1;
            info.offset = total;
            info.rowPitch = RowPitch(format, w);
            // Rows are counted by format, not taken from the height, since a DXT row covers four
            // lines of texels.
            info.slicePitch = info.rowPitch * RowCount(format, h);
            info.bytes = LevelBytes(format, w, h, d);
            total += info.bytes;
        }
    m_copy = AllocateCopy(total, (usage & kUsageRenderTarget) ? kMEMTAG_RenderTarget : kMEMTAG_Texture);
    if (m_copy == nullptr)
        return false;
    // The name stays 0 in system memory, so Unlock does not upload and ReadLevel does nothing.
    if (m_pool == Pool::kSystemMem)
        return true;
    const Api& gl = m_device.Gl();
    gl.GenTextures(1, &name);
    // Upload does not bind when creating, so this binding has to last until the loop below is
    // done.
    m_device.BindForUpload(target, name);
    gl.TexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL otherwise expects a mip chain down to 1x1, and a shorter one would be incomplete under
    // mipmap filtering. With 3 levels the last index is 2.
    gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_levels - 1));
    if (!map.depth)
        gl.TexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, map.swizzle);
    // Every face and level must be defined before the texture is complete. The copy is still zero,
    // so colour levels start out cleared.
    for (uint32_t face = 0; face < m_faces; ++face)
        for (uint32_t level = 0; level < m_levels; ++level)
            Upload(face, level, true);
    return gl.GetError() == GL_NO_ERROR;
}

// GL numbers the six cube faces consecutively from positive X, so face 3 is negative Y. Other
// textures have a single target.
GLenum TextureCore::FaceTarget(uint32_t face) const {
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
}

// Sends one whole level from the CPU copy. With create set it defines the level's storage and
// expects the texture to be bound; otherwise it binds the texture and replaces the contents,
// keeping the storage.
void TextureCore::Upload(uint32_t face, uint32_t level, bool create) {
    const Api& gl = m_device.Gl();
    const LevelInfo& info = Info(face, level);
    const auto w = static_cast<GLsizei>(LevelExtent(m_width, level));
    const auto h = static_cast<GLsizei>(LevelExtent(m_height, level));
    const auto d = static_cast<GLsizei>(m_kind == ResourceKind::kVolumeTexture ? LevelExtent(m_depth, level) : 1);
    const auto l = static_cast<GLint>(level);
    const GLenum faceTarget = FaceTarget(face);
    // Depth levels pass null: GL allocates them with undefined contents, and the copy is not used.
    const uint8_t* data = map.depth ? nullptr : m_copy + info.offset;
    // Declared out here because data may point into it until the GL call has read the bytes.
    Array<uint8_t> converted;
    if (format == Format::kX8L8V8U8) {
        converted.Resize(static_cast<uint32_t>(info.bytes));
        LuminanceToSigned(data, converted.Data(), info.bytes / 4);
        data = converted.Data();
    }
    // Other textures may have been bound since creation.
    if (!create)
        m_device.BindForUpload(target, name);
    const auto bytes = static_cast<GLsizei>(info.bytes);
    // Compressed calls take the byte count in place of format and type. Updates start at 0 and
    // cover the full level, which satisfies GL's rule that they align to whole blocks.
    if (map.compressed) {
        if (target == GL_TEXTURE_3D) {
            if (create)
                gl.CompressedTexImage3D(target, l, map.internal, w, h, d, 0, bytes, data);
            else
                gl.CompressedTexSubImage3D(target, l, 0, 0, 0, w, h, d, map.internal, bytes, data);
        } else if (create) {
            gl.CompressedTexImage2D(faceTarget, l, map.internal, w, h, 0, bytes, data);
        } else {
            gl.CompressedTexSubImage2D(faceTarget, l, 0, 0, w, h, map.internal, bytes, data);
        }
        return;
    }
    if (target == GL_TEXTURE_3D) {
        if (create)
            gl.TexImage3D(target, l, static_cast<GLint>(map.internal), w, h, d, 0, map.format, map.type, data);
        else
            gl.TexSubImage3D(target, l, 0, 0, 0, w, h, d, map.format, map.type, data);
    } else if (create) {
        gl.TexImage2D(faceTarget, l, static_cast<GLint>(map.internal), w, h, 0, map.format, map.type, data);
    } else if (data != nullptr) {
        // Null is legal when storage is defined but not in an update, so a level without bytes is
        // skipped.
        gl.TexSubImage2D(faceTarget, l, 0, 0, w, h, map.format, map.type, data);
    }
}

// The reverse of Upload: overwrites the level's CPU copy with what GL holds. Needed for render
// targets, whose contents draws change without touching the copy. It can stall until pending draws
// finish. Without a GL texture, or for depth, the copy is left as it is.
void TextureCore::ReadLevel(uint32_t face, uint32_t level) {
    if (name == 0 || map.depth)
        return;
    const Api& gl = m_device.Gl();
    LevelInfo& info = Info(face, level);
    uint8_t* data = m_copy + info.offset;
    m_device.BindForUpload(target, name);
    if (map.compressed) {
        gl.GetCompressedTexImage(FaceTarget(face), static_cast<GLint>(level), data);
    } else if (format == Format::kX8L8V8U8) {
        // GL returns signed RGBA here, so it lands in a scratch array and is converted back to the
        // layout that locks hand out.
        Array<uint8_t> raw;
        raw.Resize(static_cast<uint32_t>(info.bytes));
        gl.GetTexImage(FaceTarget(face), static_cast<GLint>(level), map.format, map.type, raw.Data());
        SignedToLuminance(raw.Data(), data, info.bytes / 4);
    } else {
        gl.GetTexImage(FaceTarget(face), static_cast<GLint>(level), map.format, map.type, data);
    }
}

TextureDesc TextureCore::Desc() const {
    TextureDesc desc;
    desc.kind = m_kind;
    desc.format = format;
    desc.usage = usage;
    desc.pool = m_pool;
    desc.width = m_width;
    desc.height = m_height;
    desc.depth = m_depth;
    desc.levels = m_levels;
    return desc;
}

// Gives out a pointer to the level's bytes in the CPU copy together with its pitches. Levels and
// faces are locked independently of each other, each one once at a time. Both pitch outputs may be
// null.
Result TextureCore::Lock(uint32_t face, uint32_t level, uint32_t flags, void** bits, uint32_t* rowPitch,
                         uint32_t* slicePitch) {
    if (!m_device.Enter("LockRect"))
        return Result::kInvalidCall;
    if (bits == nullptr || (flags & ~kGlKnownLockFlags))
        return RefuseGl("LockRect", "no output, or unknown lock bits");
    *bits = nullptr;
    // Checked before Info is asked for the level, since the indices come straight from the caller.
    if (face >= m_faces || level >= m_levels)
        return RefuseGl("LockRect", "no such face or level");
    LevelInfo& info = Info(face, level);
    if (info.locked)
        return RefuseGl("LockRect", "the level is locked already");
    if (map.depth)
        return RefuseGl("LockRect", "depth textures have no CPU contents");
    // Draws may have changed a target since the copy was last filled, so a reader gets fresh
    // contents. For other textures the copy already matches GL.
    if ((flags & kLockReadOnly) && (usage & kUsageRenderTarget))
        ReadLevel(face, level);
    info.locked = true;
    info.lockFlags = flags;
    *bits = m_copy + info.offset;
    if (rowPitch != nullptr)
        *rowPitch = info.rowPitch;
    if (slicePitch != nullptr)
        *slicePitch = info.slicePitch;
    return Result::kOk;
}

Result TextureCore::Unlock(uint32_t face, uint32_t level) {
    if (!m_device.Enter("UnlockRect"))
        return Result::kInvalidCall;
    // The range tests come first so that Info is not reached with a bad index.
    if (face >= m_faces || level >= m_levels || !Info(face, level).locked)
        return RefuseGl("UnlockRect", "the level is not locked");
    LevelInfo& info = Info(face, level);
    info.locked = false;
    // The whole level is sent, since Lock takes no rectangle and does not know which texels
    // changed. Read-only locks and system-memory textures send nothing.
    if ((info.lockFlags & kLockReadOnly) == 0 && name != 0)
        Upload(face, level, false);
    return Result::kOk;
}

// A surface is made on first request and kept in its slot, so later calls for the same level
// return the same object. Volume textures have none.
Result TextureCore::GetSurface(uint32_t face, uint32_t level, Surface** out) {
    if (out == nullptr)
        return Result::kInvalidCall;
    *out = nullptr;
    if (face >= m_faces || level >= m_levels || m_kind == ResourceKind::kVolumeTexture)
        return RefuseGl("GetSurfaceLevel", "no such face or level");
    // A reference to the slot, so the assignment below fills it. With 4 levels, face 2 level 1 is
    // slot 9.
    GlSurface*& surface = m_surfaces[face * m_levels + level];
    if (surface == nullptr)
        surface = new GlSurface(m_device, m_self, *this, face, level);
    // The caller receives a reference of its own and has to release it.
    surface->AddRef();
    *out = surface;
    return Result::kOk;
}

// With the name cleared, the CPU copy can still be locked, but nothing is uploaded or read back.
void TextureCore::DeleteNames(const Api& api) {
    if (name != 0)
        api.DeleteTextures(1, &name);
    name = 0;
}

// The arguments go on to TextureCore in order: format, usage, pool, width, height, depth, levels.
// The object is still under construction when it is passed as self, so the core just stores the
// reference.
template <typename Interface>
template <typename... Args>
TextureOf<Interface>::TextureOf(Device& device, ResourceKind kind, Args... args)
    : Interface(kind, &device), Object(&device), core(device, *this, kind, args...) {}

template <typename Interface>
void TextureOf<Interface>::OnLastRelease() {
    if (Owner() != nullptr)
        Owner()->ObjectGone(*this);
    else
        Free();
}

template class TextureOf<Texture>;
template class TextureOf<CubeTexture>;
template class TextureOf<VolumeTexture>;
// Instantiating the class does not instantiate its constructor template, so each constructor needs
// a line of its own.
template TextureOf<Texture>::TextureOf(Device&, ResourceKind, Format, uint32_t, Pool, uint32_t, uint32_t, uint32_t,
                                       uint32_t);
template TextureOf<CubeTexture>::TextureOf(Device&, ResourceKind, Format, uint32_t, Pool, uint32_t, uint32_t, uint32_t,
                                           uint32_t);
template TextureOf<VolumeTexture>::TextureOf(Device&, ResourceKind, Format, uint32_t, Pool, uint32_t, uint32_t,
                                             uint32_t, uint32_t);

// A plain texture has one face, number 0. A null out is caught here because Lock is given the
// addresses of its members and could not detect it.
Result GlTexture::LockRect(uint32_t level, uint32_t flags, LockedRect* out) {
    if (out == nullptr)
        return Result::kInvalidCall;
    return core.Lock(0, level, flags, &out->bits, &out->pitch, nullptr);
}

// The face is not checked here: a value outside the cube becomes an index that Lock refuses.
Result GlCubeTexture::LockRect(CubeFace face, uint32_t level, uint32_t flags, LockedRect* out) {
    if (out == nullptr)
        return Result::kInvalidCall;
    return core.Lock(static_cast<uint32_t>(face), level, flags, &out->bits, &out->pitch, nullptr);
}

Result GlVolumeTexture::LockBox(uint32_t level, uint32_t flags, LockedBox* out) {
    if (out == nullptr)
        return Result::kInvalidCall;
    return core.Lock(0, level, flags, &out->bits, &out->rowPitch, &out->slicePitch);
}

// The kind decides the cast, so an object must report one of these three kinds only if it really
// is the matching class. Null and anything that is not a texture give null.
TextureCore* CoreOf(BaseTexture* texture) {
    if (texture == nullptr)
        return nullptr;
    switch (texture->Kind()) {
        case ResourceKind::kTexture:
            return &static_cast<GlTexture*>(texture)->core;
        case ResourceKind::kCubeTexture:
            return &static_cast<GlCubeTexture*>(texture)->core;
        case ResourceKind::kVolumeTexture:
            return &static_cast<GlVolumeTexture*>(texture)->core;
        default:
            return nullptr;
    }
}

// Surfaces.

GlSurface::GlSurface(Device& device, BaseTexture& container, TextureCore& texture, uint32_t face, uint32_t level)
    : Surface(ResourceKind::kSurface, &device, &container),
      Object(&device),
      m_deviceRef(device),
      m_container(&container),
      m_texture(&texture),
      m_face(face),
      m_level(level),
      m_map(texture.map) {
    // This surface is a view of one texture level and has no GL object of its own. m_texture being
    // set is what sends locks, readbacks and attachment to the texture.
    m_desc.format = texture.format;
    m_desc.usage = texture.usage;
    m_desc.pool = container.GetDesc().pool;
    m_desc.width = texture.LevelWidth(level);
    m_desc.height = texture.LevelHeight(level);
}

GlSurface::GlSurface(Device& device, Format format, uint32_t usage, uint32_t width, uint32_t height, uint32_t samples)
    : Surface(ResourceKind::kSurface, &device), Object(&device), m_deviceRef(device) {
    m_desc.format = format;
    m_desc.usage = usage;
    m_desc.pool = Pool::kDefault;
    m_desc.width = width;
    m_desc.height = height;
    // 0 and 1 both mean no multisampling, so the description reports 1.
    m_desc.samples = samples == 0 ? 1 : samples;
    // Mapped as a render target, so 565 falls back to RGBA8 storage where GL cannot draw to it.
    m_map = MapFormat(format, device.Caps(), true);
}

// The GL names are not deleted here; DeleteNames does that.
GlSurface::~GlSurface() = default;

// For surfaces with storage of their own, not for texture levels. Depth goes into a renderbuffer,
// since it is never locked or read back; colour goes into a one-level texture so that GetTexImage
// and TexSubImage2D can reach it.
bool GlSurface::Create() {
    const Api& gl = m_deviceRef.Gl();
    if (m_map.internal == 0)
        return false;
    if (m_map.depth) {
        gl.GenRenderbuffers(1, &m_renderbuffer);
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        // A sample count of 1 is passed as 0, which asks GL for ordinary single-sampled storage.
        gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, m_desc.samples > 1 ? GLsizei(m_desc.samples) : 0,
                                          m_map.internal, GLsizei(m_desc.width), GLsizei(m_desc.height));
    } else {
        gl.GenTextures(1, &m_ownTexture);
        m_deviceRef.BindForUpload(GL_TEXTURE_2D, m_ownTexture);
        // There is one level, and without this limit GL would expect a full mip chain.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, m_map.swizzle);
        // Null allocates the storage and leaves its contents undefined.
        gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(m_map.internal), GLsizei(m_desc.width), GLsizei(m_desc.height), 0,
                      m_map.format, m_map.type, nullptr);
    }
    return gl.GetError() == GL_NO_ERROR;
}

// A surface has at most one of the two names, and a texture level has neither, so for a level this
// does nothing.
void GlSurface::DeleteNames(const Api& api) {
    if (m_ownTexture != 0)
        api.DeleteTextures(1, &m_ownTexture);
    if (m_renderbuffer != 0)
        api.DeleteRenderbuffers(1, &m_renderbuffer);
    m_ownTexture = m_renderbuffer = 0;
}

void GlSurface::OnLastRelease() {
    // A level's count is its texture's: only surfaces of their own get here.
    if (Owner() != nullptr)
        Owner()->ObjectGone(*this);
    else
        Free();
}

// Picks the storage in the order renderbuffer, texture level, own texture. The 2D call also serves
// cube faces, since FaceTarget names the single face; volume levels do not occur because
// GetSurface refuses them.
void GlSurface::Attach(const Api& api, GLenum framebuffer, GLenum attachment) const {
    if (m_renderbuffer != 0)
        api.FramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, m_renderbuffer);
    else if (m_texture != nullptr)
        api.FramebufferTexture2D(framebuffer, attachment, m_texture->FaceTarget(m_face), m_texture->name,
                                 GLint(m_level));
    else
        api.FramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, m_ownTexture, 0);
}

// Fills texels with the surface's current contents in the layer's layout, rows RowPitch apart.
// Depth and compressed formats return false and leave texels untouched.
bool GlSurface::ReadTexels(Array<uint8_t>& texels) {
    if (m_map.depth || m_map.compressed)
        return false;
    if (m_texture != nullptr) {
        // A texture's copy is what GL holds, but for targets, which draws change.
        if (m_desc.usage & kUsageRenderTarget)
            m_texture->ReadLevel(m_face, m_level);
        // LevelBits fills in the pitch, which sizes the copy.
        uint32_t pitch = 0;
        const uint8_t* bits = m_texture->LevelBits(m_face, m_level, pitch);
        const uint32_t bytes = pitch * RowCount(m_desc.format, m_desc.height);
        texels.Resize(bytes);
        std::memcpy(texels.Data(), bits, bytes);
        return true;
    }
    // Compressed formats have returned already, so the height is the number of rows.
    texels.Resize(RowPitch(m_desc.format, m_desc.width) * m_desc.height);
    m_deviceRef.BindForUpload(GL_TEXTURE_2D, m_ownTexture);
    m_deviceRef.Gl().GetTexImage(GL_TEXTURE_2D, 0, m_map.format, m_map.type, texels.Data());
    return true;
}

// A level's lock is the texture's own, so locking through the surface and through the texture
// exclude each other. A surface with its own storage has no lasting CPU copy and reads one from GL
// for each lock.
Result GlSurface::LockRect(uint32_t flags, LockedRect* out) {
    if (out == nullptr)
        return Result::kInvalidCall;
    if (m_texture != nullptr)
        return m_texture->Lock(m_face, m_level, flags, &out->bits, &out->pitch, nullptr);
    if (!m_deviceRef.Enter("LockRect"))
        return Result::kInvalidCall;
    if (m_locked || m_map.depth)
        return RefuseGl("LockRect", "locked already, or a depth surface");
    // Read even when the caller means to write: UnlockRect sends the whole surface back, and
    // texels the caller leaves alone must keep their values.
    if (!ReadTexels(m_lockCopy))
        return Result::kOutOfMemory;
    m_locked = true;
    // The pointer leads into m_lockCopy, which the next lock fills anew, so it must not be used
    // after UnlockRect.
    out->bits = m_lockCopy.Data();
    out->pitch = RowPitch(m_desc.format, m_desc.width);
    m_lockFlags = flags;
    return Result::kOk;
}

// Takes the same path as LockRect: a level unlocks its texture, and other surfaces upload
// m_lockCopy unless the lock was read-only.
Result GlSurface::UnlockRect() {
    if (m_texture != nullptr)
        return m_texture->Unlock(m_face, m_level);
    if (!m_deviceRef.Enter("UnlockRect"))
        return Result::kInvalidCall;
    if (!m_locked)
        return RefuseGl("UnlockRect", "the surface is not locked");
    m_locked = false;
    if ((m_lockFlags & kLockReadOnly) == 0) {
        // Bound again because other textures may have been bound while the caller held the lock.
        m_deviceRef.BindForUpload(GL_TEXTURE_2D, m_ownTexture);
        m_deviceRef.Gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(m_desc.width), GLsizei(m_desc.height),
                                       m_map.format, m_map.type, m_lockCopy.Data());
    }
    return Result::kOk;
}

}  // namespace Yx::gfx::gl

/*
 * Validating wrappers keep a CPU copy of each lockable resource beside an optional backend object,
 * and check calls before acting on them. A lock enters the device, raises broken rules, hands out
 * an address in the CPU copy and records the call in the trace; the matching unlock copies written
 * data to the backend. Textures, cube faces and level surfaces share one set of Level entries, so
 * a lock taken through one route is seen by the others. Object records hold the device pointer,
 * which is cleared when the device goes away, and later calls on such orphans are refused.
 */
#include "platform/gfx/validating_objects.h"

#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_names.h"

namespace Yx::gfx::validating {
namespace {

// LockFlagsProblem reports bits outside this mask, so a new lock flag has to be added here before
// callers can use it.
constexpr uint32_t kKnownLockFlags = kLockReadOnly | kLockDiscard | kLockNoOverwrite | kLockDoNotWait;

// The lock checks every kind shares: the output, the flag word, the lock state.
const char* LockFlagsProblem(uint32_t flags) {
    // Returns the text of the first problem found, or null when the flags are acceptable. Unknown
    // bits are tested first, so a word that breaks both rules is reported as unknown bits.
    if (flags & ~kKnownLockFlags)
        return "unknown lock bits";
    if ((flags & kLockReadOnly) && (flags & kLockDiscard))
        return "a read-only lock cannot discard";
    return nullptr;
}

// Picks the memory tag under which a texture's CPU copy is counted: either target usage bit is
// enough to count it with render targets rather than with plain textures.
MemTag ContentsTag(uint32_t usage) {
    return (usage & (kUsageRenderTarget | kUsageDepthStencil)) ? kMEMTAG_RenderTarget : kMEMTAG_Texture;
}

// The device an object's call goes to once the caller is found to own it;
// null (the call refused) otherwise, or when the device is gone.
ValidatingDevice* EnterFor(const ObjectRecord& record, CallKind kind) {
    // The null test has to come first, because Enter takes the device by reference. The explicit
    // return after the assertion refuses the call even where the assertion does not stop the
    // program.
    if (record.device == nullptr) {
        YX_ASSERT_MSG(false, "a graphics object was used after its device was destroyed");
        return nullptr;
    }
    return Access::Enter(*record.device, kind) ? record.device : nullptr;
}

// Locks level (of the object of record) for the caller: checks, refreshes a
// render target from the backend for reading, answers the address.
Result LockLevel(ObjectRecord& record, CallKind kind, uint32_t face, uint32_t levelIndex, Level& level,
                 uint8_t* contents, uint32_t flags, void** bits, uint32_t* rowPitch, uint32_t* slicePitch) {
    // A refused entry returns before anything is raised, traced or written to the outputs, since
    // there is no device to record it on.
    ValidatingDevice* entered = EnterFor(record, kind);
    if (entered == nullptr)
        return Result::kInvalidCall;
    ValidatingDevice& device = *entered;
    Result result = Result::kOk;
    // The checks form one chain, so only the first problem is raised. The missing contents are
    // caught here, before the address arithmetic below or a sync could use a null base.
    if (const char* problem = LockFlagsProblem(flags))
        result = Access::Raise(device, RuleId::kBadArgument, kind, problem);
    else if (bits == nullptr)
        result = Access::Raise(device, RuleId::kBadArgument, kind, "no output");
    else if (contents == nullptr)
        result = Access::Raise(device, RuleId::kBadArgument, kind, "a depth-stencil surface has no CPU contents");
    else if (level.locked)
        result = Access::Raise(device, RuleId::kLockLocked, kind, "the level is locked already");
    // A read-only lock of a render target first pulls the backend's pixels into the CPU copy. A
    // writing lock skips this and hands out what the copy already holds. If the pull fails, the
    // level stays unlocked and the caller gets a null address.
    if (result == Result::kOk && record.backend != nullptr && (flags & kLockReadOnly) &&
        (record.usage & kUsageRenderTarget))
        result = SyncLevelWithBackend(record, face, levelIndex, level, contents, false);
    if (result == Result::kOk) {
        level.locked = true;
        // The flags are kept because UnlockLevel decides from them whether there is anything to
        // send to the backend.
        level.lockFlags = flags;
        *bits = contents + level.offset;
        if (rowPitch != nullptr)
            *rowPitch = level.rowPitch;
        if (slicePitch != nullptr)
            *slicePitch = level.slicePitch;
        // The whole level is counted, since a level lock has no sub-range; buffers count only the
        // range they resolved.
        DeviceCounters& frame = Access::Frame(device);
        ++frame.locks;
        frame.bytesLocked += level.bytes;
    } else if (bits != nullptr) {
        *bits = nullptr;
    }
    Access::Trace(device).Record(kind, result, record.serial, face, levelIndex, flags);
    return result;
}

// Ends a level lock and, unless it was read-only, sends the whole level to the backend. Without a
// backend the CPU copy is the only storage and nothing is copied.
Result UnlockLevel(ObjectRecord& record, CallKind kind, uint32_t face, uint32_t levelIndex, Level& level,
                   uint8_t* contents) {
    ValidatingDevice* entered = EnterFor(record, kind);
    if (entered == nullptr)
        return Result::kInvalidCall;
    ValidatingDevice& device = *entered;
    Result result = Result::kOk;
    if (!level.locked)
        result = Access::Raise(device, RuleId::kUnlockUnlocked, kind, "the level is not locked");
    else if (record.backend != nullptr && (level.lockFlags & kLockReadOnly) == 0)
        result = SyncLevelWithBackend(record, face, levelIndex, level, contents, true);
    // The lock ends even when the copy to the backend failed, so the caller sees the error but can
    // lock the level again.
    if (level.locked)
        level.locked = false;
    Access::Trace(device).Record(kind, result, record.serial, face, levelIndex);
    return result;
}

// Copies rows between two layouts of one level.
void CopyRows(uint8_t* to, uint32_t toPitch, const uint8_t* from, uint32_t fromPitch, uint32_t rowBytes,
              uint32_t rows) {
    // The two pitches may differ, so rows are copied one by one and padding past rowBytes is left
    // alone. The row is widened to 64 bits before the multiplication: row 70000 at a pitch of
    // 65536 starts at byte 4587520000, which 32 bits cannot hold.
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(to + uint64_t(row) * toPitch, from + uint64_t(row) * fromPitch, rowBytes);
}

}  // namespace

// Returns zeroed, 16-byte aligned memory, or null on failure. A request for 0 bytes still
// allocates 1, so null from the allocator is not confused with an empty resource; the caller owns
// the block and releases it with Memory::Free.
uint8_t* AllocateContents(uint64_t bytes, MemTag tag) {
    void* block = Memory::Alloc(bytes == 0 ? 1 : bytes, 16, tag);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    return static_cast<uint8_t*>(block);
}

// Copies at most sizeof name - 1 characters and then terminates, so longer text is cut. Null text
// gives an empty name.
void ObjectRecord::SetName(const char* text) {
    size_t n = 0;
    if (text != nullptr)
        for (; n + 1 < sizeof name && text[n] != 0; ++n)
            name[n] = text[n];
    name[n] = 0;
}

// Cuts the texture and the surfaces made from it off from a device that is going away. Each
// surface has its own record with its own device pointer, so clearing only the texture's would
// leave the surfaces with a dangling one. Slots are null for levels whose surface was not
// requested.
void TextureObject::Orphan() {
    m_record.device = nullptr;
    if (m_surfaces != nullptr)
        for (uint32_t i = 0; i < m_faces * m_record.levels; ++i)
            if (m_surfaces[i] != nullptr)
                m_surfaces[i]->Record().device = nullptr;
}

// With a live device the decision on what happens next is handed to it. An orphan is torn down
// here: the backend reference is dropped first, because destroy ends the record and no member may
// be read after it.
void ObjectRecord::LastReferenceGone() {
    if (device != nullptr) {
        Access::LastReferenceGone(*device, *this);
        return;
    }
    // An orphan: its device is gone, and so is everything it was bound to.
    if (backend != nullptr)
        backend->Release();
    destroy(*this);
}

// Buffers.

BufferObject::BufferObject(ValidatingDevice& device, ResourceKind kind, uint32_t bytes, uint32_t usage, Format format,
                           Pool pool) {
    m_record.device = &device;
    m_record.kind = kind;
    // A buffer has no real width; the byte size is stored there as well.
    m_record.bytes = bytes;
    m_record.width = bytes;
    m_record.usage = usage;
    m_record.format = format;
    m_record.pool = pool;
}

BufferObject::~BufferObject() { Memory::Free(m_contents); }

BufferDesc BufferObject::Desc() const {
    // The narrowing loses nothing, since the constructor took the size as a 32-bit value.
    return {static_cast<uint32_t>(m_record.bytes), m_record.usage, m_record.pool, m_record.format};
}

// Validates a buffer lock and works out its length; Lock calls it only after EnterFor, so the
// device pointer is not null here. A size of 0 means the rest of the buffer: for 256 bytes, offset
// 64 and size 0 resolve to 192.
Result BufferObject::CheckLock(uint32_t offset, uint32_t size, uint32_t flags, void** data, uint32_t& resolved) {
    ValidatingDevice& device = *m_record.device;
    const uint64_t total = m_record.bytes;
    // An offset past the end is not subtracted, which would wrap. With 256 bytes, offset 300 and
    // size 0, resolved stays 0 and the range check below still catches it, as 300 exceeds 256.
    resolved = size == 0 && offset <= total ? static_cast<uint32_t>(total - offset) : size;
    if (const char* problem = LockFlagsProblem(flags))
        return Access::Raise(device, RuleId::kBadArgument, CallKind::kLock, problem);
    if (data == nullptr)
        return Access::Raise(device, RuleId::kBadArgument, CallKind::kLock, "no output");
    if (m_locked)
        return Access::Raise(device, RuleId::kLockLocked, CallKind::kLock, "the buffer is locked already");
    // The sum is taken in 64 bits so that a large offset plus a large size cannot wrap round and
    // look valid.
    if (uint64_t(offset) + resolved > total) {
        char text[96];
        std::snprintf(text, sizeof text, "bytes %u + %u of a buffer of %llu", offset, resolved,
                      static_cast<unsigned long long>(total));
        return Access::Raise(device, RuleId::kLockRange, CallKind::kLock, text);
    }
    // This rule and the next are reported but do not refuse the lock: the result of Raise is
    // dropped and the function goes on to return kOk.
    if ((flags & kLockNoOverwrite) && m_record.pool == Pool::kManaged)
        Access::Raise(device, RuleId::kNoOverwriteManaged, CallKind::kLock,
                      "no-overwrite means nothing to a managed buffer");
    if ((flags & kLockDiscard) && (m_record.usage & kUsageDynamic) == 0)
        Access::Raise(device, RuleId::kDiscardNotDynamic, CallKind::kLock, "only dynamic buffers can be discarded");
    return Result::kOk;
}

Result BufferObject::Lock(uint32_t offset, uint32_t size, uint32_t flags, void** data) {
    ValidatingDevice* entered = EnterFor(m_record, CallKind::kLock);
    if (entered == nullptr)
        return Result::kInvalidCall;
    ValidatingDevice& device = *entered;
    uint32_t resolved = 0;
    const Result result = CheckLock(offset, size, flags, data, resolved);
    if (result == Result::kOk) {
        // The resolved range and flags are remembered because Unlock takes no arguments and has to
        // know which bytes to send on.
        m_locked = true;
        m_lockOffset = offset;
        m_lockSize = resolved;
        m_lockFlags = flags;
        *data = m_contents + offset;
        DeviceCounters& frame = Access::Frame(device);
        ++frame.locks;
        frame.bytesLocked += resolved;
    } else if (data != nullptr) {
        *data = nullptr;
    }
    Access::Trace(device).Record(CallKind::kLock, result, m_record.serial, offset, resolved, flags);
    return result;
}

// Copies the locked range to the backend through a short lock of the backend's own buffer.
// Read-only locks and empty ranges skip the copy, as does a buffer without a backend.
Result BufferObject::Unlock() {
    ValidatingDevice* entered = EnterFor(m_record, CallKind::kUnlock);
    if (entered == nullptr)
        return Result::kInvalidCall;
    ValidatingDevice& device = *entered;
    Result result = Result::kOk;
    if (!m_locked) {
        result = Access::Raise(device, RuleId::kUnlockUnlocked, CallKind::kUnlock, "the buffer is not locked");
    } else if (m_record.backend != nullptr && (m_lockFlags & kLockReadOnly) == 0 && m_lockSize != 0) {
        auto* backend = static_cast<Buffer*>(m_record.backend);
        void* target = nullptr;
        // Only discard and no-overwrite are passed on, as they concern how the backend treats the
        // old bytes. The do-not-wait bit is dropped here.
        result = backend->Lock(m_lockOffset, m_lockSize, m_lockFlags & (kLockDiscard | kLockNoOverwrite), &target);
        if (result == Result::kOk) {
            std::memcpy(target, m_contents + m_lockOffset, m_lockSize);
            result = backend->Unlock();
        }
    }
    // Cleared on each path that gets past entry, including a failed backend copy, so a failure
    // does not leave the buffer stuck in the locked state.
    m_locked = false;
    Access::Trace(device).Record(CallKind::kUnlock, result, m_record.serial);
    return result;
}

// Declarations.

uint32_t DeclTypeBytes(DeclType type) {
    switch (type) {
        case DeclType::kFloat1:
        case DeclType::kColour:
        case DeclType::kUByte4:
        case DeclType::kShort2:
        case DeclType::kUByte4N:
        case DeclType::kShort2N:
        case DeclType::kDec3N:
        case DeclType::kHalf2:
            return 4;
        case DeclType::kFloat2:
        case DeclType::kShort4:
        case DeclType::kShort4N:
        case DeclType::kHalf4:
            return 8;
        case DeclType::kFloat3:
            return 12;
        case DeclType::kFloat4:
            return 16;
    }
    return 0;
}

DeclarationObject::DeclarationObject(ValidatingDevice& device, const VertexElement* elements, uint32_t count,
                                     const uint32_t* strides, uint32_t streamCount)
    : VertexDeclaration(ResourceKind::kVertexDeclaration, &device), m_elements(kMEMTAG_Mesh) {
    // The elements are copied into m_elements, so the caller's array need not outlive the
    // constructor. Stream numbers and streamCount index the per-stream arrays directly and must be
    // within their size on entry.
    m_record.device = &device;
    m_record.kind = ResourceKind::kVertexDeclaration;
    m_record.pool = Pool::kNone;
    m_record.width = count;
    m_record.bytes = uint64_t(count) * sizeof(VertexElement);
    m_elements.Append(elements, count);
    for (uint32_t s = 0; s < streamCount; ++s)
        m_strides[s] = strides[s];
    // Finds, per stream, the end of the furthest element, whatever order the elements come in. A
    // kFloat3 at offset 0 ends at 12 and a kColour at offset 12 ends at 16, so that stream's
    // extent is 16. The stream count is the highest stream used plus one: using streams 0 and 2
    // gives 3.
    for (uint32_t i = 0; i < count; ++i) {
        const VertexElement& e = elements[i];
        const uint32_t end = e.offset + DeclTypeBytes(e.type);
        if (end > m_extents[e.stream])
            m_extents[e.stream] = end;
        if (e.stream + 1u > m_streamCount)
            m_streamCount = e.stream + 1u;
    }
}

// Textures.

TextureObject::TextureObject(ValidatingDevice& device, ResourceKind kind, Format format, uint32_t usage, Pool pool,
                             uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint64_t bytes) {
    m_record.device = &device;
    m_record.kind = kind;
    m_record.format = format;
    m_record.usage = usage;
    m_record.pool = pool;
    m_record.width = width;
    m_record.height = height;
    m_record.depth = depth;
    m_record.levels = levels;
    m_record.bytes = bytes;
    // The face count multiplies the level count in each array of levels or surfaces, so other
    // kinds use 1 rather than 0.
    m_faces = kind == ResourceKind::kCubeTexture ? kCubeFaceCount : 1;
}

// Level surfaces point into m_levels and m_contents, so they are destroyed before those are freed.
// Each surface's backend reference is released here; the texture's own backend is not, and has to
// be released before destruction.
TextureObject::~TextureObject() {
    if (m_surfaces != nullptr) {
        for (uint32_t i = 0; i < m_faces * m_record.levels; ++i)
            if (SurfaceObject* surface = m_surfaces[i]) {
                ObjectRecord& record = surface->Record();
                if (record.backend != nullptr)
                    record.backend->Release();
                record.destroy(record);
            }
        Memory::Free(m_surfaces);
    }
    Memory::Free(m_levels);
    Memory::Free(m_contents);
}

// Allocates the level table and one block holding the pixels of all faces and levels. It is
// separate from the constructor so that it can report failure; a block obtained before a failure
// is still freed by the destructor.
bool TextureObject::Allocate() {
    const uint32_t count = m_faces * m_record.levels;
    m_levels = static_cast<Level*>(Memory::Alloc(sizeof(Level) * count, alignof(Level), m_record.tag));
    m_contents = AllocateContents(m_record.bytes, ContentsTag(m_record.usage));
    if (m_levels == nullptr || m_contents == nullptr)
        return false;
    // Levels are packed without gaps, a whole face at a time. Level sizes of 64, 16 and 4 bytes
    // give offsets 0, 64 and 80, and the next face starts at 84. The byte count given to the
    // constructor must cover this sum, because the contents were allocated from it.
    uint64_t offset = 0;
    for (uint32_t face = 0; face < m_faces; ++face)
        for (uint32_t i = 0; i < m_record.levels; ++i) {
            // Memory::Alloc returns raw storage, so each Level is constructed in place before its
            // fields are set. With 4 levels, face 2 level 1 lands at index 9; GetSurface lays out
            // its surface table in the same way.
            Level& level = *new (&m_levels[face * m_record.levels + i]) Level();
            level.width = LevelExtent(m_record.width, i);
            level.height = LevelExtent(m_record.height, i);
            // Only volume textures shrink in depth from level to level; the others get 1, so that
            // loops over slices run once.
            level.depth = m_record.kind == ResourceKind::kVolumeTexture ? LevelExtent(m_record.depth, i) : 1;
            level.rowPitch = RowPitch(m_record.format, level.width);
            level.slicePitch = level.rowPitch * RowCount(m_record.format, level.height);
            level.bytes = LevelBytes(m_record.format, level.width, level.height, level.depth);
            level.offset = offset;
            offset += level.bytes;
        }
    return true;
}

TextureDesc TextureObject::Desc() const {
    TextureDesc desc;
    desc.kind = m_record.kind;
    desc.format = m_record.format;
    desc.usage = m_record.usage;
    desc.pool = m_record.pool;
    desc.width = m_record.width;
    desc.height = m_record.height;
    desc.depth = m_record.depth;
    desc.levels = m_record.levels;
    return desc;
}

Result TextureObject::Lock(CallKind kind, uint32_t face, uint32_t level, uint32_t flags, void** bits,
                           uint32_t* rowPitch, uint32_t* slicePitch) {
    // Textures without faces pass kTraceNoFace. It maps to face 0 for finding the level, while the
    // original value goes on to the trace.
    const uint32_t faceIndex = face == kTraceNoFace ? 0 : face;
    // LevelOf must not be reached with a bad index, so this case is entered, raised and traced
    // here instead of in LockLevel.
    if (faceIndex >= m_faces || level >= m_record.levels) {
        ValidatingDevice* entered = EnterFor(m_record, kind);
        if (entered == nullptr)
            return Result::kInvalidCall;
        ValidatingDevice& device = *entered;
        if (bits != nullptr)
            *bits = nullptr;
        const Result result = Access::Raise(device, RuleId::kBadArgument, kind, "no such level or face");
        Access::Trace(device).Record(kind, result, m_record.serial, face, level, flags);
        return result;
    }
    return LockLevel(m_record, kind, face, level, LevelOf(faceIndex, level), m_contents, flags, bits, rowPitch,
                     slicePitch);
}

Result TextureObject::Unlock(CallKind kind, uint32_t face, uint32_t level) {
    const uint32_t faceIndex = face == kTraceNoFace ? 0 : face;
    if (faceIndex >= m_faces || level >= m_record.levels) {
        ValidatingDevice* entered = EnterFor(m_record, kind);
        if (entered == nullptr)
            return Result::kInvalidCall;
        ValidatingDevice& device = *entered;
        const Result result = Access::Raise(device, RuleId::kBadArgument, kind, "no such level or face");
        Access::Trace(device).Record(kind, result, m_record.serial, face, level);
        return result;
    }
    return UnlockLevel(m_record, kind, face, level, LevelOf(faceIndex, level), m_contents);
}

// Hands out the surface of one level, made on first request and then kept in m_surfaces, so
// repeated calls give the same object. The caller receives a reference, and on failure a null
// pointer.
Result TextureObject::GetSurface(uint32_t face, uint32_t level, Surface** out) {
    ValidatingDevice* entered = EnterFor(m_record, CallKind::kGetSurfaceLevel);
    if (entered == nullptr)
        return Result::kInvalidCall;
    ValidatingDevice& device = *entered;
    Result result = Result::kOk;
    const uint32_t traceFace = m_record.kind == ResourceKind::kCubeTexture ? face : kTraceNoFace;
    if (out == nullptr)
        result = Access::Raise(device, RuleId::kBadArgument, CallKind::kGetSurfaceLevel, "no output");
    else if (face >= m_faces || level >= m_record.levels)
        result = Access::Raise(device, RuleId::kBadArgument, CallKind::kGetSurfaceLevel, "no such level or face");
    SurfaceObject* surface = nullptr;
    if (result == Result::kOk) {
        const uint32_t count = m_faces * m_record.levels;
        // The table is allocated on first use and zeroed, since a null slot is what marks a
        // surface as not yet made.
        if (m_surfaces == nullptr) {
            m_surfaces = static_cast<SurfaceObject**>(Memory::Alloc(sizeof(SurfaceObject*) * count, 16, m_record.tag));
            if (m_surfaces != nullptr)
                std::memset(m_surfaces, 0, sizeof(SurfaceObject*) * count);
        }
        if (m_surfaces == nullptr) {
            result = Result::kOutOfMemory;
        } else if ((surface = m_surfaces[face * m_record.levels + level]) == nullptr) {
            auto& container = static_cast<BaseTexture&>(*m_record.self);
            surface = MakeObject<SurfaceObject>(m_record.tag, device, container, *this, face, level);
            // A texture with a backend needs the matching backend surface too, so that locks
            // through the new surface can be synced by its own record.
            if (surface != nullptr && m_record.backend != nullptr) {
                Surface* backendSurface = nullptr;
                if (m_record.kind == ResourceKind::kCubeTexture)
                    result = static_cast<CubeTexture*>(m_record.backend)
                                 ->GetCubeMapSurface(static_cast<CubeFace>(face), level, &backendSurface);
                else
                    result = static_cast<Texture*>(m_record.backend)->GetSurfaceLevel(level, &backendSurface);
                surface->Record().backend = backendSurface;
            }
            if (surface == nullptr) {
                result = Result::kOutOfMemory;
            } else if (result != Result::kOk) {
                // The surface is not in the table yet and no caller has seen it, so it is
                // destroyed directly rather than through its reference count.
                surface->Record().destroy(surface->Record());
                surface = nullptr;
            } else {
                ObjectRecord& record = surface->Record();
                record.serial = Access::NextSerial(device);
                char label[96];
                CallTrace& trace = Access::Trace(device);
                String owner(nullptr, 0, kMEMTAG_Debug);
                trace.AppendObject(owner, m_record.serial);  // " Texture#3"
                // The text from AppendObject starts with a space, which the + 1 skips. Level 2 of
                // " Texture#3" is labelled "Texture#3/2"; a cube puts the face name between the
                // two parts.
                if (traceFace != kTraceNoFace)
                    std::snprintf(label, sizeof label, "%s/%s/%u", owner.CStr() + 1,
                                  CubeFaceName(static_cast<CubeFace>(face)), level);
                else
                    std::snprintf(label, sizeof label, "%s/%u", owner.CStr() + 1, level);
                trace.SetLabel(record.serial, ResourceKind::kSurface, label);
                record.SetName(label);
                // Stored only once everything has succeeded, so a failed request leaves the slot
                // null and a later call tries again.
                m_surfaces[face * m_record.levels + level] = surface;
            }
        }
    }
    if (surface != nullptr) {
        // This reference belongs to the caller and is added for new and reused surfaces alike.
        surface->AddRef();
        *out = surface;
    } else if (out != nullptr) {
        *out = nullptr;
    }
    Access::Trace(device).Record(CallKind::kGetSurfaceLevel, result, m_record.serial, traceFace, level,
                                 surface != nullptr ? surface->Record().serial : 0);
    return result;
}

Result Texture2DObject::LockRect(uint32_t level, uint32_t flags, LockedRect* out) {
    // These start out null and zero because a refused or failed lock may return without writing
    // them; the caller's struct then holds a null address and zero pitch. A null out is passed on
    // as null bits, so that the shared check raises it.
    void* bits = nullptr;
    uint32_t pitch = 0;
    const Result result =
        m_impl.Lock(CallKind::kLockRect, kTraceNoFace, level, flags, out != nullptr ? &bits : nullptr, &pitch, nullptr);
    if (out != nullptr)
        *out = {pitch, bits};
    return result;
}

Result CubeTextureObject::LockRect(CubeFace face, uint32_t level, uint32_t flags, LockedRect* out) {
    void* bits = nullptr;
    uint32_t pitch = 0;
    const Result result = m_impl.Lock(CallKind::kLockRect, static_cast<uint32_t>(face), level, flags,
                                      out != nullptr ? &bits : nullptr, &pitch, nullptr);
    if (out != nullptr)
        *out = {pitch, bits};
    return result;
}

Result VolumeTextureObject::LockBox(uint32_t level, uint32_t flags, LockedBox* out) {
    void* bits = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    const Result result = m_impl.Lock(CallKind::kLockBox, kTraceNoFace, level, flags, out != nullptr ? &bits : nullptr,
                                      &rowPitch, &slicePitch);
    if (out != nullptr)
        *out = {rowPitch, slicePitch, bits};
    return result;
}

// Each texture class holds its TextureObject as a member, so the kind must select the right cast
// before Impl can be called. Kinds other than cube and volume are treated as 2D, so the argument
// has to be a texture.
TextureObject& TextureImpl(BaseTexture& texture) {
    switch (texture.Kind()) {
        case ResourceKind::kCubeTexture:
            return static_cast<CubeTextureObject&>(texture).Impl();
        case ResourceKind::kVolumeTexture:
            return static_cast<VolumeTextureObject&>(texture).Impl();
        default:
            return static_cast<Texture2DObject&>(texture).Impl();
    }
}

// Surfaces.

SurfaceObject::SurfaceObject(ValidatingDevice& device, Format format, uint32_t usage, uint32_t width, uint32_t height,
                             uint32_t samples)
    : Surface(ResourceKind::kSurface, &device) {
    m_record.device = &device;
    m_record.kind = ResourceKind::kSurface;
    m_record.format = format;
    m_record.usage = usage;
    m_record.pool = Pool::kDefault;
    m_record.width = width;
    m_record.height = height;
    m_record.samples = samples;
    // The record counts all samples, while m_ownLevel describes a single one. For a level of 1000
    // bytes with 4 samples the record says 4000, and Allocate reserves 1000 for the CPU copy.
    m_record.bytes = LevelBytes(format, width, height, 1) * samples;
    m_ownLevel.width = width;
    m_ownLevel.height = height;
    m_ownLevel.rowPitch = RowPitch(format, width);
    m_ownLevel.slicePitch = m_ownLevel.rowPitch * RowCount(format, height);
    m_ownLevel.bytes = LevelBytes(format, width, height, 1);
}

// A surface that is a view of one texture level. It points at the texture's own Level, so lock
// state is shared with the texture, and it allocates no contents of its own.
SurfaceObject::SurfaceObject(ValidatingDevice& device, BaseTexture& container, TextureObject& texture, uint32_t face,
                             uint32_t level)
    : Surface(ResourceKind::kSurface, &device, &container),
      m_container(&container),
      m_texture(&texture),
      m_level(&texture.LevelOf(face, level)),
      m_face(face),
      m_levelIndex(level) {
    const ObjectRecord& owner = texture.Record();
    m_record.device = &device;
    m_record.kind = ResourceKind::kSurface;
    m_record.format = owner.format;
    m_record.usage = owner.usage;
    m_record.pool = owner.pool;
    m_record.width = m_level->width;
    m_record.height = m_level->height;
    m_record.bytes = m_level->bytes;
}

SurfaceObject::~SurfaceObject() { Memory::Free(m_contents); }

// Depth formats succeed without a CPU copy. The contents stay null, which LockLevel later reports
// as a bad argument.
bool SurfaceObject::Allocate() {
    if (IsDepthFormat(m_record.format))
        return true;
    return (m_contents = AllocateContents(m_ownLevel.bytes, m_record.tag)) != nullptr;
}

// Here the level's offset is already added, unlike the base that LockRect passes to LockLevel,
// which adds the offset itself.
uint8_t* SurfaceObject::Bits() {
    if (m_texture != nullptr)
        return m_texture->Contents() + m_level->offset;
    return m_contents;
}

ObjectRecord& SurfaceObject::Owner() { return m_texture != nullptr ? m_texture->Record() : m_record; }

SurfaceDesc SurfaceObject::GetDesc() const {
    return {m_record.format, m_record.usage, m_record.pool, m_record.width, m_record.height, m_record.samples};
}

Result SurfaceObject::LockRect(uint32_t flags, LockedRect* out) {
    void* bits = nullptr;
    uint32_t pitch = 0;
    // A level surface's bits live in its texture: the level's offset is
    // counted from the texture's contents.
    uint8_t* base = m_texture != nullptr ? m_texture->Contents() : m_contents;
    // No face or level is given, because the record is of kind kSurface and its backend surface
    // already stands for a single level.
    const Result result = LockLevel(m_record, CallKind::kLockRect, kTraceNoFace, kTraceNoLevel, *m_level, base, flags,
                                    out != nullptr ? &bits : nullptr, &pitch, nullptr);
    if (out != nullptr)
        *out = {pitch, bits};
    return result;
}

Result SurfaceObject::UnlockRect() {
    uint8_t* base = m_texture != nullptr ? m_texture->Contents() : m_contents;
    return UnlockLevel(m_record, CallKind::kUnlockRect, kTraceNoFace, kTraceNoLevel, *m_level, base);
}

void SurfaceObject::OnLastRelease() { m_record.LastReferenceGone(); }

// Shaders.

ShaderObject::ShaderObject(ValidatingDevice& device, ShaderStage stage, const void* blob, uint32_t bytes)
    : Shader(stage == ShaderStage::kVertex ? ResourceKind::kVertexShader : ResourceKind::kPixelShader, &device),
      m_source(blob) {
    m_record.device = &device;
    m_record.kind = Kind();
    m_record.pool = Pool::kNone;
    m_record.bytes = bytes;
    m_record.width = bytes;
}

ShaderObject::~ShaderObject() { Memory::Free(m_blob); }

bool ShaderObject::Allocate() {
    m_blob = static_cast<uint8_t*>(Memory::Alloc(m_record.bytes, 16, kMEMTAG_Shader));
    if (m_blob == nullptr)
        return false;
    std::memcpy(m_blob, m_source, m_record.bytes);
    // The borrowed pointer is dropped after the copy; from here on the shader relies only on
    // m_blob, which it owns.
    m_source = nullptr;
    return true;
}

// Finds the record behind a resource by casting on its kind. Unlisted kinds are taken to be
// shaders, so a new resource kind needs its own case here.
ObjectRecord& RecordOf(Resource& object) {
    switch (object.Kind()) {
        case ResourceKind::kVertexBuffer:
            return static_cast<VertexBufferObject&>(object).Record();
        case ResourceKind::kIndexBuffer:
            return static_cast<IndexBufferObject&>(object).Record();
        case ResourceKind::kVertexDeclaration:
            return static_cast<DeclarationObject&>(object).Record();
        case ResourceKind::kTexture:
        case ResourceKind::kCubeTexture:
        case ResourceKind::kVolumeTexture:
            return TextureImpl(static_cast<BaseTexture&>(object)).Record();
        case ResourceKind::kSurface:
            return static_cast<SurfaceObject&>(object).Record();
        default:
            return static_cast<ShaderObject&>(object).Record();
    }
}

// Copies one whole level between the CPU copy and the backend by locking, copying and unlocking
// the backend object. It ignores the level's own lock state, which the callers manage, and needs a
// non-null backend and contents.
Result SyncLevelWithBackend(ObjectRecord& record, uint32_t face, uint32_t level, const Level& data, uint8_t* contents,
                            bool toBackend) {
    const uint32_t flags = toBackend ? 0 : kLockReadOnly;
    // Stays in place for kinds that have no levels, so they return below before any copy or
    // unlock.
    Result result = Result::kInvalidCall;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    void* bits = nullptr;
    switch (record.kind) {
        case ResourceKind::kTexture: {
            LockedRect locked;
            result = static_cast<Texture*>(record.backend)->LockRect(level, flags, &locked);
            rowPitch = locked.pitch;
            bits = locked.bits;
            break;
        }
        case ResourceKind::kCubeTexture: {
            LockedRect locked;
            result =
                static_cast<CubeTexture*>(record.backend)->LockRect(static_cast<CubeFace>(face), level, flags, &locked);
            rowPitch = locked.pitch;
            bits = locked.bits;
            break;
        }
        case ResourceKind::kVolumeTexture: {
            LockedBox locked;
            result = static_cast<VolumeTexture*>(record.backend)->LockBox(level, flags, &locked);
            rowPitch = locked.rowPitch;
            slicePitch = locked.slicePitch;
            bits = locked.bits;
            break;
        }
        case ResourceKind::kSurface: {
            LockedRect locked;
            result = static_cast<Surface*>(record.backend)->LockRect(flags, &locked);
            rowPitch = locked.pitch;
            bits = locked.bits;
            break;
        }
        default:
            break;
    }
    if (result != Result::kOk)
        return result;
    const uint32_t rows = RowCount(record.format, data.height);
    // Rectangle locks report no slice pitch, so it is worked out from the rows: a pitch of 512 and
    // 64 rows give 32768.
    if (slicePitch == 0)
        slicePitch = rowPitch * rows;
    auto* backendBits = static_cast<uint8_t*>(bits);
    uint8_t* mine = contents + data.offset;
    for (uint32_t slice = 0; slice < data.depth; ++slice) {
        uint8_t* local = mine + uint64_t(slice) * data.slicePitch;
        uint8_t* remote = backendBits + uint64_t(slice) * slicePitch;
        // Both directions copy the local row pitch, so the backend's pitch must be at least as
        // large. With a local pitch of 400 and a backend pitch of 512, row 2 is copied between
        // bytes 800 and 1024, and the backend's 112 bytes of padding are not touched.
        if (toBackend)
            CopyRows(remote, rowPitch, local, data.rowPitch, data.rowPitch, rows);
        else
            CopyRows(local, data.rowPitch, remote, rowPitch, data.rowPitch, rows);
    }
    // The unlock's result becomes the result of the sync, so an error reported only at this point
    // still reaches the caller. The default can only be a surface, as other kinds returned
    // earlier.
    switch (record.kind) {
        case ResourceKind::kTexture:
            return static_cast<Texture*>(record.backend)->UnlockRect(level);
        case ResourceKind::kCubeTexture:
            return static_cast<CubeTexture*>(record.backend)->UnlockRect(static_cast<CubeFace>(face), level);
        case ResourceKind::kVolumeTexture:
            return static_cast<VolumeTexture*>(record.backend)->UnlockBox(level);
        default:
            return static_cast<Surface*>(record.backend)->UnlockRect();
    }
}

}  // namespace Yx::gfx::validating

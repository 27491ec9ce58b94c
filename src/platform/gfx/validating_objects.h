// The validating device's objects (internal to the layer): what the device
// lists and counts of each, their contents in memory, and their locks.
//
// Ownership: made by the device, destroyed by it when the last reference
// goes (deferred to the owner thread when dropped elsewhere); an object that
// outlives its device is an orphan and frees itself. Threading: as Resource.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "core/array.h"
#include "core/memory.h"
#include "platform/gfx/call_trace.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/validating_device.h"

namespace Yx::gfx::validating {

// What the device keeps of every object it made.
struct ObjectRecord {
    ValidatingDevice* device = nullptr;  // null once the device is gone
    Resource* self = nullptr;
    Resource* backend = nullptr;  // the backend's object, one reference held
    // Runs the object's destructor and frees its memory.
    void (*destroy)(ObjectRecord& record) = nullptr;
    ObjectRecord* prev = nullptr;  // the device's list of live objects
    ObjectRecord* next = nullptr;
    uint32_t serial = 0;
    ResourceKind kind = ResourceKind::kCount;
    Pool pool = Pool::kNone;
    Format format = Format::kUnknown;
    uint32_t usage = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t levels = 1;
    uint32_t samples = 1;
    uint64_t bytes = 0;
    MemTag tag = kMEMTAG_Graphics;
    bool listed = false;       // in the live list (level surfaces are not)
    bool deviceOwned = false;  // the back buffer: one of its references is the device's
    char name[64] = {};

    // Keeps the first 63 characters of text (null: none).
    void SetName(const char* text);
    // Destroys an object whose last reference went: through the device, or
    // at once for an orphan.
    void LastReferenceGone();
};

// One level of one face of a texture, or a surface's image.
struct Level {
    uint64_t offset = 0;  // into the object's contents
    uint64_t bytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    uint32_t lockFlags = 0;
    bool locked = false;
    // A draw targeted it since a clear or a copy last filled it whole.
    bool drawn = false;
};

// The device's calls that objects make (the device keeps them private).
struct Access {
    static bool Enter(ValidatingDevice& device, CallKind kind) { return device.Enter(kind); }
    static Result Raise(ValidatingDevice& device, RuleId rule, CallKind kind, const char* text) {
        return device.Raise(rule, kind, "%s", text);
    }
    static CallTrace& Trace(ValidatingDevice& device) { return device.m_trace; }
    static DeviceCounters& Frame(ValidatingDevice& device) { return device.m_frame; }
    static void LastReferenceGone(ValidatingDevice& device, ObjectRecord& record) { device.OnLastRelease(record); }
    static uint32_t NextSerial(ValidatingDevice& device) { return device.NextSerial(); }
};

// Allocates an object under tag and wires its record's destroy.
template <typename T, typename... Args>
T* MakeObject(MemTag tag, Args&&... args) {
    void* block = Memory::Alloc(sizeof(T), alignof(T), tag);
    if (block == nullptr)
        return nullptr;
    T* object = new (block) T(std::forward<Args>(args)...);
    ObjectRecord& record = object->Record();
    record.self = object;
    record.tag = tag;
    record.destroy = [](ObjectRecord& r) {
        T* doomed = static_cast<T*>(r.self);
        doomed->~T();
        Memory::Free(doomed);
    };
    return object;
}

// Zeroed contents of an object, or null when the memory is not there.
uint8_t* AllocateContents(uint64_t bytes, MemTag tag);

// Vertex and index buffers.
class BufferObject {
public:
    BufferObject(ValidatingDevice& device, ResourceKind kind, uint32_t bytes, uint32_t usage, Format format, Pool pool);
    ~BufferObject();
    BufferObject(const BufferObject&) = delete;
    BufferObject& operator=(const BufferObject&) = delete;

    ObjectRecord& Record() { return m_record; }
    const ObjectRecord& Record() const { return m_record; }
    bool Allocate() { return (m_contents = AllocateContents(m_record.bytes, m_record.tag)) != nullptr; }
    const uint8_t* Contents() const { return m_contents; }
    bool IsLocked() const { return m_locked; }

    BufferDesc Desc() const;
    Result Lock(uint32_t offset, uint32_t size, uint32_t flags, void** data);
    Result Unlock();

private:
    Result CheckLock(uint32_t offset, uint32_t size, uint32_t flags, void** data, uint32_t& resolved);

    ObjectRecord m_record;
    uint8_t* m_contents = nullptr;
    uint32_t m_lockOffset = 0;
    uint32_t m_lockSize = 0;
    uint32_t m_lockFlags = 0;
    bool m_locked = false;
};

template <typename Interface>
class BufferObjectOf final : public Interface {
public:
    BufferObjectOf(ValidatingDevice& device, ResourceKind kind, uint32_t bytes, uint32_t usage, Format format,
                   Pool pool)
        : Interface(kind, &device), m_impl(device, kind, bytes, usage, format, pool) {}

    ObjectRecord& Record() { return m_impl.Record(); }
    BufferObject& Impl() { return m_impl; }
    bool Allocate() { return m_impl.Allocate(); }

    BufferDesc GetDesc() const override { return m_impl.Desc(); }
    Result Lock(uint32_t offset, uint32_t size, uint32_t flags, void** data) override {
        return m_impl.Lock(offset, size, flags, data);
    }
    Result Unlock() override { return m_impl.Unlock(); }

private:
    void OnLastRelease() override { m_impl.Record().LastReferenceGone(); }

    BufferObject m_impl;
};

using VertexBufferObject = BufferObjectOf<VertexBuffer>;
using IndexBufferObject = BufferObjectOf<IndexBuffer>;

class DeclarationObject final : public VertexDeclaration {
public:
    DeclarationObject(ValidatingDevice& device, const VertexElement* elements, uint32_t count, const uint32_t* strides,
                      uint32_t streamCount);

    ObjectRecord& Record() { return m_record; }
    bool Allocate() { return m_elements.Count() == m_record.width; }
    uint32_t ElementCount() const override { return m_elements.Count(); }
    const VertexElement* Elements() const override { return m_elements.Data(); }
    uint32_t StreamCount() const override { return m_streamCount; }
    uint32_t StreamStride(uint32_t stream) const override { return stream < kMaxStreams ? m_strides[stream] : 0; }
    // The bytes of a vertex the elements on stream reach (0: unused stream).
    uint32_t StreamExtent(uint32_t stream) const { return stream < kMaxStreams ? m_extents[stream] : 0; }

private:
    void OnLastRelease() override { m_record.LastReferenceGone(); }

    ObjectRecord m_record;
    Array<VertexElement> m_elements;
    uint32_t m_strides[kMaxStreams] = {};
    uint32_t m_extents[kMaxStreams] = {};
    uint32_t m_streamCount = 0;
};

// Bytes of one element of the type, 0 for a type the layer lacks.
uint32_t DeclTypeBytes(DeclType type);

class SurfaceObject;

// Textures of the three kinds: contents for every level of every face.
class TextureObject {
public:
    TextureObject(ValidatingDevice& device, ResourceKind kind, Format format, uint32_t usage, Pool pool, uint32_t width,
                  uint32_t height, uint32_t depth, uint32_t levels, uint64_t bytes);
    ~TextureObject();
    TextureObject(const TextureObject&) = delete;
    TextureObject& operator=(const TextureObject&) = delete;

    ObjectRecord& Record() { return m_record; }
    const ObjectRecord& Record() const { return m_record; }
    bool Allocate();
    uint32_t FaceCount() const { return m_faces; }
    Level& LevelOf(uint32_t face, uint32_t level) { return m_levels[face * m_record.levels + level]; }
    uint8_t* Contents() { return m_contents; }

    TextureDesc Desc() const;
    // face is kTraceNoFace for 2D and volume textures.
    Result Lock(CallKind kind, uint32_t face, uint32_t level, uint32_t flags, void** bits, uint32_t* rowPitch,
                uint32_t* slicePitch);
    Result Unlock(CallKind kind, uint32_t face, uint32_t level);
    Result GetSurface(uint32_t face, uint32_t level, Surface** out);
    // The device is gone: the texture and its level surfaces may only be released.
    void Orphan();

private:
    ObjectRecord m_record;
    uint8_t* m_contents = nullptr;
    Level* m_levels = nullptr;
    SurfaceObject** m_surfaces = nullptr;  // made on first request
    uint32_t m_faces = 1;
};

class Texture2DObject final : public Texture {
public:
    template <typename... Args>
    explicit Texture2DObject(ValidatingDevice& device, Args&&... args)
        : Texture(ResourceKind::kTexture, &device), m_impl(device, ResourceKind::kTexture, args...) {}
    ObjectRecord& Record() { return m_impl.Record(); }
    TextureObject& Impl() { return m_impl; }
    bool Allocate() { return m_impl.Allocate(); }

    TextureDesc GetDesc() const override { return m_impl.Desc(); }
    Result LockRect(uint32_t level, uint32_t flags, LockedRect* out) override;
    Result UnlockRect(uint32_t level) override { return m_impl.Unlock(CallKind::kUnlockRect, kTraceNoFace, level); }
    Result GetSurfaceLevel(uint32_t level, Surface** out) override { return m_impl.GetSurface(0, level, out); }

private:
    void OnLastRelease() override { m_impl.Record().LastReferenceGone(); }
    TextureObject m_impl;
};

class CubeTextureObject final : public CubeTexture {
public:
    template <typename... Args>
    explicit CubeTextureObject(ValidatingDevice& device, Args&&... args)
        : CubeTexture(ResourceKind::kCubeTexture, &device), m_impl(device, ResourceKind::kCubeTexture, args...) {}
    ObjectRecord& Record() { return m_impl.Record(); }
    TextureObject& Impl() { return m_impl; }
    bool Allocate() { return m_impl.Allocate(); }

    TextureDesc GetDesc() const override { return m_impl.Desc(); }
    Result LockRect(CubeFace face, uint32_t level, uint32_t flags, LockedRect* out) override;
    Result UnlockRect(CubeFace face, uint32_t level) override {
        return m_impl.Unlock(CallKind::kUnlockRect, static_cast<uint32_t>(face), level);
    }
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** out) override {
        return m_impl.GetSurface(static_cast<uint32_t>(face), level, out);
    }

private:
    void OnLastRelease() override { m_impl.Record().LastReferenceGone(); }
    TextureObject m_impl;
};

class VolumeTextureObject final : public VolumeTexture {
public:
    template <typename... Args>
    explicit VolumeTextureObject(ValidatingDevice& device, Args&&... args)
        : VolumeTexture(ResourceKind::kVolumeTexture, &device), m_impl(device, ResourceKind::kVolumeTexture, args...) {}
    ObjectRecord& Record() { return m_impl.Record(); }
    TextureObject& Impl() { return m_impl; }
    bool Allocate() { return m_impl.Allocate(); }

    TextureDesc GetDesc() const override { return m_impl.Desc(); }
    Result LockBox(uint32_t level, uint32_t flags, LockedBox* out) override;
    Result UnlockBox(uint32_t level) override { return m_impl.Unlock(CallKind::kUnlockBox, kTraceNoFace, level); }

private:
    void OnLastRelease() override { m_impl.Record().LastReferenceGone(); }
    TextureObject m_impl;
};

// The texture object behind a texture of any kind of this layer.
TextureObject& TextureImpl(BaseTexture& texture);

// A surface of its own (the back buffer, a depth-stencil surface: contents
// only for colour) or a level of a texture (its count is the texture's).
class SurfaceObject final : public Surface {
public:
    // A surface of its own.
    SurfaceObject(ValidatingDevice& device, Format format, uint32_t usage, uint32_t width, uint32_t height,
                  uint32_t samples);
    // Level `level` of face `face` of container.
    SurfaceObject(ValidatingDevice& device, BaseTexture& container, TextureObject& texture, uint32_t face,
                  uint32_t level);
    ~SurfaceObject() override;

    ObjectRecord& Record() { return m_record; }
    bool Allocate();
    Level& GetLevel() { return *m_level; }
    uint8_t* Bits();  // the level's first texel; null for depth surfaces
    // The texture's record when this is a level, else the surface's own.
    ObjectRecord& Owner();
    uint32_t Face() const { return m_face; }
    uint32_t LevelIndex() const { return m_levelIndex; }

    SurfaceDesc GetDesc() const override;
    Result LockRect(uint32_t flags, LockedRect* out) override;
    Result UnlockRect() override;
    BaseTexture* Container() const override { return m_container; }

private:
    void OnLastRelease() override;

    ObjectRecord m_record;
    BaseTexture* m_container = nullptr;
    TextureObject* m_texture = nullptr;
    Level m_ownLevel;
    Level* m_level = &m_ownLevel;
    uint8_t* m_contents = nullptr;  // a surface of its own
    uint32_t m_face = kTraceNoFace;
    uint32_t m_levelIndex = kTraceNoLevel;
};

class ShaderObject final : public Shader {
public:
    ShaderObject(ValidatingDevice& device, ShaderStage stage, const void* blob, uint32_t bytes);
    ~ShaderObject() override;

    ObjectRecord& Record() { return m_record; }
    bool Allocate();

private:
    void OnLastRelease() override { m_record.LastReferenceGone(); }

    ObjectRecord m_record;
    const void* m_source;  // the caller's blob, until Allocate copies it
    uint8_t* m_blob = nullptr;
};

// The record of an object of this layer (any kind).
ObjectRecord& RecordOf(Resource& object);

// Moves a level's bytes to or from the backend's object (rows by the two
// pitches). toBackend false refreshes the copy from the backend.
Result SyncLevelWithBackend(ObjectRecord& record, uint32_t face, uint32_t level, const Level& data, uint8_t* contents,
                            bool toBackend);

}  // namespace Yx::gfx::validating

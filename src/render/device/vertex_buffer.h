// Vertex buffers: the record the renderer keeps for each (VertexBufferRecord)
// and the device buffer it owns (DeviceVertexBuffer), with the filled range
// and the lock rules of refills.
//
// Kinds: 0 managed; 1 dynamic (default pool, write-only, rebuilt at the same
// size after a device reset); 2 managed, refilled with no-overwrite locks;
// 3 system memory (its storage pointer taken once, when it is made).
//
// Ownership: the graphics manager makes every record and keeps it in its
// vertex-buffer list; the record's owner releases it through the manager
// (GraphicsManager::ReleaseVertexBuffer), which destroys it two flushes
// later. Threading: operations that touch the device buffer (fill, lock,
// copy, rebuild) run on the thread that owns the device.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/device/render_enums.h"

namespace Yx {

namespace gfx {
class Device;
class VertexBuffer;
}  // namespace gfx

enum VertexBufferKind : int32_t {
    kVertexBufferManaged = 0,
    kVertexBufferDynamic = 1,
    kVertexBufferManagedNoOverwrite = 2,
    kVertexBufferSystemMemory = 3,
};

// No buffer holds more bytes (vertex count times stride, in 64-bit).
inline constexpr uint64_t kMaxVertexBufferBytes = uint64_t(1) << 31;

// What a caller passes to fill a vertex buffer: the vertices (may be null),
// their count and type.
struct VertexDescription {
    const void* data = nullptr;
    uint32_t count = 0;
    uint32_t reserved = 0;
    int32_t vertexType = kVERTTYPE_NONE;
};

// The device buffer of one record.
class DeviceVertexBuffer {
public:
    // Makes a buffer of count vertices of the type's stride: kind 1 dynamic
    // and write-only in the default pool, kind 3 in system memory (locked
    // once for its storage pointer), others managed. Null (logged) for a
    // vertex type outside 0 to 20, an empty or oversized buffer, or a
    // refusal of the device.
    static DeviceVertexBuffer* Create(gfx::Device& device, int32_t vertexType, uint32_t count, int32_t kind,
                                      uint32_t tag);
    // Releases the device buffer.
    ~DeviceVertexBuffer();
    DeviceVertexBuffer(const DeviceVertexBuffer&) = delete;
    DeviceVertexBuffer& operator=(const DeviceVertexBuffer&) = delete;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    gfx::VertexBuffer* Buffer() const { return m_buffer; }
    // Kind 3's storage, null for the other kinds.
    void* Storage() const { return m_storage; }
    uint32_t Count() const { return m_count; }
    int32_t Kind() const { return m_kind; }
    uint32_t Tag() const { return m_tag; }

private:
    DeviceVertexBuffer() = default;

    gfx::VertexBuffer* m_buffer = nullptr;
    void* m_storage = nullptr;
    uint32_t m_tag = 0;
    uint32_t m_count = 0;
    int32_t m_kind = kVertexBufferManaged;
};

class VertexBufferRecord {
public:
    // Both ends of an empty filled range.
    static constexpr int32_t kEmptyRange = 0x4000000;

    explicit VertexBufferRecord(uint32_t tag);
    // Releases the device buffer and frees the data copy.
    ~VertexBufferRecord();
    VertexBufferRecord(const VertexBufferRecord&) = delete;
    VertexBufferRecord& operator=(const VertexBufferRecord&) = delete;
    // Records are counted under kMEMTAG_Mesh; new answers null when memory
    // runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Makes the device buffer for the description's type and count and the
    // kind (replacing one held before), keeps count, kind and tag, and when
    // the description carries data copies it in through one lock of the
    // whole buffer. False (logged) for a vertex type outside 0 to 20, a size
    // above kMaxVertexBufferBytes or a device that refuses.
    bool Fill(gfx::Device& device, const VertexDescription& description, int32_t kind, uint32_t tag);
    // Keeps the description's type and count, the kind and tag, and no
    // device buffer (releasing one held before): a record read where there
    // is no device. Its data, if any, is not kept. False (logged) as Fill.
    bool Describe(const VertexDescription& description, int32_t kind, uint32_t tag);
    // The ring lock: reserves n vertices after the filled range (from 0
    // when they do not fit before the end), makes them the filled range and
    // answers the locked memory of that range; the caller unlocks the device
    // buffer. A reservation that restarts at 0 locks with discard, so that
    // draws still reading the earlier ranges keep their bytes (the
    // no-overwrite promise covers one pass through the ring only). Null when
    // there is no device buffer, n is 0 or above the count, or the lock
    // fails.
    void* LockRange(uint32_t n);
    // Copies every vertex of source into this buffer from vertex start: the
    // source's filled range becomes all of it and this one's start to start
    // + n - 1. False (logged) when either buffer lacks its device buffer,
    // the strides differ, the vertices do not fit from start, or a lock
    // fails.
    bool CopyVerticesFrom(uint32_t start, VertexBufferRecord& source);
    // Releases the device buffer, frees the data copy, vertex count 0.
    void ReleaseDevice();
    // A dynamic record (kind 1) only: drops its device buffer (before a
    // reset), or makes a new one of its type, count and kind (after it).
    void DropDynamicBuffer();
    void Rebuild(gfx::Device& device);

    // The lock bits of a refill of vertices first to last: no-overwrite for
    // kinds 1 and 2 unless the range ends on the device buffer's last vertex
    // (and, with whole, also starts at vertex 0), none for the other kinds.
    uint32_t RefillLockFlags(uint32_t first, uint32_t last, bool whole) const;

    int32_t RangeStart() const { return m_rangeStart; }
    int32_t RangeEnd() const { return m_rangeEnd; }
    DeviceVertexBuffer* Device() const { return m_device; }
    uint32_t VertexCount() const { return m_vertexCount; }
    int32_t Kind() const { return m_kind; }
    uint32_t Tag() const { return m_tag; }
    int32_t VertexType() const { return m_vertexType; }
    uint32_t Stride() const;

private:
    int32_t m_rangeStart = kEmptyRange;
    int32_t m_rangeEnd = kEmptyRange;
    DeviceVertexBuffer* m_device = nullptr;
    void* m_dataCopy = nullptr;
    uint32_t m_vertexCount = 0;
    int32_t m_kind = kVertexBufferManaged;
    uint32_t m_tag;
    int32_t m_vertexType = kVERTTYPE_NONE;
};

}  // namespace Yx

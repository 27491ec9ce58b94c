/*
 * Creates device vertex buffers and keeps, in a record, the vertex type, count and kind that
 * describe one. Sizes are checked before a record changes, and the record then owns its device
 * buffer, replacing it on each refill. The last written range is shared state: Fill and
 * CopyVerticesFrom set it, and LockRange continues behind it, wrapping to the start when the rest
 * is too short. Dynamic buffers can be dropped and rebuilt from the description alone, but their
 * contents must be written again.
 */
#include "render/device/vertex_buffer.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/vertex_format.h"

namespace Yx {

namespace {

// The bytes of count vertices of type, or 0 (logged under function) when the
// type selects no format or the size passes the limit.
uint64_t VertexBytes(const char* function, int32_t vertexType, uint32_t count) {
    if (!IsVertexFormatType(vertexType)) {
        Trace::Printf(TT_Render, TL_Error, "%s: vertex type %d is not one of 0 to %d", function, vertexType,
                      kVertexFormatTypeCount - 1);
        return 0;
    }
    // Multiplied in 64 bits so that the limit test sees the true size: 2^27 vertices of 32 bytes
    // are 2^32 bytes, which would wrap to 0 in 32 bits. Sizes that pass can be narrowed to
    // uint32_t by the callers.
    const uint64_t bytes = uint64_t(count) * GetVertexStride(vertexType);
    if (bytes == 0 || bytes > kMaxVertexBufferBytes) {
        Trace::Printf(TT_Render, TL_Error, "%s: %u vertices of type %d make %llu bytes; a buffer holds 1 to 2^31",
                      function, count, vertexType, static_cast<unsigned long long>(bytes));
        return 0;
    }
    return bytes;
}

}  // namespace

// ---- DeviceVertexBuffer

void* DeviceVertexBuffer::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Mesh); }

void DeviceVertexBuffer::operator delete(void* block) { Memory::Free(block); }

// Returns an object the caller must delete, or null. Any kind other than dynamic and system memory
// gets a managed buffer with no usage flags.
DeviceVertexBuffer* DeviceVertexBuffer::Create(gfx::Device& device, int32_t vertexType, uint32_t count, int32_t kind,
                                               uint32_t tag) {
    const uint64_t bytes = VertexBytes("DeviceVertexBuffer::Create", vertexType, count);
    if (bytes == 0)
        return nullptr;
    uint32_t usage = 0;
    gfx::Pool pool = gfx::Pool::kManaged;
    if (kind == kVertexBufferDynamic) {
        usage = gfx::kUsageDynamic | gfx::kUsageWriteOnly;
        pool = gfx::Pool::kDefault;
    } else if (kind == kVertexBufferSystemMemory) {
        pool = gfx::Pool::kSystemMem;
    }
    gfx::VertexBuffer* buffer = nullptr;
    if (device.CreateVertexBuffer(uint32_t(bytes), usage, pool, &buffer) != gfx::Result::kOk) {
        Trace::Printf(TT_Render, TL_Error, "DeviceVertexBuffer::Create: the device refused %u vertices of type %d",
                      count, vertexType);
        return nullptr;
    }
    DeviceVertexBuffer* made = new DeviceVertexBuffer();
    if (made == nullptr) {
        // Nothing owns the device buffer yet, so it has to be released here or it would leak.
        buffer->Release();
        return nullptr;
    }
    made->m_buffer = buffer;
    made->m_tag = tag;
    made->m_count = count;
    made->m_kind = kind;
    if (kind == kVertexBufferSystemMemory) {
        // System memory stays where it is: its address serves every later
        // write without a lock.
        void* storage = nullptr;
        // Locking a single vertex is enough, since only the start address is wanted. If the lock
        // fails the buffer is still returned, just without a stored address.
        if (buffer->Lock(0, GetVertexStride(vertexType), 0, &storage) == gfx::Result::kOk) {
            made->m_storage = storage;
            buffer->Unlock();
        }
    }
    return made;
}

DeviceVertexBuffer::~DeviceVertexBuffer() {
    if (m_buffer != nullptr)
        m_buffer->Release();
}

// ---- VertexBufferRecord

void* VertexBufferRecord::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Mesh); }

void VertexBufferRecord::operator delete(void* block) { Memory::Free(block); }

VertexBufferRecord::VertexBufferRecord(uint32_t tag) : m_tag(tag) {}

VertexBufferRecord::~VertexBufferRecord() { ReleaseDevice(); }

uint32_t VertexBufferRecord::Stride() const { return GetVertexStride(m_vertexType); }

// Chooses between a plain lock (0) and a no-overwrite lock; kinds other than the two tested always
// get the plain one. With whole set, only a range covering the entire buffer is plain; otherwise
// reaching the last vertex is enough. For 100 vertices and whole set, 0 to 99 gives 0, while 80 to
// 99 gives no-overwrite.
uint32_t VertexBufferRecord::RefillLockFlags(uint32_t first, uint32_t last, bool whole) const {
    if (m_kind != kVertexBufferDynamic && m_kind != kVertexBufferManagedNoOverwrite)
        return 0;
    const uint32_t lastVertex = m_device != nullptr && m_device->Count() > 0 ? m_device->Count() - 1 : 0;
    const bool coversEnd = last == lastVertex && (!whole || first == 0);
    return coversEnd ? 0 : gfx::kLockNoOverwrite;
}

// Stores a description without creating a device buffer, and drops the one held before. For a
// dynamic kind, Rebuild can create it later. A rejected description leaves the record as it was.
bool VertexBufferRecord::Describe(const VertexDescription& description, int32_t kind, uint32_t tag) {
    if (VertexBytes("VertexBufferRecord::Describe", description.vertexType, description.count) == 0)
        return false;
    delete m_device;
    m_device = nullptr;
    m_vertexType = description.vertexType;
    m_vertexCount = description.count;
    m_kind = kind;
    m_tag = tag;
    return true;
}

// Replaces the device buffer and copies the vertices in if there are any. The size check comes
// first, so a bad description keeps the old buffer; a refusal by the device comes after the old
// one is gone and leaves none.
bool VertexBufferRecord::Fill(gfx::Device& device, const VertexDescription& description, int32_t kind, uint32_t tag) {
    const uint64_t bytes = VertexBytes("VertexBufferRecord::Fill", description.vertexType, description.count);
    if (bytes == 0)
        return false;
    delete m_device;
    m_device = nullptr;
    m_vertexType = description.vertexType;
    m_device = DeviceVertexBuffer::Create(device, description.vertexType, description.count, kind, tag);
    m_vertexCount = description.count;
    m_kind = kind;
    m_tag = tag;
    if (m_device == nullptr)
        return false;
    // Null data asks for a buffer without contents, to be written later through LockRange.
    if (description.data == nullptr)
        return true;
    // Marking everything as written makes the next LockRange wrap to vertex 0. The count is at
    // least 1 here, so count - 1 cannot underflow.
    m_rangeStart = 0;
    m_rangeEnd = int32_t(description.count - 1);
    void* data = nullptr;
    const uint32_t flags = RefillLockFlags(0, description.count - 1, false);
    if (m_device->Buffer()->Lock(0, uint32_t(bytes), flags, &data) != gfx::Result::kOk)
        return false;
    std::memcpy(data, description.data, size_t(bytes));
    m_device->Buffer()->Unlock();
    return true;
}

// Hands out the next n vertices for writing, or null. On success the device buffer stays locked,
// and the caller must unlock it. With 100 vertices and a last range ending at 79, n = 20 fits
// exactly as 80 to 99, while n = 30 would reach 110 and starts again at 0.
void* VertexBufferRecord::LockRange(uint32_t n) {
    if (m_device == nullptr || n == 0 || n > m_vertexCount)
        return nullptr;
    uint32_t start = m_rangeEnd == kEmptyRange ? 0 : uint32_t(m_rangeEnd) + 1;
    const bool wraps = uint64_t(start) + n > m_vertexCount;
    if (wraps)
        start = 0;
    m_rangeStart = int32_t(start);
    m_rangeEnd = int32_t(start + n - 1);
    const uint32_t stride = Stride();
    void* data = nullptr;
    const bool dynamic = m_kind == kVertexBufferDynamic;
    // Discard on a wrap gives up the old contents, so the start can be rewritten without waiting
    // for draws that still read them. It is a flag for dynamic buffers only.
    const uint32_t flags = wraps && dynamic ? gfx::kLockDiscard : RefillLockFlags(start, start + n - 1, true);
    if (m_device->Buffer()->Lock(start * stride, n * stride, flags, &data) != gfx::Result::kOk)
        return nullptr;
    return data;
}

// Copies all of source's vertices to this buffer from vertex start on. Every check precedes the
// first lock, so a rejected copy changes neither record.
bool VertexBufferRecord::CopyVerticesFrom(uint32_t start, VertexBufferRecord& source) {
    const uint32_t n = source.m_vertexCount;
    const uint32_t stride = Stride();
    if (m_device == nullptr || source.m_device == nullptr || n == 0) {
        Trace::Printf(TT_Render, TL_Error, "CopyVerticesFrom: a buffer without a device buffer or vertices");
        return false;
    }
    // A source of another stride would be written past the range locked
    // here, or land misaligned.
    if (source.Stride() != stride) {
        Trace::Printf(TT_Render, TL_Error, "CopyVerticesFrom: strides %u and %u differ", source.Stride(), stride);
        return false;
    }
    if (uint64_t(start) + n > m_vertexCount) {
        Trace::Printf(TT_Render, TL_Error, "CopyVerticesFrom: %u vertices from %u pass the %u of the destination", n,
                      start, m_vertexCount);
        return false;
    }
    // Both records note the ranges locked here, so a later LockRange on the source wraps to its
    // start, and one on this record continues behind the copied vertices.
    source.m_rangeStart = 0;
    source.m_rangeEnd = int32_t(n - 1);
    const uint32_t bytes = n * stride;
    void* from = nullptr;
    const uint32_t sourceFlags = gfx::kLockReadOnly | source.RefillLockFlags(0, n - 1, false);
    if (source.m_device->Buffer()->Lock(0, bytes, sourceFlags, &from) != gfx::Result::kOk)
        return false;
    m_rangeStart = int32_t(start);
    m_rangeEnd = int32_t(start + n - 1);
    void* to = nullptr;
    if (m_device->Buffer()->Lock(start * stride, bytes, RefillLockFlags(start, start + n - 1, true), &to) !=
        gfx::Result::kOk) {
        // The source is already locked at this point and would stay so without this.
        source.m_device->Buffer()->Unlock();
        return false;
    }
    std::memcpy(to, from, bytes);
    source.m_device->Buffer()->Unlock();
    m_device->Buffer()->Unlock();
    return true;
}

// Forgets the contents and the count as well, so a later Rebuild does nothing; DropDynamicBuffer
// keeps the description for it.
void VertexBufferRecord::ReleaseDevice() {
    delete m_device;
    m_device = nullptr;
    Memory::Free(m_dataCopy);
    m_dataCopy = nullptr;
    m_vertexCount = 0;
}

// Dynamic buffers live in the default pool, which Direct3D 9 style devices require to be released
// before a reset. Managed and system-memory buffers survive one and are left alone.
void VertexBufferRecord::DropDynamicBuffer() {
    if (m_kind != kVertexBufferDynamic)
        return;
    delete m_device;
    m_device = nullptr;
}

// Creates an empty buffer of the remembered type and count. If the device refuses, the record has
// no buffer and LockRange returns null.
void VertexBufferRecord::Rebuild(gfx::Device& device) {
    if (m_kind != kVertexBufferDynamic || m_vertexCount == 0)
        return;
    delete m_device;
    m_device = DeviceVertexBuffer::Create(device, m_vertexType, m_vertexCount, m_kind, kMEMTAG_Mesh);
}

}  // namespace Yx

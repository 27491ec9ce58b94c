/*
 * Turns a small header and a run of raw bytes into a device buffer, and back. Each reader takes
 * the whole header and settles the byte size before it creates a record, so a bad header costs no
 * allocation; it then reads the file straight into locked buffer memory. A failure after that
 * point releases the record and sets why. Index data is also compared with a vertex limit while it
 * is still locked. The writers emit the same fields in the same order and share one helper that
 * locks, writes and unlocks.
 */
#include "render/device/buffer_chunks.h"

#include <cstring>

#include "core/memory.h"

#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_types.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/munged_stream.h"
#include "render/device/render_enums.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

// Sixteen bytes of indices, compared a vector at a time: the check runs over
// every index of every buffer that loads, so it must cost little beside the
// copy (a plain loop is not vectorised at -O2).
typedef uint16_t IndexVector16 __attribute__((vector_size(16)));
typedef uint32_t IndexVector32 __attribute__((vector_size(16)));
// Picks the vector type that matches an index type. The primary template has no body, so any other
// index type fails to compile.
template <class T>
struct IndexVector;
template <>
struct IndexVector<uint16_t> {
    using Type = IndexVector16;
};
template <>
struct IndexVector<uint32_t> {
    using Type = IndexVector32;
};

// Whether each of count indices of type T at data is below limit.
template <class T>
bool IndicesBelow(const void* data, uint32_t count, uint32_t limit) {
    // No index is below 0, so only an empty list passes. Returning here also keeps limit - 1 from
    // wrapping round to the largest value.
    if (limit == 0)
        return count == 0;
    // A limit above T's largest value admits every index. Without this exit the cast below would
    // truncate: for 16-bit indices a limit of 65537 would give a top of 0 and refuse nearly
    // everything.
    if (uint64_t(limit) > uint64_t(T(~T(0))))
        return true;
    using V = typename IndexVector<T>::Type;
    // Eight lanes for 16-bit indices, four for 32-bit ones.
    constexpr uint32_t kLanes = sizeof(V) / sizeof(T);
    const T top = T(limit - 1);
    // Adding a scalar to a zero vector copies it into every lane.
    const V bound = V{} + top;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    V over = {};
    uint32_t i = 0;
    // Each turn takes four vectors, which is 32 indices of 16 bits. With 100 such indices three
    // turns cover 96, and the loop at the end checks the other 4.
    for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
        V a, b, c, d;
        // Copying through memcpy puts no alignment demand on data.
        std::memcpy(&a, bytes + size_t(i) * sizeof(T), sizeof(V));
        std::memcpy(&b, bytes + size_t(i + kLanes) * sizeof(T), sizeof(V));
        std::memcpy(&c, bytes + size_t(i + 2 * kLanes) * sizeof(T), sizeof(V));
        std::memcpy(&d, bytes + size_t(i + 3 * kLanes) * sizeof(T), sizeof(V));
        // A lane comparison gives all ones where it holds and 0 elsewhere. The results pile up in
        // over without an early exit, so one bad index anywhere leaves its lane non-zero until the
        // loop is done.
        over |= V((a > bound) | (b > bound) | (c > bound) | (d > bound));
    }
    bool below = true;
    for (uint32_t k = 0; k < kLanes; ++k)
        below = below && over[k] == 0;
    for (; i < count; ++i) {
        T index;
        std::memcpy(&index, bytes + size_t(i) * sizeof(T), sizeof(T));
        below = below && index <= top;
    }
    return below;
}

// Passes over bytes of the data stream; false when it has fewer.
bool SkipBytes(BinaryStream& data, uint64_t bytes) {
    // The length is compared first, so a stream that is too short is refused without being moved.
    return bytes <= data.BytesLeft() && data.GetFile().Seek(int64_t(bytes), File::kSeekCurrent) >= 0;
}

// Copies the first bytes of a buffer into the data stream through a lock. The unlock comes before
// the result is returned, so a short write, which counts as failure, does not leave the buffer
// locked.
bool WriteBytes(BinaryStream& data, gfx::Buffer* buffer, uint32_t bytes, uint32_t flags) {
    void* locked = nullptr;
    if (buffer == nullptr || buffer->Lock(0, bytes, flags, &locked) != gfx::Result::kOk)
        return false;
    const bool ok = data.GetFile().WriteNow(locked, bytes) == int64_t(bytes);
    buffer->Unlock();
    return ok;
}

}  // namespace

// Sets why only on a refusal; after a success the caller's value is untouched.
VertexBufferRecord* ReadVertexChunk(GraphicsManager& graphics, BinaryStream& stream, BinaryStream& data,
                                    uint32_t memoryTag, const char*& why) {
    MungedReader in(stream);
    uint32_t tag = 0;
    uint32_t count = 0;
    uint8_t kind = 0;
    uint32_t type = 0;
    if (!in.U32(tag) || tag != kVertexChunkTag) {
        why = "a vertex-buffer chunk lacks its \"DXVB\" tag";
        return nullptr;
    }
    // The kind byte has to be read even though its value goes unused, because the type lies right
    // behind it.
    if (!in.U32(count) || !in.U8(kind) || !in.U32(type)) {
        why = "a vertex-buffer chunk is cut short";
        return nullptr;
    }
    // Must come before the stride lookup, which takes the type from the file as its argument.
    if (!IsVertexFormatType(int32_t(type))) {
        why = "a vertex type is not one of 0 to 20";
        return nullptr;
    }
    // The kind byte is not kept: read buffers are always managed, so they
    // outlive a device reset.
    const uint64_t bytes = uint64_t(count) * GetVertexStride(int32_t(type));
    // The product is 64 bits wide so that a large count cannot wrap: 2^28 vertices of 32 bytes
    // make 2^33, which 32 bits would cut to 0. The upper limit is also what lets the size be
    // narrowed to uint32_t for the read.
    if (bytes == 0 || bytes > kMaxVertexBufferBytes || bytes > data.BytesLeft()) {
        why = "a vertex buffer is empty, above 2^31 bytes or past the data stream's end";
        return nullptr;
    }
    gfx::Device* device = graphics.Device();
    VertexBufferRecord* record = graphics.CreateBufferRecord(memoryTag);
    if (record == nullptr) {
        why = "no memory for a vertex buffer";
        return nullptr;
    }
    VertexDescription description;
    description.count = count;
    description.vertexType = int32_t(type);
    if (device == nullptr) {
        // Without a device the record keeps what the chunk describes and no
        // vertices: nothing draws them.
        if (!record->Describe(description, kVertexBufferManaged, memoryTag) || !SkipBytes(data, bytes)) {
            why = "the vertex data is cut short";
            graphics.ReleaseVertexBuffer(record);
        }
        return record;
    }
    void* locked = nullptr;
    // The order matters: LockRange runs only once Fill has succeeded, and either failure ends in
    // the same refusal.
    if (!record->Fill(*device, description, kVertexBufferManaged, memoryTag) ||
        (locked = record->LockRange(count)) == nullptr) {
        why = "the device made no vertex buffer, or it cannot be locked";
        graphics.ReleaseVertexBuffer(record);
        return nullptr;
    }
    const bool read = data.GetFile().ReadNow(locked, uint32_t(bytes)) == int64_t(bytes);
    // Unlocked before the result is looked at, so that a record released for a short read is no
    // longer locked.
    record->Device()->Buffer()->Unlock();
    if (!read) {
        why = "the vertex data is cut short";
        graphics.ReleaseVertexBuffer(record);
    }
    return record;
}

// Differs from the vertex reader in that the contents are checked too, which has to happen between
// the read and the unlock.
IndexBufferRecord* ReadIndexChunk(GraphicsManager& graphics, BinaryStream& stream, BinaryStream& data,
                                  uint32_t vertexLimit, bool checkTag, bool checkIndices, const char*& why) {
    MungedReader in(stream);
    uint32_t tag = 0;
    uint32_t is32 = 0;
    uint32_t count = 0;
    uint32_t primitive = 0;
    // All four words are read before the tag is judged, so the stream stands behind the header
    // whether or not checkTag is set.
    if (!in.U32(tag) || !in.U32(is32) || !in.U32(count) || !in.U32(primitive)) {
        why = "the index-buffer chunk is cut short";
        return nullptr;
    }
    if (checkTag && tag != kIndexChunkTag) {
        why = "an index-buffer chunk lacks its \"DXIB\" tag";
        return nullptr;
    }
    // Any non-zero flag means 32-bit indices, not just 1.
    const uint32_t width = is32 != 0 ? 4 : 2;
    // Widened before multiplying: 2^31 indices of 2 bytes are 2^32 bytes, which would wrap to 0 in
    // 32 bits.
    const uint64_t bytes = uint64_t(count) * width;
    if (bytes == 0 || bytes > kMaxIndexBufferBytes || bytes > data.BytesLeft()) {
        why = "the index buffer is empty, above 2^31 bytes or past the data stream's end";
        return nullptr;
    }
    gfx::Device* device = graphics.Device();
    IndexBufferRecord* record = graphics.CreateIndexBufferRecord();
    if (record == nullptr) {
        why = "no memory for an index buffer";
        return nullptr;
    }
    IndexDescription description;
    description.count = count;
    description.is32Bit = is32 != 0;
    description.primitive = int32_t(primitive);
    // Without a device the indices are read into a block of our own only to
    // be checked (a mesh refused with a device is refused without one), and
    // the record keeps what the chunk describes.
    void* scratch = nullptr;
    // Stays null without a device, which is how the unlock further down knows that there is
    // nothing to unlock.
    gfx::IndexBuffer* buffer = nullptr;
    void* locked = nullptr;
    if (device == nullptr) {
        scratch = record->Describe(description) ? Memory::New(size_t(bytes), kMEMTAG_Mesh) : nullptr;
        locked = scratch;
    } else if ((buffer = record->SetData(*device, description) ? record->Buffer() : nullptr) != nullptr &&
               buffer->Lock(0, uint32_t(bytes), 0, &locked) != gfx::Result::kOk) {
        // Puts the pointer back to null after a failed lock, whatever the call left in it, because
        // the test below goes by the pointer alone.
        locked = nullptr;
    }
    // One test covers every way to end up without memory: a failed Describe or allocation without
    // a device, a failed SetData or lock with one.
    if (locked == nullptr) {
        why = device == nullptr ? "no memory for the indices" : "the device made no index buffer, or it cannot be locked";
        graphics.ReleaseIndexBuffer(record);
        return nullptr;
    }
    const bool read = data.GetFile().ReadNow(locked, uint32_t(bytes)) == int64_t(bytes);
    // After a short read the check is skipped, since part of the memory was never filled. A 16-bit
    // and a 32-bit buffer need different instantiations because the lane width differs.
    const bool inRange = !read || !checkIndices ||
                         (is32 != 0 ? IndicesBelow<uint32_t>(locked, count, vertexLimit)
                                    : IndicesBelow<uint16_t>(locked, count, vertexLimit));
    // Neither the lock nor the scratch block may go before the check above has read the indices.
    if (buffer != nullptr)
        buffer->Unlock();
    Memory::Free(scratch);
    if (!read || !inRange) {
        why = !read ? "the index data is cut short" : "an index is not below the vertex count";
        graphics.ReleaseIndexBuffer(record);
    }
    return record;
}

// The header goes out before the device buffer is looked at, so a false result can leave a header
// without its vertices.
bool WriteVertexChunk(BinaryStream& stream, BinaryStream& data, const VertexBufferRecord& buffer) {
    MungedWriter out(stream);
    out.U32(kVertexChunkTag);
    out.U32(buffer.VertexCount());
    out.U8(uint8_t(buffer.Kind()));
    out.U32(uint32_t(buffer.VertexType()));
    const DeviceVertexBuffer* device = buffer.Device();
    if (!out.ok || device == nullptr)
        return false;
    uint32_t flags = gfx::kLockReadOnly;
    // For these two kinds the flag is added only when the record and the device buffer differ in
    // size, say 100 vertices against 1000. With equal counts the lock is read-only and nothing
    // more.
    if ((buffer.Kind() == kVertexBufferDynamic || buffer.Kind() == kVertexBufferManagedNoOverwrite) &&
        buffer.VertexCount() != device->Count())
        flags |= gfx::kLockNoOverwrite;
    return WriteBytes(data, device->Buffer(), buffer.VertexCount() * buffer.Stride(), flags);
}

bool WriteIndexChunk(BinaryStream& stream, BinaryStream& data, const IndexBufferRecord& buffer) {
    MungedWriter out(stream);
    out.U32(kIndexChunkTag);
    // Written as exactly 1 or 0, though the reader accepts any non-zero value.
    out.U32(buffer.Is32Bit() ? 1 : 0);
    out.U32(buffer.Count());
    out.U32(uint32_t(buffer.Primitive()));
    const uint32_t flags = buffer.Kind() == kIndexBufferDefaultPool ? gfx::kLockDiscard : 0;
    // A failed header write stops here, before any index reaches the data stream.
    return out.ok && WriteBytes(data, buffer.Buffer(), buffer.Count() * buffer.IndexBytes(), flags);
}

}  // namespace Yx

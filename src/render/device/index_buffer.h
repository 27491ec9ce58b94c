// IndexBufferRecord: the renderer's record of one index buffer (its kind,
// width, count and primitive kind) with the device buffer or plain memory
// block that holds the indices.
//
// Kinds: 0 managed; 1 default pool (rebuilt at its old count and width after
// a device reset).
//
// Ownership: the graphics manager makes every record, keeps it in its
// index-buffer list and destroys it two flushes after
// GraphicsManager::ReleaseIndexBuffer (at once on the device thread).
// Threading: operations that touch the device buffer run on the thread that
// owns the device.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

namespace gfx {
class Device;
class IndexBuffer;
}  // namespace gfx

enum IndexBufferKind : int32_t {
    kIndexBufferManaged = 0,
    kIndexBufferDefaultPool = 1,
};

enum PrimitiveKind : int32_t {
    kPrimitiveLineList = 0,
    kPrimitiveLineStrip = 1,
    kPrimitiveTriangleList = 2,
    kPrimitiveTriangleStrip = 3,
    kPrimitiveTriangleFan = 4,
};

// No index buffer holds more bytes (count times width, in 64-bit).
inline constexpr uint64_t kMaxIndexBufferBytes = uint64_t(1) << 31;

// What a caller passes to fill an index buffer.
struct IndexDescription {
    const void* data = nullptr;  // may be null
    uint32_t count = 0;
    bool is32Bit = true;
    int32_t primitive = kPrimitiveTriangleList;
};

class IndexBufferRecord {
public:
    IndexBufferRecord() = default;
    // Releases what the holder holds.
    ~IndexBufferRecord();
    IndexBufferRecord(const IndexBufferRecord&) = delete;
    IndexBufferRecord& operator=(const IndexBufferRecord&) = delete;
    // Records are counted under kMEMTAG_Mesh; new answers null when memory
    // runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Makes a device buffer of the description's count and width (managed,
    // kind 0; in the default pool, kind 1, when asked), keeps the width,
    // count and primitive kind, and copies the indices in when given. False
    // (logged) for a count of 0, a size above kMaxIndexBufferBytes, a
    // primitive kind above 4 or a refusal of the device.
    bool SetData(gfx::Device& device, const IndexDescription& description, bool defaultPool = false);
    // Keeps the description's width, count and primitive kind as a managed
    // record with no holder (releasing one held before): a record read where
    // there is no device. False (logged) as SetData.
    bool Describe(const IndexDescription& description);
    // Unbinds the indices from the device when it holds a device buffer
    // (SetIndices(null)), then releases the device buffer or frees the
    // memory block.
    void ReleaseHolder(gfx::Device* device);
    // Kind 1 only: a new default-pool device buffer of the old count and
    // width (after a device reset).
    bool RebuildDefaultPool(gfx::Device& device);

    int32_t Kind() const { return m_kind; }
    bool Is32Bit() const { return m_is32Bit; }
    uint32_t Count() const { return m_count; }
    int32_t Primitive() const { return m_primitive; }
    uint32_t IndexBytes() const { return m_is32Bit ? 4 : 2; }
    gfx::IndexBuffer* Buffer() const { return m_holdsDevice ? m_buffer : nullptr; }
    bool HoldsDeviceBuffer() const { return m_holdsDevice && m_buffer != nullptr; }

private:
    bool MakeBuffer(gfx::Device& device, bool defaultPool);

    int32_t m_kind = kIndexBufferManaged;
    bool m_is32Bit = true;
    uint32_t m_count = 0;
    int32_t m_primitive = kPrimitiveTriangleList;
    // The holder: a device buffer or a plain memory block, and which.
    gfx::IndexBuffer* m_buffer = nullptr;
    void* m_memory = nullptr;
    bool m_holdsDevice = false;
};

}  // namespace Yx

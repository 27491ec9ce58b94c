/*
 * Describes index data and manages the device buffer that holds it. SetData and Describe both
 * validate first, then drop the old holder and store the new description; only SetData goes on to
 * make a buffer and copy indices. The stored kind, count and width are enough for
 * RebuildDefaultPool to make an equal buffer later.
 */
#include "render/device/index_buffer.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"

namespace Yx {

void* IndexBufferRecord::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Mesh); }

void IndexBufferRecord::operator delete(void* block) { Memory::Free(block); }

IndexBufferRecord::~IndexBufferRecord() {
    // Without a device at hand nothing can be unbound: the manager unbinds
    // before it destroys a record.
    if (m_buffer != nullptr)
        m_buffer->Release();
    Memory::Free(m_memory);
}

bool IndexBufferRecord::MakeBuffer(gfx::Device& device, bool defaultPool) {
    // Computed in 64 bits; the narrowing below is lossless because stored counts have passed
    // IndexBytesOf, which caps the size at 2^31.
    const uint64_t bytes = uint64_t(m_count) * IndexBytes();
    const gfx::Format format = m_is32Bit ? gfx::Format::kIndex32 : gfx::Format::kIndex16;
    const gfx::Pool pool = defaultPool ? gfx::Pool::kDefault : gfx::Pool::kManaged;
    gfx::IndexBuffer* buffer = nullptr;
    if (device.CreateIndexBuffer(uint32_t(bytes), 0, format, pool, &buffer) != gfx::Result::kOk) {
        Trace::Printf(TT_Render, TL_Error, "IndexBufferRecord: the device refused %u indices", m_count);
        return false;
    }
    m_buffer = buffer;
    m_holdsDevice = true;
    return true;
}

namespace {

// The bytes of the description's indices, or 0 (logged under function) for
// an empty or oversized buffer or an unknown primitive kind.
uint64_t IndexBytesOf(const char* function, const IndexDescription& description) {
    // The 64-bit product keeps the limit honest: 2^30 + 1 indices of 4 bytes would wrap to 4 in 32
    // bits.
    const uint64_t bytes = uint64_t(description.count) * (description.is32Bit ? 4 : 2);
    if (bytes == 0 || bytes > kMaxIndexBufferBytes) {
        Trace::Printf(TT_Render, TL_Error, "%s: %u indices make %llu bytes; 1 to 2^31", function, description.count,
                      static_cast<unsigned long long>(bytes));
        return 0;
    }
    if (description.primitive < kPrimitiveLineList || description.primitive > kPrimitiveTriangleFan) {
        Trace::Printf(TT_Render, TL_Error, "%s: primitive kind %d is not one of 0 to 4", function,
                      description.primitive);
        return 0;
    }
    return bytes;
}

}  // namespace

bool IndexBufferRecord::Describe(const IndexDescription& description) {
    if (IndexBytesOf("IndexBufferRecord::Describe", description) == 0)
        return false;
    // Reached only by a valid description, so a refused one leaves the record untouched. Null
    // means nothing is unbound here.
    ReleaseHolder(nullptr);
    m_kind = kIndexBufferManaged;
    m_is32Bit = description.is32Bit;
    m_count = description.count;
    m_primitive = description.primitive;
    return true;
}

bool IndexBufferRecord::SetData(gfx::Device& device, const IndexDescription& description, bool defaultPool) {
    const uint64_t bytes = IndexBytesOf("IndexBufferRecord::SetData", description);
    if (bytes == 0)
        return false;
    // From here the old buffer is gone. If the device then refuses, the new description stays
    // without a holder.
    ReleaseHolder(nullptr);
    m_kind = defaultPool ? kIndexBufferDefaultPool : kIndexBufferManaged;
    m_is32Bit = description.is32Bit;
    m_count = description.count;
    m_primitive = description.primitive;
    if (!MakeBuffer(device, defaultPool))
        return false;
    // Null data is no failure: the buffer is made and its contents are left unwritten.
    if (description.data != nullptr) {
        void* data = nullptr;
        if (m_buffer->Lock(0, uint32_t(bytes), 0, &data) != gfx::Result::kOk)
            return false;
        std::memcpy(data, description.data, size_t(bytes));
        m_buffer->Unlock();
    }
    return true;
}

// Unbinds before releasing, so the device does not keep the buffer as its current indices.
// Clearing the fields lets it be called again, or be followed by the destructor, without a double
// release.
void IndexBufferRecord::ReleaseHolder(gfx::Device* device) {
    if (m_holdsDevice && m_buffer != nullptr) {
        if (device != nullptr)
            device->SetIndices(nullptr);
        m_buffer->Release();
    }
    m_buffer = nullptr;
    Memory::Free(m_memory);
    m_memory = nullptr;
    m_holdsDevice = false;
}

// Restores the buffer's size and format only; the indices must be written again by the caller.
bool IndexBufferRecord::RebuildDefaultPool(gfx::Device& device) {
    if (m_kind != kIndexBufferDefaultPool || m_count == 0)
        return false;
    ReleaseHolder(nullptr);
    return MakeBuffer(device, true);
}

}  // namespace Yx

#include "core/stream.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

bool Stream::SerializeU32(uint32_t& value) {
    uint8_t bytes[4];
    if (m_writing) {
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        return Serialize(bytes, sizeof bytes);
    }
    if (!Serialize(bytes, sizeof bytes))
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool ArrayWriter::Serialize(void* data, uint32_t size) {
    if (size == 0)
        return true;
    return data != nullptr && m_bytes.Append(static_cast<const uint8_t*>(data), size) >= 0;
}

MemReader::~MemReader() {
    if (m_owns)
        Memory::Free(const_cast<uint8_t*>(m_data));
}

bool MemReader::Serialize(void* data, uint32_t size) {
    if (size == 0)
        return true;
    if (data == nullptr || size > m_size - m_position)
        return false;
    std::memcpy(data, m_data + m_position, size);
    m_position += size;
    return true;
}

namespace array_detail {

bool SerializeBytes(Stream& stream, Array<uint8_t>& bytes) {
    if (stream.IsWriting()) {
        uint32_t count = bytes.Count();
        // Writing only reads the bytes, so a constant view stays one.
        uint8_t* data = const_cast<uint8_t*>(static_cast<const Array<uint8_t>&>(bytes).Data());
        return stream.SerializeU32(count) && (count == 0 || stream.Serialize(data, count));
    }
    uint32_t count = 0;
    if (!stream.SerializeU32(count)) {
        bytes.Clear();
        return false;
    }
    if (count > stream.BytesLeft()) {
        Trace::Printf(TT_Core, TL_Error, "Array::Serialize: a count of %u bytes, but %llu are left", count,
                      static_cast<unsigned long long>(stream.BytesLeft()));
        bytes.Clear();
        return false;
    }
    if (count == 0) {
        bytes.Clear();
        return true;
    }
    if (!bytes.TryResize(count) || !stream.Serialize(bytes.Data(), count)) {
        bytes.Clear();
        return false;
    }
    return true;
}

}  // namespace array_detail

}  // namespace Yx

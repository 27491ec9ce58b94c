/*
 * Moves numbers and byte arrays between memory and a fixed little-endian byte layout, on top of
 * the one virtual operation Stream::Serialize. The typed methods go through two templates that
 * branch on IsWriting, so a caller's single routine both saves and loads. ArrayWriter and
 * MemReader supply the two ends: one grows an array, the other advances a position through a
 * block. A failure travels back through the layers as false.
 */
#include "core/stream.h"

#include <bit>
#include <cstring>

#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Moves an unsigned value of N bytes, lowest byte first.
template <class T>
bool SerializeLittleEndian(Stream& stream, T& value) {
    uint8_t bytes[sizeof(T)];
    if (stream.IsWriting()) {
        // Shifts give the same order on any machine: a 16-bit 0x1234 goes out as 0x34, then 0x12.
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        return stream.Serialize(bytes, sizeof bytes);
    }
    if (!stream.Serialize(bytes, sizeof bytes))
        return false;
    // Built aside, so value changes only once all its bytes have arrived.
    T read = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        read |= T(bytes[i]) << (8 * i);
    value = read;
    return true;
}

// A float through its bit pattern.
template <class F, class U>
bool SerializeBits(Stream& stream, F& value) {
    static_assert(sizeof(F) == sizeof(U));
    // On a failed read value keeps its old contents, since only this copy was handed down.
    U bits = std::bit_cast<U>(value);
    if (!SerializeLittleEndian(stream, bits))
        return false;
    value = std::bit_cast<F>(bits);
    return true;
}

}  // namespace

bool Stream::SerializeU16(uint16_t& value) { return SerializeLittleEndian(*this, value); }

bool Stream::SerializeU32(uint32_t& value) { return SerializeLittleEndian(*this, value); }

bool Stream::SerializeU64(uint64_t& value) { return SerializeLittleEndian(*this, value); }

bool Stream::SerializeF32(float& value) { return SerializeBits<float, uint32_t>(*this, value); }

bool Stream::SerializeF64(double& value) { return SerializeBits<double, uint64_t>(*this, value); }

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
    // Compares with what remains instead of adding size to the position, which could wrap. The
    // position never passes m_size, so the subtraction cannot wrap either: at 8 of 10, a request
    // for 3 is refused.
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
    // Checked before resizing, so a damaged count cannot demand a huge allocation.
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

/*
 * Moves fixed-size values between a BinaryStream and its callers, with the wider reads and writes
 * built on the raw byte and 32-bit ones. The reader reports each failure by returning false but
 * does not block later reads, so callers must stop at the first false. The writer returns nothing:
 * its first failure turns later writes into no-ops, and one look at Ok at the end is enough.
 */
#include "navigation/nav_record_io.h"

#include <bit>

#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

uint64_t NavRecordReader::BytesLeft() const {
    File& file = m_stream.GetFile();
    // A position past the end would give a negative difference, which as unsigned would look like
    // a huge remainder; it counts as 0 instead.
    const int64_t left = file.GetSize() - file.Tell();
    return left > 0 ? uint64_t(left) : 0;
}

bool NavRecordReader::Bytes(void* out, uint32_t size) {
    if (m_stream.GetFile().Read(out, size) != int64_t(size))
        return Fail("the data ends early");
    return true;
}

bool NavRecordReader::U32(uint32_t& out) {
    if (m_stream.ReadU32(out) == 1)
        return true;
    return Fail("the data ends early");
}

bool NavRecordReader::I32(int32_t& out) {
    uint32_t word = 0;
    if (!U32(word))
        return false;
    out = int32_t(word);
    return true;
}

bool NavRecordReader::U16(uint16_t& out) {
    if (!Bytes(&out, sizeof out))
        return false;
    // Bytes delivers the half-word as stored, so it is swapped here: 0x1234 becomes 0x3412.
    if (m_stream.Swaps())
        out = uint16_t(out >> 8 | out << 8);
    return true;
}

bool NavRecordReader::U8(uint8_t& out) { return Bytes(&out, 1); }

bool NavRecordReader::Float(float& out) {
    uint32_t bits = 0;
    if (!U32(bits))
        return false;
    out = std::bit_cast<float>(bits);
    return true;
}

// Stops at the first component that fails, leaving the later ones unwritten.
bool NavRecordReader::Vec3(vec3& out) { return Float(out.x) && Float(out.y) && Float(out.z); }

bool NavRecordReader::Count(uint32_t& out, uint64_t itemBytes, const char* what) {
    if (!U32(out))
        return false;
    // The product is taken in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits and
    // pass. A refused count still stands in out.
    if (uint64_t(out) * itemBytes > BytesLeft())
        return Fail(what);
    return true;
}

bool NavRecordReader::SignedCount(uint32_t& out, uint64_t itemBytes, const char* what) {
    if (!Count(out, itemBytes, what))
        return false;
    // A stored -1 reads as 4294967295. The size test alone would let it through if itemBytes were
    // 0.
    if (out > uint32_t(INT32_MAX))
        return Fail(what);
    return true;
}

void NavRecordWriter::Bytes(const void* data, uint32_t size) {
    if (m_ok && m_stream.GetFile().Write(data, size) != int64_t(size))
        m_ok = false;
}

void NavRecordWriter::U32(uint32_t value) {
    if (m_ok && m_stream.WriteU32(value) != 1)
        m_ok = false;
}

void NavRecordWriter::U16(uint16_t value) {
    if (m_stream.Swaps())
        value = uint16_t(value >> 8 | value << 8);
    Bytes(&value, sizeof value);
}

void NavRecordWriter::U8(uint8_t value) { Bytes(&value, 1); }

void NavRecordWriter::Float(float value) { U32(std::bit_cast<uint32_t>(value)); }

void NavRecordWriter::Vec3(const vec3& value) {
    Float(value.x);
    Float(value.y);
    Float(value.z);
}

}  // namespace Yx

// Readers and writers of the navigation records (waypoint graphs, meshes):
// words, half-words, bytes and floats in the stream's byte order, with the
// file's size in view, so that no count read from a file asks for more than
// the data can hold. The first failure's reason is kept for the log line.
//
// Ownership and threading: borrow the stream; one thread at a time.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class BinaryStream;

class NavRecordReader {
public:
    explicit NavRecordReader(BinaryStream& stream) : m_stream(stream) {}

    BinaryStream& Stream() const { return m_stream; }
    uint64_t BytesLeft() const;
    bool U32(uint32_t& out);
    bool I32(int32_t& out);
    bool U16(uint16_t& out);
    bool U8(uint8_t& out);
    bool Float(float& out);
    bool Vec3(vec3& out);
    // A count of items of at least itemBytes each that the data can hold.
    bool Count(uint32_t& out, uint64_t itemBytes, const char* what);
    // The same for a signed count (negative counts are refused).
    bool SignedCount(uint32_t& out, uint64_t itemBytes, const char* what);
    // Always false; keeps the first reason.
    bool Fail(const char* why) {
        if (m_why == nullptr)
            m_why = why;
        return false;
    }
    const char* Why() const { return m_why != nullptr ? m_why : "unreadable data"; }
    // size raw bytes, unswapped.
    bool Bytes(void* out, uint32_t size);

private:
    BinaryStream& m_stream;
    const char* m_why = nullptr;
};

class NavRecordWriter {
public:
    explicit NavRecordWriter(BinaryStream& stream) : m_stream(stream) {}

    BinaryStream& Stream() const { return m_stream; }

    void U32(uint32_t value);
    void I32(int32_t value) { U32(uint32_t(value)); }
    void U16(uint16_t value);
    void U8(uint8_t value);
    void Float(float value);
    void Vec3(const vec3& value);
    // size raw bytes, unswapped.
    void Bytes(const void* data, uint32_t size);
    // Whether every write so far went through.
    bool Ok() const { return m_ok; }
    // Marks the record as not written (a part written elsewhere failed).
    void Fail() { m_ok = false; }

private:
    BinaryStream& m_stream;
    bool m_ok = true;
};

}  // namespace Yx

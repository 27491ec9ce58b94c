// Symmetric byte streams: one routine serves saving and loading, because the
// stream's one operation moves bytes out of memory when it writes and into
// memory when it reads.
//
// Formats moved through a stream are byte-exact: numbers are little-endian
// (SerializeU16, SerializeU32 ...), whatever the machine.
//
// Ownership and threading: a stream is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"

namespace Yx {

class Stream {
public:
    explicit Stream(bool writing) : m_writing(writing) {}
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool IsWriting() const { return m_writing; }
    // Moves size bytes: out of data when writing, into data when reading.
    // False when the stream cannot (a read past the end leaves data as it
    // was; a write that finds no memory stores nothing).
    virtual bool Serialize(void* data, uint32_t size) = 0;
    // Bytes a read can still take; writing streams answer the most a count
    // may ask for. Readers check counts from the stream against it before
    // they allocate.
    virtual uint64_t BytesLeft() const = 0;

    // Fixed-width values in little-endian order. A 64-bit identifier is its
    // low word, then its high word; floats travel as their bit patterns.
    bool SerializeU8(uint8_t& value) { return Serialize(&value, 1); }
    bool SerializeU16(uint16_t& value);
    bool SerializeU32(uint32_t& value);
    bool SerializeU64(uint64_t& value);
    bool SerializeF32(float& value);
    bool SerializeF64(double& value);

private:
    bool m_writing;
};

// Appends what is written to a growable byte array it owns.
class ArrayWriter : public Stream {
public:
    explicit ArrayWriter(uint32_t tag = kMEMTAG_Container) : Stream(true), m_bytes(tag) {}
    bool Serialize(void* data, uint32_t size) override;
    uint64_t BytesLeft() const override { return kArrayMaxCount - m_bytes.Count(); }

    const Array<uint8_t>& Bytes() const { return m_bytes; }
    Array<uint8_t>& Bytes() { return m_bytes; }

private:
    Array<uint8_t> m_bytes;
};

// Reads from a memory block {data, size, position}. With owns set, the block
// (from Memory::Alloc) is freed when the reader is destroyed.
class MemReader : public Stream {
public:
    MemReader(const void* data, size_t size, bool owns = false)
        : Stream(false), m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0), m_owns(owns) {}
    ~MemReader() override;
    bool Serialize(void* data, uint32_t size) override;
    uint64_t BytesLeft() const override { return m_size - m_position; }

    size_t Position() const { return m_position; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_owns;
};

}  // namespace Yx

// Field-by-field reading and writing of munged formats in a stream's byte
// order: the readers of the mesh format and of the terrain records share
// them. A reader answers false once its file has ended; a writer keeps ok
// false after its first failed write.
//
// Ownership and threading: both borrow the stream's file; one thread at a
// time.
#pragma once
#include <bit>
#include <cstdint>

#include "core/box3.h"
#include "core/shapes.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

// The fields of a composite value are read one at a time, so a false answer may leave the leading
// members filled and the rest untouched; a caller must drop the whole value. The byte order is
// taken from the stream once, at construction.
class MungedReader {
public:
    explicit MungedReader(BinaryStream& stream) : m_file(stream.GetFile()), m_swap(stream.Swaps()) {}

    // The limit is tested before the cast to 32 bits, which would otherwise turn a count of
    // 0x100000004 into a read of 4 bytes. A short read counts as a failure, though part of out may
    // have been written.
    bool Bytes(void* out, uint64_t count) {
        return count <= UINT32_MAX && m_file.ReadNow(out, uint32_t(count)) == int64_t(count);
    }
    bool U8(uint8_t& out) { return Bytes(&out, 1); }
    bool U16(uint16_t& out) {
        if (!Bytes(&out, 2))
            return false;
        out = m_swap ? __builtin_bswap16(out) : out;
        return true;
    }
    bool U32(uint32_t& out) {
        if (!Bytes(&out, 4))
            return false;
        out = m_swap ? __builtin_bswap32(out) : out;
        return true;
    }
    // The swap is done on the integer, so no float holds bytes in the wrong order on the way.
    bool F32(float& out) {
        uint32_t bits = 0;
        if (!U32(bits))
            return false;
        out = std::bit_cast<float>(bits);
        return true;
    }
    bool Floats(float* out, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (!F32(out[i]))
                return false;
        return true;
    }
    // count 16- or 32-bit values read as one block, then put in host order.
    bool U16s(uint16_t* out, uint64_t count) {
        if (!Bytes(out, count * 2))
            return false;
        // With m_swap false the loop ends before its first step and the block stays as read.
        for (uint64_t i = 0; m_swap && i < count; ++i)
            out[i] = __builtin_bswap16(out[i]);
        return true;
    }
    bool U32s(uint32_t* out, uint64_t count) {
        if (!Bytes(out, count * 4))
            return false;
        for (uint64_t i = 0; m_swap && i < count; ++i)
            out[i] = __builtin_bswap32(out[i]);
        return true;
    }
    bool Sphere(Yx::Sphere& sphere) {
        return F32(sphere.centre.x) && F32(sphere.centre.y) && F32(sphere.centre.z) && F32(sphere.radius);
    }
    bool Box(Box3& box) {
        return F32(box.min.x) && F32(box.min.y) && F32(box.min.z) && F32(box.max.x) && F32(box.max.y) && F32(box.max.z);
    }
    // Succeeds when the new position is exactly count further on: from 100, skipping 20 must land
    // on 120.
    bool Skip(uint32_t count) {
        const int64_t at = m_file.Tell();
        return at >= 0 && m_file.Seek(count, File::kSeekCurrent) == at + int64_t(count);
    }
    // Answers 0 at or past the end and when the position can't be told, so a caller can hold a
    // count from the file against it before allocating.
    uint64_t Left() const {
        const int64_t size = m_file.GetSize();
        const int64_t at = m_file.Tell();
        return size > at && at >= 0 ? uint64_t(size - at) : 0;
    }

private:
    File& m_file;
    bool m_swap;
};

class MungedWriter {
public:
    explicit MungedWriter(BinaryStream& stream) : m_file(stream.GetFile()), m_swap(stream.Swaps()) {}

    // An empty write leaves ok alone and doesn't touch data, so null is fine with a count of 0.
    void Bytes(const void* data, uint64_t count) {
        if (ok && count > 0)
            ok = count <= UINT32_MAX && m_file.WriteNow(data, uint32_t(count)) == int64_t(count);
    }
    void U8(uint8_t value) { Bytes(&value, 1); }
    void U16(uint16_t value) {
        value = m_swap ? __builtin_bswap16(value) : value;
        Bytes(&value, 2);
    }
    void U32(uint32_t value) {
        value = m_swap ? __builtin_bswap32(value) : value;
        Bytes(&value, 4);
    }
    void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
    // When swapping, each value goes through U16 as a copy, at the cost of one write per value,
    // and the caller's array stays in host order.
    void U16s(const uint16_t* values, uint64_t count) {
        if (!m_swap)
            return Bytes(values, count * 2);
        for (uint64_t i = 0; i < count; ++i)
            U16(values[i]);
    }
    void U32s(const uint32_t* values, uint64_t count) {
        if (!m_swap)
            return Bytes(values, count * 4);
        for (uint64_t i = 0; i < count; ++i)
            U32(values[i]);
    }
    // The order of the fields must stay that of MungedReader::Sphere.
    void Sphere(const Yx::Sphere& s) {
        for (float v : {s.centre.x, s.centre.y, s.centre.z, s.radius})
            F32(v);
    }
    void Box(const Box3& b) {
        for (float v : {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z})
            F32(v);
    }

    bool ok = true;

private:
    File& m_file;
    bool m_swap;
};

}  // namespace Yx

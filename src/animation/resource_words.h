// Values of the animation resource files ("resource words", namespace rw) in
// the byte order of their stream: each multi-byte value is swapped as a whole
// when the stream swaps (an 8-byte identifier reversed, a 16-bit value's two
// bytes exchanged).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/array.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

class RsFile;
struct Rs_Descriptor;
struct RsBuffer;
struct RsCacheHelper;

}  // namespace Yx

namespace Yx::rw {

inline bool WriteBytes(BinaryStream& stream, const void* data, size_t size) {
    return size == 0 || stream.GetFile().WriteNow(data, uint32_t(size)) == int64_t(size);
}
inline bool ReadBytes(BinaryStream& stream, void* data, size_t size) {
    return size == 0 || stream.GetFile().ReadNow(data, uint32_t(size)) == int64_t(size);
}

inline bool Write16(BinaryStream& stream, uint16_t value) {
    if (stream.Swaps())
        value = __builtin_bswap16(value);
    return WriteBytes(stream, &value, sizeof value);
}
inline bool Write32(BinaryStream& stream, uint32_t value) { return stream.WriteU32(value) == 1; }
inline bool WriteFloat(BinaryStream& stream, float value) { return stream.WriteFloat(value) == 1; }
inline bool Write64(BinaryStream& stream, uint64_t value) {
    if (stream.Swaps())
        value = __builtin_bswap64(value);
    return WriteBytes(stream, &value, sizeof value);
}
// count 32-bit words of any record type, each swapped with the stream.
inline bool WriteWords(BinaryStream& stream, const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t w = 0; w < count; ++w) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * w, sizeof word);
        if (!Write32(stream, word))
            return false;
    }
    return true;
}

inline bool Read32(BinaryStream& stream, uint32_t& out) { return stream.ReadU32(out) == 1; }
inline bool ReadFloat(BinaryStream& stream, float& out) {
    uint32_t word;
    if (!Read32(stream, word))
        return false;
    std::memcpy(&out, &word, sizeof out);
    return true;
}
inline bool Read64(BinaryStream& stream, uint64_t& out) {
    if (!ReadBytes(stream, &out, sizeof out))
        return false;
    if (stream.Swaps())
        out = __builtin_bswap64(out);
    return true;
}

// Values in memory, for readers that check offsets against a block.
inline uint16_t Load16(const uint8_t* at, bool swap) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return swap ? __builtin_bswap16(value) : value;
}
inline uint32_t Load32(const uint8_t* at, bool swap) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return swap ? __builtin_bswap32(value) : value;
}
// count words into out (any record type), each swapped when swap is set.
inline void LoadWords(void* out, const uint8_t* at, size_t count, bool swap) {
    auto* bytes = static_cast<uint8_t*>(out);
    for (size_t w = 0; w < count; ++w) {
        const uint32_t word = Load32(at + 4 * w, swap);
        std::memcpy(bytes + 4 * w, &word, sizeof word);
    }
}

// The bytes left in the stream's file after its position.
inline uint64_t BytesLeft(BinaryStream& stream) {
    File& file = stream.GetFile();
    const int64_t size = file.GetSize();
    const int64_t position = file.Tell();
    return size > position && position >= 0 ? uint64_t(size - position) : 0;
}

// What the animation resource managers share: the name of the entry being
// built (the type's name without one), one error line for a refused file,
// and read buffers from the engine allocator (16-byte aligned, slack bytes
// past their size).
const char* EntryName(const RsCacheHelper& helper, const Rs_Descriptor& descriptor, RsFile* file);
void LogRefusal(const char* type, const char* name, const char* format, va_list args);
bool AddBuffer(Array<RsBuffer>& out, uint64_t size, uint64_t slack, uint32_t tag);
void FreeBuffers(Array<RsBuffer>& buffers);

}  // namespace Yx::rw

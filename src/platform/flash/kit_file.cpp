/*
 * Derives 32-bit positions, lengths and seeks from the 64-bit virtual calls, and serves reads and
 * seeks from a borrowed byte range. Seek64 keeps the memory position between 0 and the size, and
 * Read relies on that when it works out how much is left.
 */
#include "platform/flash/kit_file.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace Yx::flashkit {
namespace {

// 2147483647 passes; 2147483648 answers -1, as does a negative failure code.
int32_t Narrow(int64_t value) { return value < 0 || value > std::numeric_limits<int32_t>::max() ? -1 : int32_t(value); }

}  // namespace

int32_t File::Tell() { return Narrow(Tell64()); }

int32_t File::Length() { return Narrow(Length64()); }

int32_t File::Write(const uint8_t*, int32_t) { return -1; }

int32_t File::SkipBytes(int32_t bytes) { return Seek64(bytes, kSeekCurrent) < 0 ? -1 : bytes; }

int32_t File::BytesAvailable() {
    const int64_t length = Length64();
    const int64_t position = Tell64();
    if (length < 0 || position < 0 || position > length)
        return 0;
    const int64_t left = length - position;
    // Saturates where Length would answer -1: with 3000000000 bytes left this is 2147483647.
    return left > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(left);
}

int32_t File::Seek(int32_t offset, SeekOrigin origin) { return Narrow(Seek64(offset, origin)); }

int32_t MemoryFile::Read(uint8_t* buffer, int32_t bytes) {
    if (bytes < 0 || buffer == nullptr)
        return -1;
    const int64_t left = m_size - m_position;
    const int32_t count = bytes < left ? bytes : int32_t(left);
    if (count > 0)
        std::memcpy(buffer, m_bytes + m_position, size_t(count));
    m_position += count;
    return count;
}

int64_t MemoryFile::Seek64(int64_t offset, SeekOrigin origin) {
    const int64_t base = origin == kSeekSet ? 0 : origin == kSeekCurrent ? m_position : m_size;
    // Compares offset with the distance to each end before adding, so the sum cannot overflow.
    // With size 100 and position 40, kSeekCurrent takes -40 to 60.
    if (origin < kSeekSet || origin > kSeekEnd || offset < -base || offset > m_size - base)
        return -1;
    return m_position = base + offset;
}

}  // namespace Yx::flashkit

/*
 * Keeps a file's content in one memory block and moves a position through it. The size counts the
 * bytes of content and the capacity the room for them, so the size never exceeds the capacity.
 * Write, Seek and SetSize get room from Grow, which may move the content to a new block that the
 * file owns; a pointer taken from Data is therefore good only until the next growth.
 */
#include "resources/files/mem_file.h"

#include <cstring>

#include "core/memory.h"

namespace Yx {

MemFile::MemFile(void* buffer, size_t size, bool owns, bool writable)
    : File(nullptr),
      m_data(static_cast<uint8_t*>(buffer)),
      m_size(buffer != nullptr ? size : 0),
      m_capacity(m_size),
      m_owns(owns),
      m_writable(writable) {}

MemFile::MemFile(size_t capacity)
    : File(nullptr),
      m_data(static_cast<uint8_t*>(Memory::New(capacity, kMEMTAG_File))),
      m_size(0),
      m_capacity(m_data != nullptr ? capacity : 0),
      m_owns(true),
      m_writable(true) {}

MemFile::~MemFile() {
    if (m_owns)
        Memory::Free(m_data);
}

void* MemFile::ReleaseBuffer() {
    if (!m_owns)
        return nullptr;
    void* buffer = m_data;
    m_data = nullptr;
    // With the capacity at zero, a later write to a writable file starts a new owned buffer.
    m_size = m_capacity = m_position = 0;
    m_owns = false;
    return buffer;
}

bool MemFile::Grow(uint64_t needed) {
    if (needed <= m_capacity)
        return true;
    if (needed > Memory::kMaxBlockSize)
        return false;
    uint64_t capacity = m_capacity > 0 ? m_capacity : 1;
    // From 32768 bytes, a need of 70000 goes through 65536 to 131072.
    while (capacity < needed)
        capacity *= 2;
    auto* fresh = static_cast<uint8_t*>(Memory::New(size_t(capacity), kMEMTAG_File));
    if (fresh == nullptr)
        return false;
    if (m_size > 0)
        std::memcpy(fresh, m_data, m_size);
    // Freed only once its bytes are copied; a caller's block is left alone.
    if (m_owns)
        Memory::Free(m_data);
    m_data = fresh;
    m_capacity = size_t(capacity);
    m_owns = true;
    return true;
}

int64_t MemFile::Read(void* buffer, uint32_t count) {
    if (m_position >= m_size || buffer == nullptr)
        return 0;
    const size_t n = count < m_size - m_position ? count : m_size - m_position;
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return int64_t(n);
}

int64_t MemFile::Write(const void* buffer, uint32_t count) {
    if (!m_writable || buffer == nullptr)
        return 0;
    // Room is made before anything changes, so a failure leaves content, size and position as they
    // were.
    if (!Grow(uint64_t(m_position) + count))
        return kErrorFailed;
    if (count > 0)
        std::memcpy(m_data + m_position, buffer, count);
    m_position += count;
    if (m_position > m_size)
        m_size = m_position;
    return count;
}

int64_t MemFile::Seek(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
        case kSeekBegin:
            base = 0;
            break;
        case kSeekCurrent:
            base = int64_t(m_position);
            break;
        case kSeekEnd:
            base = int64_t(m_size);
            break;
        default:
            return kErrorFailed;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target))
        return kErrorFailed;
    if (target < 0)
        target = 0;
    if (uint64_t(target) > m_size) {
        if (!m_writable || !Grow(uint64_t(target)))
            return kErrorFailed;
        // Clears everything up to the capacity, not just to the target, since that room may hold
        // old bytes.
        std::memset(m_data + m_size, 0, m_capacity - m_size);
        m_size = size_t(target);
    }
    m_position = size_t(target);
    return target;
}

bool MemFile::SetSize(int64_t size) { return m_writable && size >= 0 && Grow(uint64_t(size)); }

}  // namespace Yx

// MemFile: a File over a memory buffer {data, size, capacity, position},
// read-only or writable; a writable one grows its buffer as it is written.
//
// Ownership: an owned buffer (from Memory::Alloc) is freed with the file; a
// caller's buffer stays the caller's, and a writable file that outgrows it
// moves to an owned copy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/files/file.h"

namespace Yx {

class MemFile : public File {
public:
    // The munger's output buffer: 32 KiB.
    static constexpr size_t kDefaultCapacity = 32 * 1024;

    // Over size bytes at buffer (null: an empty file).
    MemFile(void* buffer, size_t size, bool owns, bool writable);
    // A writable, empty file over a new owned buffer of capacity bytes.
    explicit MemFile(size_t capacity = kDefaultCapacity);
    ~MemFile() override;

    // Copies min(count, size - position) bytes (0 past the end).
    int64_t Read(void* buffer, uint32_t count) override;
    // Read-only files answer 0. Doubles the capacity (from 1 when there is
    // none) until it holds the write; -1 when memory runs out.
    int64_t Write(const void* buffer, uint32_t count) override;
    // A target before the start becomes 0. Past the end a writable file
    // grows to the target (the new bytes zeros); a read-only one answers -1
    // and keeps its position, as it does for an unknown origin.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return int64_t(m_position); }
    int64_t GetSize() override { return int64_t(m_size); }
    // Makes room for size bytes; the size stays (a writer's reserve).
    bool SetSize(int64_t size) override;
    bool Flush() override { return true; }

    const uint8_t* Data() const { return m_data; }
    // Hands an owned buffer over (the taker frees it with Memory::Free) and
    // leaves the file empty; null, and the file unchanged, when the buffer
    // is not the file's own.
    void* ReleaseBuffer();
    size_t Capacity() const { return m_capacity; }

private:
    // Makes the capacity at least needed bytes by doubling; false when memory
    // runs out.
    bool Grow(uint64_t needed);

    uint8_t* m_data;
    size_t m_size;
    size_t m_capacity;
    size_t m_position = 0;
    bool m_owns;
    bool m_writable;
};

}  // namespace Yx

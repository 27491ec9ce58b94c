// The files the kit reads: the program's file opener and the file it
// answers. The kit opens every movie description and import through the
// opener, and nothing else.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"

namespace Yx::flashkit {

// Seek origins.
enum SeekOrigin : int32_t {
    kSeekSet = 0,
    kSeekCurrent = 1,
    kSeekEnd = 2,
};

// A readable file. Positions and lengths are bytes; the 32-bit forms answer
// -1 when the value does not fit. The kit holds one reference while it reads
// and releases it when done; it may read on its loader thread.
class File : public RefCounted {
public:
    virtual bool IsValid() const = 0;
    virtual int64_t Tell64() = 0;
    virtual int64_t Length64() = 0;
    // Bytes read (0 at the end), or -1 on failure.
    virtual int32_t Read(uint8_t* buffer, int32_t bytes) = 0;
    // The new position, or -1 on failure.
    virtual int64_t Seek64(int64_t offset, SeekOrigin origin) = 0;

    // ---- Defaults over the operations above.
    virtual int32_t Tell();
    virtual int32_t Length();
    virtual int32_t ErrorCode() { return 0; }
    // Bytes written, or -1 (the default: not writable).
    virtual int32_t Write(const uint8_t* buffer, int32_t bytes);
    // Moves bytes forward; answers bytes, or -1 when the seek fails.
    virtual int32_t SkipBytes(int32_t bytes);
    // Length less position (0 when either is unknown).
    virtual int32_t BytesAvailable();
    virtual bool Flush() { return true; }
    virtual int32_t Seek(int32_t offset, SeekOrigin origin);
    virtual bool Close() { return true; }
};

// A file over bytes the opener keeps alive while the file is open (read
// only). Made through the kit's allocator: new answers null when memory
// runs out.
class MemoryFile final : public File, public KitObject {
public:
    MemoryFile(const void* bytes, size_t size) : m_bytes(static_cast<const uint8_t*>(bytes)), m_size(int64_t(size)) {}

    bool IsValid() const override { return true; }
    int64_t Tell64() override { return m_position; }
    int64_t Length64() override { return m_size; }
    int32_t Read(uint8_t* buffer, int32_t bytes) override;
    int64_t Seek64(int64_t offset, SeekOrigin origin) override;

private:
    const uint8_t* m_bytes;
    int64_t m_size;
    int64_t m_position = 0;
};

// Opens the files movies name. Called on the kit's loader thread as well as
// on the thread that asks the loader, so it must be thread-safe.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // A file with one reference for the kit, or null when there is none.
    virtual File* OpenFile(const char* name) = 0;
};

}  // namespace Yx::flashkit

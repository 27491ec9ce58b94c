// File: the abstract file every byte the engine reads from or writes to disk
// passes through, with synchronous and asynchronous transfers and 64-bit
// positions. File::Open picks the concrete class from the open flags.
//
// Transfers answer the byte count, 0 at the end of the file (and while an
// asynchronous transfer is under way), or a negative error code. An
// asynchronous class has at most one transfer outstanding: its Read or
// Write answers 0 and Wait then answers the count, so "Read, then add Wait"
// gives the count for every class (ReadNow does that).
//
// Seek origins are those of the C library for every class: 0 from the
// start, 1 from the current position, 2 from the end (size + offset, so a
// negative offset counts back).
//
// Ownership and threading: the opener owns the file and deletes it, which
// closes it. A file is used by one thread at a time unless its class says
// otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"
#include "resources/files/file_system.h"

namespace Yx {

class File {
public:
    // Open flags. Creation (the 0x300 bits):
    static constexpr uint32_t kOpenExisting = 0x000;
    static constexpr uint32_t kOpenOrCreate = 0x100;
    static constexpr uint32_t kTruncateExisting = 0x200;
    static constexpr uint32_t kCreateOrReplace = 0x300;
    static constexpr uint32_t kCreationMask = 0x300;
    static constexpr uint32_t kRead = 0x400;
    // Others may read meanwhile; alone it implies kRead, and kRead implies it.
    static constexpr uint32_t kShareRead = 0x800;
    static constexpr uint32_t kWrite = 0x1000;
    static constexpr uint32_t kAsync = 0x2000;
    // Reads at any offset and length, asynchronously; never with kWrite.
    static constexpr uint32_t kUnalignedAsyncRead = 0x4000;
    // Append-only writing in whole sectors; taken before the other classes.
    static constexpr uint32_t kSequentialWrite = 0x8000;
    // Any bit outside these refuses the open. 0x10000 and 0x20000 (read
    // scheduling and install wrappers nothing asks for) are accepted and
    // have no effect.
    static constexpr uint32_t kValidFlags = 0x7FF00;

    // Transfer error codes.
    static constexpr int64_t kErrorFailed = -1;
    static constexpr int64_t kErrorDiskCorrupt = -2;
    static constexpr int64_t kErrorFileCorrupt = -3;

    static constexpr int kSeekBegin = 0;
    static constexpr int kSeekCurrent = 1;
    static constexpr int kSeekEnd = 2;

    // Opens name under the root of kind (kRootDefault: the name unchanged
    // while the read root is empty, else the write root when the flags
    // create, truncate or write, else the read root). A missing folder of a
    // path opened with kOpenOrCreate or kCreateOrReplace is made and the open
    // tried once more. Null for a null name, refused flags, a name that
    // cannot be composed (under the read root: a missing file) or a failed
    // open. The file is named by its composed path.
    static File* Open(const char* name, uint32_t flags, int kind = kRootDefault);

    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Files are counted under the file memory tag; new answers null when
    // memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    virtual int64_t Read(void* buffer, uint32_t count) = 0;
    virtual int64_t Write(const void* buffer, uint32_t count) = 0;
    // The new position, or a negative result when the class refuses it.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t GetSize() = 0;
    virtual bool SetSize(int64_t size) = 0;
    // The last-write time in 100 ns ticks since 1601; 0 when unknown.
    virtual uint64_t GetModifiedTime() { return 0; }
    // False when buffered data could not be written.
    virtual bool Flush() = 0;
    virtual uint32_t GetSectorSize() { return FileSystem::kSectorSize; }
    // True when no asynchronous transfer is outstanding.
    virtual bool IsIdle() { return true; }
    // Finishes the outstanding transfer: its count, 0 when none, negative
    // on failure.
    virtual int64_t Wait() { return 0; }
    // The file's place on its device for ordering reads; -1 when unknown.
    virtual int64_t GetSortKey() { return -1; }

    // Read, then Wait when the read went asynchronous: the count for every
    // class (fewer only at the end), or a negative error code.
    int64_t ReadNow(void* buffer, uint32_t count);
    int64_t WriteNow(const void* buffer, uint32_t count);

    // The path the file was opened with (empty for memory files).
    const char* Name() const { return m_name.CStr(); }
    // Quiet files report read failures only by their result, without the
    // "Disk cannot be read." message box. Owners set it right after opening.
    bool IsQuiet() const { return m_quiet; }
    void SetQuiet(bool quiet) { m_quiet = quiet; }

    // True while the message box of a failed read is up (process-wide).
    static bool IsErrorDialogActive();

protected:
    explicit File(const char* name);
    // Logs a failed read and, unless quiet, shows the message box.
    void ReportReadFailure(int64_t code);

private:
    String m_name;
    bool m_quiet = false;
};

}  // namespace Yx

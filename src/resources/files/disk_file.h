// The files File::Open makes over a system file handle: plain, asynchronous
// and unaligned-read. The sequential writer is in sequential_write_file.h.
//
// Asynchronous transfers run at once (the system call does not wait for
// anything worth overlapping here): Read and Write do the transfer, keep
// its result and answer 0; Wait answers the kept result and moves the
// position. The caller's contract is the one of any asynchronous file.
#pragma once
#include <cstdint>

#include "platform/os/os_file.h"
#include "resources/files/file.h"

namespace Yx {

// A synchronous file: every operation is the system call of the same
// meaning at the file's position.
class DiskFile : public File {
public:
    // Takes over handle (closed with the file).
    DiskFile(OsFileHandle handle, const char* name);
    ~DiskFile() override;

    // Read failures raise the message box (unless quiet); Write failures
    // only answer their code.
    int64_t Read(void* buffer, uint32_t count) override;
    int64_t Write(const void* buffer, uint32_t count) override;
    // -1 (position kept) for a target before the start or beyond 64 bits;
    // an unknown origin counts from the start.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return m_position; }
    int64_t GetSize() override { return OsFileSize(m_handle); }
    // Sets the end of the file; the position moves there.
    bool SetSize(int64_t size) override;
    uint64_t GetModifiedTime() override { return OsFileModifiedTime(m_handle); }
    bool Flush() override { return OsFileFlush(m_handle); }

    // A system error as a transfer error code.
    static int64_t ErrorCode(OsFileError error);

protected:
    // The transfer at the position, which stays; read failures are reported.
    int64_t ReadAtPosition(void* buffer, uint32_t count);
    int64_t WriteAtPosition(const void* buffer, uint32_t count);

    OsFileHandle m_handle;
    int64_t m_position = 0;
};

// One asynchronous transfer at a time.
class AsyncDiskFile : public DiskFile {
public:
    using DiskFile::DiskFile;

    // 0 and a transfer for Wait; 0 and nothing outstanding at the end of
    // the file; a negative code on failure (reads raise the message box).
    // A second transfer before Wait is refused with -1.
    int64_t Read(void* buffer, uint32_t count) override;
    int64_t Write(const void* buffer, uint32_t count) override;
    // A target before the start becomes 0, and so does an unknown origin.
    int64_t Seek(int64_t offset, int origin) override;
    bool IsIdle() override { return true; }
    int64_t Wait() override;

private:
    int64_t Finish(int64_t result);

    bool m_pending = false;
    int64_t m_pendingCount = 0;
};

// Asynchronous reads at any offset and length (the system reads any range,
// so no sector buffers are needed). Read only: Write answers -1.
class UnalignedReadFile : public AsyncDiskFile {
public:
    using AsyncDiskFile::AsyncDiskFile;
    int64_t Write(const void* buffer, uint32_t count) override { return kErrorFailed; }
};

}  // namespace Yx

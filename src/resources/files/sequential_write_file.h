// An append-only writer for large output: bytes gather in memory and reach
// the file only in whole sectors, the file grows in 64 KiB steps, and the
// file is cut to the bytes written when the writer is destroyed.
//
// Failures stick: after a write of the file fails, Write and Flush answer
// failure (and the failure is logged once), so the owner learns that the
// output is incomplete.
//
// Threading: one thread may write while another flushes or asks Tell (a
// lock guards the pending bytes).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/os/os_file.h"
#include "platform/os/os_sync.h"
#include "resources/files/file.h"

namespace Yx {

class SequentialWriteFile : public File {
public:
    // The file grows in steps of this many bytes.
    static constexpr int64_t kGrowStep = 65536;

    // Takes over handle (opened for writing).
    SequentialWriteFile(OsFileHandle handle, const char* name);
    // Flushes, then cuts the file to the bytes written and closes it.
    ~SequentialWriteFile() override;

    // Write only: Read answers 0.
    int64_t Read(void* buffer, uint32_t count) override { return 0; }
    // Appends; whole sectors are written at once. count, or the error code
    // of a failed write (pending bytes are held in one array, so one call
    // takes less than 64 MiB).
    int64_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override { return 0; }
    // The bytes written so far, pending ones included.
    int64_t Tell() override;
    int64_t GetSize() override { return 0; }
    bool SetSize(int64_t size) override { return false; }
    // Writes what is pending (a partial sector filled up, and written again
    // later), then flushes the file. False once any write has failed.
    bool Flush() override;

    // Sector writes issued so far (whole-sector writes only).
    uint32_t SectorWrites() const { return m_sectorWrites; }

private:
    // Writes the whole sectors of the pending bytes; with padded, also the
    // partial last sector filled up with zeros (its bytes stay pending).
    // Under the lock.
    void Issue(bool padded);
    void Fail(int64_t code);

    OsFileHandle m_handle;
    OsCriticalSection m_lock;
    Array<uint8_t> m_pending;
    int64_t m_pendingOffset = 0;  // where the pending bytes begin in the file
    int64_t m_allocated = 0;      // the file's size as grown so far
    uint32_t m_sector;
    uint32_t m_sectorWrites = 0;
    int64_t m_error = 0;  // the first failure's code, 0 none
};

}  // namespace Yx

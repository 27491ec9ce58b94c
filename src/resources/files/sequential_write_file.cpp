/*
 * Gathers appended bytes in memory and writes them in whole sectors at explicit offsets. Write,
 * Tell and Flush take the lock, and Issue relies on its caller holding it. The pending offset
 * moves on by full sectors only, so a sector that Flush filled up with zeros is written again at
 * the same place once more bytes arrive. The first failure's code is kept and turns later writes
 * away.
 */
#include "resources/files/sequential_write_file.h"

#include <cstring>

#include "core/trace.h"
#include "resources/files/disk_file.h"

namespace Yx {

SequentialWriteFile::SequentialWriteFile(OsFileHandle handle, const char* name)
    : File(name), m_handle(handle), m_pending(kMEMTAG_File), m_sector(FileSystem::kSectorSize) {
    const int64_t size = OsFileSize(handle);
    m_allocated = size > 0 ? size : 0;
    m_pending.Reserve(m_sector);
}

SequentialWriteFile::~SequentialWriteFile() {
    // Must come before the cut, since it writes the last partial sector with its fill.
    Flush();
    // Cut the sector fill and the growth steps off.
    if (!OsFileSetSize(m_handle, m_pendingOffset + m_pending.Count()) && m_error == 0)
        Trace::Printf(TT_Resource, TL_Error, "SequentialWriteFile: %s: cannot set the final size", Name());
    OsFileClose(m_handle);
}

void SequentialWriteFile::Fail(int64_t code) {
    if (m_error != 0)
        return;
    m_error = code;
    Trace::Printf(TT_Resource, TL_Error, "SequentialWriteFile: %s: write failed (error %lld); the output is incomplete",
                  Name(), static_cast<long long>(code));
}

void SequentialWriteFile::Issue(bool padded) {
    const uint32_t count = m_pending.Count();
    // With 512-byte sectors and 1300 pending bytes, whole is 1024. A padded call writes 1536
    // bytes, keeps the last 276 pending and moves the offset on by 1024.
    const uint32_t whole = count - count % m_sector;
    const uint32_t bytes = padded && whole < count ? whole + m_sector : whole;
    if (bytes == 0)
        return;
    if (bytes > count && !m_pending.TryResize(bytes)) {  // the fill is zeros
        Fail(kErrorFailed);
        return;
    }
    const int64_t end = m_pendingOffset + bytes;
    // Rounds up to the next step: an end of 66048 grows the file to 131072.
    if (m_allocated < end) {
        // A failed extension is harmless: the write extends the file itself.
        const int64_t grown = (end + kGrowStep - 1) / kGrowStep * kGrowStep;
        if (OsFileSetSize(m_handle, grown))
            m_allocated = grown;
    }
    OsFileError error;
    if (OsFileWrite(m_handle, m_pending.Data(), bytes, m_pendingOffset, &error) < 0)
        Fail(DiskFile::ErrorCode(error));
    ++m_sectorWrites;
    // Whole sectors are done; a partial one stays pending to be written again.
    const uint32_t rest = count - whole;
    // The regions may overlap, hence memmove.
    if (rest > 0 && whole > 0)
        std::memmove(m_pending.Data(), m_pending.Data() + whole, rest);
    m_pending.Resize(rest);
    m_pendingOffset += whole;
}

int64_t SequentialWriteFile::Write(const void* buffer, uint32_t count) {
    OsLock lock(m_lock);
    if (m_error != 0)
        return m_error;
    if (count == 0)
        return 0;
    if (buffer == nullptr || m_pending.Append(static_cast<const uint8_t*>(buffer), count) < 0) {
        Fail(kErrorFailed);
        return m_error;
    }
    Issue(false);
    return m_error != 0 ? m_error : int64_t(count);
}

int64_t SequentialWriteFile::Tell() {
    OsLock lock(m_lock);
    return m_pendingOffset + m_pending.Count();
}

bool SequentialWriteFile::Flush() {
    OsLock lock(m_lock);
    if (m_error == 0 && !m_pending.IsEmpty())
        Issue(true);
    if (m_error == 0 && !OsFileFlush(m_handle))
        Fail(kErrorFailed);
    return m_error == 0;
}

}  // namespace Yx

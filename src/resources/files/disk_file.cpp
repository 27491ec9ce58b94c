/*
 * Carries out positioned reads and writes on a system file handle, with the file position kept in
 * m_position and passed to each transfer. ReadAtPosition and WriteAtPosition do the transfer
 * without moving it. DiskFile advances the position at once, while AsyncDiskFile keeps the count
 * through Finish and advances in Wait, so each of its transfers needs a Wait before the next.
 */
#include "resources/files/disk_file.h"

#include "core/assert.h"

namespace Yx {

namespace {

// base + offset for the origin, false when it leaves 64 bits.
bool SeekTarget(int64_t offset, int origin, int64_t position, int64_t size, int64_t* target) {
    // An unknown origin falls through to base 0, the start of the file.
    const int64_t base = origin == File::kSeekCurrent ? position : origin == File::kSeekEnd ? size : 0;
    return !__builtin_add_overflow(base, offset, target);
}

}  // namespace

DiskFile::DiskFile(OsFileHandle handle, const char* name) : File(name), m_handle(handle) {}

DiskFile::~DiskFile() { OsFileClose(m_handle); }

int64_t DiskFile::ErrorCode(OsFileError error) {
    switch (error) {
        case OsFileError::kFileCorrupt:
            return kErrorFileCorrupt;
        case OsFileError::kDiskCorrupt:
            return kErrorDiskCorrupt;
        default:
            return kErrorFailed;
    }
}

int64_t DiskFile::ReadAtPosition(void* buffer, uint32_t count) {
    OsFileError error;
    const int64_t n = OsFileRead(m_handle, buffer, count, m_position, &error);
    // An end of file (0) or a short read is no failure; only a negative result is reported.
    if (n >= 0)
        return n;
    const int64_t code = ErrorCode(error);
    ReportReadFailure(code);
    return code;
}

int64_t DiskFile::WriteAtPosition(const void* buffer, uint32_t count) {
    OsFileError error;
    const int64_t n = OsFileWrite(m_handle, buffer, count, m_position, &error);
    return n < 0 ? ErrorCode(error) : n;
}

int64_t DiskFile::Read(void* buffer, uint32_t count) {
    const int64_t n = ReadAtPosition(buffer, count);
    if (n > 0)
        m_position += n;
    return n;
}

int64_t DiskFile::Write(const void* buffer, uint32_t count) {
    const int64_t n = WriteAtPosition(buffer, count);
    if (n > 0)
        m_position += n;
    return n;
}

int64_t DiskFile::Seek(int64_t offset, int origin) {
    const int64_t size = origin == kSeekEnd ? GetSize() : 0;
    int64_t target;
    // From position 10, an offset of -25 gives -15 and is refused, with the position still 10. The
    // size is fetched for kSeekEnd alone, so its failure matters only there.
    if (size < 0 || !SeekTarget(offset, origin, m_position, size, &target) || target < 0)
        return kErrorFailed;
    m_position = target;
    return m_position;
}

bool DiskFile::SetSize(int64_t size) {
    if (!OsFileSetSize(m_handle, size))
        return false;
    m_position = size;
    return true;
}

int64_t AsyncDiskFile::Finish(int64_t result) {
    // Only a positive count becomes pending. At the end of the file nothing is kept, so Wait
    // answers 0 and a new transfer may start at once.
    if (result > 0) {
        m_pending = true;
        m_pendingCount = result;
    }
    return result < 0 ? result : 0;
}

int64_t AsyncDiskFile::Read(void* buffer, uint32_t count) {
    YX_ASSERT_MSG(!m_pending, "AsyncDiskFile: a second transfer before Wait");
    // The test repeats the assert's condition, so a program that runs on past the assert gets -1
    // and the kept count is not overwritten.
    return m_pending ? kErrorFailed : Finish(ReadAtPosition(buffer, count));
}

int64_t AsyncDiskFile::Write(const void* buffer, uint32_t count) {
    YX_ASSERT_MSG(!m_pending, "AsyncDiskFile: a second transfer before Wait");
    return m_pending ? kErrorFailed : Finish(WriteAtPosition(buffer, count));
}

int64_t AsyncDiskFile::Wait() {
    if (!m_pending)
        return 0;
    m_pending = false;
    // Until this point Tell still gives the offset where the transfer began.
    m_position += m_pendingCount;
    return m_pendingCount;
}

int64_t AsyncDiskFile::Seek(int64_t offset, int origin) {
    if (origin != kSeekBegin && origin != kSeekCurrent && origin != kSeekEnd) {
        m_position = 0;
        return m_position;
    }
    const int64_t size = origin == kSeekEnd ? GetSize() : 0;
    int64_t target;
    if (size < 0 || !SeekTarget(offset, origin, m_position, size, &target))
        return kErrorFailed;
    // Unlike DiskFile::Seek, position 10 with offset -25 lands on 0 and succeeds; an overflow or
    // an unknown size still fails.
    m_position = target < 0 ? 0 : target;
    return m_position;
}

}  // namespace Yx
